// Control events reaching script handlers: arguments, key codes, the mouse-move throttle,
// click-through, event properties.
#include <kyrn_toolkit/Clock.h>

#include "GuiScriptTestFixture.h"
#include "CasePrinting.h"

namespace {

using kyrn::ui::Control;
using kyrn::ui::ShiftState;

// Adds the shared handler script to the GUI script fixture. It also clears the global clock, which
// one test points at a clock on its own stack.
class GuiEvents : public GuiScriptTest {
 protected:
  // Runs a script of the handlers below followed by `code`.
  bool RunWithHandlers(const char* code);

  void TearDown() override {
    // MouseMovesAreThrottled installs a ManualClock that is local to the test, so the clock must
    // be unset before that object is gone; otherwise later tests would read through a dangling
    // pointer.
    kyrn::ui::Clock::setCurrent(nullptr);
    GuiScriptTest::TearDown();
  }
};

// Each handler prints one line in a fixed format. Mods spells the ShiftSet as letters in the order
// S A C L R M D T P K, so Shift with the right button gives "SR". Box makes a square container
// with hit testing and hooks every handler except mouse-move and resize, which the tests attach
// themselves.
constexpr const char* kHandlers = R"(
  string Who(Object@ Caller) { return cast<Control>(Caller).Name; }
  string Mods(ShiftSet@ m) {
    string s;
    if (m.Shift) s += 'S'; if (m.Alt) s += 'A'; if (m.Ctrl) s += 'C'; if (m.Left) s += 'L';
    if (m.Right) s += 'R'; if (m.Middle) s += 'M'; if (m.Double) s += 'D'; if (m.Touch) s += 'T';
    if (m.Pen) s += 'P'; if (m.Command) s += 'K';
    return s;
  }
  void ReportKey(string what, Object@ Caller, KeyInfo@ Key, ShiftSet@ Modifiers) {
    Script.Print(what + ' ' + Who(Caller) + ' ' + Key.Code + ' [' + Key.String + '] ' + Mods(Modifiers));
  }
  void OnKeyDown(Object@ Caller, KeyInfo@ Key, ShiftSet@ Modifiers) { ReportKey('down', Caller, Key, Modifiers); }
  void OnKeyUp(Object@ Caller, KeyInfo@ Key, ShiftSet@ Modifiers) { ReportKey('up', Caller, Key, Modifiers); }
  void Mouse(string what, Object@ Caller, MouseButton Button, ShiftSet@ Modifiers, float X, float Y) {
    Script.Print(what + ' ' + Who(Caller) + ' ' + int(Button) + ' ' + Mods(Modifiers) + ' ' + X + ',' + Y);
  }
  void OnMouseDown(Object@ Caller, MouseButton Button, ShiftSet@ Modifiers, float X, float Y) {
    Mouse('down', Caller, Button, Modifiers, X, Y);
  }
  void OnMouseUp(Object@ Caller, MouseButton Button, ShiftSet@ Modifiers, float X, float Y) {
    Mouse('up', Caller, Button, Modifiers, X, Y);
  }
  void OnMouseMove(Object@ Caller, ShiftSet@ Modifiers, float X, float Y) {
    Script.Print('move ' + X + ',' + Y + ' ' + Mods(Modifiers));
  }
  void OnMouseWheel(Object@ Caller, ShiftSet@ Modifiers, float Delta) {
    Script.Print('wheel ' + Who(Caller) + ' ' + Delta + ' ' + Mods(Modifiers));
  }
  void OnClick(Object@ Caller) { Script.Print('click ' + Who(Caller)); }
  void OnResize(Object@ Caller) { Script.Print('resize ' + Who(Caller) + ' ' + cast<Control>(Caller).Width); }
  void OnEnter(Object@ Caller) { Script.Print('enter ' + Who(Caller)); }
  void OnExit(Object@ Caller) { Script.Print('exit ' + Who(Caller)); }

  Container@ Box(Control@ parent, string name, int left, int top, int size) {
    Container@ c = Container(parent);
    c.Name = name;
    c.SetPositionSize(left, top, size, size);
    c.HitTest = true;
    @c.OnKeyDown = @OnKeyDown; @c.OnKeyUp = @OnKeyUp;
    @c.OnMouseDown = @OnMouseDown; @c.OnMouseUp = @OnMouseUp;
    @c.OnMouseWheel = @OnMouseWheel; @c.OnClick = @OnClick;
    @c.OnEnter = @OnEnter; @c.OnExit = @OnExit;
    return c;
  }
)";

bool GuiEvents::RunWithHandlers(const char* code) {
  // The test's code follows the handlers, so its main can call Box and name the handler functions.
  std::string script(kHandlers);
  script += code;
  return Run(script);
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One key press in Qt terms, with the suffix the script should print after "down K " and "up K ":
// code, text in brackets, then modifier letters.
struct KeyCase {
  int qtKey;
  Qt::KeyboardModifiers modifiers;
  const char* text;
  const char* expected;
};

class GuiKeys : public GuiEvents, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GuiKeys, ReachHandlersAsVirtualKeys) {
  const KeyCase& k = GetParam();
  ASSERT_TRUE(RunWithHandlers("void main() { Box(MainContainer, 'K', 0, 0, 50); }"))
      << LogText().toStdString();
  Control* box = Find("K");
  // The press and the release carry the same key, modifiers and text, so the two printed lines
  // differ only in their first word.
  Key(box, QEvent::KeyPress, k.qtKey, k.modifiers, QString::fromUtf8(k.text));
  Key(box, QEvent::KeyRelease, k.qtKey, k.modifiers, QString::fromUtf8(k.text));
  const QString expected = QString::fromUtf8(k.expected);
  EXPECT_EQ(Printed(), QStringList({"down K " + expected, "up K " + expected}));
}

// The code follows the key and ignores the case of the text: Key_A prints 65 with Ctrl and 'a',
// and also with Shift and 'A'. Keys without text print empty brackets, the keypad 7 prints 103,
// and an unknown key prints 0. The text bytes arrive unchanged.
INSTANTIATE_TEST_SUITE_P(
    GuiEvents, GuiKeys,
    ::testing::Values(KeyCase{Qt::Key_A, Qt::ControlModifier, "a", "65 [a] C"},
                      KeyCase{Qt::Key_A, Qt::ShiftModifier, "A", "65 [A] S"},
                      KeyCase{Qt::Key_F5, {}, "", "116 [] "},
                      KeyCase{Qt::Key_Return, {}, "\r", "13 [\r] "},
                      KeyCase{Qt::Key_Left, Qt::AltModifier, "", "37 [] A"},
                      KeyCase{Qt::Key_7, Qt::KeypadModifier, "7", "103 [7] "},
                      KeyCase{Qt::Key_E, {}, "\xC3\xA9", "69 [\xC3\xA9] "},
                      KeyCase{Qt::Key_unknown, {}, "", "0 [] "}));

// The box spans view points 100..180 by 50..130, so the press at (130,70) reaches the handler as
// local 30,20. Buttons print as right 1, left 0 and middle 2, and the held button also shows among
// the modifiers. Only the left press and release adds "click M", after "up".
TEST_F(GuiEvents, MouseButtonsModifiersAndLocalCoordinates) {
  ASSERT_TRUE(RunWithHandlers("void main() { Box(MainContainer, 'M', 100, 50, 80); }"))
      << LogText().toStdString();
  Mouse(QEvent::MouseButtonPress, {130, 70}, Qt::RightButton, Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonRelease, {130, 70}, Qt::RightButton, Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonPress, {101, 51}, Qt::LeftButton, Qt::ControlModifier);
  Mouse(QEvent::MouseButtonRelease, {101, 51}, Qt::LeftButton, Qt::ControlModifier);
  Mouse(QEvent::MouseButtonPress, {110, 60}, Qt::MiddleButton);
  Mouse(QEvent::MouseButtonRelease, {110, 60}, Qt::MiddleButton);
  EXPECT_EQ(Printed(), QStringList({"down M 1 SR 30,20", "up M 1 SR 30,20", "down M 0 CL 1,1", "up M 0 CL 1,1",
                                    "click M", "down M 2 M 10,10", "up M 2 M 10,10"}));
}

// A single notch of -120 in angle delta reaches the handler unscaled as -120, and Alt shows as A.
TEST_F(GuiEvents, WheelNotchArrivesAsFloatDelta) {
  ASSERT_TRUE(RunWithHandlers("void main() { Box(MainContainer, 'W', 0, 0, 80); }"))
      << LogText().toStdString();
  const QPoint at(20, 20);
  QWheelEvent wheel(QPointF(at), QPointF(m_view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(m_view->viewport(), &wheel);
  EXPECT_EQ(Printed(), QStringList({"wheel W -120 A"}));
}

// Overlay covers Below exactly, but it has HitTest off. A click at (20,20) therefore falls through
// to Below, while (60,60) lands on Button, Overlay's child at 50..90.
TEST_F(GuiEvents, ClicksPassThroughAControlWithoutHitTest) {
  ASSERT_TRUE(RunWithHandlers(R"(
    void main() {
      Box(MainContainer, 'Below', 0, 0, 200);
      Container@ overlay = Box(MainContainer, 'Overlay', 0, 0, 200);
      overlay.HitTest = false;
      Box(overlay, 'Button', 50, 50, 40);
    })"))
      << LogText().toStdString();
  for (const QPoint at : {QPoint(20, 20), QPoint(60, 60)}) {
    // The log is cleared so that each pass sees only its own click.
    m_log.clear();
    Click(at);
    const QStringList printed = Printed();
    ASSERT_FALSE(printed.isEmpty());
    // Only the last line is compared, because press and release lines come before the click line.
    EXPECT_EQ(printed.last(), at.x() == 20 ? "click Below" : "click Button");
  }
}

TEST_F(GuiEvents, ResizeFocusAndEventProperties) {
  // The first print checks that Box hooks OnClick but neither OnResize nor anything on
  // MainContainer. Width 70 fires the resize; after the handler is removed, width 90 prints
  // nothing; SetFocus fires OnEnter.
  ASSERT_TRUE(RunWithHandlers(R"(
    void main() {
      Container@ c = Box(MainContainer, 'R', 0, 0, 50);
      Script.Print('' + (c.OnResize is null) + (c.OnClick is OnClick) + (MainContainer.OnClick is null));
      @c.OnResize = @OnResize;
      c.Width = 70;
      @c.OnResize = null;
      c.Width = 90;
      @MainContainer.OnEnter = @OnEnter;
      MainContainer.SetFocus();
    })"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"truetruetrue", "resize R 70", "enter MainContainer"}));
}

// The throttle, driven through the toolkit's move event of the main container with the clock
// the layer reads.
TEST_F(GuiEvents, MouseMovesAreThrottled) {
  // This clock lives on the stack; TearDown unsets it before the next test.
  kyrn::ui::ManualClock clock;
  kyrn::ui::Clock::setCurrent(&clock);
  ASSERT_TRUE(RunWithHandlers("void main() { @MainContainer.OnMouseMove = @OnMouseMove; }"))
      << LogText().toStdString();
  auto move = [&](std::uint64_t at, float x, float y) {
    clock.set(at);
    // The move goes straight to the toolkit's event of the main container, skipping Qt. The Left
    // state prints as "L".
    m_main->events().onMouseMove(*m_main, ShiftState{ShiftState::Left}, x, y);
  };
  // In this timeline gaps of 30 and 32 ticks are dropped, and gaps of 60 and 64 pass. A move to
  // the position last reported is dropped whatever the gap.
  const std::uint64_t t = 1000;
  move(t - 500, 0, 0);  // the first move to (0, 0) equals the initial last position
  move(t, 5, 5);
  move(t + 30, 6, 5);   // too soon
  move(t + 60, 7, 5);
  move(t + 200, 7, 5);  // same position
  // A tick counter that wraps between two moves: the unsigned 32-bit difference decides.
  move(0xFFFFFFF0ull, 8, 8);
  move(0x100000010ull, 8, 9);  // 0x20 ticks later: too soon
  move(0x100000030ull, 9, 9);  // 0x40 ticks later
  EXPECT_EQ(Printed(), QStringList({"move 5,5 L", "move 7,5 L", "move 8,8 L", "move 9,9 L"}));
}

// A host that is closing raises events no more: a mouse move, a button and a wheel turn that
// reach a control with handlers meanwhile (the user's mouse during the session's end) call none.
TEST_F(GuiEvents, MouseEventsOfAClosingHostCallNoHandler) {
  ASSERT_TRUE(RunWithHandlers("void main() { Box(MainContainer, 'B', 0, 0, 10);"
                              " @MainContainer.OnMouseMove = @OnMouseMove; @MainContainer.OnMouseDown = @OnMouseDown;"
                              " @MainContainer.OnMouseWheel = @OnMouseWheel; }"))
      << LogText().toStdString();
  // The instance closes before any event is raised, while the main container and its handlers are
  // still in place.
  m_instance->Close();
  // The main container must outlive Close, or the events below could not be raised on it.
  ASSERT_FALSE(m_main.isNull());
  m_main->events().onMouseMove(*m_main, ShiftState{ShiftState::Left}, 5, 5);
  m_main->events().onMouseDown(*m_main, kyrn::ui::MouseButton::Left, ShiftState{ShiftState::Left}, 5, 5);
  m_main->events().onMouseWheel(*m_main, ShiftState{}, 120);
  EXPECT_EQ(Printed(), QStringList());
}

// Every call of the handler ends in a script exception. The second click must still reach it, so
// an exception does not unhook the handler or disable the control. The log keeps the error text.
TEST_F(GuiEvents, AHandlerExceptionLeavesTheControlWorking) {
  ASSERT_TRUE(Run(R"(
    int calls = 0;
    void OnClick(Object@ Caller) {
      calls++;
      Script.Print('call ' + calls);
      Control@ none = null;
      none.Width = 1;
    }
    void main() {
      Container@ c = Container(MainContainer);
      c.SetPositionSize(0, 0, 50, 50);
      c.HitTest = true;
      @c.OnClick = @OnClick;
    })"))
      << LogText().toStdString();
  Click({10, 10});
  Click({10, 10});
  EXPECT_TRUE(Printed().contains("call 1"));
  EXPECT_TRUE(Printed().contains("call 2"));
  EXPECT_TRUE(LogText().contains("Null pointer access")) << LogText().toStdString();
}

}  // namespace

namespace {

// Each handler changes OnClick of its own control while it runs. The running call still finishes,
// since "replaced" and "removed" are printed after the change. The new value takes effect from the
// next click.
TEST_F(GuiEvents, AHandlerMayReplaceOrRemoveItself) {
  ASSERT_TRUE(Run(R"(
    Container@ c;
    void Second(Object@ Caller) { Script.Print('second'); @c.OnClick = null; Script.Print('removed'); }
    void First(Object@ Caller) { Script.Print('first'); @c.OnClick = @Second; Script.Print('replaced'); }
    void main() {
      @c = Container(MainContainer);
      c.SetPositionSize(0, 0, 50, 50);
      c.HitTest = true;
      @c.OnClick = @First;
    })"))
      << LogText().toStdString();
  // Three clicks give four lines: First on the first click, Second on the second, and nothing on
  // the third.
  for (int i = 0; i < 3; ++i) Click({10, 10});
  EXPECT_EQ(Printed(), QStringList({"first", "replaced", "second", "removed"}));
}

}  // namespace
