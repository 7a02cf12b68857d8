// The plain script controls: one of each built by a script, their own members, their events
// driven by real input, and their bitmaps.
#include <QListView>

#include "GuiScriptTestFixture.h"
#include "gui/KyrnScriptGUIPlainControls.h"
#include "CasePrinting.h"

namespace {

using kyrn::ui::Control;

// Fixture for the plain-control tests. It builds on GuiScriptTest and also makes the view the
// active window, because several tests send key events to the view rather than to a control.
class PlainScriptControls : public GuiScriptTest {
 protected:
  void SetUp() override {
    GuiScriptTest::SetUp();
    // The view is activated, set as the application's active window and sent a WindowActivate
    // event directly on its control scene. The events are then processed, so that by the time a
    // test starts, the scene already treats itself as active.
    m_view->activateWindow();
    QApplication::setActiveWindow(m_view.get());
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(m_view->controlScene(), &activate);
    ProcessEvents();
  }

  // Maps the control's local centre to scene coordinates, then to view coordinates, which is what
  // Click expects. For example, a 120x20 control has its local centre at (60, 10) before mapping.
  QPoint CentreOf(const Control* c) const {
    return m_view->mapFromScene(c->mapToScene(QPointF(c->width() / 2, c->height() / 2)));
  }
  // Bitmaps a script made are never freed by the engine; the controls' own go with them.
  void FreeScriptBitmaps() {
    // The snapshot is taken once, before any delete. An address is skipped if it was recorded in
    // m_before or is no longer live when its turn comes.
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      if (m_before.count(address) != 0 || !TKyrnLiveObjects::IsLive(address)) continue;
      // Every address in the live-object registry is treated as a TKyrnObject. The dynamic_cast
      // then yields null for anything that is not a bitmap, so only bitmaps go on to the ownership
      // check.
      auto* bitmap = dynamic_cast<TKyrnBitmap*>(static_cast<TKyrnObject*>(const_cast<void*>(address)));
      if (bitmap == nullptr || IsControlBitmap(bitmap)) continue;
      delete bitmap;
    }
  }
  // Scans every live object and compares the bitmap's address with each button's and each image's
  // OwnBitmap. Each call is linear in the number of live objects, so FreeScriptBitmaps is
  // quadratic.
  bool IsControlBitmap(const TKyrnBitmap* bitmap) const {
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      auto* object = static_cast<TKyrnObject*>(const_cast<void*>(address));
      if (auto* b = dynamic_cast<TKyrnButton*>(object); b != nullptr && &b->OwnBitmap() == bitmap) return true;
      if (auto* i = dynamic_cast<TKyrnImage*>(object); i != nullptr && &i->OwnBitmap() == bitmap) return true;
    }
    return false;
  }
  // Sends a press and then a release to the view synchronously, not to a control, so routing to
  // the focused control is exercised too. The text is the character the key produces and stays
  // empty for keys such as Down.
  void KeyToView(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(m_view.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(m_view.get(), &release);
  }
};

// One row per control type. The type string is also used as the control's script Name, so
// Find(type) can locate it afterwards.
struct ControlKind {
  const char* type;
  const char* base;  // its direct script base
  // Decides both whether the script assigns OnChange and whether ChangeEvent must be non-null
  // afterwards.
  bool hasChange;
};

// Order matters, because each control is placed 20 below the previous one. For example, the third
// row, Label, gets top 40.
const ControlKind kPlainKinds[] = {
    {"Rectangle", "Control", false},  {"Panel", "Control", false},     {"Label", "TextControl", false},
    {"Button", "TextControl", false}, {"CheckBox", "TextControl", true}, {"Edit", "Control", true},
    {"TrackBar", "Control", true},    {"RadioButton", "TextControl", true}, {"ComboBox", "Control", true},
    {"Memo", "Control", true},        {"Image", "Control", false},
};

// One of each: built with its parent as owner and parent, with the member set, SetEffect,
// OnChange where it has one, and its casts to its bases and back to the same object.
TEST_F(PlainScriptControls, AScriptBuildsOneOfEach) {
  // All eleven controls are built by one script. Each gets its own braces block so that the handle
  // names c, b, ctl and o can repeat.
  std::string code = "void Changed(Object@ Caller) {}\nvoid main() {\n  int y = 0;\n";
  for (const ControlKind& k : kPlainKinds) {
    const std::string t = k.type;
    // The control is named after its type, and y advances by 20 after each SetPositionSize.
    code += "  { " + t + "@ c = " + t + "(MainContainer); c.Name = '" + t + "'; c.SetPositionSize(0, y, 50, 20);";
    code += " y += 20; c.SetEffect(EffectType::Shadow, ARGBToColor(0xFF000000), 1, 2, 3, 4);";
    if (k.hasChange) code += " @c.OnChange = @Changed;";
    code += std::string(" ") + k.base + "@ b = c; Control@ ctl = c; Object@ o = c;";
    // A cast that returns another object only prints a line; it does not fail Run. The
    // empty-Printed expectation below is what catches it.
    code += " if (cast<" + t + ">(b) !is c || cast<" + t + ">(o) !is c) Script.Print('bad cast " + t + "');";
    code += " }\n";
  }
  code += "}\n";
  // On failure, both the engine log and the generated script are shown.
  ASSERT_TRUE(Run(code)) << LogText().toStdString() << code;
  EXPECT_EQ(Printed(), QStringList());

  // Replays the script's placement, so the k-th kind must sit at top 20*k.
  float y = 0;
  for (const ControlKind& k : kPlainKinds) {
    Control* c = Find(k.type);
    ASSERT_NE(c, nullptr) << k.type;
    TKyrnControl* script = TKyrnControl::FromUi(c);
    ASSERT_NE(script, nullptr) << k.type;
    // The class name must be the concrete type, not the base the script also cast to.
    EXPECT_EQ(script->ScriptClassName(), k.type);
    EXPECT_EQ(c->owner(), m_main.data());
    EXPECT_EQ(c->parentControl(), m_main.data());
    EXPECT_EQ(c->top(), y);
    EXPECT_EQ(c->visualEffectType(), kyrn::ui::EffectType::Shadow) << k.type;
    // ChangeEvent is set exactly for the rows whose script assigned OnChange.
    EXPECT_EQ(script->ChangeEvent() != nullptr, k.hasChange) << k.type;
    y += 20;
  }
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// Own members: each row runs `setup` on a new control c of the type and prints `read`.
struct MemberCase {
  // Script type; the control is built with MainContainer as its parent.
  const char* type;
  // Statements run on c before reading. They may be empty.
  const char* setup;
  // Expression appended to '' so that bools, numbers and strings all print as one string.
  const char* read;
  // The exact single line Print must produce.
  const char* expected;
};

class PlainScriptMembers : public PlainScriptControls, public ::testing::WithParamInterface<MemberCase> {};

TEST_P(PlainScriptMembers, ReadBackWhatWasWritten) {
  const MemberCase& m = GetParam();
  // For the first Rectangle row this becomes main() { Rectangle@ c = Rectangle(MainContainer);
  // Script.Print('' + c.BorderLeft + ...); }, printing truetruetruetrue.
  const std::string code = std::string("void main() { ") + m.type + "@ c = " + m.type + "(MainContainer); " +
                           m.setup + " Script.Print('' + " + m.read + "); }";
  ASSERT_TRUE(Run(code)) << LogText().toStdString();
  // Exactly one printed line is expected. The code is shown on mismatch.
  EXPECT_EQ(Printed(), QStringList({m.expected})) << code;
}

// Some rows pin edge cases. TrackBar Value 7.2 reads back 8 with Frequency 2. IndexOf('B') finds
// 'b' at index 1. Out-of-range GetItem returns empty and GetItemObject returns null. DeleteItem
// and SetItemText with bad indexes leave a one-item list unchanged. Clear resets ItemIndex to -1.
// An empty Memo counts one line, and Append adds a second line. MaxLength 3 cuts 'abcdef' to
// 'abc'. ImageWrapMode(7) reads back 0.
INSTANTIATE_TEST_SUITE_P(
    PlainControls, PlainScriptMembers,
    ::testing::Values(
        MemberCase{"Rectangle", "", "c.BorderLeft + c.BorderTop + c.BorderRight + c.BorderBottom",
                   "truetruetruetrue"},
        MemberCase{"Rectangle", "c.BorderLeft = false;", "c.BorderLeft + ' ' + c.BorderTop", "false true"},
        MemberCase{"Rectangle", "c.SetBorders(true, false, true, false);",
                   "c.BorderLeft + c.BorderTop + c.BorderRight + c.BorderBottom", "truefalsetruefalse"},
        MemberCase{"Rectangle", "c.Radius = 5; c.BorderWidth = 2.5;", "c.Radius + ' ' + c.BorderWidth", "5 2.5"},
        MemberCase{"Rectangle", "c.FillColor = ARGBToColor(0xFF102030); c.BorderColor = Color::Red;",
                   "(int(c.FillColor) == int(ARGBToColor(0xFF102030))) + ' ' + (c.BorderColor == Color::Red)",
                   "true true"},
        MemberCase{"Label", "", "c.AutoSize", "false"},
        MemberCase{"Button", "c.StaysPressed = true; c.IsPressed = true; c.InternalPadding = 4;",
                   "c.StaysPressed + ' ' + c.IsPressed + ' ' + c.InternalPadding", "true true 4"},
        MemberCase{"Button", "c.ImagePosition = ImagePosition::Top; c.Style = ButtonStyle::Flat;",
                   "int(c.ImagePosition) + ' ' + int(c.Style)", "1 1"},
        MemberCase{"CheckBox", "c.Checked = true; c.Text = 'Yes';", "c.Checked + c.Text", "trueYes"},
        MemberCase{"Edit", "c.Text = 'h\xC3\xA9'; c.CharFilter = 'ab'; c.Password = true; c.MaxLength = 9;",
                   "c.Text + ' ' + c.CharFilter + ' ' + c.Password + ' ' + c.MaxLength", "h\xC3\xA9 ab true 9"},
        MemberCase{"Edit", "c.TextAlignment = TextAlign::Right;", "int(c.TextAlignment)", "2"},
        MemberCase{"TrackBar", "c.Max = 20; c.Min = 2; c.Frequency = 2; c.Value = 7.2;",
                   "c.Min + ' ' + c.Max + ' ' + c.Value + ' ' + c.Frequency", "2 20 8 2"},
        MemberCase{"TrackBar", "c.Orientation = OrientationType::Vertical;", "int(c.Orientation)", "1"},
        MemberCase{"RadioButton", "c.GroupName = 'g'; c.Checked = true;", "c.GroupName + c.Checked", "gtrue"},
        MemberCase{"ComboBox", "c.AddItem('a'); c.AddItem('b'); c.ItemIndex = 1; c.ItemHeight = 24;",
                   "c.Count + ' ' + c.ItemIndex + ' ' + c.ItemHeight + ' ' + c.IndexOf('B')", "2 1 24 1"},
        MemberCase{"ComboBox", "c.AddItem('a');",
                   "'[' + c.GetItem(-1) + '][' + c.GetItem(c.Count) + '] ' + (c.GetItemObject(-1) is null) + "
                   "(c.GetItemObject(1) is null)",
                   "[][] truetrue"},
        MemberCase{"ComboBox", "c.AddItem('a'); c.DeleteItem(-1); c.DeleteItem(1); c.SetItemText(1, 'x');",
                   "c.Count + c.GetItem(0)", "1a"},
        MemberCase{"ComboBox",
                   "c.AddObjectItem('one', c); c.AddItem('two'); c.SetItemTextObject(1, 'zwei', MainContainer);",
                   "c.IndexOfObject(c) + ' ' + c.IndexOfObject(MainContainer) + ' ' + c.GetItem(1) + ' ' + "
                   "(c.GetItemObject(0) is c)",
                   "0 1 zwei true"},
        MemberCase{"ComboBox", "c.AddItem('a'); c.ItemIndex = 0; c.Clear();", "c.Count + ' ' + c.ItemIndex", "0 -1"},
        MemberCase{"Memo", "", "c.Count + '[' + c.Text + ']'", "1[]"},
        MemberCase{"Memo", "c.Append('x');", "c.Count + '[' + c.Text + ']'", "2[\nx]"},
        MemberCase{"Memo", "c.Text = 'a\\nb'; c.Text = '';", "c.Count + '[' + c.Text + ']'", "1[]"},
        MemberCase{"Memo", "c.MaxLength = 3; c.WordWrap = true; c.Text = 'abcdef';",
                   "c.MaxLength + ' ' + c.WordWrap + ' ' + c.Text", "3 true abc"},
        MemberCase{"Image", "", "int(c.WrapMode)", "1"},
        MemberCase{"Image", "c.WrapMode = ImageWrapMode::Tile;", "int(c.WrapMode)", "3"},
        MemberCase{"Image", "c.WrapMode = ImageWrapMode(7);", "int(c.WrapMode)", "0"}));

TEST_F(PlainScriptControls, AddingATextTwiceAlignsOnlyTheFirstToTheTop) {
  // The third item repeats the first item's text.
  ASSERT_TRUE(Run("void main() { ComboBox@ c = ComboBox(MainContainer); c.Name = 'C';"
                  " c.AddItem('same'); c.AddItem('other'); c.AddItem('same'); }"))
      << LogText().toStdString();
  auto* combo = dynamic_cast<kyrn::ui::ComboBox*>(Find("C"));
  ASSERT_NE(combo, nullptr);
  using kyrn::ui::TextAlign;
  // Only the repeated entry gets Center; the first 'same' and 'other' keep Leading.
  EXPECT_EQ(combo->items()[0].verticalAlignment, TextAlign::Leading);
  EXPECT_EQ(combo->items()[1].verticalAlignment, TextAlign::Leading);
  EXPECT_EQ(combo->items()[2].verticalAlignment, TextAlign::Center);
}

TEST_F(PlainScriptControls, LabelAutoSizeMeasuresInsideItsPreviousWidth) {
  // The width is set to 70 before the text, so the text wraps within 70.
  ASSERT_TRUE(Run("void main() { Label@ l = Label(MainContainer); l.Name = 'L'; l.Width = 70;"
                  " l.Text = 'Some words that wrap'; }"))
      << LogText().toStdString();
  auto* label = dynamic_cast<kyrn::ui::Label*>(Find("L"));
  ASSERT_NE(label, nullptr);
  // The size is measured before AutoSize is turned on. Afterwards the label's width changes, and
  // the expected size must come from the previous width of 70.
  const QRectF expected = label->measureText(70);
  // The first script's handles are gone, so the label is reached as MainContainer's child 0. The
  // printed value is not checked.
  ASSERT_TRUE(Run("void main() { Label@ l = cast<Label>(MainContainer.GetChild(0)); l.AutoSize = true;"
                  " Script.Print('' + l.AutoSize); }"))
      << LogText().toStdString();
  EXPECT_FLOAT_EQ(label->width(), float(expected.width()));
  EXPECT_FLOAT_EQ(label->height(), float(expected.height()));
  // A single line would be at most 20 high, so this shows the wrapped layout was used.
  EXPECT_GT(label->height(), 20);  // wrapped into more than one line
}

// ---- events from real input --------------------------------------------------------------------

TEST_F(PlainScriptControls, ACheckBoxClickTogglesAndRaisesOnChange) {
  // Both handlers print, so the expected list also fixes their order: OnChange comes before
  // OnClick on each click.
  ASSERT_TRUE(Run(R"(
    void Changed(Object@ Caller) {
      CheckBox@ box = cast<CheckBox>(Caller);
      Script.Print('change ' + box.Name + ' ' + box.Checked);
    }
    void Clicked(Object@ Caller) { Script.Print('click'); }
    void main() {
      CheckBox@ box = CheckBox(MainContainer);
      box.Name = 'Box';
      box.SetPositionSize(10, 10, 120, 20);
      box.Text = 'Agree';
      @box.OnChange = @Changed;
      @box.OnClick = @Clicked;
    })"))
      << LogText().toStdString();
  Control* box = Find("Box");
  // Two clicks on the same centre toggle the box on and then off again.
  Click(CentreOf(box));
  Click(CentreOf(box));
  EXPECT_EQ(Printed(), QStringList({"change Box true", "click", "change Box false", "click"}));
}

TEST_F(PlainScriptControls, TypingIntoAnEditRaisesItsEventsAndChangesText) {
  ASSERT_TRUE(Run(R"(
    void Down(Object@ Caller, KeyInfo@ Key, ShiftSet@ Modifiers) { Script.Print('down ' + Key.Code); }
    void Changed(Object@ Caller) { Script.Print('change ' + cast<Edit>(Caller).Text); }
    void main() {
      Edit@ e = Edit(MainContainer);
      e.Name = 'E';
      e.SetPositionSize(10, 10, 150, 24);
      @e.OnKeyDown = @Down;
      @e.OnChange = @Changed;
      e.SetFocus();
    })"))
      << LogText().toStdString();
  // Key.Code reads 72 and 73 here, the values of Qt::Key_H and Qt::Key_I.
  KeyToView(Qt::Key_H, "h");
  KeyToView(Qt::Key_I, "i");
  // Return reads as 13 in the script, although Qt::Key_Return has another value.
  KeyToView(Qt::Key_Return, "\r");
  auto* edit = dynamic_cast<kyrn::ui::Edit*>(Find("E"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "hi");
  // OnChange fires once, after Return, with the full text. The typed characters themselves raise
  // no change.
  EXPECT_EQ(Printed(), QStringList({"down 72", "down 73", "down 13", "change hi"}));
}

// A handler that deletes its own control: the control disappears at once and is destroyed
// after the input that raised the handler has been handled.
TEST_F(PlainScriptControls, ControlsDeletedByTheirOwnHandlersGoSafely) {
  // The three controls delete themselves through three input paths: a key press on the focused
  // Edit, a mouse click on the CheckBox, and Return inside the ComboBox's drop-down list.
  ASSERT_TRUE(Run(R"(
    void Remove(Object@ Caller) { MainContainer.DeleteChild(cast<Control>(Caller)); Script.Print('removed'); }
    void RemoveOnKey(Object@ Caller, KeyInfo@ Key, ShiftSet@ Modifiers) { Remove(Caller); }
    void main() {
      Edit@ e = Edit(MainContainer);
      e.Name = 'E';
      e.SetPositionSize(10, 10, 150, 24);
      @e.OnKeyDown = @RemoveOnKey;
      e.SetFocus();
      CheckBox@ c = CheckBox(MainContainer);
      c.Name = 'C';
      c.SetPositionSize(10, 50, 150, 24);
      @c.OnChange = @Remove;
      ComboBox@ m = ComboBox(MainContainer);
      m.Name = 'M';
      m.SetPositionSize(10, 90, 150, 24);
      m.AddItem('a');
      @m.OnChange = @Remove;
    })"))
      << LogText().toStdString();
  // QPointer turns null when its object is destroyed, so the checks below can see destruction
  // without touching freed memory.
  QPointer<Control> edit = Find("E");
  QPointer<Control> box = Find("C");
  QPointer<Control> combo = Find("M");
  KeyToView(Qt::Key_A, "a");
  Click(CentreOf(box));
  // The control found by name M is the ComboBox, so a static_cast is used.
  auto* list = static_cast<kyrn::ui::ComboBox*>(combo.data());
  list->dropDown();
  ASSERT_TRUE(list->isDroppedDown());
  // The Return press goes straight to the drop-down list widget, not the view. The test expects it
  // to raise the combo's OnChange.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, {}, "\r");
  QApplication::sendEvent(list->dropDownList(), &enter);
  // The pointers become null only once these queued events have run.
  ProcessEvents();
  EXPECT_EQ(Printed(), QStringList({"removed", "removed", "removed"}));
  EXPECT_TRUE(edit.isNull());
  EXPECT_TRUE(box.isNull());
  EXPECT_TRUE(combo.isNull());
  // DeleteChild leaves no child behind in the container.
  EXPECT_EQ(m_main->controlCount(), 0);
}

TEST_F(PlainScriptControls, RadioButtonsInAGroupExcludeEachOther) {
  // Setting Checked from the script already raises OnChange. That is why 'A true' and 'C true' are
  // printed during main.
  ASSERT_TRUE(Run(R"(
    void Changed(Object@ Caller) { RadioButton@ r = cast<RadioButton>(Caller); Script.Print(r.Name + ' ' + r.Checked); }
    RadioButton@ Add(string name, string group, int y) {
      RadioButton@ r = RadioButton(MainContainer);
      r.Name = name; r.GroupName = group; r.SetPositionSize(10, y, 100, 20);
      @r.OnChange = @Changed;
      return r;
    }
    void main() {
      Add('A', 'g', 10).Checked = true;
      Add('B', 'g', 40);
      Add('C', 'h', 70).Checked = true;
    })"))
      << LogText().toStdString();
  // Clicking B prints 'A false' before 'B true', so the old member of group g is unchecked first.
  // C, in group h, is left alone.
  Click(CentreOf(Find("B")));
  EXPECT_EQ(Printed(), QStringList({"A true", "C true", "A false", "B true"}));
  // The result of the dynamic_cast is not checked. Every name passed in belongs to a RadioButton.
  auto checked = [this](const char* name) { return dynamic_cast<kyrn::ui::RadioButton*>(Find(name))->isChecked(); };
  EXPECT_FALSE(checked("A"));
  EXPECT_TRUE(checked("B"));
  EXPECT_TRUE(checked("C"));
}

TEST_F(PlainScriptControls, AComboBoxSelectionByMouseAndByKeyboard) {
  ASSERT_TRUE(Run(R"(
    void Changed(Object@ Caller) { ComboBox@ c = cast<ComboBox>(Caller); Script.Print(c.ItemIndex + ' ' + c.GetItem(c.ItemIndex)); }
    void main() {
      ComboBox@ c = ComboBox(MainContainer);
      c.Name = 'C';
      c.SetPositionSize(10, 10, 120, 24);
      c.AddItem('Red'); c.AddItem('Green'); c.AddItem('Blue');
      @c.OnChange = @Changed;
    })"))
      << LogText().toStdString();
  auto* combo = dynamic_cast<kyrn::ui::ComboBox*>(Find("C"));
  ASSERT_NE(combo, nullptr);

  // Clicking the closed combo opens its drop-down list.
  Click(CentreOf(combo));
  ASSERT_TRUE(combo->isDroppedDown());
  QListView* list = combo->dropDownList();
  // The centre of row 1, 'Green', in the list viewport's coordinates.
  const QPoint onGreen = list->visualRect(list->model()->index(1, 0)).center();
  // The press carries both local and global positions. The release reports NoButton as held, since
  // the left button is then up.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(onGreen), QPointF(list->viewport()->mapToGlobal(onGreen)),
                    Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(list->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(onGreen), QPointF(list->viewport()->mapToGlobal(onGreen)),
                      Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(list->viewport(), &release);
  ProcessEvents();
  // Choosing an item closes the list and prints '1 Green'.
  EXPECT_FALSE(combo->isDroppedDown());

  // Activation goes back to the view, so the following keys, sent to the view, reach the combo
  // again.
  QApplication::setActiveWindow(m_view.get());
  ProcessEvents();
  // Down moves from 1 to 2, 'Blue', and Up returns to 1, 'Green'. Each move raises OnChange.
  KeyToView(Qt::Key_Down);
  KeyToView(Qt::Key_Up);
  EXPECT_EQ(Printed(), QStringList({"1 Green", "2 Blue", "1 Green"}));
}

TEST_F(PlainScriptControls, ADownCastFromControlReturnsTheSameHandle) {
  // Casting down from Control, from TextControl, and from Object back up to Control must all give
  // the very same handle. This prints three trues.
  ASSERT_TRUE(Run(R"(
    void main() {
      CheckBox@ box = CheckBox(MainContainer);
      Control@ c = box;
      TextControl@ t = box;
      Script.Print('' + (cast<CheckBox>(c) is box) + (cast<CheckBox>(t) is box) + (cast<Control>(cast<Object>(box)) is c));
    })"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"truetruetrue"}));
}

// ---- bitmaps -----------------------------------------------------------------------------------

TEST_F(PlainScriptControls, WritingAButtonBitmapShowsACopyAndKeepsTheScriptsOwn) {
  // The getter returns a different object than the one assigned ('false'), yet it has the same
  // width and red pixels. Filling the script's own picture blue afterwards leaves the button red,
  // so the setter keeps a copy.
  ASSERT_TRUE(Run(R"(
    void main() {
      Button@ b = Button(MainContainer);
      b.Name = 'B';
      b.SetPositionSize(10, 10, 100, 40);
      b.Text = 'Go';
      Bitmap@ picture = Bitmap(16, 12);
      picture.Fill(ARGBToColor(0xFFFF0000));
      @b.Bitmap = picture;
      Script.Print('' + (b.Bitmap is picture) + ' ' + b.Bitmap.Width + ' ' + (b.Bitmap.GetPixel(0, 0) == ARGBToColor(0xFFFF0000)));
      picture.Fill(ARGBToColor(0xFF0000FF));
      Script.Print('' + (b.Bitmap.GetPixel(0, 0) == ARGBToColor(0xFFFF0000)) + ' ' + picture.Width);
    })"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"false 16 true", "true 16"}));
  auto* button = dynamic_cast<TKyrnButton*>(Find("B"));
  ASSERT_NE(button, nullptr);
  // The native button holds the 16x12 red copy.
  ASSERT_EQ(button->Bitmap().size(), QSize(16, 12));
  EXPECT_EQ(button->Bitmap().pixel(0, 0), 0xFFFF0000u);
  // The script's own picture is not freed by the engine, so it is freed here.
  FreeScriptBitmaps();
}

TEST_F(PlainScriptControls, AnImageShowsWhatTheScriptDrawsIntoItsBitmap) {
  // Here the fill goes through i.Bitmap, the control's bitmap, not the script's b. That is why the
  // image shows blue.
  ASSERT_TRUE(Run(R"(
    void main() {
      Image@ i = Image(MainContainer);
      i.Name = 'I';
      i.SetPositionSize(0, 0, 40, 40);
      i.WrapMode = ImageWrapMode::Stretch;
      Bitmap@ b = Bitmap(4, 4);
      @i.Bitmap = b;
      i.Bitmap.Fill(ARGBToColor(0xFF0000FF));
    })"))
      << LogText().toStdString();
  // Pending events run before the bitmap is read and the view is grabbed.
  ProcessEvents();
  auto* image = dynamic_cast<kyrn::ui::Image*>(Find("I"));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->bitmap().size(), QSize(4, 4));
  EXPECT_EQ(image->bitmap().pixel(1, 1), 0xFF0000FFu);
  const QImage shot = Grab();
  const QRgb p = shot.pixel(20, 20);
  // A range is checked rather than one exact colour. The 4x4 bitmap is stretched over 40x40.
  EXPECT_TRUE(qBlue(p) > 200 && qRed(p) < 60) << std::hex << p;
  FreeScriptBitmaps();
}

// A bitmap change reaches the control through the bitmap's change hook: the control shows the
// new pixels right after the call that made the change, with no event processed in between.
struct BitmapControl {
  // Script type built; Button or Image.
  const char* type;
  const char* fitsTheBitmap;  // makes the bitmap cover the control's middle
};

class BitmapShownAtOnce : public PlainScriptControls, public ::testing::WithParamInterface<BitmapControl> {
 protected:
  // Runs a function of the module MyModule that takes no arguments. A failed ASSERT here only
  // leaves Call, not the test.
  void Call(const char* name) {
    asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
    ASSERT_NE(module, nullptr);
    TKyrnScriptFunction call;
    call.SetFunction(module->GetFunctionByName(name));
    call.BeginCall();
    EXPECT_TRUE(call.Execute()) << name << LogText().toStdString();
  }
  // What the toolkit control holds now (nothing painted yet), then the colour in the middle
  // of the rendered control; both must agree.
  QRgb Middle() const {
    // The control named C comes from the script's global c.
    const Control* control = Find("C");
    // A Button is read through Bitmap(). Anything else is taken to be a TKyrnImage and read
    // through bitmap(), without a null check.
    const QImage held = dynamic_cast<const TKyrnButton*>(control) != nullptr
                            ? dynamic_cast<const TKyrnButton*>(control)->Bitmap()
                            : dynamic_cast<const TKyrnImage*>(control)->bitmap();
    // (70, 40) is the centre of the 120x60 control placed at (10, 10): 10 + 60 and 10 + 30.
    const QRgb rendered = Grab().pixel(70, 40);
    EXPECT_EQ(held.pixel(1, 1), rendered) << "the control holds other pixels than it shows";
    return rendered;
  }
};

TEST_P(BitmapShownAtOnce, DirectlyThroughALinkedSourceAndFromNativeCode) {
  const std::string type = GetParam().type;
  // source and c are module globals, so they outlive main and can be used by Draw, Link and
  // Publish when these are called later.
  ASSERT_TRUE(Run("Bitmap@ source;\n" + type + "@ c;\n" + R"(
    void main() {
      @c = )" + type + R"((MainContainer);
      c.Name = 'C';
      c.SetPositionSize(10, 10, 120, 60);
      )" + GetParam().fitsTheBitmap + R"(;
      Bitmap@ start = Bitmap(40, 40);
      start.Fill(ARGBToColor(0xFFFF0000));
      @c.Bitmap = start;
      @source = Bitmap(40, 40);
      source.Fill(ARGBToColor(0xFF00FF00));
    }
    void Draw() { c.Bitmap.Fill(ARGBToColor(0xFF0000FF)); }
    void Link() { c.Bitmap.SetSource(source); }
    void Publish() { source.Fill(ARGBToColor(0xFFFFFF00)); source.UpdateDestinations(); }
  )")) << LogText().toStdString();
  ProcessEvents();
  // The starting bitmap was filled red.
  EXPECT_EQ(Middle(), 0xFFFF0000u);
  // Each step is checked right after its call, with no ProcessEvents in between.
  Call("Draw");
  EXPECT_EQ(Middle(), 0xFF0000FFu) << "drawn into directly";
  Call("Link");
  EXPECT_EQ(Middle(), 0xFF00FF00u) << "linked to a source";
  Call("Publish");
  EXPECT_EQ(Middle(), 0xFFFFFF00u) << "published by the source";

  // Native code changes a source linked to the control's bitmap, then the source goes first.
  auto* control = Find("C");
  ASSERT_NE(control, nullptr);
  TKyrnBitmap& own = type == "Button" ? dynamic_cast<TKyrnButton*>(control)->OwnBitmap()
                                      : dynamic_cast<TKyrnImage*>(control)->OwnBitmap();
  {
    // This native bitmap lives on the stack. It is destroyed at the end of the block while it is
    // still linked as the source of the control's own bitmap.
    TKyrnBitmap native;
    native.SetSize(8, 8);
    // SetSource takes a pointer to the native bitmap.
    own.SetSource(&native);
    native.Fill(0xFFFF00FFu);
    native.UpdateDestinations();
    EXPECT_EQ(Middle(), 0xFFFF00FFu) << "published from native code";
  }
  // The pixels stay magenta after the source is gone.
  EXPECT_EQ(Middle(), 0xFFFF00FFu);
  FreeScriptBitmaps();
}

// Test names come from the type, giving one test each for Button and Image. CenterNoText and
// Stretch make the bitmap cover the control's middle.
INSTANTIATE_TEST_SUITE_P(ButtonAndImage, BitmapShownAtOnce, ::testing::Values(BitmapControl{"Button", "c.ImagePosition = ImagePosition::CenterNoText"},
                                           BitmapControl{"Image", "c.WrapMode = ImageWrapMode::Stretch"}),
                         [](const auto& info) { return std::string(info.param.type); });

}  // namespace
