// The Control and TextControl member sets, containers and windows, effects and opacity.
#include <QGraphicsEffect>

#include <kyrn_toolkit/Clock.h>

#include "GuiScriptTestFixture.h"
#include "KyrnScriptGUICommon.h"

namespace {

using kyrn::ui::Control;

}  // namespace

// Declared inside Qt's namespace so that googletest finds this printer through argument-dependent
// lookup and shows a failed QRect comparison as "(x, y, w x h)" instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
QT_END_NAMESPACE

namespace {

// The control keeps its geometry as floats, and int() truncates toward zero, so 10.7 reads as 10
// and -3.5 as -3; the expected rectangles below are whole pixels for this reason.
QRect RectOf(const Control* c) {
  return QRect(int(c->left()), int(c->top()), int(c->width()), int(c->height()));
}

// Each check tests all three channels against a band rather than an exact value, so a pixel still
// counts as red, white or dark after blending or antialiasing.
bool IsRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool IsWhite(QRgb p) { return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240; }
bool IsDark(QRgb p) { return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100; }

// ---- layout --------------------------------------------------------------------------------------

class GuiLayout : public GuiScriptTest {};

// A 300 x 200 frame with padding 10 holds one control of every alignment, each 40 x 30 with
// margins 1, 2, 3, 4; the client control takes what the docked ones leave, and the centred
// ones sit in a second frame of the same size.
TEST_F(GuiLayout, NestedContainersWithEveryAlignment) {
  // The frame's inner area runs from 10 to 290 across and from 10 to 190 down. The Top control
  // therefore sits at 10 + 1 and 10 + 2, with width 280 - 1 - 3 = 276. It leaves 10 + 2 + 30 + 4 =
  // 46 as the top of the area for Left, Right and Client.
  ASSERT_TRUE(Run(R"(
    Container@ Add(Control@ parent, string name, Align align) {
      Container@ c = Container(parent);
      c.Name = name;
      c.SetSize(40, 30);
      c.SetMargins(1, 2, 3, 4);
      c.Align = align;
      return c;
    }
    void main() {
      Container@ frame = Container(MainContainer);
      frame.Name = 'Frame';
      frame.SetPositionSize(0, 0, 300, 200);
      frame.SetPaddings(10, 10, 10, 10);
      Container@ none = Add(frame, 'None', Align::None);
      none.SetPosition(100, 100);
      Add(frame, 'Top', Align::Top);
      Add(frame, 'Bottom', Align::Bottom);
      Add(frame, 'Left', Align::Left);
      Add(frame, 'Right', Align::Right);
      Container@ client = Add(frame, 'Client', Align::Client);
      Add(client, 'Nested', Align::Top);
      Container@ second = Container(MainContainer);
      second.Name = 'Second';
      second.SetPositionSize(0, 0, 300, 200);
      Add(second, 'Center', Align::Center);
      Add(second, 'HorizontalCenter', Align::HorizontalCenter);
      Add(second, 'VerticalCenter', Align::VerticalCenter);
    })"))
      << LogText().toStdString();
  struct Case {
    const char* name;
    QRect rect;
  };
  // Docked in the order top, bottom, left, right; each takes its size plus margins.
  const Case cases[] = {
      {"None", {100, 100, 40, 30}},
      {"Top", {11, 12, 276, 30}},
      {"Bottom", {11, 156, 276, 30}},        // 190 - 4 - 30
      {"Left", {11, 48, 40, 102}},           // area 46 .. 154 after top and bottom, less margins
      {"Right", {247, 48, 40, 102}},         // 290 - 3 - 40
      {"Client", {55, 48, 188, 102}},        // 10 + 44 + 1 .. 290 - 44 - 3
      {"Nested", {1, 2, 184, 30}},           // inside Client, no padding
      {"Center", {129, 84, 40, 30}},         // 1 + (296 - 40) / 2, 2 + (194 - 30) / 2
      {"HorizontalCenter", {129, 2, 40, 194}},
      {"VerticalCenter", {1, 84, 296, 30}},
  };
  // ASSERT_NE ends the test at the first name not found, so RectOf is never handed a null control.
  for (const Case& c : cases) {
    const Control* control = Find(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(RectOf(control), c.rect) << c.name;
  }
}

TEST_F(GuiLayout, GeometryReadsTruncateTowardZero) {
  ASSERT_TRUE(Build(R"(
    void main() { Container@ c = Container(MainContainer); c.Name = 'C'; }
    void Read() {
      Control@ c = MainContainer.GetChild(0);
      Script.Print('' + c.Left + ' ' + c.Top + ' ' + c.Width + ' ' + c.Height + ' ' + c.MarginLeft);
    })"));
  ASSERT_TRUE(m_instance->RunMain());
  Control* c = Find("C");
  // These bounds are set from C++ and bypass the script's setters. Read must print 10, -3, 20, 5
  // and -2: -3.5 truncates to -3 rather than flooring to -4.
  c->setBounds(10.7f, -3.5f, 20.9f, 5.2f);
  c->setMargins({-2.5f, 0, 0, 0});
  TKyrnScriptFunction read;
  // Read is taken from the module named "MyModule" and called directly. Main has already run, so
  // the call sees the bounds set above rather than those main left.
  read.SetFunction(static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule")->GetFunctionByName("Read"));
  read.BeginCall();
  ASSERT_TRUE(read.Execute()) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"10 -3 20 5 -2"}));
}

// A script reads the layout it asked for: margins and paddings written by a method or a
// property are applied before the next geometry read, without the event loop running.
TEST_F(GuiLayout, GeometryReadsApplyPendingAlignment) {
  ASSERT_TRUE(Run(R"(
    void Show(Control@ c) { Script.Print('' + c.Left + ', ' + c.Top + ', ' + c.Width + ' x ' + c.Height); }
    void main() {
      Container@ frame = Container(MainContainer);
      frame.SetPositionSize(0, 0, 1024, 600);
      Container@ bar = Container(frame);
      bar.Height = 56;
      bar.Align = Align::Top;
      Container@ inner = Container(bar);
      inner.Align = Align::Client;
      bar.SetMargins(12, 12, 12, 12);
      Show(bar);
      bar.MarginLeft = 20;
      Show(bar);
      frame.SetPaddings(4, 4, 4, 4);
      Show(inner);
      frame.PaddingTop = 10;
      Show(bar);
    })"))
      << LogText().toStdString();
  // Trace: the frame is 1024 wide, so the bar with margins of 12 is 1024 - 24 = 1000 wide. A left
  // margin of 20 gives 1024 - 20 - 12 = 992. Paddings of 4 give 984, and the client child fills
  // the bar at 0, 0. A top padding of 10 puts the bar at 4 + 20 = 24 and 10 + 12 = 22.
  EXPECT_EQ(Printed(), QStringList({"12, 12, 1000 x 56", "20, 12, 992 x 56", "0, 0, 984 x 56", "24, 22, 984 x 56"}));
}

TEST_F(GuiLayout, AnchorsFollowAResizeOfTheParent) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Container@ frame = Container(MainContainer);
      frame.Name = 'Frame';
      frame.SetSize(200, 100);
      Container@ stretch = Container(frame);
      stretch.Name = 'Stretch';
      stretch.SetPositionSize(10, 10, 50, 50);
      stretch.SetAnchors(true, true, true, true);
      Container@ corner = Container(frame);
      corner.Name = 'Corner';
      corner.SetPositionSize(150, 60, 20, 20);
      corner.SetAnchors(false, false, true, true);
      Container@ topOnly = Container(frame);
      topOnly.SetAnchors(true, true, false, false);
      topOnly.AnchorLeft = false;
      Script.Print('' + topOnly.AnchorLeft + topOnly.AnchorTop + topOnly.AnchorRight + topOnly.AnchorBottom);
      frame.SetSize(300, 150);
    })"))
      << LogText().toStdString();
  // Printed in the order left, top, right, bottom: the AnchorLeft write after SetAnchors clears
  // only the left anchor.
  EXPECT_EQ(Printed(), QStringList({"falsetruefalsefalse"}));
  // The frame grew by 100 x 50. The control anchored on all four sides grows by that much, from 50
  // x 50 to 150 x 100. The one anchored right and bottom keeps its size and moves from 150, 60 to
  // 250, 110.
  EXPECT_EQ(RectOf(Find("Stretch")), QRect(10, 10, 150, 100));
  EXPECT_EQ(RectOf(Find("Corner")), QRect(250, 110, 20, 20));
}

TEST_F(GuiLayout, MemberErrorsEndTheCallWithAScriptException) {
  // Three members that fail in application code: a name starting with a digit, a second name that
  // differs from the first only in case, and a child index the container does not have.
  for (const char* body : {"Container(MainContainer).Name = '1bad';",
                           "Container@ a = Container(MainContainer); a.Name = 'Same';"
                           " Container@ b = Container(MainContainer); b.Name = 'same';",
                           "MainContainer.GetChild(5);"}) {
    // Cleared for each body so the contains checks below see only this body's log, not a message
    // left by an earlier one.
    m_log.clear();
    EXPECT_FALSE(Run(std::string("void main() { ") + body + " Script.Print('went on'); }")) << body;
    EXPECT_TRUE(LogText().contains("Caught an exception from the application")) << LogText().toStdString();
    // The print follows the failing statement in the same call, so its absence shows the exception
    // ended the call there.
    EXPECT_FALSE(LogText().contains("went on"));
  }
}

// ---- text controls (a control type registered through the shared templates) --------------------

class TKyrnTestLabel : public TKyrnControlOf<TKyrnTextControl, kyrn::ui::TextControl> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
};

class GuiText : public GuiScriptTest {
 protected:
  void SetUp() override {
    GuiScriptTest::SetUp();
    // Registration needs the script instance that GuiScriptTest::SetUp creates, so it must come
    // after the base SetUp.
    KyrnRegisterControlType<TKyrnTestLabel>(KyrnBuildHelper(*m_instance), "TestLabel");
  }
};

TEST_F(GuiText, TextMembersAndConversions) {
  ASSERT_TRUE(Run(R"(
    void main() {
      TestLabel@ l = TestLabel(MainContainer);
      l.Name = 'Label';
      l.Text = '<b>bold?</b> caf' + CharCodeToString(0xE9);
      l.FontColor = Color::StdRed;
      l.Bold = true;
      l.Underlined = true;
      l.Underlined = false;
      l.FontSize = 20;
      l.HorizontalAlignment = TextAlign::Right;
      l.WordWrap = true;
      Script.Print(l.Text + '|' + l.Bold + l.Italic + l.Underlined + '|' + (l.FontColor == Color::StdRed) +
                   '|' + l.FontSize + '|' + (l.HorizontalAlignment == TextAlign::Bottom) + l.WordWrap);
      TextControl@ t = l;
      Control@ c = l;
      Object@ o = l;
      TestLabel@ back = cast<TestLabel>(c);
      Script.Print('' + (back is l) + (cast<TestLabel>(o) is l) + (cast<TextControl>(c) is t) +
                   (cast<Container>(c) is null));
      @l.OnClick = null;
      l.SetEffect(EffectType::Glow, Color::Black, 1, 2, 0, 0);
    })"))
      << LogText().toStdString();
  // CharCodeToString(0xE9) comes back as that code point in UTF-8. The markup in Text is kept as
  // written, not parsed. Underlined reads false because the later write wins. The second line
  // shows that each cast between TestLabel, TextControl, Control and Object yields the same
  // object, and that a cast to Container yields null.
  EXPECT_EQ(Printed(), QStringList({QString::fromUtf8("<b>bold?</b> caf\xC3\xA9|truefalsefalse|true|20|truetrue"),
                                    "truetruetruetrue"}));
  // Find returns a Control; the static_cast relies on "Label" having been created as a TestLabel,
  // which is a TextControl.
  auto* label = static_cast<kyrn::ui::TextControl*>(Find("Label"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QString::fromUtf8("<b>bold?</b> caf\xC3\xA9"));
  // The colour and size left the styled settings; the style bits did not.
  EXPECT_FALSE(label->styledSettings() & kyrn::ui::TextSettings::FontColor);
  EXPECT_FALSE(label->styledSettings() & kyrn::ui::TextSettings::Size);
  EXPECT_TRUE(label->styledSettings() & kyrn::ui::TextSettings::Style);
  EXPECT_EQ(label->visualEffectType(), kyrn::ui::EffectType::Glow);
}

// ---- effects and opacity -------------------------------------------------------------------------

class GuiLook : public GuiScriptTest {
 protected:
  // The clock is reset before the base teardown because OpacityAtOnceAndAnimated installs a
  // ManualClock that lives on its stack. That clock is gone once the test body returns, so it must
  // not stay current.
  void TearDown() override {
    kyrn::ui::Clock::setCurrent(nullptr);
    GuiScriptTest::TearDown();
  }
  // Every caller gets a 60 x 60 red box named Box at 20, 20, covering pixels 20 to 79. The body is
  // appended inside the same main.
  bool RunOnBox(const std::string& body) {
    return Run(
        "void main() { Container@ box = Container(MainContainer); box.Name = 'Box';"
        " box.SetPositionSize(20, 20, 60, 60); box.SetBackground(0, Color::StdRed); " +
        body + " }");
  }
};

TEST_F(GuiLook, ShadowRendersBesideTheControl) {
  ASSERT_TRUE(RunOnBox("box.SetEffect(EffectType::Shadow, Color::Black, 1, 45, 10, 0);"));
  const auto& params = Find("Box")->visualEffectParams();
  EXPECT_EQ(params.type, kyrn::ui::EffectType::Shadow);
  EXPECT_FLOAT_EQ(params.opacity, 1);
  EXPECT_FLOAT_EQ(params.direction, 45);
  EXPECT_FLOAT_EQ(params.distance, 10);
  EXPECT_EQ(params.color, 0xFF000000u);
  const QImage image = Grab();
  EXPECT_TRUE(IsRed(image.pixel(50, 50)));
  // Pixel 84, 84 lies just past the box's bottom-right corner at 80, 80. Only a shadow cast 10
  // pixels at 45 degrees reaches it.
  EXPECT_TRUE(IsDark(image.pixel(84, 84)));  // below and right of the box, in the shadow
  EXPECT_TRUE(IsWhite(image.pixel(10, 10)));
}

TEST_F(GuiLook, EffectsReplaceOneAnother) {
  ASSERT_TRUE(RunOnBox(R"(
    int before = box.ChildCount;
    box.SetEffect(EffectType::None, Color::Black, 0, 0, 0, 0);
    box.SetEffect(EffectType::Shadow, Color::Black, 0.6, 45, 3, 2);
    int withShadow = box.ChildCount;
    box.SetEffect(EffectType::Glow, Color::Black, 1, 2, 0, 0);
    box.SetEffect(EffectType(10), Color::Black, 1, 2, 0, 0);
    Script.Print('' + before + ' ' + withShadow + ' ' + box.ChildCount);
  )")) << LogText().toStdString();
  // The counts 0, 1 and 1 show that an effect adds one child. A later effect replaces that child
  // rather than adding another. EffectType(10) leaves Glow in place, as the check below confirms.
  EXPECT_EQ(Printed(), QStringList({"0 1 1"}));
  EXPECT_EQ(Find("Box")->visualEffectType(), kyrn::ui::EffectType::Glow);
}

TEST_F(GuiLook, ReflectionOffsetIsTruncated) {
  // The third parameter is truncated toward zero: 2.9 becomes 2 and -2.9 becomes -2. 1e20 is held
  // at the largest int, 2147483647.
  for (const auto& [param3, offset] : {std::pair{"2.9", 2}, std::pair{"-2.9", -2}, std::pair{"1e20", 2147483647}}) {
    ASSERT_TRUE(RunOnBox(std::string("box.SetEffect(EffectType::Reflection, Color::Black, 0.5, 0.3, ") + param3 +
                         ", 0);"));
    Control* box = Find("Box");
    EXPECT_EQ(box->visualEffectParams().offset, offset) << param3;
    EXPECT_FLOAT_EQ(box->visualEffectParams().length, 0.3f);
    // Deleting the box lets the next round create another control named Box. A second control of
    // the same name raises an exception, as MemberErrorsEndTheCallWithAScriptException shows.
    delete box;
  }
}

TEST_F(GuiLook, OpacityAtOnceAndAnimated) {
  kyrn::ui::ManualClock clock(1000);
  kyrn::ui::Clock::setCurrent(&clock);
  ASSERT_TRUE(RunOnBox("box.SetOpacity(0.5, false);"));
  QRgb half = Grab().pixel(50, 50);
  // Red at half opacity over white leaves red near full and green near 128, hence the band 100 to
  // 160.
  EXPECT_GT(qGreen(half), 100);  // red over white at half strength: pink
  EXPECT_LT(qGreen(half), 160);
  EXPECT_GT(qRed(half), 240);

  // A second Build replaces the script while the box made by the first run stays in place. Main
  // starts the animated fade and returns at once.
  ASSERT_TRUE(Build("void main() { MainContainer.GetChild(0).SetOpacity(0, true); }"));
  ASSERT_TRUE(m_instance->RunMain());
  EXPECT_NEAR(Find("Box")->opacity(), 0.5, 0.01);  // returned before the fade
  // The manual clock moves only here. The expected values, 0.25 after 100 and 0 after 250 in all,
  // follow a fade from 0.5 to 0 that ends by 250.
  clock.advance(100);
  EXPECT_NEAR(Find("Box")->opacity(), 0.25, 0.05);
  clock.advance(150);
  EXPECT_NEAR(Find("Box")->opacity(), 0.0, 0.01);
  EXPECT_TRUE(IsWhite(Grab().pixel(50, 50)));
}

TEST_F(GuiLook, ContainerBackgroundAndBorder) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Container@ plain = Container(MainContainer);
      plain.SetPositionSize(0, 0, 40, 40);
      Container@ round = Container(MainContainer);
      round.SetPositionSize(100, 0, 60, 60);
      round.SetBackground(10, Color::StdRed);
      Container@ framed = Container(MainContainer);
      framed.SetPositionSize(200, 0, 60, 60);
      framed.SetBackgroundAndBorder(0, Color::White, 2, Color::Black);
    })"))
      << LogText().toStdString();
  const QImage image = Grab();
  EXPECT_TRUE(IsWhite(image.pixel(20, 20)));    // a fresh container paints nothing
  EXPECT_TRUE(IsRed(image.pixel(130, 30)));
  // Pixel 100, 0 is the round container's top-left corner, outside the rounded background, so it
  // stays white. Pixel 101, 30 on its left edge is red, so no border is drawn.
  EXPECT_TRUE(IsWhite(image.pixel(100, 0)));    // the rounded corner (radius 11.5)
  EXPECT_TRUE(IsRed(image.pixel(101, 30)));     // no visible border
  // The outline covers columns 200 and 201. Pixel 201, 1 is dark, so the corner is square. Column
  // 203 shows the white fill.
  EXPECT_TRUE(IsDark(image.pixel(200, 30)));    // 2-pixel outline, square corners
  EXPECT_TRUE(IsDark(image.pixel(201, 1)));
  EXPECT_TRUE(IsWhite(image.pixel(203, 30)));
}

// ---- windows ----------------------------------------------------------------------------------

class GuiWindow : public GuiScriptTest {};

TEST_F(GuiWindow, ChildWindowFactoryAndProperties) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Window@ w = MainContainer.CreateChildWindow();
      Script.Print('' + (MainContainer.Window is null) + (w.Container.Window is w) + w.Width + 'x' + w.Height);
      w.SetSize(400, 300);
      w.Left = 50; w.Top = 60;
      Window@ copy = Window(w);
      w.SetSize(200, 100);
      Script.Print('' + copy.Width + 'x' + copy.Height + '@' + copy.Left + ',' + copy.Top + ' ' + w.Width + 'x' + w.Height);
      copy.Title = 'caf' + CharCodeToString(0xE9);
      Script.Print(copy.Title);
      Object@ o = copy;
      Script.Print('' + (cast<Window>(o) is copy) + (cast<Control>(copy.Container).Parent is null));
    })"))
      << LogText().toStdString();
  const QSize screen = kyrn::ui::Window::screenSize();
  // A new child window reports the screen size less 100 each way. When screenSize gives no width,
  // the expected size is 720 x 480.
  const QString size = screen.width() > 0 ? QString("%1x%2").arg(screen.width() - 100).arg(screen.height() - 100)
                                          : QString("720x480");
  // The copy keeps the 400 x 300 size and the 50, 60 position it had when made, while w goes on to
  // 200 x 100. The copy is a window of its own, not a second handle to w.
  EXPECT_EQ(Printed(), QStringList({"truetrue" + size, "400x300@50,60 200x100", QString::fromUtf8("caf\xC3\xA9"),
                                    "truetrue"}));
}

TEST_F(GuiWindow, CloseActions) {
  ASSERT_TRUE(Run(R"(
    Window@ keep; Window@ hide; Window@ free;
    CloseAction action;
    CloseAction OnClose(Control@ Caller) { Script.Print('close'); return action; }
    void OnShow(Object@ Caller) { Script.Print('show ' + (cast<Window>(Caller) is hide)); }
    void main() {
      @hide = MainContainer.CreateChildWindow();
      @hide.OnClose = @OnClose;
      @hide.OnShow = @OnShow;
      Container@ inside = Container(hide.Container);
      inside.Name = 'Inside';
      hide.Show();
      action = CloseAction::None;
      hide.Close();
      action = CloseAction::Hide;
      hide.Close();
      hide.Show();
      Script.Print('' + (hide.OnClose is OnClose) + (hide.OnShow !is null));
    })"))
      << LogText().toStdString();
  // With CloseAction::None the window stays shown, and the next Close is answered with Hide. The
  // second "show true" proves the hidden window shows again and fires OnShow once more.
  EXPECT_EQ(Printed(), QStringList({"show true", "close", "close", "show true", "truetrue"}));
  // Without a handler a window is freed when it closes; its controls go with it.
  TKyrnWindow* window = nullptr;
  // The scan finds the live script object that is a TKyrnWindow. If several are live, the last one
  // in the snapshot is the one tested.
  for (const void* address : TKyrnLiveObjects::Snapshot()) {
    if (TKyrnLiveObjects::IsLive(address)) {
      if (auto* w = dynamic_cast<TKyrnWindow*>(static_cast<TKyrnObject*>(const_cast<void*>(address)))) window = w;
    }
  }
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isShown());
  QPointer<Control> inside = Find("Inside", window->Content());
  ASSERT_FALSE(inside.isNull());
  // Clearing the handler takes the path where a window without a handler is freed on close.
  window->OnCloseHandler().SetFunction(nullptr);
  // QPointer becomes null when its object is deleted. It is checked only after events are
  // processed, so a freeing carried out by the event loop is counted too.
  QPointer<kyrn::ui::Window> alive(window);
  window->close();
  ProcessEvents();
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(inside.isNull());
}

TEST_F(GuiWindow, NullParentIsRefused) {
  // Window(null) raises a script exception, so main stops before the print.
  EXPECT_FALSE(Run("void main() { Window@ w = Window(null); Script.Print('made'); }"));
  EXPECT_FALSE(Printed().contains("made"));
}

}  // namespace
