// Runs without anyone at the screen: the environment's settings, the timed close with its
// picture, and messages that never wait on a dialog no one can see.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <kyrn_toolkit/Window.h>

#include "FakePrograms.h"
#include "QStringPrinter.h"
#include "forms/ErrorUnit.h"
#include "messages/MessageSink.h"
#include "session/UnattendedRun.h"

using namespace velmora;

namespace {

// A shown window whose close requests are counted and always granted.
struct TCountedWindow {
  TCountedWindow() {
    Window.onClose = [this](kyrn::ui::Window&) {
      ++CloseQueries;
      return kyrn::ui::CloseAction::Hide;
    };
    Window.show();
  }
  kyrn::ui::Window Window;
  int CloseQueries = 0;
};

}  // namespace

TEST(UnattendedRun, ReadsTheSecondsOnlyWhenTheyAreAWholeNumberInRange) {
  struct Case {
    const char* value;
    int seconds;
  };
  for (const Case& c : {Case{nullptr, 0}, Case{"10", 10}, Case{"86400", 86400}, Case{"0", 0}, Case{"-5", 0},
                        Case{"86401", 0}, Case{"ten", 0}, Case{"", 0}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnvironment seconds("VELMORA_EXIT_AFTER_SECONDS", c.value);
    ScopedEnvironment picture("VELMORA_SCREENSHOT", "/tmp/x.png");
    const TUnattendedRun run = ReadUnattendedRun();
    EXPECT_EQ(run.ExitAfterSeconds, c.seconds);
    EXPECT_EQ(run.ScreenshotPath, "/tmp/x.png");
  }
}

TEST(UnattendedRun, ClosesTheWindowAfterItsTimeAndWritesItsPictureFirst) {
  QTemporaryDir folder;
  const QString picture = folder.filePath("window.png");
  kyrn::ui::Window window;
  window.setSize(320, 200);
  int closeQueries = 0;
  bool pictureBeforeClose = false;
  window.onClose = [&](kyrn::ui::Window&) {
    ++closeQueries;
    pictureBeforeClose = QFile::exists(picture);
    return kyrn::ui::CloseAction::Hide;
  };
  window.show();
  ArmUnattendedRun(window, TUnattendedRun{1, picture});
  QDeadlineTimer deadline(60000);  // a guard against a hang, not a bound on the speed
  while (closeQueries == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(closeQueries, 1);
  EXPECT_TRUE(pictureBeforeClose);
  const QImage written(picture);
  EXPECT_EQ(written.size(), QSize(320, 200));
}

// A window whose thread is held when its timed close is due (a script call waiting for the
// server) has that wait ended from the watch's own thread, and then closes. A window that
// takes its close in time is left alone.
TEST(UnattendedRun, AHeldWindowHasItsWaitsEndedSoThatItCloses) {
  TCountedWindow counted;
  std::mutex mutex;
  std::condition_variable ended;
  bool waitsEnded = false;
  const TUnattendedCloseWatchPtr watch = ArmUnattendedRun(counted.Window, TUnattendedRun{1, QString()}, [&] {
    std::lock_guard lock(mutex);
    waitsEnded = true;
    ended.notify_all();
  });
  ASSERT_NE(watch, nullptr);
  {
    // The window's thread waits here, as a script call waits for the server, until the watch
    // ends the wait (or long after the close was due).
    std::unique_lock lock(mutex);
    ended.wait_for(lock, std::chrono::seconds(60), [&] { return waitsEnded; });
  }
  EXPECT_TRUE(waitsEnded);
  QDeadlineTimer deadline(60000);  // a guard against a hang, not a bound on the speed
  while (counted.CloseQueries == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(counted.CloseQueries, 1);
}

// A window that takes its timed close keeps its waits. The verdict is the order of the close
// and of the end of the waits: the watch looks once the close's grace is over and finds the
// close taken, so that waits ended after the window took its close are the fault, while a
// thread that a busy machine kept from the close past its grace has its waits ended first, as
// it should.
TEST(UnattendedRun, AWindowThatClosesInTimeKeepsItsWaits) {
  TCountedWindow counted;
  std::atomic<bool> waitsEnded{false};
  bool endedBeforeTheClose = false;
  counted.Window.onClose = [&](kyrn::ui::Window&) {
    ++counted.CloseQueries;
    endedBeforeTheClose = waitsEnded;
    return kyrn::ui::CloseAction::Hide;
  };
  const TUnattendedCloseWatchPtr watch =
      ArmUnattendedRun(counted.Window, TUnattendedRun{1, QString()}, [&] { waitsEnded = true; });
  // Until the close has come and the watch has had its moment to look, or the hang guard.
  const QDeadlineTimer pastTheWatch(1000 + kUnattendedCloseGraceMs * 3);
  const QDeadlineTimer guard(60000);
  while ((counted.CloseQueries == 0 || !pastTheWatch.hasExpired()) && !guard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(counted.CloseQueries, 1);
  EXPECT_EQ(waitsEnded.load(), endedBeforeTheClose) << "the waits of a window that had taken its close were ended";
}

TEST(MessageSink, OffscreenNothingWaitsOnADialog) {
  ASSERT_TRUE(TMessageSink::Unattended());
  // Both return at once (a dialog would wait for a click that never comes).
  MessageSink().ShowMessage("BuildFailedString", "The program could not be built.");
  TErrorForm form(nullptr);
  MessageSink().ShowModal(form, "messages");
  EXPECT_FALSE(form.isShown());
}
