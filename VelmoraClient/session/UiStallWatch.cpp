/*
 * Reports stalls of the thread that makes the watch. A thread of its own posts numbered pings to a
 * receiver that lives on that thread and checks for each answer every kCheckInterval. A ping that
 * waits past the threshold is reported once then, and once more when it is answered. The report
 * function runs on the watch's thread, without the shared lock. The destructor sets Ended and
 * joins the thread.
 */
#include "UiStallWatch.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <time.h>

#include <KyrnScriptCallClock.h>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcStall, "velmora.stall")

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPingInterval{100};
constexpr std::chrono::milliseconds kCheckInterval{50};

// The processor time of one thread, read from any other while it runs.
class ThreadProcessorClock {
 public:
  // Of the calling thread.
  ThreadProcessorClock() {
    // Read is called on the watch's thread, so the clock of the constructing thread must be taken
    // here; when it can't be got, the marker value makes Read return zero instead of the reader's
    // own time.
    if (pthread_getcpuclockid(pthread_self(), &m_clock) != 0) m_clock = CLOCK_THREAD_CPUTIME_ID;
  }
  std::chrono::nanoseconds Read() const {
    timespec now{};
    if (m_clock == CLOCK_THREAD_CPUTIME_ID || clock_gettime(m_clock, &now) != 0) return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }

 private:
  clockid_t m_clock = CLOCK_THREAD_CPUTIME_ID;  // that value: none (it would read the reader's own)
};

}  // namespace

// What the watch's thread and the answers on the watched thread share.
struct TUiStallWatch::TState {
  std::mutex Mutex;
  std::condition_variable Changed;
  // Pings are numbered from 1, so 0 means that none has been answered yet.
  unsigned long long Answered = 0;  // the last ping answered
  bool Ended = false;
};

namespace {

// The watch's thread: one ping at a time, each checked every kCheckInterval until answered.
void Watch(const std::shared_ptr<TUiStallWatch::TState>& state, QObject* receiver,
           const std::function<Clock::duration()>& callTime, const ThreadProcessorClock& processorClock,
           std::chrono::milliseconds threshold, const TUiStallWatch::TReport& report) {
  // The lock is released only inside the waits and around the reports, so the answer, which takes
  // the same lock on the watched thread, lands only then.
  std::unique_lock lock(state->Mutex);
  for (unsigned long long ping = 1; !state->Ended; ++ping) {
    const Clock::time_point sent = Clock::now();
    const Clock::duration callsAtSend = callTime();
    const std::chrono::nanoseconds processorAtSend = processorClock.Read();
    // The call is queued to the receiver, so the lambda runs at the watched thread's next pass of
    // its event loop; it holds the state by shared pointer, so it never outlives what it writes.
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
    TUiStallWatch::TStall stall;
    while (!state->Ended && state->Answered != ping) {
      state->Changed.wait_for(lock, kCheckInterval);
      const Clock::duration length = Clock::now() - sent;
      stall.Length = std::chrono::duration_cast<std::chrono::milliseconds>(length);
      stall.ProcessorTime = std::chrono::duration_cast<std::chrono::milliseconds>(processorClock.Read() - processorAtSend);
      // This is the length less the growth of the script call time since the send: a 2100 ms stall
      // with 1800 ms in script calls gives 300 ms.
      stall.OutsideScriptCalls = std::chrono::duration_cast<std::chrono::milliseconds>(length - (callTime() - callsAtSend));
      // With the 2000 ms threshold and checks every 50 ms, the first report comes at the first
      // check past 2000 ms, for example at 2050 ms.
      if (!reported && stall.Length > threshold) {
        reported = true;
        lock.unlock();
        report(stall);
        lock.lock();
      }
    }
    // A second report is made only for a reported ping that was answered; when Ended broke the
    // wait, there is none.
    if (reported && state->Answered == ping) {
      stall.Ended = true;
      lock.unlock();
      report(stall);
      lock.lock();
    }
    state->Changed.wait_for(lock, kPingInterval, [&state] { return state->Ended; });
  }
}

}  // namespace

TUiStallWatch::TUiStallWatch(std::chrono::milliseconds threshold, TReport report)
    : m_state(std::make_shared<TState>()),
      m_receiver(std::make_unique<QObject>()),
      m_thread([state = m_state, receiver = m_receiver.get(), callTime = KyrnShareScriptCallTime(),
                processorClock = ThreadProcessorClock(), threshold, report = std::move(report)] {
        Watch(state, receiver, callTime, processorClock, threshold, report);
      }) {}

TUiStallWatch::~TUiStallWatch() {
  {
    std::lock_guard lock(m_state->Mutex);
    // Ended is set under the lock so that the watch can't miss it between its check and its wait.
    m_state->Ended = true;
  }
  m_state->Changed.notify_all();
  m_thread.join();
}

std::unique_ptr<TUiStallWatch> WatchUiStallsWhenAsked() {
  // Only the value 1 turns the watch on; unset or unreadable gives 0.
  if (qEnvironmentVariableIntValue("VELMORA_WATCH_UI_STALLS") != 1) return nullptr;
  return std::make_unique<TUiStallWatch>(kUiStallThreshold, [](const TUiStallWatch::TStall& stall) {
    qCWarning(lcStall).noquote() << QStringLiteral("UI thread stall: the window's thread %1 %2 ms (%3 ms of its processor time, %4 ms outside script calls)")
                                        .arg(stall.Ended ? QStringLiteral("answered after") : QStringLiteral("has not answered for"))
                                        .arg(stall.Length.count())
                                        .arg(stall.ProcessorTime.count())
                                        .arg(stall.OutsideScriptCalls.count());
  });
}

}  // namespace velmora
