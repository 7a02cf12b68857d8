// A script call that runs too long is aborted and logged, whichever call the package started,
// and the host keeps working afterwards.
#include <QDeadlineTimer>
#include <chrono>
#include <thread>

#include "GuiScriptTestFixture.h"
#include "KyrnEvents.h"
#include "KyrnScriptTimeLimit.h"

using namespace std::chrono_literals;

namespace {

// Runs a script function handed over by the script as a call nested in the running one.
void Raise(asIScriptFunction* handler, TKyrnObject*) {
  TKyrnScriptFunction call;
  call.SetFunction(handler);
  call.BeginCallWithCaller(nullptr);
  call.Execute();
}

class ScriptTimeLimitTest : public GuiScriptTest {
 protected:
  void SetUp() override {
    GuiScriptTest::SetUp();
    m_limit = KyrnScriptCallLimit();
    KyrnSetScriptCallLimit(kLimit);
    m_instance->RegisterMethod("ScriptInstance", "void Raise(NotifyEvent@)", KyrnObjLast<&Raise>());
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

  static constexpr std::chrono::milliseconds kLimit = 100ms;
  std::chrono::milliseconds m_limit{};
};

// Every kind of call runs the endless loop of Spin; Quick then runs normally.
const char* const kTimedScript = R"(
  Button@ b;
  bool g_spinInMain = false;
  void Spin(Object@ caller) { Script.Print('spinning'); while (true) {} }
  void Quick() { int sum = 0; for (int i = 0; i < 100000; ++i) sum += i; Script.Print('quick ' + sum); }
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
         SpinUntil([this] { return Timeouts() > 0; }, 3000);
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
    const auto start = std::chrono::steady_clock::now();
    c.loop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(m_log.contains("spinning")) << LogText().toStdString();
    EXPECT_EQ(Timeouts(), 1) << LogText().toStdString();
    EXPECT_TRUE(LogText().contains(QString("A \"") + kKyrnScriptTimeoutText + "\" exception has occured in Spin ("))
        << LogText().toStdString();
    EXPECT_TRUE(CallScript("Quick"));
    EXPECT_TRUE(m_log.contains("quick 704982704")) << LogText().toStdString();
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
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m_instance->RunMain());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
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
  // A native of an outer call waits for the user longer than the limit, and a handler runs
  // meanwhile; then the outer call goes on.
  {
    const TKyrnScriptCallTime outer;
    {
      const TKyrnScriptUserWait wait([] {});
      std::this_thread::sleep_for(kLimit * 2);
      EXPECT_TRUE(CallScript("Wait"));
    }
    EXPECT_TRUE(CallScript("Wait"));
  }
  EXPECT_EQ(m_log.count("counted"), 2);
  EXPECT_EQ(Timeouts(), 0) << LogText().toStdString();
}
