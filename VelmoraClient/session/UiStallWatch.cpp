#include "UiStallWatch.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <KyrnScriptCallClock.h>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcStall, "velmora.stall")

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPingInterval{100};
constexpr std::chrono::milliseconds kCheckInterval{50};

}  // namespace

// What the watch's thread and the answers on the watched thread share.
struct TUiStallWatch::TState {
  std::mutex Mutex;
  std::condition_variable Changed;
  unsigned long long Answered = 0;  // the last ping answered
  bool Ended = false;
};

namespace {

// The watch's thread: one ping at a time, each checked every kCheckInterval until answered.
void Watch(const std::shared_ptr<TUiStallWatch::TState>& state, QObject* receiver,
           const std::function<Clock::duration()>& callTime, std::chrono::milliseconds threshold,
           const TUiStallWatch::TReport& report) {
  std::unique_lock lock(state->Mutex);
  for (unsigned long long ping = 1; !state->Ended; ++ping) {
    const Clock::time_point sent = Clock::now();
    const Clock::duration callsAtSend = callTime();
    QMetaObject::invokeMethod(
        receiver,
        [state, ping] {
          {
            std::lock_guard answerLock(state->Mutex);
            state->Answered = ping;
          }
          state->Changed.notify_all();
        },
        Qt::QueuedConnection);
    bool reported = false;
    std::chrono::milliseconds stalled{};
    while (!state->Ended && state->Answered != ping) {
      state->Changed.wait_for(lock, kCheckInterval);
      stalled = std::chrono::duration_cast<std::chrono::milliseconds>((Clock::now() - sent) - (callTime() - callsAtSend));
      if (!reported && stalled > threshold) {
        reported = true;
        lock.unlock();
        report(stalled, false);
        lock.lock();
      }
    }
    if (reported && state->Answered == ping) {
      lock.unlock();
      report(stalled, true);
      lock.lock();
    }
    state->Changed.wait_for(lock, kPingInterval, [&state] { return state->Ended; });
  }
}

}  // namespace

TUiStallWatch::TUiStallWatch(std::chrono::milliseconds threshold, TReport report)
    : m_state(std::make_shared<TState>()),
      m_receiver(std::make_unique<QObject>()),
      m_thread([state = m_state, receiver = m_receiver.get(), callTime = KyrnShareScriptCallTime(), threshold,
                report = std::move(report)] { Watch(state, receiver, callTime, threshold, report); }) {}

TUiStallWatch::~TUiStallWatch() {
  {
    std::lock_guard lock(m_state->Mutex);
    m_state->Ended = true;
  }
  m_state->Changed.notify_all();
  m_thread.join();
}

std::unique_ptr<TUiStallWatch> WatchUiStallsWhenAsked() {
  if (qEnvironmentVariableIntValue("VELMORA_WATCH_UI_STALLS") != 1) return nullptr;
  return std::make_unique<TUiStallWatch>(kUiStallThreshold, [](std::chrono::milliseconds stalled, bool ended) {
    if (ended) {
      qCWarning(lcStall) << "UI thread stall: the window's thread answered after" << stalled.count()
                         << "ms outside script calls";
    } else {
      qCWarning(lcStall) << "UI thread stall: the window's thread has not answered for" << stalled.count()
                         << "ms outside script calls";
    }
  });
}

}  // namespace velmora
