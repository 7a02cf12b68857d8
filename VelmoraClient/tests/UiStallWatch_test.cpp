// The watch of the window thread's stalls: a stall outside script calls is reported, a long
// script call is not.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "KyrnEngineTestHooks.h"
#include "ScriptHost.h"
#include "session/UiStallWatch.h"

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// The reports of a watch of this thread.
class WatchedThread {
 public:
  struct TReport {
    std::chrono::milliseconds Stalled;
    bool Ended;
  };

  explicit WatchedThread(std::chrono::milliseconds threshold)
      : m_watch(threshold, [this](std::chrono::milliseconds stalled, bool ended) {
          std::lock_guard lock(m_mutex);
          m_reports.push_back({stalled, ended});
        }) {}

  std::vector<TReport> Reports() {
    std::lock_guard lock(m_mutex);
    return m_reports;
  }
  // Runs the event loop for `span`, or until a stall has ended.
  void RunEvents(std::chrono::milliseconds span) {
    const QDeadlineTimer deadline(span);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      {
        std::lock_guard lock(m_mutex);
        if (!m_reports.empty() && m_reports.back().Ended) return;
      }
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  std::mutex m_mutex;
  std::vector<TReport> m_reports;
  TUiStallWatch m_watch;  // last: reports into the above
};

}  // namespace

TEST(UiStallWatch, AStallOutsideScriptCallsIsReportedWhenItPassesTheThresholdAndWhenItEnds) {
  WatchedThread watched(300ms);
  watched.RunEvents(200ms);
  EXPECT_TRUE(watched.Reports().empty());
  std::this_thread::sleep_for(1000ms);  // the thread answers nothing meanwhile
  watched.RunEvents(30s);
  const std::vector<WatchedThread::TReport> reports = watched.Reports();
  ASSERT_EQ(reports.size(), 2U);
  EXPECT_FALSE(reports[0].Ended);
  EXPECT_GT(reports[0].Stalled, 300ms);
  EXPECT_TRUE(reports[1].Ended);
  // Counted from the ping that came during the stall: the pings are 100 ms apart.
  EXPECT_GE(reports[1].Stalled, 900ms);
}

TEST(UiStallWatch, TheTimeOfAScriptCallIsNotAStall) {
  // The call runs to its limit, several times the threshold; what the thread does around it
  // (the call's start and its abort's report) is far below it.
  TestScriptHost host;
  ASSERT_TRUE(host->StartNewModule("MainModule") && host->AddSectionFromMemory("script", "void main() { while (true) {} }") &&
              host->BuildModule());
  const std::chrono::milliseconds limit = KyrnScriptCallLimit();
  KyrnSetScriptCallLimit(2000ms);
  WatchedThread watched(500ms);
  host->RunMain();
  KyrnSetScriptCallLimit(limit);
  EXPECT_TRUE(host.Log().contains("ran too long")) << host.Log().toStdString();
  watched.RunEvents(300ms);
  EXPECT_TRUE(watched.Reports().empty()) << "stalled " << watched.Reports()[0].Stalled.count() << " ms";
}
