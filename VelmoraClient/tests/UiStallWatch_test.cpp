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
  // Runs the event loop for `span`, or until a stall of at least `atLeast` has ended.
  void RunEvents(std::chrono::milliseconds span, std::chrono::milliseconds atLeast = 0ms) {
    const QDeadlineTimer deadline(span);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      {
        std::lock_guard lock(m_mutex);
        for (const TReport& report : m_reports) {
          if (report.Ended && report.Stalled >= atLeast) return;
        }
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

// A busy machine may stall the thread too, and the watch reports those stalls as well: the
// verdict is that every report is of a stall past the threshold, that each stall's first report
// is followed by the one of its end, and that the stall made here is among them.
TEST(UiStallWatch, AStallOutsideScriptCallsIsReportedWhenItPassesTheThresholdAndWhenItEnds) {
  WatchedThread watched(300ms);
  watched.RunEvents(200ms);
  std::this_thread::sleep_for(1000ms);  // the thread answers nothing meanwhile
  // Counted from the ping that came during the stall: the pings are 100 ms apart.
  watched.RunEvents(60s, 900ms);  // until that stall has ended, or a hang guard
  const std::vector<WatchedThread::TReport> reports = watched.Reports();
  ASSERT_FALSE(reports.empty());
  // A stall that began after that one may not have ended yet: its first report stands alone.
  const size_t paired = reports.size() - (reports.size() % 2 == 1 && !reports.back().Ended ? 1 : 0);
  ASSERT_EQ(paired % 2, 0U);
  bool madeHere = false;
  for (size_t i = 0; i < paired; i += 2) {
    SCOPED_TRACE("stall " + std::to_string(i / 2));
    EXPECT_FALSE(reports[i].Ended);
    EXPECT_GT(reports[i].Stalled, 300ms);
    EXPECT_TRUE(reports[i + 1].Ended);
    EXPECT_GE(reports[i + 1].Stalled, reports[i].Stalled);
    madeHere = madeHere || reports[i + 1].Stalled >= 900ms;
  }
  EXPECT_TRUE(madeHere) << "the stall of a second was not reported";
}

// A watch that counted the call's time would report a stall about as long as the call; what
// the thread does around the call (its start, its abort's report) is far short of half of it,
// also on a busy machine, which may stall the thread past the threshold.
TEST(UiStallWatch, TheTimeOfAScriptCallIsNotAStall) {
  // The call runs to its limit, several times the threshold.
  constexpr std::chrono::milliseconds kCall = 4000ms;
  TestScriptHost host;
  ASSERT_TRUE(host->StartNewModule("MainModule") && host->AddSectionFromMemory("script", "void main() { while (true) {} }") &&
              host->BuildModule());
  const std::chrono::milliseconds limit = KyrnScriptCallLimit();
  KyrnSetScriptCallLimit(kCall);
  WatchedThread watched(500ms);
  host->RunMain();
  KyrnSetScriptCallLimit(limit);
  EXPECT_TRUE(host.Log().contains("ran too long")) << host.Log().toStdString();
  watched.RunEvents(300ms);
  for (const WatchedThread::TReport& report : watched.Reports()) {
    EXPECT_LT(report.Stalled, kCall / 2) << "the call's time was counted as a stall";
  }
}
