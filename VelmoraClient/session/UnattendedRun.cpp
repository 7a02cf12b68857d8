/*
 * Reads a timed, unattended run from the environment and arms it. After ExitAfterSeconds, a
 * single-shot timer on the window's thread saves an optional picture, arms a fallback quit and
 * closes the window. A watch thread calls abortWaits if that timer has not run by the due time
 * plus kUnattendedCloseGraceMs.
 */
#include "UnattendedRun.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <kyrn_toolkit/Window.h>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcUnattended, "velmora.unattended")

constexpr int kMaxSeconds = 86400;

}  // namespace

TUnattendedRun ReadUnattendedRun() {
  TUnattendedRun run;
  bool ok = false;
  const int seconds = qEnvironmentVariableIntValue("VELMORA_EXIT_AFTER_SECONDS", &ok);
  // A value outside 1 to kMaxSeconds, or one that can't be read, leaves ExitAfterSeconds unset.
  if (ok && seconds > 0 && seconds <= kMaxSeconds) run.ExitAfterSeconds = seconds;
  run.ScreenshotPath = qEnvironmentVariable("VELMORA_SCREENSHOT");
  return run;
}

namespace {

// What the timed close and its watch share: whether the window's thread has come to the close,
// and whether the watch has ended.
struct TUnattendedCloseState {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Taken = false;
  bool Ended = false;

  // The flag to set is given as a pointer to member; the waiters are notified after the lock is
  // released.
  void Set(bool TUnattendedCloseState::*flag) {
    {
      std::lock_guard lock(Mutex);
      this->*flag = true;
    }
    Changed.notify_all();
  }
};

}  // namespace

// The timed close's watch: its thread waits for the close's time and the grace after it, and
// ends the waits that hold the window's thread when the close has not been taken by then.
class TUnattendedCloseWatch {
 public:
  TUnattendedCloseWatch(std::chrono::milliseconds due, std::function<void()> abortWaits)
      : m_state(std::make_shared<TUnattendedCloseState>()),
        m_abortWaits(std::move(abortWaits)),
        m_thread([this, due] { Watch(due); }) {}
  ~TUnattendedCloseWatch() {
    m_state->Set(&TUnattendedCloseState::Ended);
    m_thread.join();
  }
  TUnattendedCloseWatch(const TUnattendedCloseWatch&) = delete;
  TUnattendedCloseWatch& operator=(const TUnattendedCloseWatch&) = delete;

  std::shared_ptr<TUnattendedCloseState> State() const { return m_state; }

 private:
  void Watch(std::chrono::milliseconds due) {
    const auto deadline = std::chrono::steady_clock::now() + due + std::chrono::milliseconds(kUnattendedCloseGraceMs);
    {
      std::unique_lock lock(m_state->Mutex);
      // This is true when the close was taken, or the watch was destroyed, before the deadline;
      // then nothing is ended. With 60 s due, the deadline is 60 s plus the grace after the thread
      // starts.
      if (m_state->Changed.wait_until(lock, deadline, [this] { return m_state->Ended || m_state->Taken; })) return;
    }
    qCInfo(lcUnattended) << "The window did not take its close in time: the waits that hold it are ended";
    // This runs on the watch's thread, not the window's.
    if (m_abortWaits) m_abortWaits();
  }

  std::shared_ptr<TUnattendedCloseState> m_state;
  std::function<void()> m_abortWaits;
  std::thread m_thread;  // last: started once everything above is ready
};

// Defined here, where TUnattendedCloseWatch is complete.
void TUnattendedCloseWatchEnd::operator()(TUnattendedCloseWatch* watch) const { delete watch; }

bool SaveWindowPicture(const kyrn::ui::Window& window, const QString& path) {
  return window.widget()->grab().save(path, "PNG");
}

TUnattendedCloseWatchPtr ArmUnattendedRun(kyrn::ui::Window& window, const TUnattendedRun& run,
                                          std::function<void()> abortWaits, std::function<void()> quit) {
  if (!quit) quit = [] { QCoreApplication::quit(); };
  if (run.ExitAfterSeconds <= 0) return nullptr;
  const std::chrono::milliseconds due = std::chrono::seconds(run.ExitAfterSeconds);
  TUnattendedCloseWatchPtr watch(new TUnattendedCloseWatch(due, std::move(abortWaits)));
  QPointer<kyrn::ui::Window> target(&window);
  // With the window as context, the timer is dropped if the window is destroyed first; the close
  // is then never taken, and the watch ends the waits at its deadline.
  QTimer::singleShot(int(due.count()), &window, [target, run, quit, state = watch->State()] {
    // Taken is set first, so the watch stands down even when the steps below take long.
    state->Set(&TUnattendedCloseState::Taken);
    if (!target) return;
    if (!run.ScreenshotPath.isEmpty()) {
      if (SaveWindowPicture(*target, run.ScreenshotPath)) {
        qCInfo(lcUnattended).noquote() << "Picture of the main window written to" << run.ScreenshotPath;
      } else {
        qCWarning(lcUnattended).noquote() << "Impossible to write the picture" << run.ScreenshotPath;
      }
    }
    // This is armed before close(), on the application object, so it still fires if the close
    // destroys the window.
    QTimer::singleShot(kUnattendedQuitGraceMs, QCoreApplication::instance(), [quit] {
      qCInfo(lcUnattended) << "The window did not close within its grace after the timed close: the program quits";
      quit();
    });
    target->close();
  });
  return watch;
}

}  // namespace velmora
