// Script side of the popup, colour, tab, indicator, splitter and scroll box controls.
#include <QPointer>
#include <QWheelEvent>

#include <kyrn_toolkit/Clock.h>

#include "GuiScriptTestFixture.h"
#include "gui/KyrnScriptGUIPopupTab.h"
#include "CasePrinting.h"

namespace {

using kyrn::ui::Control;

// Adds helpers on top of the GUI script fixture: typed lookup of named controls, calls into the
// already built script module, and synthetic wheel and drag input sent straight to the view's
// viewport. With these, a test can drive controls after main() has run and read the results at
// once.
class PopupTabScript : public GuiScriptTest {
 protected:
  template <class T>
  T* FindAs(const QString& name) {
    // dynamic_cast yields nullptr both when nothing is found and when the control is of another
    // type, so one EXPECT_NE/ASSERT_NE covers both cases.
    return dynamic_cast<T*>(Find(name));
  }
  // Runs a function of the built script as a script call of its own.
  void Call(const char* name) {
    // The module name must match the one the fixture built the script into. An ASSERT inside this
    // void helper returns only from Call, not from the test.
    asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
    ASSERT_NE(module, nullptr);
    TKyrnScriptFunction call;
    call.SetFunction(module->GetFunctionByName(name));
    call.BeginCall();
    // The function name is streamed into the failure message so a failing step shows which script
    // function it was.
    EXPECT_TRUE(call.Execute()) << name;
  }
  void Wheel(QPoint at, int delta) {
    // The position in the view is passed as the local point and mapped to global coordinates for
    // the second. The pixel delta is left empty and only the vertical angle delta is set. In Qt
    // units, 120 is one wheel notch, and a negative value turns the wheel toward the user.
    QWheelEvent event(QPointF(at), QPointF(m_view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view->viewport(), &event);
  }
  void Drag(QPoint from, QPoint to) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // A move event carries no triggering button (NoButton) but lists the held left button in its
    // buttons. This single move makes the control see the whole drag as one jump from `from` to
    // `to`.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(m_view->viewport()->mapToGlobal(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the move is handled before the release below is built.
    QApplication::sendEvent(m_view->viewport(), &move);
    Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton);
  }
};

// Each cast goes through a base type (Control, TextControl, Object) and back, and must return the
// very same handle. The nine comparisons are concatenated into one Print, which is why a single
// nine-fold "true" line is expected.
TEST_F(PopupTabScript, BuildsOneOfEachControlWithItsCasts) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Popup@ popup = Popup(MainContainer);
      ColorBox@ box = ColorBox(MainContainer);
      ColorPanel@ panel = ColorPanel(MainContainer);
      TabControl@ tabs = TabControl(MainContainer);
      TabItem@ tab = tabs.AppendTab('Page');
      WaitingIndicator@ wait = WaitingIndicator(MainContainer);
      Splitter@ splitter = Splitter(MainContainer);
      ScrollBox@ scroll = ScrollBox(MainContainer);
      popup.Name = 'P'; box.Name = 'CB'; panel.Name = 'CP'; tabs.Name = 'TC'; tab.Name = 'TI';
      wait.Name = 'WI'; splitter.Name = 'SP'; scroll.Name = 'SB';
      Control@ c = tabs;
      TextControl@ t = tab;
      Object@ o = scroll;
      Script.Print('' + (cast<Popup>(cast<Control>(popup)) is popup) + (cast<TabControl>(c) is tabs) +
                   (cast<TabItem>(t) is tab) + (cast<ScrollBox>(o) is scroll) + (tab.Parent is tabs) +
                   (cast<ColorBox>(cast<Control>(box)) is box) + (cast<ColorPanel>(cast<Object>(panel)) is panel) +
                   (cast<WaitingIndicator>(cast<Control>(wait)) is wait) +
                   (cast<Splitter>(cast<Control>(splitter)) is splitter));
      popup.SetEffect(EffectType::Shadow, Color::Black, 0, 0, 0, 0);
      tab.Bold = true;
      @panel.OnChange = null;
      @tabs.OnChange = null;
    }
  )")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"truetruetruetruetruetruetruetruetrue"}));
  // The script names let the C++ side find each control and check that the script constructors
  // created the engine's own subclasses.
  EXPECT_NE(FindAs<TKyrnPopup>("P"), nullptr);
  EXPECT_NE(FindAs<TKyrnColorBox>("CB"), nullptr);
  EXPECT_NE(FindAs<TKyrnColorPanel>("CP"), nullptr);
  EXPECT_NE(FindAs<TKyrnTabControl>("TC"), nullptr);
  EXPECT_NE(FindAs<TKyrnTabItem>("TI"), nullptr);
  EXPECT_NE(FindAs<TKyrnWaitingIndicator>("WI"), nullptr);
  EXPECT_NE(FindAs<TKyrnSplitter>("SP"), nullptr);
  EXPECT_NE(FindAs<TKyrnScrollBox>("SB"), nullptr);
  // The popup's half-transparent background panel fills it and belongs to its owner.
  auto* popup = FindAs<TKyrnPopup>("P");
  ASSERT_EQ(popup->controlCount(), 1);
  // The background panel is client-aligned, so it follows the popup's size.
  EXPECT_EQ(popup->controlAt(0)->align(), kyrn::ui::Align::Client);
  EXPECT_FLOAT_EQ(static_cast<float>(popup->controlAt(0)->opacity()), 0.5f);
  // Its owner is the main container, not the popup it sits in.
  EXPECT_EQ(popup->controlAt(0)->owner(), m_main.data());
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// Members that read back what was written, or ignore what they must ignore.
struct PopupMemberCase {
  const char* name;
  // The body may use the six handles declared in the script prefix below: popup, box, panel, tabs,
  // wait and splitter.
  const char* body;  // runs in main() with the controls below
  const char* expected;  // the printed lines, joined by '|'
};

// A parameterised fixture: each PopupMemberCase becomes one test with the popup helpers.
class PopupTabMembers : public PopupTabScript, public ::testing::WithParamInterface<PopupMemberCase> {};

TEST_P(PopupTabMembers, ReadBack) {
  // The body is pasted inside main() after the declarations. The closing brace is appended after a
  // newline so a body ending in a statement still compiles.
  const std::string code = std::string(R"(
    void main() {
      Popup@ popup = Popup(MainContainer);
      ColorBox@ box = ColorBox(MainContainer);
      ColorPanel@ panel = ColorPanel(MainContainer);
      TabControl@ tabs = TabControl(MainContainer);
      WaitingIndicator@ wait = WaitingIndicator(MainContainer);
      Splitter@ splitter = Splitter(MainContainer);
  )") + GetParam().body + "\n}";
  ASSERT_TRUE(Run(code)) << LogText().toStdString();
  // One expected entry per Print call; '|' separates the lines in the case's expected text.
  EXPECT_EQ(Printed(), QString::fromUtf8(GetParam().expected).split('|'));
}

// Worked values in the cases: Placement::RightCenter concatenates as its number 8. 0x80102030 is
// 2147483648 + 1056816 = 2148540464, and the same number read from box.FillColor shows that
// SetColorBox pushes the panel's colour into the box. With two tabs, writing TabCount (2) or -1 to
// TabIndex keeps 1, and TabHeight -1 keeps 30. RemoveTab(5) is ignored, and removing the only tab
// leaves index -1. Writing a cursor to the splitter sets its orientation back to Horizontal.
INSTANTIATE_TEST_SUITE_P(
    All, PopupTabMembers,
    ::testing::Values(
        PopupMemberCase{"PopupPlacementAndTarget",
                   "Script.Print('' + (popup.Placement == Placement::Bottom) + (popup.Target is null));"
                   "popup.Placement = Placement::RightCenter; popup.SetTarget(box);"
                   "Script.Print('' + popup.Placement + (popup.Target is box)); popup.SetTarget(null);"
                   "Script.Print('' + (popup.Target is null));",
                   "truetrue|8true|true"},
        PopupMemberCase{"ColorBoxFill", "box.FillColor = Color::StdRed; Script.Print('' + (box.FillColor == Color::StdRed));",
                   "true"},
        PopupMemberCase{"ColorPanelLinksItsBox",
                   "Script.Print('' + (panel.ColorBox is null)); panel.Color = 0x80102030; panel.SetColorBox(box);"
                   "Script.Print('' + (panel.ColorBox is box) + ' ' + panel.Color + ' ' + uint32(box.FillColor));",
                   "true|true 2148540464 2148540464"},
        PopupMemberCase{"TabIndexAndHeight",
                   "tabs.AppendTab('A'); tabs.AppendTab('B'); tabs.TabIndex = 1; tabs.TabIndex = tabs.TabCount;"
                   "tabs.TabIndex = -1; tabs.TabHeight = 30; tabs.TabHeight = -1; tabs.TabFullSize = true;"
                   "Script.Print('' + tabs.TabIndex + ' ' + tabs.TabHeight + ' ' + tabs.TabFullSize);",
                   "1 30 true"},
        PopupMemberCase{"AppendAndRemoveTabs",
                   "TabItem@ a = tabs.AppendTab('A');"
                   "Script.Print(a.Text + ' ' + tabs.get_TabCount() + ' ' + (tabs.get_Tab(0) is a) + "
                   "(tabs.Tab[1] is null) + (tabs.get_Tab(-1) is null)); tabs.RemoveTab(0); tabs.RemoveTab(5);"
                   "Script.Print('' + tabs.TabCount + ' ' + tabs.TabIndex);",
                   "A 1 truetruetrue|0 -1"},
        PopupMemberCase{"IndicatorStartedAndStyle",
                   "Script.Print('' + wait.Started); wait.Started = true; wait.Style = IndicatorStyle::Linear;"
                   "Script.Print('' + wait.Started + (wait.Style == IndicatorStyle::Linear)); wait.Started = false;"
                   "Script.Print('' + wait.Started);",
                   "false|truetrue|false"},
        PopupMemberCase{"SplitterOrientationIsItsCursor",
                   "splitter.Orientation = OrientationType::Vertical;"
                   "Script.Print('' + (splitter.Orientation == OrientationType::Vertical) + splitter.ShowGrip);"
                   "splitter.Cursor = Cursor::Help; splitter.ShowGrip = false;"
                   "Script.Print('' + (splitter.Orientation == OrientationType::Horizontal) + splitter.ShowGrip);",
                   "truetrue|truefalse"}),
    kyrn_testing::CaseName());

// The placement above a target is handed to the toolkit as one below it, shifted up, and
// everything is put back when the popup closes.
TEST_F(PopupTabScript, PopupAboveItsTargetAndBack) {
  // Target at (50, 200), 80×20; popup 120×100 with Left 5 and placement Top. The script's first
  // Popup() call happens inside main, so the "open" line is printed before Run returns.
  ASSERT_TRUE(Run(R"(
    Popup@ popup;
    void Opened(Object@ caller) { Script.Print('open ' + (cast<Popup>(caller) is popup) + ' ' + popup.Left + ' ' + popup.Top); }
    void Closed(Object@ caller) { Script.Print('closed ' + (cast<Popup>(caller) is popup)); }
    void main() {
      Container@ target = Container(MainContainer);
      target.SetPositionSize(50, 200, 80, 20);
      @popup = Popup(MainContainer);
      popup.Name = 'P';
      popup.SetSize(120, 100);
      popup.Left = 5;
      popup.Placement = Placement::Top;
      popup.SetTarget(target);
      @popup.OnPopup = @Opened;
      @popup.OnClose = @Closed;
      Script.Print('' + (popup.OnPopup is Opened));
      popup.Popup();
    }
    void Toggle() { popup.Popup(); popup.Popup(); popup.Close(); popup.Close(); }
    void Report() { Script.Print('' + (popup.Placement == Placement::Top) + ' ' + popup.Left + ' ' + popup.Top); }
  )")) << LogText().toStdString();
  auto* popup = FindAs<TKyrnPopup>("P");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isOpen());
  // While open, the toolkit sees Bottom placement, Left moved into the horizontal offset, and
  // left/top zeroed. That is why the Opened handler prints "0 0".
  EXPECT_EQ(popup->placement(), kyrn::ui::Placement::Bottom);
  EXPECT_EQ(popup->horizontalOffset(), 5);
  // -120 is the target's height 20 plus the popup's height 100. Bottom would put the popup's top
  // at 220, and 220 − 120 = 100 puts its lower edge on the target's top at 200.
  EXPECT_EQ(popup->verticalOffset(), -120);
  EXPECT_EQ(popup->left(), 0);
  EXPECT_EQ(popup->top(), 0);
  // Shown right above the target, 5 to the right.
  EXPECT_EQ(popup->mapToScene(QPointF(0, 0)), QPointF(55, 100));

  // (350, 280) lies outside both the popup (55..175, 100..200) and the target.
  Click(QPoint(350, 280));  // outside: the toolkit closes it
  EXPECT_FALSE(popup->isOpen());
  // Closing clears both offsets. Report then prints "true 5 0", because the script-side Top
  // placement and Left 5 are restored.
  EXPECT_EQ(popup->horizontalOffset(), 0);
  EXPECT_EQ(popup->verticalOffset(), 0);
  Call("Report");
  // The second Popup() on an open popup prints no second "open" line, which the expected list
  // confirms.
  Call("Toggle");  // opens, closes; Close on a closed popup does nothing
  EXPECT_FALSE(popup->isOpen());
  EXPECT_EQ(Printed(), QStringList({"true", "open true 0 0", "closed true", "true 5 0", "open true 0 0",
                                    "closed true"}));
}

TEST_F(PopupTabScript, PopupWithoutHandlersOpensAndCloses) {
  // Without OnPopup or OnClose handlers, opening from the script and closing from C++ must work
  // and print nothing beyond main's own line.
  ASSERT_TRUE(Run(R"(
    void main() {
      Popup@ popup = Popup(MainContainer);
      popup.Name = 'P';
      popup.Popup();
      Script.Print('' + (popup.OnClose is null));
    }
  )")) << LogText().toStdString();
  auto* popup = FindAs<TKyrnPopup>("P");
  ASSERT_TRUE(popup->isOpen());
  // Closed directly through the toolkit, not by a click, to reach the close path with no handler
  // attached.
  popup->setOpen(false);
  EXPECT_EQ(Printed(), QStringList({"true"}));
}

// A tab whose own handler removes it: the handler goes on using it; it is destroyed after the
// call, not during it.
TEST_F(PopupTabScript, TabRemovedFromItsOwnHandlerLivesUntilTheCallEnds) {
  // Tabs fill 300×200 with 30-high tab buttons. A click at (100, 100) lands in the current tab's
  // page: first B (index 1), then A. Main's appends and index write cause two OnChange calls,
  // hence "changes 2".
  ASSERT_TRUE(Run(R"(
    TabControl@ tabs;
    int changes = 0;
    void Changed(Object@ caller) { changes++; }
    void TabClicked(Object@ caller) {
      TabItem@ tab = cast<TabItem>(caller);
      tabs.RemoveTab(tabs.TabIndex);
      Script.Print(tab.Text + ' ' + tabs.TabCount + ' ' + (tab.Parent is null) + ' ' + tab.Width);
      tab.Text = 'still here';
    }
    void main() {
      @tabs = TabControl(MainContainer);
      tabs.Name = 'Tabs';
      tabs.SetPositionSize(0, 0, 300, 200);
      tabs.TabHeight = 30;
      @tabs.OnChange = @Changed;
      @tabs.AppendTab('A').OnClick = @TabClicked;
      @tabs.AppendTab('B').OnClick = @TabClicked;
      tabs.TabIndex = 1;
      Script.Print('changes ' + changes);
    }
  )")) << LogText().toStdString();
  auto* tabs = FindAs<TKyrnTabControl>("Tabs");
  ASSERT_NE(tabs, nullptr);
  // QPointer turns null when the tab object is destroyed, so the test can watch it go without a
  // dangling pointer.
  QPointer<kyrn::ui::TabItem> second = tabs->tab(1);
  Click(QPoint(100, 100));
  // The removed tab's destruction is deferred; running the event loop lets it happen.
  ProcessEvents();
  EXPECT_FALSE(second);  // destroyed once the handler's call was over
  ASSERT_EQ(tabs->tabCount(), 1);
  EXPECT_EQ(tabs->tab(0)->text(), "A");
  // Removing B leaves A as the shown tab, so the second click reaches A's handler.
  EXPECT_TRUE(tabs->tab(0)->isVisible());
  Click(QPoint(100, 100));
  EXPECT_EQ(tabs->tabCount(), 0);
  EXPECT_EQ(Printed(), QStringList({"changes 2", "B 1 true 300", "A 0 true 300"}));
}

TEST_F(PopupTabScript, SplitterDragResizesItsNeighbour) {
  // Left container 0..100, then a 6-wide splitter at 100..106, then the rest filling the
  // remainder.
  ASSERT_TRUE(Run(R"(
    Container@ left;
    void main() {
      @left = Container(MainContainer);
      left.Align = Align::Left;
      left.Width = 100;
      Splitter@ s = Splitter(MainContainer);
      s.Align = Align::Left;
      s.Width = 6;
      Container@ rest = Container(MainContainer);
      rest.Align = Align::Client;
    }
    void Report() { Script.Print('' + left.Width); }
  )")) << LogText().toStdString();
  // Lets the alignment layout run so the splitter really sits at x 100 before the drag starts.
  ProcessEvents();
  // Pressing at 103 hits the splitter's middle. Moving 60 to the right widens the left neighbour
  // from 100 to 160.
  Drag(QPoint(103, 150), QPoint(163, 150));
  ProcessEvents();
  Call("Report");
  EXPECT_EQ(Printed(), QStringList({"160"}));
}

TEST_F(PopupTabScript, ScrollBoxScrollsItsContentWithTheWheel) {
  // The child sits at y 500, far below the box's 200-pixel height, so there is content to scroll
  // to.
  ASSERT_TRUE(Run(R"(
    void main() {
      ScrollBox@ box = ScrollBox(MainContainer);
      box.Name = 'Box';
      box.SetPositionSize(0, 0, 200, 200);
      Container@ far = Container(box);
      far.Name = 'Far';
      far.SetPositionSize(10, 500, 50, 50);
    }
  )")) << LogText().toStdString();
  auto* box = FindAs<TKyrnScrollBox>("Box");
  Control* far = Find("Far");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(far, nullptr);
  // Two notches toward the user.
  Wheel(QPoint(100, 100), -120 * 2);
  EXPECT_EQ(box->scrollOffset(), QPointF(0, 2 * kyrn::ui::ScrollBox::k_wheelStep));
  // Scrolling moves the content's rendering, not the child's own coordinates. Its top stays 500
  // while its scene y drops by the scroll offset.
  EXPECT_EQ(far->top(), 500);
  EXPECT_EQ(far->mapToScene(QPointF(0, 0)).y(), 500 - 2 * kyrn::ui::ScrollBox::k_wheelStep);
}

TEST_F(PopupTabScript, ColorPanelReportsChangesToScripts) {
  // Color is written twice with the same value. Only the first write reports a change, so one line
  // (0xFF0000FF = 4278190335) precedes the click's.
  ASSERT_TRUE(Run(R"(
    ColorPanel@ panel;
    void Changed(Object@ caller) { Script.Print('changed ' + panel.Color); }
    void main() {
      @panel = ColorPanel(MainContainer);
      panel.Name = 'Panel';
      panel.SetPositionSize(0, 0, 150, 150);
      @panel.OnChange = @Changed;
      panel.Color = 0xFF0000FF;
      panel.Color = 0xFF0000FF;
    }
  )")) << LogText().toStdString();
  Click(QPoint(0, 0));  // the top-left corner of the field: white
  // The click picks white, 0xFFFFFFFF = 4294967295, and reports it through the same handler.
  EXPECT_EQ(Printed(), QStringList({"changed 4278190335", "changed 4294967295"}));
}

TEST_F(PopupTabScript, WaitingIndicatorAnimatesOnTheClock) {
  // Installed before the script starts the indicator, so its frames are timed by this manual clock
  // rather than by real time.
  kyrn::ui::ManualClock clock(5000);
  kyrn::ui::Clock::setCurrent(&clock);
  ASSERT_TRUE(Run(R"(
    void main() {
      WaitingIndicator@ w = WaitingIndicator(MainContainer);
      w.Name = 'W';
      w.Started = true;
    }
  )")) << LogText().toStdString();
  auto* wait = FindAs<TKyrnWaitingIndicator>("W");
  const int first = wait->frame();
  // Half a cycle is enough to move it to a different frame.
  clock.advance(kyrn::ui::WaitingIndicator::k_cycleMs / 2);
  EXPECT_NE(wait->frame(), first);
  // Removes the local clock as the current one before it goes out of scope.
  kyrn::ui::Clock::setCurrent(nullptr);
}

}  // namespace
