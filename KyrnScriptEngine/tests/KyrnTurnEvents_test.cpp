// The script events the UI thread raises outside a script call share one budget per turn of
// the event loop: a layout pass's OnResize handlers and the delayed events due together run as
// far as the turn's budget goes and the rest in the next turns, in order, with what the loop
// has to do served between; a close ends those waiting. A script keeps a bounded number of
// delayed events waiting, and an event that sets the next ones never keeps the loop from its
// timers. The turns are told apart by their numbers (TurnClock), never by time: with a budget
// of nothing, every turn runs one script event.
#include <QEventLoop>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <vector>

#include <kyrn_toolkit/TurnClock.h>

#include "GuiScriptTestFixture.h"
#include "core/KyrnDelayedEvents.h"
#include "core/KyrnTurnEvents.h"
#include "ScriptTestFixture.h"

namespace {

using kyrn::ui::TurnClock;

// Sets the turns' budget for a scope.
class TurnBudgetScope {
 public:
  explicit TurnBudgetScope(std::uint64_t budgetNs) : m_before(TurnClock::budgetNs()) {
    TurnClock::setBudgetNs(budgetNs);
  }
  ~TurnBudgetScope() { TurnClock::setBudgetNs(m_before); }
  TurnBudgetScope(const TurnBudgetScope&) = delete;
  TurnBudgetScope& operator=(const TurnBudgetScope&) = delete;

 private:
  std::uint64_t m_before;
};

// What a script printed, each line with the turn of the event loop it was printed in.
struct PrintedLine {
  QString Text;
  std::uint64_t Turn;
};

std::vector<std::uint64_t> TurnsOf(const std::vector<PrintedLine>& lines) {
  std::vector<std::uint64_t> turns;
  for (const PrintedLine& line : lines) turns.push_back(line.Turn);
  return turns;
}

QStringList TextsOf(const std::vector<PrintedLine>& lines) {
  QStringList texts;
  for (const PrintedLine& line : lines) texts.append(line.Text);
  return texts;
}

bool EachInATurnOfItsOwn(const std::vector<std::uint64_t>& turns) {
  for (size_t i = 1; i < turns.size(); ++i) {
    if (turns[i] <= turns[i - 1]) return false;
  }
  return true;
}

// ---- a layout pass's OnResize handlers ---------------------------------------------------------

constexpr int kDocked = 6;

const char* const kDockedPanels = R"(
  void Resized(Object@ Caller) { Script.Print(cast<Control>(Caller).Name); }
  void main() {
    for (int i = 1; i <= 6; i++) {
      Container@ c = Container(MainContainer);
      c.Name = 'docked' + i;
      c.SetPositionSize(0, 0, 50, 20);
      c.Align = Align::Top;
      @c.OnResize = @Resized;
    }
  }
)";

class TurnEventsGui : public GuiScriptTest {
 protected:
  void SetUp() override {
    GuiScriptTest::SetUp();
    TKyrnScriptLogHandler handler;
    handler.Handler = [this](const QString& line) {
      if (line == "Script loaded and built successfully.") return;
      m_log.append(line);
      m_lines.push_back({line, TurnClock::turn()});
      if (m_onPrint) m_onPrint(line);
    };
    m_instance->SetLogHandler(handler);
  }

  // Runs the loop until no script event waits and the layouts are done.
  void RunWaitingEvents() {
    QDeadlineTimer deadline(60000);
    do {
      ProcessEvents();
    } while ((KyrnWaitingTurnEvents() > 0 || Host()->DelayedEventsWaiting() > 0) && !deadline.hasExpired());
  }

  TKyrnScript* Host() { return static_cast<TKyrnScript*>(m_instance); }

  // The window grows by 40 pixels, as a user's resize does: a layout pass outside any script
  // call gives every panel docked at the top the new width.
  void Widen() {
    kyrn::ui::Control* root = m_view->root();
    root->setBounds(0, 0, root->width() + 40, root->height());
    kyrn::ui::Control::flushPendingLayouts();
  }

  std::vector<PrintedLine> m_lines;
  std::function<void(const QString&)> m_onPrint;
};

struct LayoutCase {
  const char* Name;
  bool CloseAfterFirst;  // the host is closed from what the loop runs after the first handler
  int Expected;          // handlers that run
};

class LayoutPassEvents : public TurnEventsGui, public ::testing::WithParamInterface<LayoutCase> {};

// The window grows: the layout pass resizes every docked panel. Each handler runs in a turn of its
// own, in order; a posted event that the first handler's turn left runs before the second, and a
// close it makes ends the ones still waiting.
TEST_P(LayoutPassEvents, RunOneATurnInOrderWithTheLoopBetween) {
  const LayoutCase& c = GetParam();
  ASSERT_TRUE(Run(kDockedPanels)) << LogText().toStdString();
  RunWaitingEvents();
  m_lines.clear();
  const TurnBudgetScope oneEventATurn(0);
  size_t printedBeforePosted = 0;
  m_onPrint = [&](const QString& line) {
    if (line != "docked1") return;
    QTimer::singleShot(0, [&] {
      printedBeforePosted = m_lines.size();
      if (c.CloseAfterFirst) m_instance->Close();
    });
  };
  Widen();
  RunWaitingEvents();
  QStringList expected;
  for (int i = 1; i <= c.Expected; ++i) expected.append("docked" + QString::number(i));
  EXPECT_EQ(TextsOf(m_lines), expected);
  EXPECT_TRUE(EachInATurnOfItsOwn(TurnsOf(m_lines)));
  EXPECT_EQ(printedBeforePosted, 1u);
  EXPECT_EQ(KyrnWaitingTurnEvents(), 0u);
}

INSTANTIATE_TEST_SUITE_P(TurnEvents, LayoutPassEvents,
                         ::testing::Values(LayoutCase{"AllRun", false, kDocked}, LayoutCase{"CloseEndsThem", true, 1}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.Name; });

// A pass that runs again while the handlers of one before wait adds no second OnResize of a
// panel whose first still waits: the one waiting reads the size as it is when it runs.
TEST_F(TurnEventsGui, APanelsOnResizeWaitsOnceHoweverManyPassesResizeIt) {
  ASSERT_TRUE(Run(kDockedPanels)) << LogText().toStdString();
  RunWaitingEvents();
  m_lines.clear();
  const TurnBudgetScope oneEventATurn(0);
  // The first pass runs the first panel's handler and leaves the others waiting; the second
  // adds the first panel's again, the third nothing.
  for (int pass = 0; pass < 3; ++pass) Widen();
  EXPECT_EQ(KyrnWaitingTurnEvents(), size_t(kDocked));
  RunWaitingEvents();
  EXPECT_EQ(m_lines.size(), size_t(kDocked + 1));
}

// Input to a control whose handlers wait behind others waits too, with its arguments, and runs
// in the order raised.
TEST_F(TurnEventsGui, InputWaitsBehindTheEventsBeforeItWithItsArguments) {
  ASSERT_TRUE(Run(R"(
    void Resized(Object@ Caller) { Script.Print(cast<Control>(Caller).Name); }
    void Down(Object@ Caller, MouseButton Button, ShiftSet@ Modifiers, float X, float Y) {
      Script.Print('down ' + int(Button) + ' ' + (Modifiers.Shift ? 'shift' : '-') + ' ' + X + ',' + Y);
    }
    void main() {
      for (int i = 1; i <= 2; i++) {
        Container@ c = Container(MainContainer);
        c.Name = 'docked' + i;
        c.SetPositionSize(0, 0, 50, 20);
        c.Align = Align::Top;
        c.HitTest = true;
        @c.OnResize = @Resized;
        @c.OnMouseDown = @Down;
      }
    })"))
      << LogText().toStdString();
  RunWaitingEvents();
  m_lines.clear();
  const TurnBudgetScope oneEventATurn(0);
  Widen();
  Mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::ShiftModifier);
  RunWaitingEvents();
  EXPECT_EQ(TextsOf(m_lines), QStringList({"docked1", "docked2", "down 0 shift 5,5"}));
  EXPECT_TRUE(EachInATurnOfItsOwn(TurnsOf(m_lines)));
}

// ---- what the loop serves between two turns' events ------------------------------------------

// The window system as the event loop serves it: each new geometry asked of a window arrives
// as an event of the window system (the offscreen platform's as the X server's), which the loop
// serves after its posted events and timers; served, the window has its resize.
class WindowSystemArrivals : public QWindow {
 public:
  WindowSystemArrivals() {
    setGeometry(0, 0, kFirstWidth, 50);
    show();
  }
  void Arrive() {
    ++m_arrived;
    setGeometry(0, 0, kFirstWidth + m_arrived, 50);
  }
  bool AllServed() const { return m_servedWidth == kFirstWidth + m_arrived; }

 protected:
  void resizeEvent(QResizeEvent* event) override { m_servedWidth = event->size().width(); }

 private:
  static constexpr int kFirstWidth = 100;
  int m_arrived = 0;
  int m_servedWidth = 0;
};

struct WaitingEventsCase {
  const char* Name;
  const char* Script;
  bool Widen;  // the events wait behind a layout pass that the window's growth makes
};

class WaitingEventsAndTheLoop : public TurnEventsGui, public ::testing::WithParamInterface<WaitingEventsCase> {};

// Each script event that waited for a later turn runs only once the loop has served what arrived
// from the window system while the one before it ran: a posted event or a timer, which the loop
// serves before the window system, ran the next waiting event first, so that two long handlers
// held the window's input and its close between them.
TEST_P(WaitingEventsAndTheLoop, RunOnlyOnceTheLoopServedWhatArrivedMeanwhile) {
  const WaitingEventsCase& c = GetParam();
  WindowSystemArrivals windowSystem;
  ProcessEvents();
  ASSERT_TRUE(windowSystem.AllServed());
  ASSERT_TRUE(Run(c.Script)) << LogText().toStdString();
  if (c.Widen) {
    RunWaitingEvents();
    m_lines.clear();
  }
  const TurnBudgetScope oneEventATurn(0);
  int events = 0;
  int foundUnserved = 0;
  // The loop as the application runs it (its rounds wait for more), until the sixth event.
  QEventLoop loop;
  m_onPrint = [&](const QString&) {
    ++events;
    if (!windowSystem.AllServed()) ++foundUnserved;
    windowSystem.Arrive();
    if (events == kDocked) loop.quit();
  };
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a hang guard only
  if (c.Widen) Widen();
  loop.exec();
  EXPECT_EQ(events, kDocked);
  EXPECT_EQ(foundUnserved, 0);
  EXPECT_TRUE(EachInATurnOfItsOwn(TurnsOf(m_lines)));
}

INSTANTIATE_TEST_SUITE_P(
    TurnEvents, WaitingEventsAndTheLoop,
    ::testing::Values(WaitingEventsCase{"DelayedEventsDueTogether", R"(
                        void Due(Object@ Caller) { Script.Print('due'); }
                        void main() { for (int i = 0; i < 6; i++) Script.SetDelayedEvent(0, @Due); })",
                                        false},
                      WaitingEventsCase{"OnResizeOfALayoutPass", kDockedPanels, true}),
    [](const ::testing::TestParamInfo<WaitingEventsCase>& info) { return info.param.Name; });

// ---- delayed events ----------------------------------------------------------------------------

// Delayed events due together, those of no delay and those of one time, run one a turn in the
// order they were set.
TEST_F(TurnEventsGui, DelayedEventsDueTogetherRunOneATurnInOrder) {
  const TurnBudgetScope oneEventATurn(0);
  ASSERT_TRUE(Run(R"(
    void Now(Object@ Caller) { Script.Print('now'); }
    void Later(Object@ Caller) { Script.Print('later'); }
    void main() {
      for (int i = 0; i < 4; i++) Script.SetDelayedEvent(0, @Now);
      for (int i = 0; i < 4; i++) Script.SetDelayedEvent(30, @Later);
    })"))
      << LogText().toStdString();
  RunWaitingEvents();
  EXPECT_EQ(TextsOf(m_lines), QStringList({"now", "now", "now", "now", "later", "later", "later", "later"}));
  EXPECT_TRUE(EachInATurnOfItsOwn(TurnsOf(m_lines)));
}

// A delayed event of no delay whose handler sets three more (a fuzzer's finding) runs at the
// turns' pace: a timer set meanwhile fires while events still wait, the script meets the bound
// of waiting events as an exception, and the end drops the tens of thousands waiting.
TEST_F(TurnEventsGui, AnEventThatSetsThreeMoreLeavesTheLoopItsTimersAndMeetsTheBound) {
  ASSERT_TRUE(Run(R"(
    int g_runs = 0;
    void Fan(Object@ Caller) {
      g_runs++;
      Script.SetDelayedEvent(0, @Fan);
      Script.SetDelayedEvent(0, @Fan);
      Script.SetDelayedEvent(0, @Fan);
    }
    void main() { Script.SetDelayedEvent(0, @Fan); }
  )")) << LogText().toStdString();
  const QString bound = "A \"A script cannot keep more than 65536 delayed events waiting\" exception";
  bool fired = false;
  size_t waitingWhenFired = 0;
  size_t mostWaiting = 0;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    fired = true;
    waitingWhenFired = Host()->DelayedEventsWaiting();
  });
  const auto boundMet = [&] {
    for (const PrintedLine& line : m_lines) {
      if (line.Text.startsWith(bound)) return true;
    }
    return false;
  };
  // First until the bound holds them, then a timer among them.
  QDeadlineTimer deadline(60000);
  while (!boundMet() && !deadline.hasExpired()) {
    QCoreApplication::processEvents();
    mostWaiting = std::max(mostWaiting, Host()->DelayedEventsWaiting());
  }
  timer.start(1);
  while (!fired && !deadline.hasExpired()) {
    QCoreApplication::processEvents();
    mostWaiting = std::max(mostWaiting, Host()->DelayedEventsWaiting());
  }
  EXPECT_TRUE(boundMet());
  EXPECT_TRUE(fired);
  EXPECT_GT(waitingWhenFired, TKyrnDelayedEvents::kMaxWaiting / 2);
  EXPECT_LE(mostWaiting, TKyrnDelayedEvents::kMaxWaiting);
  // TearDown ends the host with them waiting.
}

class DelayedEventBound : public ScriptHostTest {};

// The bound counts events waiting, whatever their delay; those that ran make room again.
TEST_F(DelayedEventBound, OneEventPastTheBoundIsAScriptException) {
  EXPECT_FALSE(Run(R"(
    void Later(Object@ Caller) {}
    void main() {
      for (int i = 0; i < 65536; i++) Script.SetDelayedEvent(i % 2 == 0 ? 0 : 3600000, @Later);
      Script.Print('all set');
      Script.SetDelayedEvent(0, @Later);
      Script.Print('not reached');
    })"));
  EXPECT_TRUE(LogHas("all set"));
  EXPECT_FALSE(LogHas("not reached"));
  EXPECT_TRUE(LogText().contains("A \"A script cannot keep more than 65536 delayed events waiting\" exception"))
      << LogText().toStdString();
  EXPECT_EQ(Host()->DelayedEventsWaiting(), TKyrnDelayedEvents::kMaxWaiting);
  SpinUntil([&] { return Host()->DelayedEventsWaiting() == TKyrnDelayedEvents::kMaxWaiting / 2; });
  EXPECT_EQ(Host()->DelayedEventsWaiting(), TKyrnDelayedEvents::kMaxWaiting / 2);
}

}  // namespace
