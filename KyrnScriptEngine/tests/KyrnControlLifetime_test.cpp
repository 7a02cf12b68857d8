// Controls that handlers remove while native code still walks or holds them: whatever the
// nesting, they are destroyed only after the outermost script call and the native code
// around it. Meant to run under AddressSanitizer, which reports any touch of a freed control.
#include <QPointer>
#include <random>
#include <vector>

#include "GuiScriptTestFixture.h"
#include "KyrnVideoDisplay.h"
#include "CasePrinting.h"

namespace {

using kyrn::ui::Control;

class ControlLifetime : public GuiScriptTest {
 protected:
  // Runs a function of the built script the way every script call runs.
  bool Call(const char* name) {
    asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
    asIScriptFunction* function = module != nullptr ? module->GetFunctionByName(name) : nullptr;
    if (function == nullptr) return false;
    TKyrnScriptFunction call;
    call.SetFunction(function);
    call.BeginCall();
    return call.Execute();
  }
  QPoint ViewPointOf(const Control& control, QPointF local = {5, 5}) const {
    return m_view->mapFromScene(control.mapToScene(local));
  }
  // Gives the video display a frame and paints it, so that mouse positions map into it.
  void ShowFrame(const QString& name) {
    auto* display = dynamic_cast<TKyrnVideoDisplayInstance*>(TKyrnControl::FromUi(Find(name)));
    ASSERT_NE(display, nullptr);
    display->SetFrameSize(8, 8);
    std::vector<uint32_t> frame(64, 0xFF336699u);
    ASSERT_EQ(display->UpdateFrame(frame.data()), 0);
    Grab();
  }
};

using kyrn_testing::PrintTo;  // the cases show readably in failures

// Each case builds a scene in main(), then one step (a script function called, or a press on
// the video display) removes controls from a handler nested inside native code that still
// walks or holds them.
struct NestedRemovalCase {
  const char* name;
  const char* script;
  const char* call;    // the step's script function; null: a press on the display instead
  const char* printed; // the handler's last word
};

const NestedRemovalCase kNestedRemovals[] = {
    {"ResizeHandlerEmptiesTheParentDuringItsLayout", R"(
      Container@ parent;
      void Emptied(Object@ Caller) { parent.DeleteChildren(); Script.Print('emptied ' + parent.ChildCount); }
      void main() {
        @parent = Container(MainContainer);
        parent.SetPositionSize(0, 0, 200, 200);
        for (int i = 0; i < 4; i++) {
          Container@ c = Container(parent);
          c.Align = Align::Top;
          c.Height = 20;
          @c.OnResize = @Emptied;
        }
      }
      void Grow() { parent.Width = 300; })",
     "Grow", "emptied 0"},
    {"ExitHandlerOfADetachedFocusedControlDeletesASibling", R"(
      Container@ parent; Edit@ focused; Edit@ sibling;
      void Exited(Object@ Caller) { parent.DeleteChild(sibling); Script.Print('exit'); }
      void main() {
        @parent = Container(MainContainer);
        parent.SetPositionSize(0, 0, 200, 200);
        @focused = Edit(parent);
        @sibling = Edit(parent);
        @focused.OnExit = @Exited;
        focused.SetFocus();
      }
      void Clear() { parent.DeleteChildren(); })",
     "Clear", "exit"},
    {"VideoMouseHandlerDeletesItsOwnDisplay", R"(
      VideoDisplay@ display;
      void Down(Object@ Caller, MouseButton Button, ShiftSet@ Modifiers, float X, float Y) {
        MainContainer.DeleteChild(display);
        Script.Print('down');
      }
      void main() {
        @display = VideoDisplay(MainContainer);
        display.Name = 'Display';
        display.SetPositionSize(0, 0, 80, 80);
        @display.OnVideoMouseDown = @Down;
      })",
     nullptr, "down"},
    {"CompareHandlerDeletesItsOwnTreeDuringASort", R"(
      TreeView@ tree;
      CompareResult Compare(TreeViewItem@ a, TreeViewItem@ b) {
        MainContainer.DeleteChild(tree);
        Script.Print('compared');
        return a.Text < b.Text ? CompareResult::Less : CompareResult::More;
      }
      void main() {
        @tree = TreeView(MainContainer);
        for (int i = 0; i < 6; i++) { TreeViewItem@ item = TreeViewItem(tree); item.Text = 'n' + (7 * i % 6); }
        @tree.OnCompare = @Compare;
      }
      void Sort() { tree.Sort = true; })",
     "Sort", "compared"},
};

class NestedRemoval : public ControlLifetime, public ::testing::WithParamInterface<NestedRemovalCase> {};

TEST_P(NestedRemoval, DestroysOnlyAfterTheOutermostCall) {
  const NestedRemovalCase& c = GetParam();
  ASSERT_TRUE(Run(c.script)) << LogText().toStdString();
  if (c.call != nullptr) {
    ASSERT_TRUE(Call(c.call)) << LogText().toStdString();
  } else {
    ShowFrame("Display");
    Mouse(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton);
  }
  ProcessEvents();  // a layout pass the step asked for runs from the event loop
  ASSERT_FALSE(Printed().isEmpty()) << LogText().toStdString();
  EXPECT_EQ(Printed().last(), c.printed) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("exception")) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(All, NestedRemoval, ::testing::ValuesIn(kNestedRemovals),
                         kyrn_testing::CaseName());

TEST_F(ControlLifetime, RemovedControlsStayAliveUntilTheOutermostCallEnds) {
  ASSERT_TRUE(Run(R"(
    Container@ outer; Container@ victim;
    void Resized(Object@ Caller) { MainContainer.DeleteChild(victim); }
    void main() {
      @outer = Container(MainContainer);
      @victim = Container(MainContainer);
      victim.Name = 'Victim';
      @outer.OnResize = @Resized;
    }
    void Outer() {
      outer.Width = 120;  // the nested handler deletes the victim
      Script.Print('after nested call: ' + victim.Name + ' ' + MainContainer.ChildCount);
    })"))
      << LogText().toStdString();
  QPointer<Control> victim = Find("Victim");
  ASSERT_TRUE(victim);
  ASSERT_TRUE(Call("Outer")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"after nested call: Victim 1"}));
  EXPECT_FALSE(victim) << "destroyed when the outermost call ended";
}

// ---- randomised: handlers that delete, move and create controls, nested ----------------------

// Every handler does a few random things to the tree of controls, which run further handlers
// inside it (resizes, focus changes, changes, sorts), up to a nesting depth. The script keeps
// the handles it may still use: a control it removes, and everything that goes with it (its
// children, the controls it owns), leaves the list first.
constexpr const char* kChaosScript = R"(
  uint seed = 12345;
  int depth = 0;
  int budget = 0;  // actions left in this round: handlers that set off handlers stay bounded
  int made = 0;
  array<Control@> live;
  array<Control@> owners;  // the owner of each control in live (the parent it was made with)

  int Next(int bound) { seed = seed * 1103515245 + 12345; return int((seed >> 8) % uint(bound)); }

  bool Contains(Control@ ancestor, Control@ c) {
    for (Control@ p = c; p !is null; @p = p.Parent) if (p is ancestor) return true;
    return false;
  }
  void Forget(Control@ gone) {
    array<Control@> dead = {gone};
    bool more = true;
    while (more) {
      more = false;
      for (int i = int(live.length()) - 1; i >= 0; i--) {
        bool dies = false;
        for (uint d = 0; d < dead.length() && !dies; d++)
          dies = live[i] is dead[d] || owners[i] is dead[d] || (live[i].Parent is dead[d]);
        if (dies) {
          if (dead.findByRef(live[i]) < 0) dead.insertLast(live[i]);
          live.removeAt(i); owners.removeAt(i);
          more = true;
        }
      }
    }
  }
  Container@ AnyContainer() {
    for (int tries = 0; tries < 4 && live.length() > 0; tries++) {
      Container@ c = cast<Container>(live[Next(int(live.length()))]);
      if (c !is null) return c;
    }
    return null;
  }
  void Hook(Control@ c) {
    @c.OnResize = @OnAny; @c.OnClick = @OnAny; @c.OnEnter = @OnAny; @c.OnExit = @OnAny;
  }
  void Keep(Control@ c, Control@ owner) { live.insertLast(c); owners.insertLast(owner); }
  void Create(Control@ parent) {
    Control@ control;
    switch (Next(5)) {
      case 0: { Container@ c = Container(parent); c.HitTest = true; @control = c; break; }
      case 1: { Edit@ e = Edit(parent); @e.OnChange = @OnAny; @control = e; break; }
      case 2: { CheckBox@ b = CheckBox(parent); @b.OnChange = @OnAny; @control = b; break; }
      case 3: {
        TreeView@ t = TreeView(parent);
        for (int i = 0; i < 4; i++) { TreeViewItem@ n = TreeViewItem(t); n.Text = 'n' + Next(10); }
        @t.OnCompare = @OnCompare;
        @control = t;
        break;
      }
      default: {
        VideoDisplay@ v = VideoDisplay(parent);
        @v.OnVideoMouseDown = @OnVideoMouse;
        v.Name = 'Video' + made;
        @control = v;
        break;
      }
    }
    made++;
    control.SetPositionSize(Next(300), Next(200), 20 + Next(80), 20 + Next(60));
    if (Next(3) == 0) control.Align = Align(1 + Next(4));
    Hook(control);
    Keep(control, parent);
  }
  void Act() {
    if (depth > 3 || budget <= 0) return;
    budget--;
    depth++;
    switch (Next(9)) {
      case 0: {  // delete one control
        if (live.length() == 0) break;
        Control@ c = live[Next(int(live.length()))];
        Control@ p = c.Parent;
        if (p is null) break;
        Forget(c);
        p.DeleteChild(c);
        break;
      }
      case 1: {  // delete every child of a container
        Container@ c = AnyContainer();
        if (c is null) break;
        for (int i = c.ChildCount - 1; i >= 0; i--) { Control@ child = c.GetChild(i); if (child !is null) Forget(child); }
        c.DeleteChildren();
        break;
      }
      case 2: {  // move one control elsewhere
        if (live.length() == 0) break;
        Control@ c = live[Next(int(live.length()))];
        Container@ to = AnyContainer();
        if (to is null || Contains(c, to)) break;
        @c.Parent = to;
        break;
      }
      case 3: { Container@ c = AnyContainer(); if (c !is null) Create(c); else Create(MainContainer); break; }
      case 4: {  // resize: the control's handler, and its children's through the layout
        if (live.length() == 0) break;
        live[Next(int(live.length()))].SetSize(20 + Next(120), 20 + Next(90));
        break;
      }
      case 5: {  // move the focus: exit and enter handlers
        if (live.length() == 0) break;
        live[Next(int(live.length()))].SetFocus();
        break;
      }
      case 6: {  // a change
        if (live.length() == 0) break;
        Edit@ e = cast<Edit>(live[Next(int(live.length()))]);
        if (e !is null) e.Text = 'x' + Next(100);
        CheckBox@ b = cast<CheckBox>(live[Next(int(live.length()))]);
        if (b !is null) b.Checked = !b.Checked;
        break;
      }
      case 7: {  // a sort
        if (live.length() == 0) break;
        TreeView@ t = cast<TreeView>(live[Next(int(live.length()))]);
        if (t !is null) { t.Sort = false; t.Sort = true; }
        break;
      }
      default: Create(MainContainer);
    }
    depth--;
  }
  void OnAny(Object@ Caller) { Act(); }
  CompareResult OnCompare(TreeViewItem@ a, TreeViewItem@ b) {
    if (Next(4) == 0) Act();
    return Next(2) == 0 ? CompareResult::Less : CompareResult::More;
  }
  void OnVideoMouse(Object@ Caller, MouseButton Button, ShiftSet@ Modifiers, float X, float Y) { OnAny(Caller); }
  void main() {
    @MainContainer.OnResize = @OnAny;
    for (int i = 0; i < 12; i++) Create(MainContainer);
  }
  void Refill() { budget = 30; }
  void Poke() { Act(); Act(); Act(); }
)";

TEST_F(ControlLifetime, RandomNestedRemovalsMovesAndCreations) {
  ASSERT_TRUE(Run(kChaosScript)) << LogText().toStdString();
  std::mt19937 random(2026);
  const auto pick = [&](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };
  constexpr int kRounds = 120;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Call("Refill"));
    switch (pick(5)) {
      case 0: Click({pick(400), pick(300)}); break;
      case 1: m_view->resize(300 + pick(200), 200 + pick(150)); break;
      case 2: Call("Poke"); break;
      case 3: {
        // A video display, if one is left: a frame, a paint, a press on it.
        std::vector<Control*> all;
        std::vector<Control*> pending = {m_main.data()};
        while (!pending.empty()) {
          Control* c = pending.back();
          pending.pop_back();
          for (int i = 0; i < c->controlCount(); ++i) pending.push_back(c->controlAt(i));
          if (dynamic_cast<TKyrnVideoDisplayInstance*>(TKyrnControl::FromUi(c)) != nullptr) all.push_back(c);
        }
        if (all.empty()) break;
        Control* display = all[static_cast<size_t>(pick(static_cast<int>(all.size())))];
        ShowFrame(display->name());
        if (Find(display->name()) == nullptr) break;
        const QPoint at = ViewPointOf(*display, {display->width() / 2, display->height() / 2});
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);
        break;
      }
      default: ProcessEvents(); break;
    }
    kyrn::ui::Control::flushPendingLayouts();
  }
  ProcessEvents();
  // The session goes on working: a new call builds and lays out controls as before.
  m_log.clear();
  ASSERT_TRUE(Call("Refill"));
  ASSERT_TRUE(Call("Poke")) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("destroyed object")) << LogText().toStdString();
}

// The items a script's control keeps inside itself in the scene (the proxy of its widget, a
// viewport, scroll bars) take their storage right above the control and below the next one:
// deleting many controls takes each one's items out of the scene's address-ordered item list
// at its top and shifts no other control there (kyrn_toolkit/ControlPart.h).
TEST_F(ControlLifetime, TheItemsOfAControlSitRightAboveIt) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Edit@ e = Edit(MainContainer); e.Name = "C0";
      Memo@ m = Memo(MainContainer); m.Name = "C1";
      ListBox@ l = ListBox(MainContainer); l.Name = "C2";
      TreeView@ t = TreeView(MainContainer); t.Name = "C3";
      TreeViewItem@ node = TreeViewItem(t); node.Name = "Node";
      ScrollBox@ s = ScrollBox(MainContainer); s.Name = "C4";
      Label@ last = Label(MainContainer); last.Name = "C5";
    })")) << LogText().toStdString();
  // The items below a control that are no controls themselves (their own items included).
  const auto partsOf = [](const QGraphicsItem& control) {
    std::vector<const QGraphicsItem*> parts;
    std::vector<const QGraphicsItem*> due{&control};
    while (!due.empty()) {
      const QGraphicsItem* item = due.back();
      due.pop_back();
      for (const QGraphicsItem* child : item->childItems()) {
        if (child->type() == Control::Type) continue;
        parts.push_back(child);
        due.push_back(child);
      }
    }
    return parts;
  };
  for (int i = 0; i < 5; ++i) {
    const Control* control = Find(QString("C%1").arg(i));
    const Control* next = Find(QString("C%1").arg(i + 1));
    ASSERT_NE(control, nullptr);
    ASSERT_NE(next, nullptr);
    const std::vector<const QGraphicsItem*> parts = partsOf(*control);
    EXPECT_FALSE(parts.empty()) << control->name().toStdString();
    for (const QGraphicsItem* part : parts) {
      EXPECT_GT(static_cast<const void*>(part), static_cast<const void*>(control)) << control->name().toStdString();
      EXPECT_LT(static_cast<const void*>(part), static_cast<const void*>(next)) << control->name().toStdString();
    }
  }
  const Control* node = Find("Node");
  ASSERT_NE(node, nullptr);
  for (const QGraphicsItem* part : partsOf(*node))
    EXPECT_GT(static_cast<const void*>(part), static_cast<const void*>(node));
}

}  // namespace
