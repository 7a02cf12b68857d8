// A script call that runs too long is aborted and logged, whichever call the package started,
// and the host keeps working afterwards.
#include <QDeadlineTimer>
#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "GuiScriptTestFixture.h"
#include "KyrnEngineTestHooks.h"
#include "KyrnEvents.h"
#include "KyrnScriptGraphics.h"
#include "LiveObjectCleanup.h"
#include "core/KyrnScriptTimeLimit.h"
#include "CasePrinting.h"
#include "ProcessorTime.h"

using namespace std::chrono_literals;

namespace {

// A native that waits for something outside the script (as a command waits for the server)
// until the running call has no time left.
void WaitOut(TKyrnObject*) {
  while (KyrnScriptCallTimeLeft().value_or(std::chrono::milliseconds(0)).count() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// What the running call had left when the script asked, in ms (-1: outside calls).
std::atomic<long long> g_timeLeft{-1};
void RecordTimeLeft(TKyrnObject*) {
  const std::optional<std::chrono::milliseconds> left = KyrnScriptCallTimeLeft();
  g_timeLeft = left ? left->count() : -1;
}

// Set by the script once its loop runs.
std::atomic<bool> g_looping{false};
void Looping(TKyrnObject*) { g_looping = true; }

// Runs a script function handed over by the script as a call nested in the running one.
void Raise(asIScriptFunction* handler, TKyrnObject*) {
  TKyrnScriptFunction call;
  call.SetFunction(handler);
  call.BeginCallWithCaller(nullptr);
  call.Execute();
}

// The calls run under the test program's limit, far above what a busy machine makes of an
// ordinary call; a test sets the short limit (kLimit) only for the calls that must run out.
class ScriptTimeLimitTest : public GuiScriptTest {
 protected:
  void SetUp() override {
    GuiScriptTest::SetUp();
    m_limit = KyrnScriptCallLimit();
    m_instance->RegisterMethod("ScriptInstance", "void Raise(NotifyEvent@)", KyrnObjLast<&Raise>());
    m_instance->RegisterMethod("ScriptInstance", "void WaitOut()", KyrnObjLast<&WaitOut>());
    m_instance->RegisterMethod("ScriptInstance", "void RecordTimeLeft()", KyrnObjLast<&RecordTimeLeft>());
    m_instance->RegisterMethod("ScriptInstance", "void Looping()", KyrnObjLast<&Looping>());
  }
  void TearDown() override {
    KyrnSetScriptCallLimit(m_limit);
    GuiScriptTest::TearDown();
  }

  static void SpinUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  int Timeouts() const { return LogText().count(QString("A \"") + kKyrnScriptTimeoutText + "\" exception"); }
  int Ends() const { return LogText().count(QString("A \"") + kKyrnScriptEndedText + "\" exception"); }

  static constexpr std::chrono::milliseconds kLimit = 100ms;
  std::chrono::milliseconds m_limit{};
};

// Every kind of call runs the endless loop of Spin; Quick then runs normally.
const char* const kTimedScript = R"(
  Button@ b;
  bool g_spinInMain = false;
  void Spin(Object@ caller) { Script.Print('spinning'); while (true) {} }
  void Quick() { int sum = 0; for (int i = 0; i < 1000; ++i) sum += i; Script.Print('quick ' + sum); }
  void main() {
    @b = Button(MainContainer); b.SetPositionSize(0, 0, 50, 30);
    @b.OnClick = @Spin;
    if (g_spinInMain) Spin(null);
  }
  void DelaySpin() { Script.SetDelayedEvent(0, @Spin); }
)";

}  // namespace

TEST_F(ScriptTimeLimitTest, EveryKindOfCallIsAbortedAndTheNextCallRuns) {
  struct Case {
    const char* name;
    std::function<void()> loop;
  };
  const Case cases[] = {
      {"handler", [this] { Click({10, 10}); }},
      {"delayed event",
       [this] {
         CallScript("DelaySpin");
         SpinUntil([this] { return Timeouts() > 0; }, 60000);
       }},
      // Last: it builds the script again, with main spinning.
      {"main",
       [this] {
         ASSERT_TRUE(Build(QString(kTimedScript).replace("g_spinInMain = false", "g_spinInMain = true").toStdString()));
         EXPECT_FALSE(m_instance->RunMain());
       }},
  };
  ASSERT_TRUE(Run(kTimedScript)) << LogText().toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    KyrnSetScriptCallLimit(kLimit);
    const auto start = std::chrono::steady_clock::now();
    c.loop();
    KyrnSetScriptCallLimit(m_limit);
    // Ended, by the limit (below); the bound only tells an abort from a loop that never ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_TRUE(m_log.contains("spinning")) << LogText().toStdString();
    EXPECT_EQ(Timeouts(), 1) << LogText().toStdString();
    EXPECT_TRUE(LogText().contains(QString("A \"") + kKyrnScriptTimeoutText + "\" exception has occured in Spin ("))
        << LogText().toStdString();
    EXPECT_TRUE(CallScript("Quick"));
    EXPECT_TRUE(m_log.contains("quick 499500")) << LogText().toStdString();
  }
}

TEST_F(ScriptTimeLimitTest, NestedCallsShareTheLimitOfTheOutermostAndCatchDoesNotStopIt) {
  ASSERT_TRUE(Build(R"(
    void Inner(Object@ caller) { Script.Print('inner'); while (true) {} }
    void main() {
      while (true) {
        try { Script.Raise(@Inner); while (true) {} } catch { Script.Print('caught'); }
      }
    })"));
  KyrnSetScriptCallLimit(kLimit);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m_instance->RunMain());
  // Ended: with a limit of its own, each inner call would be caught and main would loop on.
  // The bound only tells an abort from a loop that never ends.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  // The inner call is aborted at the limit of main; main follows at its next check.
  EXPECT_EQ(m_log.count("inner"), 1) << LogText().toStdString();
  EXPECT_FALSE(m_log.contains("caught"));
  EXPECT_EQ(Timeouts(), 2) << LogText().toStdString();
}

TEST_F(ScriptTimeLimitTest, TimeWaitingForTheUserDoesNotCount) {
  ASSERT_TRUE(Build(R"(
    void Count(Object@ caller) { int sum = 0; for (int i = 0; i < 1000; ++i) sum += i; Script.Print('counted'); }
    void Wait(Object@ caller) { Script.Raise(@Count); }
    void main() {})"));
  ASSERT_TRUE(m_instance->RunMain());
  // A native of an outer call waits for the user, and a handler runs meanwhile; then the outer
  // call goes on. Inside the wait the calls' clock is moved on by twice the limit (by count, as
  // though statements had run that long) and the wait lasts a second on the wall clock: the
  // first would end the call at its next statement, the second would take a second of its time.
  // What the outer call spent across the wait is only what ran outside it, far under the
  // second unless the thread is kept off the processor for that long between two statements.
  // The limit is a hang guard far above what the handler's short count takes.
  constexpr std::chrono::milliseconds kOuterLimit = 60s;
  constexpr std::chrono::milliseconds kWait = 1s;
  KyrnSetScriptCallLimit(kOuterLimit);
  {
    const TKyrnScriptCallTime outer;
    const std::optional<std::chrono::milliseconds> leftBefore = KyrnScriptCallTimeLeft();
    ASSERT_TRUE(leftBefore.has_value());
    {
      const TKyrnScriptUserWait wait([] {});
      KyrnAdvanceScriptCallClock(kOuterLimit * 2);
      EXPECT_TRUE(CallScript("Wait"));
      std::this_thread::sleep_for(kWait);
    }
    const std::optional<std::chrono::milliseconds> leftAfter = KyrnScriptCallTimeLeft();
    ASSERT_TRUE(leftAfter.has_value());
    EXPECT_LT(*leftBefore - *leftAfter, kWait) << "the wait counted against the call";
    EXPECT_TRUE(CallScript("Wait"));
  }
  EXPECT_EQ(m_log.count("counted"), 2);
  EXPECT_EQ(Timeouts(), 0) << LogText().toStdString();
}

// A native's wait counts against the call like its statements: once a wait has used up the
// call's time, the call goes no further than the statement after it, however few statements
// each round of its loop has.
TEST_F(ScriptTimeLimitTest, AWaitOutsideTheScriptCountsAgainstTheCall) {
  ASSERT_TRUE(Build(R"(
    void main() {
      for (int i = 1; i <= 1000; ++i) { Script.WaitOut(); Script.Print('after wait ' + i); }
    })"));
  KyrnSetScriptCallLimit(kLimit);
  EXPECT_FALSE(m_instance->RunMain());
  EXPECT_FALSE(m_log.contains("after wait 1")) << LogText().toStdString();
  EXPECT_EQ(Timeouts(), 1) << LogText().toStdString();
}

// The time a call has left, for a native that waits: its own call's, and nothing outside calls
// or while the calls wait for the user.
TEST_F(ScriptTimeLimitTest, TheTimeLeftIsTheRunningCallsOwn) {
  ASSERT_TRUE(Build("void Record() { Script.RecordTimeLeft(); } void main() {}"));
  ASSERT_TRUE(m_instance->RunMain());
  EXPECT_FALSE(KyrnScriptCallTimeLeft().has_value());
  g_timeLeft = -1;
  ASSERT_TRUE(CallScript("Record"));
  EXPECT_GT(g_timeLeft.load(), 0);
  EXPECT_LE(g_timeLeft.load(), m_limit.count());
  const TKyrnScriptCallTime outer;
  EXPECT_TRUE(KyrnScriptCallTimeLeft().has_value());
  const TKyrnScriptUserWait wait([] {});
  EXPECT_FALSE(KyrnScriptCallTimeLeft().has_value());
}

// A close request from another thread ends the call running then at its next statement (not at
// its time limit); a call started afterwards runs as usual.
TEST_F(ScriptTimeLimitTest, ACloseRequestEndsTheRunningCallsOnly) {
  KyrnSetScriptCallLimit(std::chrono::seconds(20));
  ASSERT_TRUE(Build(R"(
    void Quick() { Script.Print('quick'); }
    void main() { Script.Looping(); while (true) {} })"));
  g_looping = false;
  std::thread closer([] {
    while (!g_looping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KyrnEndRunningScriptCalls();
  });
  EXPECT_FALSE(m_instance->RunMain());
  closer.join();
  EXPECT_EQ(Ends(), 1) << LogText().toStdString();
  EXPECT_EQ(Timeouts(), 0) << LogText().toStdString();
  EXPECT_TRUE(CallScript("Quick"));
  EXPECT_TRUE(m_log.contains("quick")) << LogText().toStdString();
  EXPECT_EQ(Ends(), 1);
}

namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One statement that runs long on a size the script chose, repeated by a loop that a call only
// leaves when it is aborted: in a call, or in the destructor of an object the host ends with.
struct LongStatement {
  const char* name;
  const char* prepare;  // statements run once
  const char* repeat;   // the long statement
};

const LongStatement kLongStatements[] = {
    // Sorts of a fresh copy in a spread order each time: a run in order, or reversed, would be
    // taken in one pass.
    {"SortOf300000SpreadInts",
     "array<int> a(300000), b; for (int i = 0; i < 300000; ++i) a[i] = int((int64(i) * 7919) % 300000);",
     "b = a; b.sortAsc();"},
    {"SortsOf12000Ints", "array<int> a(12000), b; for (int i = 0; i < 12000; ++i) a[i] = (i * 7919) % 12000;",
     "b = a; b.sortDesc(); b.sortAsc();"},
    // A sort that calls the script back for each comparison, ended inside a callback.
    {"SortsOf100000IntsByCallback",
     "array<int> a(100000), b; for (int i = 0; i < 100000; ++i) a[i] = int((int64(i) * 7919) % 100000);",
     "b = a; b.sort(function(x, y) { return x > y; });"},
    // The largest string and array a script may hold (KyrnScriptMemory.h).
    {"LargeStringCopies", "string s; s.resize(16 << 20);", "string t = s;"},
    {"Arrays16MiB", "", "array<int> a(4 << 20);"},
    {"BitmapFill8192Square", "Bitmap@ b = Bitmap(8192, 8192);", "b.Fill(ARGBToColor(0xFF102030));"},
    // Each rendering draws as many of 6,000 ellipses over the whole 2048-square canvas as the
    // work of one rendering reaches (it drew them all, for seconds, before that bound).
    {"ComposerOf6000LargeEllipses",
     "GraphicComposer@ g = GraphicComposer(); g.SetSize(2048, 2048); g.Lock();"
     " for (int i = 0; i < 6000; ++i) g.CreateEllipse(0, 0, 2048, 2048);",
     "g.GetBitmap(false);"},
};

std::string LoopOf(const LongStatement& statement) {
  return std::string(statement.prepare) + " while (true) { " + statement.repeat + " }";
}

// The bound checks that the call ends, not how fast: the clock used to be read every 256
// statements, which let loops of such statements run minutes past their limit, and a sort of
// 300,000 ints never ended. A loaded machine stretches one statement (a fill of 256 MiB
// took a second at load 20) and may be busier still a moment later, so the bound is 15 s or four
// times what the preparation and one statement took in the same run, whichever is more: far
// above any load, far below minutes.
constexpr auto kEndsWithin = 15s;

class LongStatements : public ScriptTimeLimitTest, public ::testing::WithParamInterface<LongStatement> {
 protected:
  void TearDown() override {
    // A composer deletes its objects and its bitmap: composers first.
    DeleteNewObjectsOf<TKyrnGraphicComposer>(m_before);
    FreeScriptBitmaps({});
    ScriptTimeLimitTest::TearDown();
  }
  // How long the preparation and one long statement take, run once in a call of a generous limit.
  std::chrono::steady_clock::duration OnceTakes() {
    const std::string source = std::string("void Once() { ") + GetParam().prepare + " " + GetParam().repeat + " }";
    EXPECT_TRUE(Build(source + " void main() {}")) << LogText().toStdString();
    // The program's hang guard: one rendering of the largest took five minutes at a load of 50.
    KyrnSetScriptCallLimit(std::chrono::minutes(15));
    EXPECT_TRUE(m_instance->RunMain());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(CallScript("Once")) << LogText().toStdString();
    const auto took = std::chrono::steady_clock::now() - start;
    KyrnSetScriptCallLimit(m_limit);
    m_log.clear();
    return took;
  }
  // The bound on how far past its limit a loop of the long statement may end.
  std::chrono::steady_clock::duration EndsWithin() {
    return std::max<std::chrono::steady_clock::duration>(kEndsWithin, 4 * OnceTakes());
  }
  // How far past `limit` the run took, in ms.
  static long long PastMs(std::chrono::steady_clock::duration took, std::chrono::milliseconds limit) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(took - limit).count();
  }
};


TEST_P(LongStatements, EndACallWithinOneStatementOfItsLimit) {
  const auto endsWithin = EndsWithin();
  ASSERT_TRUE(Build("void Loop() { " + LoopOf(GetParam()) + " } void main() {}")) << LogText().toStdString();
  ASSERT_TRUE(m_instance->RunMain());
  KyrnSetScriptCallLimit(kLimit);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CallScript("Loop"));
  const auto took = std::chrono::steady_clock::now() - start;
  std::cout << "[ past     ] " << GetParam().name << ": " << PastMs(took, kLimit) << " ms past the limit\n";
  EXPECT_LT(took, kLimit + endsWithin);
  EXPECT_EQ(Timeouts(), 1) << LogText().toStdString();
}

TEST_P(LongStatements, EndADestructorWithinOneStatementOfTheClosingBudget) {
  const auto endsWithin = EndsWithin();
  ASSERT_TRUE(Build("class Stubborn { ~Stubborn() { " + LoopOf(GetParam()) +
                    " } } Stubborn@ Kept = Stubborn(); void main() {}"))
      << LogText().toStdString();
  KyrnSetScriptCallLimit(std::chrono::seconds(20));
  ASSERT_TRUE(m_instance->RunMain());
  // The closing budget is the thread's processor time, and so is what the end took.
  const auto start = ThreadProcessorTime();
  TKyrnScriptInstance::Destroy(m_instance);
  m_instance = nullptr;
  const auto took = ThreadProcessorTime() - start;
  std::cout << "[ past     ] " << GetParam().name << " in a destructor: " << PastMs(took, kKyrnScriptClosingBudget)
            << " ms past the closing budget\n";
  EXPECT_LT(took, kKyrnScriptClosingBudget + endsWithin);
}

INSTANTIATE_TEST_SUITE_P(Statements, LongStatements, ::testing::ValuesIn(kLongStatements),
                         kyrn_testing::CaseName());

}  // namespace
