// The GUI registration as a whole, the named values, and the deferred deletion of controls.
#include <QObject>
#include <vector>

#include "GuiScriptTestFixture.h"
#include "KyrnScriptEnums.h"

namespace {

using kyrn::ui::Control;

// An empty subclass that names this group of tests.
class GuiRegistration : public GuiScriptTest {};

TEST_F(GuiRegistration, RegistersWithoutCompilerMessages) {
  // Every message of the engine during registration goes to the compiler log.
  EXPECT_FALSE(LogText().contains("ERR")) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("WARN")) << LogText().toStdString();
  // 400×300 is the main container size the fixture provides.
  ASSERT_TRUE(Run("void main() { Script.Print('' + MainContainer.Width + 'x' + MainContainer.Height); }"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"400x300"}));
}

TEST_F(GuiRegistration, NamedValuesCarryTheirNumbers) {
  // Each P call prints one line, followed by one line of character conversions. KeyCode::None
  // compares equal to Return because both are 13.
  ASSERT_TRUE(Run(R"(
    void P(bool b) { Script.Print(b ? 'true' : 'false'); }
    void main() {
      P(KeyCode::None == KeyCode::Return);
      P(int(KeyCode::None) == 13 && int(KeyCode::OemClear) == 254 && int(KeyCode::F24) == 135);
      P(TextAlign::Left == TextAlign::Top && int(TextAlign::Middle) == 0 && int(TextAlign::Bottom) == 2);
      P(int(Color::White) == -1 && uint32(Color::StdBlue) == 0xFF0070C0 && uint32(Color::TanDarker90) == 0xFF1D1B10);
      P(uint32(ARGBToColor(0x80FF0000)) == 0x80FF0000);
      P(int(Align::HorizontalCenter) == 13 && int(Align::VerticalCenter) == 12 && int(Align::Client) == 9);
      P(int(Cursor::Wait) == -11 && int(Cursor::Link) == -21 && int(Cursor::Invisible) == -1);
      P(int(MouseButton::Middle) == 2 && int(EffectType::Pixelate) == 9 && int(ZeroDirection::TopLeft) == 7);
      P(int(DialogButton::AbortRetryIgnore) == 14 && int(Placement::MouseCenter) == 11);
      Script.Print(CharCodeToString(65) + CharCodeToString(65601) + '|' + CharCodeToString(0) + '|' +
                   CharCodeToString(0xE9));
    })"))
      << LogText().toStdString();
  // One "true" for each of the nine P calls.
  QStringList expected(9, "true");
  expected << QString::fromUtf8("AA||\xC3\xA9");
  EXPECT_EQ(Printed(), expected);
}

TEST(GuiKeyInfo, StringAndCodeAreTheToolkitsValues) {
  // Code 0 with no character gives an empty string. With 0x41 and 'a', the string comes from the
  // character and the code from the key code.
  EXPECT_EQ(TKyrnKeyInfo(0, 0).GetString(), "");
  EXPECT_EQ(TKyrnKeyInfo(0, 0).GetCode(), 0);
  EXPECT_EQ(TKyrnKeyInfo(0x41, u'a').GetString(), "a");
  EXPECT_EQ(TKyrnKeyInfo(0x41, u'a').GetCode(), 0x41);
}

// ---- deferred deletion ---------------------------------------------------------------------------

class GuiDeletion : public GuiScriptTest {
 protected:
  // Records the destruction of every control below the main container, by name.
  void Track() {
    // Collected once, after the script built the controls. Controls created later are not tracked.
    std::vector<Control*> all;
    Collect(m_main.data(), all);
    for (Control* control : all) {
      // The name is copied now: QObject::destroyed is emitted from the QObject destructor, when
      // the Control part is already gone.
      const std::string name = control->name().toStdString();
      QObject::connect(control, &QObject::destroyed, [this, name] { m_destroyed.push_back(name); });
    }
  }
  // Depth first, each control before its children.
  static void Collect(Control* from, std::vector<Control*>& out) {
    for (int i = 0; i < from->controlCount(); ++i) {
      out.push_back(from->controlAt(i));
      Collect(from->controlAt(i), out);
    }
  }
  // Names in the order their destruction was seen.
  std::vector<std::string> m_destroyed;
};

// Three 40×40 containers at x 0, 50 and 100. HitTest makes them take clicks, so (110, 10) reaches
// Deleter. The handler deletes B before A to check the queue order.
constexpr const char* kTwoPanels = R"(
  Container@ a; Container@ b; Container@ deleter;
  Container@ Make(Control@ parent, string name, int left) {
    Container@ c = Container(parent);
    c.Name = name;
    c.SetPositionSize(left, 0, 40, 40);
    c.HitTest = true;
    return c;
  }
  void OnDelete(Object@ Caller) {
    MainContainer.DeleteChild(b);
    MainContainer.DeleteChild(a);
    // Detached at once, alive until the call ends.
    Script.Print('in handler: ' + MainContainer.ChildCount + ' ' + a.Name + ' ' + b.Name);
  }
  void OnTouch(Object@ Caller) { Script.Print('touch ' + a.Name); }
  void main() {
    @a = Make(MainContainer, 'A', 0);
    @b = Make(MainContainer, 'B', 50);
    @deleter = Make(MainContainer, 'Deleter', 100);
    @deleter.OnClick = @OnDelete;
  }
)";

TEST_F(GuiDeletion, ControlsDeletedInAHandlerGoAfterItInQueueOrder) {
  ASSERT_TRUE(Run(kTwoPanels)) << LogText().toStdString();
  Track();
  Click({110, 10});
  // ChildCount is already 1 (only Deleter), yet both deleted controls still answer their names.
  EXPECT_EQ(Printed(), QStringList({"in handler: 1 A B"}));
  EXPECT_EQ(m_destroyed, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(m_main->controlCount(), 1);
}

TEST_F(GuiDeletion, AHandleToADestroyedControlRaisesAScriptException) {
  std::string code = kTwoPanels;
  // Later rebinds Deleter's click to OnTouch, which reads a.Name after A was destroyed.
  code += "void Later() { @deleter.OnClick = @OnTouch; }";
  ASSERT_TRUE(Run(code)) << LogText().toStdString();
  // Destroys A and B first.
  Click({110, 10});
  auto* later = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule")->GetFunctionByName("Later");
  ASSERT_NE(later, nullptr);
  TKyrnScriptFunction call;
  call.SetFunction(later);
  call.BeginCall();
  ASSERT_TRUE(call.Execute());
  // Clears the log so only the second click's output is checked.
  m_log.clear();
  Click({110, 10});
  EXPECT_TRUE(LogText().contains("Access to a destroyed object")) << LogText().toStdString();
  // The exception stops OnTouch before its Print.
  EXPECT_FALSE(LogText().contains("touch")) << LogText().toStdString();
}

TEST_F(GuiDeletion, AHandlerThatDeletesItsOwnParentLeavesBeforeTheParentGoes) {
  // The button at 10..60 inside the 100×100 panel is hit by (20, 20). Its handler deletes the
  // panel that owns it.
  ASSERT_TRUE(Run(R"(
    Container@ panel;
    void OnClick(Object@ Caller) {
      MainContainer.DeleteChild(panel);
      Script.Print('deleted, still ' + panel.Name + ', main has ' + MainContainer.ChildCount);
    }
    void main() {
      @panel = Container(MainContainer);
      panel.Name = 'Panel';
      panel.SetPositionSize(0, 0, 100, 100);
      Container@ button = Container(panel);
      button.Name = 'Button';
      button.HitTest = true;
      button.SetPositionSize(10, 10, 50, 50);
      @button.OnClick = @OnClick;
    })"))
      << LogText().toStdString();
  Track();
  QPointer<Control> panel = Find("Panel");
  Click({20, 20});
  EXPECT_EQ(Printed(), QStringList({"deleted, still Panel, main has 0"}));
  // Gone once the view has done with the click (the handler saw it detached, not destroyed).
  ProcessEvents();
  EXPECT_TRUE(panel.isNull());
  // The button goes inside its owner's destruction, so its end is seen first.
  EXPECT_EQ(m_destroyed, (std::vector<std::string>{"Button", "Panel"}));
}

TEST_F(GuiDeletion, DeleteChildrenEmptiesTheControlAndDestroysEachOnceInOrder) {
  // Built and run in two steps so Track runs after main, with every control in place, but before
  // Delete and Foreign are called.
  ASSERT_TRUE(Build(R"(
    void main() {
      for (int i = 0; i < 4; i++) { Container@ c = Container(MainContainer); c.Name = 'C' + i; }
      Container@ inner = Container(MainContainer.GetChild(1));
      inner.Name = 'Inner';
    }
    void Delete() {
      Control@ second = MainContainer.GetChild(1);
      MainContainer.DeleteChildren();
      // The inner control is owned by C1, which is queued first: it goes with its owner (its
      // destruction is seen before the owner's own) and its queue entry is skipped.
      second.DeleteChild(second.GetChild(0));
      Script.Print('left ' + MainContainer.ChildCount + ', ' + second.Name + ' ' + second.ChildCount);
    }
    void Foreign() {
      Control@ c0 = MainContainer.GetChild(0);
      Control@ c1 = MainContainer.GetChild(1);
      c0.DeleteChild(c1);  // not its child: nothing happens
      c0.DeleteChild(null);
      Script.Print('kept ' + MainContainer.ChildCount);
    })"));
  ASSERT_TRUE(m_instance->RunMain()) << LogText().toStdString();
  Track();
  auto* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
  // Foreign runs first, while all four containers still exist.
  for (const char* name : {"Foreign", "Delete"}) {
    TKyrnScriptFunction call;
    call.SetFunction(module->GetFunctionByName(name));
    call.BeginCall();
    ASSERT_TRUE(call.Execute()) << LogText().toStdString();
  }
  EXPECT_EQ(Printed(), QStringList({"kept 4", "left 0, C1 0"}));
  // Inner is seen between C0 and C1 because it goes inside C1's destruction. Its own queue entry
  // is skipped, so it appears once.
  EXPECT_EQ(m_destroyed, (std::vector<std::string>{"C0", "Inner", "C1", "C2", "C3"}));
}

TEST_F(GuiDeletion, ParentNullDetachesWithoutDestroying) {
  // Setting Parent to null detaches B without destroying it, so it can be attached to A
  // afterwards.
  ASSERT_TRUE(Run(R"(
    void main() {
      Container@ a = Container(MainContainer); a.Name = 'A';
      Container@ b = Container(MainContainer); b.Name = 'B';
      @b.Parent = null;
      Script.Print('' + MainContainer.ChildCount + (b.Parent is null));
      @b.Parent = a;
      Script.Print('' + a.ChildCount + (b.Parent is a));
    })"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"1true", "1true"}));
  // Searches under A only, so finding B proves the reattachment.
  EXPECT_NE(Find("B", Find("A")), nullptr);
}

// A script that builds a large interface in one call, placing each control and reading its
// geometry back, costs a few placements per control, not a pass over its siblings per write;
// what it reads is still the layout it asked for.
class GuiLayoutWork : public GuiScriptTest {};

TEST_F(GuiLayoutWork, BuildingManyControlsInOneCallPlacesEachAFewTimes) {
  // Must match the 1500 in the script's loop.
  constexpr int kPanels = 1500;
  // The counter is global and cumulative, so only the difference over this run is checked.
  const std::uint64_t before = Control::layoutPlacementCount();
  ASSERT_TRUE(Run(R"(
    void main() {
      Container@ host = Container(MainContainer);
      host.SetPositionSize(0, 0, 400, 300);
      Panel@ bar = Panel(host);
      bar.Align = Align::Top;
      bar.Height = 20;
      int sum = 0;
      for (int i = 0; i < 1500; i++) {
        Panel@ p = Panel(host);
        p.SetPositionSize(i % 97, 20 + i % 89, 20, 10);
        p.Name = 'P' + i;
        sum += p.Left + p.Top + p.Width;
      }
      Rectangle@ last = Rectangle(host);
      last.Align = Align::Top;
      last.Height = 5;
      Script.Print('' + host.ChildCount + ' ' + sum + ' ' + last.Top);
      bar.Height = 30;
      Script.Print('' + last.Top);
    }
  )")) << LogText().toStdString();
  int sum = 0;
  // The same sum recomputed in C++ from the panel formula.
  for (int i = 0; i < kPanels; ++i) sum += i % 97 + 20 + i % 89 + 20;
  EXPECT_EQ(Printed(), QStringList({QString("%1 %2 20").arg(kPanels + 2).arg(sum), "30"}));
  // At most four placements per panel, 6000 in all, for the whole build.
  EXPECT_LE(Control::layoutPlacementCount() - before, std::uint64_t(4 * kPanels));
}

}  // namespace
