/*
 * Registers the plain script controls and adapts their toolkit properties for scripts. Each type
 * lists its own members in a static MemberRow table, and RegisterRows turns that table into
 * property and method registrations through the OwnMembers callback that RegisterControlWithRows
 * gives KyrnRegisterControlType. Reader, Writer and TextWriter wrap toolkit getters and setters,
 * converting QString to and from UTF-8 std::string and enumerations to and from int.
 * Script-written text, combo box items and memo text are charged to the control's memory charge: a
 * bound is reserved before the change, then the charge is set to what the control really holds.
 * Each Register function is listed at the end with its number under kyrnGuiPlainControls.
 */
#include "gui/KyrnScriptGUIPlainControls.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>

#include <kyrn_toolkit/TextCap.h>
#include <type_traits>
#include <utility>

#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUICommon.h"
#include "KyrnScriptHeldText.h"
#include "gui/KyrnScriptQtText.h"

using namespace AngelScript;

namespace {

// ---- values between scripts and the toolkit ---------------------------------------------------

// How a toolkit value type crosses to scripts: strings as UTF-8, enumerations as their
// numbers, everything else unchanged.
template <class T, class = void>
struct ScriptValue {
  using In = T;
  // The default case passes the value through unchanged, so a float or bool property takes and
  // returns the same type and In is T itself.
  static T FromScript(T value) { return value; }
  static T ToScript(T value) { return value; }
};
// A string reaches native code as const std::string& and is converted with FromScriptString, and
// reads build a new std::string from the QString.
template <>
struct ScriptValue<QString> {
  using In = const std::string&;
  static QString FromScript(const std::string& text) { return FromScriptString(text); }
  static std::string ToScript(const QString& text) { return ToScriptString(text); }
};
// Chosen through enable_if only when T is an enumeration, so a TextAlign or ButtonStyle property
// crosses as its int value, cast in each direction.
template <class T>
struct ScriptValue<T, std::enable_if_t<std::is_enum_v<T>>> {
  using In = int;
  static T FromScript(int value) { return static_cast<T>(value); }
  static int ToScript(T value) { return static_cast<int>(value); }
};

// The primary template has no body, so only a member setter of the form void (C::*)(A) matches.
// Value is A without const or reference, and a setter of any other shape fails to compile.
template <class Member>
struct SetterOf;
template <class C, class A>
struct SetterOf<void (C::*)(A)> {
  using Value = std::remove_cvref_t<A>;
};

// A property that reads or writes one toolkit accessor of the native class.
template <class Native, auto Get>
auto ReadValue(Native* self) {
  using Value = std::remove_cvref_t<decltype((self->*Get)())>;
  // Value is the getter's return type without const or reference, so a getter returning const
  // QString& picks the QString case and the script gets a std::string.
  return ScriptValue<Value>::ToScript((self->*Get)());
}
// The parameter type comes from the setter's argument. For example, setText(const QString&) gives
// Value QString and In const std::string&, while setMaxLength(int) gives int for both.
template <class Native, auto Set>
void WriteValue(typename ScriptValue<typename SetterOf<decltype(Set)>::Value>::In value, Native* self) {
  using Value = typename SetterOf<decltype(Set)>::Value;
  (self->*Set)(ScriptValue<Value>::FromScript(value));
}
template <class Native, auto Get>
TKyrnScriptNative Reader() {
  // The adapters take the object as their last parameter, like every Script function in this file,
  // which is the order KyrnObjLast wraps.
  return KyrnObjLast<&ReadValue<Native, Get>>();
}
template <class Native, auto Set>
TKyrnScriptNative Writer() {
  return KyrnObjLast<&WriteValue<Native, Set>>();
}

// A text property whose copy the control keeps (KyrnScriptHeldText.h), read back by Get, at
// the cost Cost; its charge is named by its tag.
template <class Native, auto Get, auto Set, TKyrnTextCost Cost>
inline constexpr char kKeptTextTag = 0;

// The text is converted first. KyrnKeepTextIn gets the charge found by this instantiation's tag
// address, the k_maxControlTextLength cap, a getter that reads back what the control kept, and the
// setter. Every Get/Set/Cost combination has its own tag variable, so Edit's Text and CharFilter
// are charged apart.
template <class Native, auto Get, auto Set, TKyrnTextCost Cost>
void WriteKeptText(const std::string& text, Native* self) {
  KyrnKeepTextIn(
      self->ScriptCharge(&kKeptTextTag<Native, Get, Set, Cost>), FromScriptString(text), kyrn::ui::k_maxControlTextLength, [self] { return (self->*Get)(); },
      [self](const QString& kept) { (self->*Set)(kept); }, Cost);
}
// The cost defaults to kKyrnPlainText, and Edit's two text properties pass kKyrnFieldText instead.
template <class Native, auto Get, auto Set, TKyrnTextCost Cost = kKyrnPlainText>
TKyrnScriptNative TextWriter() {
  return KyrnObjLast<&WriteKeptText<Native, Get, Set, Cost>>();
}


// ---- a type's own members, as a table ------------------------------------------------------

struct MemberRow {
  // Property and RefProperty use both get and set, and the ref form serves string and Bitmap@
  // properties. ReadOnly uses get only. Method takes its full declaration from name and its
  // function from get, leaving type and set null.
  enum Kind { Property, RefProperty, ReadOnly, Method } kind;
  const char* name;  // a property's name, or a method's declaration
  const char* type;  // a property's type
  TKyrnScriptNative get;  // or the method
  TKyrnScriptNative set;
};

void RegisterRows(TKyrnScriptBuildHelper& h, const std::string& type, std::span<const MemberRow> rows) {
  // Rows are registered in table order, one helper call per row, with no check for repeated names.
  for (const MemberRow& row : rows) {
    switch (row.kind) {
      case MemberRow::Property:
        h.RegisterProperty(type, row.name, row.type, row.get, row.set);
        break;
      case MemberRow::RefProperty:
        h.RegisterRefProperty(type, row.name, row.type, row.get, row.set);
        break;
      case MemberRow::ReadOnly:
        h.RegisterReadOnlyProperty(type, row.name, row.type, row.get);
        break;
      case MemberRow::Method:
        h.RegisterMethod(type, row.name, row.get);
        break;
    }
  }
}

// Registers a control type whose own members are one table (`Rows` returns it).
template <class Native, std::span<const MemberRow> (*Rows)(), bool Change>
void RegisterControlWithRows(TKyrnScriptInstance& instance, const char* type) {
  TKyrnControlTypeOptions options;
  // The flag comes from the template argument and matches whether the class is built with
  // kyrnWithChange.
  options.Change = Change;
  // Rows is a template argument, so the lambda captures nothing and fetches the table only when
  // the helper calls it with the type name.
  options.OwnMembers = [](TKyrnScriptBuildHelper& h, const std::string& name) { RegisterRows(h, name, Rows()); };
  KyrnRegisterControlType<Native>(KyrnBuildHelper(instance), type, options);
}

using kyrn::ui::Rectangle;

}  // namespace

// ---- Rectangle ----------------------------------------------------------------------------------

float TKyrnRectangle::ScriptGetRadius(TKyrnRectangle* self) { return self->xRadius(); }

void TKyrnRectangle::ScriptSetRadius(float radius, TKyrnRectangle* self) {
  // Both radii get the one value, but the getter reads only xRadius, so a control whose y radius
  // differs reads back its x radius.
  self->setXRadius(radius);
  self->setYRadius(radius);
}

void TKyrnRectangle::ScriptSetBorders(bool left, bool top, bool right, bool bottom, TKyrnRectangle* self) {
  // Each ScriptSetBorder reads sides() and writes it back with one bit changed, so the four sides
  // are set one after another.
  ScriptSetBorder<Rectangle::Left>(left, self);
  ScriptSetBorder<Rectangle::Top>(top, self);
  ScriptSetBorder<Rectangle::Right>(right, self);
  ScriptSetBorder<Rectangle::Bottom>(bottom, self);
}

namespace {
std::span<const MemberRow> RectangleRows() {
  using T = TKyrnRectangle;
  // Function-local static storage is built once on first call, so the returned span stays valid
  // after return and between registrations.
  static const MemberRow rows[] = {
      {MemberRow::Property, "FillColor", "Color", Reader<T, &Rectangle::fillColor>(), Writer<T, &Rectangle::setFillColor>()},
      {MemberRow::Property, "BorderColor", "Color", Reader<T, &Rectangle::strokeColor>(),
       Writer<T, &Rectangle::setStrokeColor>()},
      {MemberRow::Property, "BorderLeft", "bool", KyrnObjLast<&T::ScriptGetBorder<Rectangle::Left>>(),
       KyrnObjLast<&T::ScriptSetBorder<Rectangle::Left>>()},
      {MemberRow::Property, "BorderTop", "bool", KyrnObjLast<&T::ScriptGetBorder<Rectangle::Top>>(),
       KyrnObjLast<&T::ScriptSetBorder<Rectangle::Top>>()},
      {MemberRow::Property, "BorderRight", "bool", KyrnObjLast<&T::ScriptGetBorder<Rectangle::Right>>(),
       KyrnObjLast<&T::ScriptSetBorder<Rectangle::Right>>()},
      {MemberRow::Property, "BorderBottom", "bool", KyrnObjLast<&T::ScriptGetBorder<Rectangle::Bottom>>(),
       KyrnObjLast<&T::ScriptSetBorder<Rectangle::Bottom>>()},
      {MemberRow::Property, "BorderWidth", "float", Reader<T, &Rectangle::strokeThickness>(),
       Writer<T, &Rectangle::setStrokeThickness>()},
      {MemberRow::Property, "Radius", "float", KyrnObjLast<&T::ScriptGetRadius>(), KyrnObjLast<&T::ScriptSetRadius>()},
      {MemberRow::Method, "void SetBorders(bool left, bool top, bool right, bool bottom)",
       nullptr, KyrnObjLast<&T::ScriptSetBorders>(), nullptr},
  };
  return rows;
}
}  // namespace

void TKyrnRectangle::Register(TKyrnScriptInstance& instance) {
  // Rectangle has no change hook, so false.
  RegisterControlWithRows<TKyrnRectangle, &RectangleRows, false>(instance, "Rectangle");
}

// ---- Panel ---------------------------------------------------------------------------------------

void TKyrnPanel::Register(TKyrnScriptInstance& instance) {
  // Panel has no own members, so it is registered with the default options.
  KyrnRegisterControlType<TKyrnPanel>(KyrnBuildHelper(instance), "Panel");
}

// ---- Label ---------------------------------------------------------------------------------------

namespace {
std::span<const MemberRow> LabelRows() {
  static const MemberRow rows[] = {
      {MemberRow::Property, "AutoSize", "bool", Reader<TKyrnLabel, &kyrn::ui::Label::autoSize>(),
       Writer<TKyrnLabel, &kyrn::ui::Label::setAutoSize>()},
  };
  return rows;
}
}  // namespace

void TKyrnLabel::Register(TKyrnScriptInstance& instance) {
  RegisterControlWithRows<TKyrnLabel, &LabelRows, false>(instance, "Label");
}

// ---- bitmaps of Button and Image ---------------------------------------------------------------

template <class Self>
TKyrnBitmap* TKyrnBitmapHolder<Self>::ScriptGetBitmap(Self* self) {
  // This returns the address of the bitmap the control owns, so every read gives the same object.
  return &self->OwnBitmap();
}

template <class Self>
void TKyrnBitmapHolder<Self>::ScriptSetBitmap(TKyrnBitmap* const& bitmap, Self* self) {
  // A non-null bitmap is checked, then its contents are assigned into the owned bitmap, and null
  // empties the owned bitmap to 0 by 0. The owned object itself is never replaced, so the change
  // hook attached to it in the constructor keeps working.
  if (bitmap != nullptr) {
    kyrn_script_detail::CheckObject(bitmap);
    self->OwnBitmap().Assign(*bitmap);
  } else {
    self->OwnBitmap().SetSize(0, 0);
  }
}

// ---- Button --------------------------------------------------------------------------------------

TKyrnButton::TKyrnButton(kyrn::ui::Control* parent) : TKyrnControlOf(parent) {}

namespace {
std::span<const MemberRow> ButtonRows() {
  using T = TKyrnButton;
  using B = TKyrnButtonBase;
  // The members are taken from the base B but called through T, which derives from it.
  static const MemberRow rows[] = {
      {MemberRow::Property, "IsPressed", "bool", Reader<T, &B::isPressed>(), Writer<T, &B::setIsPressed>()},
      {MemberRow::Property, "StaysPressed", "bool", Reader<T, &B::staysPressed>(), Writer<T, &B::setStaysPressed>()},
      {MemberRow::Property, "ImagePosition", "ImagePosition", Reader<T, &B::ImagePosition>(),
       Writer<T, &B::SetImagePosition>()},
      {MemberRow::Property, "InternalPadding", "float", Reader<T, &B::InternalPadding>(),
       Writer<T, &B::SetInternalPadding>()},
      {MemberRow::Property, "Style", "ButtonStyle", Reader<T, &B::Style>(), Writer<T, &B::SetStyle>()},
      {MemberRow::RefProperty, "Bitmap", "Bitmap@", KyrnObjLast<&T::ScriptGetBitmap>(),
       KyrnObjLast<&T::ScriptSetBitmap>()},
  };
  return rows;
}
}  // namespace

void TKyrnButton::Register(TKyrnScriptInstance& instance) {
  RegisterControlWithRows<TKyrnButton, &ButtonRows, false>(instance, "Button");
}

// ---- CheckBox, RadioButton ---------------------------------------------------------------------

namespace {
std::span<const MemberRow> CheckBoxRows() {
  // The only own member is Checked. The change hook is turned on at registration below.
  static const MemberRow rows[] = {
      {MemberRow::Property, "Checked", "bool", Reader<TKyrnCheckBox, &kyrn::ui::CheckBox::isChecked>(),
       Writer<TKyrnCheckBox, &kyrn::ui::CheckBox::setChecked>()},
  };
  return rows;
}

std::span<const MemberRow> RadioButtonRows() {
  using T = TKyrnRadioButton;
  using R = kyrn::ui::RadioButton;
  // GroupName is read straight from the toolkit, but writes go through TextWriter, so the group
  // name is charged as plain text.
  static const MemberRow rows[] = {
      {MemberRow::Property, "Checked", "bool", Reader<T, &R::isChecked>(), Writer<T, &R::setChecked>()},
      {MemberRow::RefProperty, "GroupName", "string", Reader<T, &R::groupName>(),
       TextWriter<T, &R::groupName, &R::setGroupName>()},
  };
  return rows;
}
}  // namespace

void TKyrnCheckBox::Register(TKyrnScriptInstance& instance) {
  // CheckBox, RadioButton, Edit, TrackBar, ComboBox and Memo pass true, matching the
  // kyrnWithChange in their class declarations.
  RegisterControlWithRows<TKyrnCheckBox, &CheckBoxRows, true>(instance, "CheckBox");
}

void TKyrnRadioButton::Register(TKyrnScriptInstance& instance) {
  RegisterControlWithRows<TKyrnRadioButton, &RadioButtonRows, true>(instance, "RadioButton");
}

// ---- Edit ----------------------------------------------------------------------------------------

namespace {
std::span<const MemberRow> EditRows() {
  using T = TKyrnEdit;
  using E = kyrn::ui::Edit;
  static const MemberRow rows[] = {
      {MemberRow::RefProperty, "Text", "string", Reader<T, &E::text>(), TextWriter<T, &E::text, &E::setText, kKyrnFieldText>()},
      // The edit keeps its filter as a set of characters as well.
      {MemberRow::RefProperty, "CharFilter", "string", Reader<T, &E::charFilter>(),
       TextWriter<T, &E::charFilter, &E::setCharFilter, kKyrnFieldText>()},
      {MemberRow::Property, "Password", "bool", Reader<T, &E::password>(), Writer<T, &E::setPassword>()},
      {MemberRow::Property, "MaxLength", "int", Reader<T, &E::maxLength>(), Writer<T, &E::setMaxLength>()},
      {MemberRow::Property, "TextAlignment", "TextAlign", Reader<T, &E::textAlignment>(),
       Writer<T, &E::setTextAlignment>()},
  };
  return rows;
}
}  // namespace

void TKyrnEdit::Register(TKyrnScriptInstance& instance) {
  RegisterControlWithRows<TKyrnEdit, &EditRows, true>(instance, "Edit");
}

// ---- TrackBar ------------------------------------------------------------------------------------

namespace {
std::span<const MemberRow> TrackBarRows() {
  using T = TKyrnTrackBar;
  using B = kyrn::ui::TrackBar;
  // Min, Max, Value and Frequency are passed straight to the toolkit setters in whatever order the
  // script writes them.
  static const MemberRow rows[] = {
      {MemberRow::Property, "Min", "float", Reader<T, &B::minimum>(), Writer<T, &B::setMinimum>()},
      {MemberRow::Property, "Max", "float", Reader<T, &B::maximum>(), Writer<T, &B::setMaximum>()},
      {MemberRow::Property, "Value", "float", Reader<T, &B::value>(), Writer<T, &B::setValue>()},
      {MemberRow::Property, "Frequency", "float", Reader<T, &B::frequency>(), Writer<T, &B::setFrequency>()},
      {MemberRow::Property, "Orientation", "OrientationType", Reader<T, &B::orientation>(),
       Writer<T, &B::setOrientation>()},
  };
  return rows;
}
}  // namespace

void TKyrnTrackBar::Register(TKyrnScriptInstance& instance) {
  RegisterControlWithRows<TKyrnTrackBar, &TrackBarRows, true>(instance, "TrackBar");
}

// ---- ComboBox ------------------------------------------------------------------------------------

void TKyrnComboBox::AlignFirstToTop(const QString& text) {
  // Only the first item with this text is aligned. When AddScriptItem passes the new item's text
  // and an earlier item already has that text, the earlier item is the one aligned.
  const int first = indexOf(text);
  if (first >= 0) setItemVerticalAlignment(first, kyrn::ui::TextAlign::Leading);
}

namespace {

// What one item of a combo box holds: its text and its place in the list.
constexpr size_t kComboItemEntryBytes = 2 * sizeof(kyrn::ui::ComboBox::Item);
// For example, a 5-character item charges two Item sizes plus KyrnTextBytes(5).
size_t ComboItemBytes(qsizetype textLength) { return kComboItemEntryBytes + KyrnTextBytes(textLength); }

}  // namespace

size_t TKyrnComboBox::ItemBytes(int index) const {
  // An index outside the items gives 0, so deleting or editing at such an index charges nothing
  // away.
  return index >= 0 && index < count() ? ComboItemBytes(items()[size_t(index)].text.size()) : 0;
}

namespace {

// A combo box's items are one thing it keeps for the script (kKyrnHeldItems), charged at the sum
// of theirs: `change` replaces items of `removed` bytes by ones of at most `atMost`, and of
// `added()` once it has run.
template <class Change, class Added>
void ChangeComboItems(TKyrnComboBox& box, size_t removed, size_t atMost, Change&& change, Added&& added) {
  TKyrnScriptMemoryCharge& held = box.ScriptCharge(&kKyrnHeldItems);
  // The charge is clamped at zero, so removed may exceed the total. For example, Clear passes
  // SIZE_MAX, leaving others at 0.
  const size_t others = held.Bytes() - std::min(held.Bytes(), removed);
  // The bound others + atMost is reserved before the change runs, and the total is then set to
  // others + added(). For example, a held total of 300 and a 100-byte deletion give a bound and a
  // final total of 200.
  held.Replace(others + atMost, change, [&] { return others + added(); });
}

}  // namespace

void TKyrnComboBox::AddScriptItem(const std::string& caption, TKyrnObject* value) {
  const QString text = FromScriptString(caption);
  ChangeComboItems(
      *this, 0, ComboItemBytes(std::min(text.size(), kyrn::ui::k_maxControlTextLength)),
      [&] { addItem(text, value); }, [&] { return ItemBytes(count() - 1); });
  // The item just added is last.
  AlignFirstToTop(items().back().text);
}

void TKyrnComboBox::ScriptAddItem(const std::string& value, TKyrnComboBox* self) { self->AddScriptItem(value, nullptr); }

void TKyrnComboBox::ScriptAddObjectItem(const std::string& caption, TKyrnObject* value, TKyrnComboBox* self) {
  self->AddScriptItem(caption, value);
}

void TKyrnComboBox::ScriptDeleteItem(int index, TKyrnComboBox* self) {
  // For an index outside the items, nothing is removed from the charge, and deleteItem still gets
  // the index.
  ChangeComboItems(*self, self->ItemBytes(index), 0, [&] { self->deleteItem(index); }, [] { return size_t(0); });
}

int TKyrnComboBox::ScriptIndexOf(const std::string& value, TKyrnComboBox* self) {
  return self->indexOf(FromScriptString(value));
}

int TKyrnComboBox::ScriptIndexOfObject(TKyrnObject* value, TKyrnComboBox* self) { return self->indexOfObject(value); }

void TKyrnComboBox::ScriptClear(TKyrnComboBox* self) {
  // SIZE_MAX clears the whole charge, and the final total is 0 because no items remain.
  ChangeComboItems(*self, SIZE_MAX, 0, [&] { self->clear(); }, [] { return size_t(0); });
}

std::string TKyrnComboBox::ScriptGetItem(int index, TKyrnComboBox* self) {
  // An index outside the items gives an empty string.
  if (index < 0 || index >= self->count()) return {};
  return ToScriptString(self->items()[size_t(index)].text);
}

TKyrnObject* TKyrnComboBox::ScriptGetItemObject(int index, TKyrnComboBox* self) {
  if (index < 0 || index >= self->count()) return nullptr;
  // The object is stored untyped and cast back here. Items added through this class store either a
  // TKyrnObject pointer or null.
  return static_cast<TKyrnObject*>(self->items()[size_t(index)].object);
}

void TKyrnComboBox::ScriptSetItemText(int index, const std::string& value, TKyrnComboBox* self) {
  // An index outside the items leaves the charge and the item untouched.
  if (index < 0 || index >= self->count()) return;
  const QString text = FromScriptString(value);
  // The old item's bytes are released, the new text's capped bound is reserved, and after
  // setItemText the real size is read back at the same index.
  ChangeComboItems(
      *self, self->ItemBytes(index), ComboItemBytes(std::min(text.size(), kyrn::ui::k_maxControlTextLength)),
      [&] { self->setItemText(index, text); }, [&] { return self->ItemBytes(index); });
}

void TKyrnComboBox::ScriptSetItemObject(int index, TKyrnObject* value, TKyrnComboBox* self) {
  self->setItemObject(index, value);
}

void TKyrnComboBox::ScriptSetItemTextObject(int index, const std::string& caption, TKyrnObject* value,
                                            TKyrnComboBox* self) {
  ScriptSetItemText(index, caption, self);
  self->setItemObject(index, value);
}

namespace {
std::span<const MemberRow> ComboBoxRows() {
  using T = TKyrnComboBox;
  using C = kyrn::ui::ComboBox;
  // Methods carry their full script declarations. Count is read-only because it follows the items.
  static const MemberRow rows[] = {
      {MemberRow::Method, "void AddItem(string value)", nullptr, KyrnObjLast<&T::ScriptAddItem>(), nullptr},
      {MemberRow::Method, "void AddObjectItem(string caption, Object@ value)", nullptr,
       KyrnObjLast<&T::ScriptAddObjectItem>(), nullptr},
      {MemberRow::Method, "void DeleteItem(int index)", nullptr, KyrnObjLast<&T::ScriptDeleteItem>(), nullptr},
      {MemberRow::Method, "int IndexOf(string value)", nullptr, KyrnObjLast<&T::ScriptIndexOf>(), nullptr},
      {MemberRow::Method, "int IndexOfObject(Object@ value)", nullptr, KyrnObjLast<&T::ScriptIndexOfObject>(),
       nullptr},
      {MemberRow::Method, "void Clear()", nullptr, KyrnObjLast<&T::ScriptClear>(), nullptr},
      {MemberRow::Method, "string GetItem(int index)", nullptr, KyrnObjLast<&T::ScriptGetItem>(), nullptr},
      {MemberRow::Method, "Object@ GetItemObject(int index)", nullptr, KyrnObjLast<&T::ScriptGetItemObject>(),
       nullptr},
      {MemberRow::Method, "void SetItemText(int index, string value)", nullptr, KyrnObjLast<&T::ScriptSetItemText>(),
       nullptr},
      {MemberRow::Method, "void SetItemObject(int index, Object@ value)", nullptr,
       KyrnObjLast<&T::ScriptSetItemObject>(), nullptr},
      {MemberRow::Method, "void SetItemTextObject(int index, string caption, Object@ value)", nullptr,
       KyrnObjLast<&T::ScriptSetItemTextObject>(), nullptr},
      {MemberRow::Property, "ItemIndex", "int", Reader<T, &C::itemIndex>(), Writer<T, &C::setItemIndex>()},
      {MemberRow::Property, "ItemHeight", "float", Reader<T, &C::itemHeight>(), Writer<T, &C::setItemHeight>()},
      {MemberRow::ReadOnly, "Count", "int", Reader<T, &C::count>(), nullptr},
  };
  return rows;
}
}  // namespace

void TKyrnComboBox::Register(TKyrnScriptInstance& instance) {
  RegisterControlWithRows<TKyrnComboBox, &ComboBoxRows, true>(instance, "ComboBox");
}

// ---- Memo ----------------------------------------------------------------------------------------

namespace {

// The lines a text of the memo's makes at most: one, and one more after each character that may
// end a line ("\r\n" counted twice).
qsizetype MemoLinesIn(const QString& text) {
  // This is an upper bound. For example, "a\r\nb" gives 1 + 1 + 1 = 3 although it shows two lines.
  return 1 + text.count(QChar(u'\n')) + text.count(QChar(u'\r')) + text.count(QChar::LineSeparator) +
         text.count(QChar::ParagraphSeparator);
}

}  // namespace

// The memo's whole text counts as one copy the memo keeps, at what its document holds.
void TKyrnMemo::Keep(qsizetype atMostCharacters, qsizetype atMostLines, const std::function<void()>& change) {
  // Characters are capped at k_maxMemoTextLength and lines at one more. The bound is reserved
  // before the change, and the final charge comes from length() and lineCount() afterwards.
  const qsizetype cap = kyrn::ui::k_maxMemoTextLength;
  ScriptCharge(&kKyrnHeldText)
      .Replace(KyrnMemoTextBytes(std::min(atMostCharacters, cap), std::min(atMostLines, cap + 1)), change,
               [this] { return KyrnMemoTextBytes(length(), lineCount()); });
}

void TKyrnMemo::ScriptSetText(const std::string& text, TKyrnMemo* self) {
  const QString kept = FromScriptString(text);
  // Setting the text replaces everything, so the bound comes from the new text alone.
  self->Keep(kept.size(), MemoLinesIn(kept), [&] { self->setText(kept); });
}

void TKyrnMemo::ScriptAppend(const std::string& line, TKyrnMemo* self) {
  const QString kept = FromScriptString(line);
  // The bound adds one character for the line break that append makes. For example, a
  // 10-character, 2-line memo appending "x" reserves for 12 characters on 3 lines.
  self->Keep(self->length() + 1 + kept.size(), qsizetype(self->lineCount()) + MemoLinesIn(kept),
             [&] { self->append(kept); });
}

namespace {
std::span<const MemberRow> MemoRows() {
  using T = TKyrnMemo;
  using M = kyrn::ui::Memo;
  static const MemberRow rows[] = {
      {MemberRow::Property, "MaxLength", "int", Reader<T, &M::maxLength>(), Writer<T, &M::setMaxLength>()},
      {MemberRow::ReadOnly, "Count", "int", Reader<T, &M::lineCount>(), nullptr},
      {MemberRow::Property, "WordWrap", "bool", Reader<T, &M::wordWrap>(), Writer<T, &M::setWordWrap>()},
      {MemberRow::RefProperty, "Text", "string", Reader<T, &M::text>(), KyrnObjLast<&T::ScriptSetText>()},
      {MemberRow::Method, "void Append(string value)", nullptr, KyrnObjLast<&T::ScriptAppend>(), nullptr},
  };
  return rows;
}
}  // namespace

void TKyrnMemo::Register(TKyrnScriptInstance& instance) {
  RegisterControlWithRows<TKyrnMemo, &MemoRows, true>(instance, "Memo");
}

// ---- Image ---------------------------------------------------------------------------------------

int TKyrnImage::ScriptGetWrapMode(TKyrnImage* self) {
  // A mode outside 0 to 3 reads as 0.
  const int mode = static_cast<int>(self->wrapMode());
  return mode >= 0 && mode <= 3 ? mode : 0;
}

void TKyrnImage::ScriptSetWrapMode(int mode, TKyrnImage* self) {
  // Writes are clamped the same way, so a script value of 7 sets mode 0.
  self->setWrapMode(static_cast<kyrn::ui::ImageWrapMode>(mode >= 0 && mode <= 3 ? mode : 0));
}

namespace {
std::span<const MemberRow> ImageRows() {
  using T = TKyrnImage;
  static const MemberRow rows[] = {
      {MemberRow::RefProperty, "Bitmap", "Bitmap@", KyrnObjLast<&T::ScriptGetBitmap>(),
       KyrnObjLast<&T::ScriptSetBitmap>()},
      {MemberRow::Property, "WrapMode", "ImageWrapMode", KyrnObjLast<&T::ScriptGetWrapMode>(),
       KyrnObjLast<&T::ScriptSetWrapMode>()},
  };
  return rows;
}
}  // namespace

void TKyrnImage::Register(TKyrnScriptInstance& instance) {
  RegisterControlWithRows<TKyrnImage, &ImageRows, false>(instance, "Image");
}

// ---- the registration step ---------------------------------------------------------------------

KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 10, TKyrnRectangle::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 20, TKyrnPanel::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 30, TKyrnLabel::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 40, TKyrnButton::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 50, TKyrnCheckBox::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 60, TKyrnEdit::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 70, TKyrnTrackBar::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 80, TKyrnRadioButton::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 90, TKyrnComboBox::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 100, TKyrnMemo::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 110, TKyrnImage::Register)
