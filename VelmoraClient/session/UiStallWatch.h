#pragma once
// A diagnostic for long runs of generated session scripts: a watch of stalls of the window's
// thread, off unless the environment asks for it:
//   VELMORA_WATCH_UI_STALLS=1   a thread of its own pings the window's thread through its event
//                               loop; a ping that waits more than 2 s is reported as a warning
//                               of the category velmora.stall ("UI thread stall: ..."), once when
//                               it passes 2 s and once when it ends, whatever the thread ran
//                               meanwhile, with the stall's length, the thread's processor time
//                               in it and the part of it outside the thread's script calls
// One script call may run long (its time limit ends it): the reader tells such a call apart by
// the part outside script calls; a stall that holds far more processor time than one call may
// run (calls of many events in one turn) is the reader's to count as well. Off, nothing runs
// and the script calls keep no time for it.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace velmora {

class TUiStallWatch {
 public:
  struct TState;

  // One stall as far as it has gone: how long the ping has waited, the watched thread's
  // processor time and the time outside its script calls meanwhile, and whether it has been
  // answered since (the stall's end) or not yet (it has just passed the threshold).
  struct TStall {
    std::chrono::milliseconds Length{};
    std::chrono::milliseconds ProcessorTime{};
    std::chrono::milliseconds OutsideScriptCalls{};
    bool Ended = false;
  };
  using TReport = std::function<void(const TStall& stall)>;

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
