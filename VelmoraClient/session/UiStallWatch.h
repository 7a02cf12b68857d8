#pragma once
// A diagnostic for long runs of generated session scripts: a watch of stalls of the window's
// thread, off unless the environment asks for it:
//   VELMORA_WATCH_UI_STALLS=1   a thread of its own pings the window's thread through its event
//                               loop; a ping that waits more than 2 s outside the thread's script
//                               calls is reported as a warning of the category velmora.stall
//                               ("UI thread stall: ..."), once when it passes 2 s and once when it
//                               ends, with its length
// A script call that runs long is the script's own (its time limit ends it); the time the
// thread spends in script calls meanwhile is not counted. Off, nothing runs and the script
// calls keep no time for it.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace velmora {

class TUiStallWatch {
 public:
  struct TState;

  // How a stall is told: the time the ping has waited outside script calls, and whether it has
  // been answered since (the stall's end) or not yet (it has just passed the threshold).
  using TReport = std::function<void(std::chrono::milliseconds stalled, bool ended)>;

  // Made on the thread to watch, which must run an event loop for the pings to be answered.
  TUiStallWatch(std::chrono::milliseconds threshold, TReport report);
  ~TUiStallWatch();
  TUiStallWatch(const TUiStallWatch&) = delete;
  TUiStallWatch& operator=(const TUiStallWatch&) = delete;

 private:
  std::shared_ptr<TState> m_state;
  std::unique_ptr<QObject> m_receiver;  // of the watched thread: answers the pings
  std::thread m_thread;                 // last: started once everything above is ready
};

inline constexpr std::chrono::milliseconds kUiStallThreshold{2000};

// The watch of this thread that the environment asks for (logging), or null.
std::unique_ptr<TUiStallWatch> WatchUiStallsWhenAsked();

}  // namespace velmora
