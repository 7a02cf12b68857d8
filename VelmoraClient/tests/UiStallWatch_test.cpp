// The watch of the window thread's stalls: every stall past the threshold is reported, whatever
// the thread ran, with the thread's processor time in it and the part outside script calls.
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
  using TReport = TUiStallWatch::TStall;

  explicit WatchedThread(std::chrono::milliseconds threshold)
      : m_watch(threshold, [this](const TReport& stall) {
          std::lock_guard lock(m_mutex);
          m_reports.push_back(stall);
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
          if (report.Ended && report.Length >= atLeast) return;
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
// is followed by the one of its end, and that the stall made here is among them, all of it
// outside script calls and most of it without the thread's processor (it sleeps).
TEST(UiStallWatch, AStallIsReportedWhenItPassesTheThresholdAndWhenItEnds) {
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
    EXPECT_GT(reports[i].Length, 300ms);
    EXPECT_TRUE(reports[i + 1].Ended);
    EXPECT_GE(reports[i + 1].Length, reports[i].Length);
    if (reports[i + 1].Length >= 900ms) {
      madeHere = true;
      EXPECT_EQ(reports[i + 1].OutsideScriptCalls, reports[i + 1].Length);
      EXPECT_LT(reports[i + 1].ProcessorTime, reports[i + 1].Length / 2);
    }
  }
  EXPECT_TRUE(madeHere) << "the stall of a second was not reported";
}

// A script call that runs to its limit stalls the thread for about that long: the watch reports
// it, with the thread's processor time in it (at most the stall's length) and the part outside
// the call far short of half of it, also on a busy machine.
TEST(UiStallWatch, AScriptCallsStallIsReportedWithItsTimeOutsideTheCallApart) {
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
  watched.RunEvents(60s, kCall / 2);  // until the call's stall has been answered, or a hang guard
  bool callSeen = false;
  for (const WatchedThread::TReport& report : watched.Reports()) {
    if (!report.Ended || report.Length < kCall / 2) continue;
    callSeen = true;
    EXPECT_LT(report.OutsideScriptCalls, kCall / 2) << "the call's time was counted as outside script calls";
    EXPECT_GT(report.ProcessorTime, 0ms);
    // The check reads the clocks every 50 ms: the processor time read last may be a check newer.
    EXPECT_LE(report.ProcessorTime, report.Length + 100ms);
  }
  EXPECT_TRUE(callSeen) << "the call's stall was not reported";
}
