/*
 * Registers the script-visible members of Control, TextControl and WindowContainer and implements
 * them over the toolkit's kyrn::ui::Control. Most members are small free functions that take the
 * TKyrnControl or TKyrnTextControl last and reach the toolkit object through Ui() or UiText();
 * KyrnObjLast adapts them for the build helper. Geometry crosses to scripts as int through
 * ToScriptInt. Composite values such as anchors, spacings and font styles are read, changed and
 * written back whole. The twelve input-event properties share one generic getter and one generic
 * setter, which find the event from the accessor's own registered name.
 */
#include "KyrnScriptGUICommon.h"
#include "gui/KyrnScriptQtText.h"

#include <QString>
#include <kyrn_toolkit/TextCap.h>
#include <vector>

#include "KyrnScriptHeldText.h"
#include "core/KyrnScript.h"
#include "KyrnScriptGUI.h"

using namespace AngelScript;
using kyrn::ui::Anchors;
using kyrn::ui::Control;
using kyrn::ui::FontStyle;
using kyrn::ui::Spacing;

namespace {

// Geometry crosses to scripts as int, truncated toward zero; out-of-range floats saturate.
int ToScriptInt(float value) {
  // Only NaN fails value == value, and it reads as 0.
  if (!(value == value)) return 0;
  // 2147483647.0f rounds to 2^31, so this test catches every float above the int range; 3e9 gives
  // 2147483647. Inside the range the cast truncates toward zero, so -2.7 gives -2.
  if (value >= 2147483647.0f) return 2147483647;
  // -2147483648.0f is exact, so that value and everything below it give INT_MIN.
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(value);
}


// A handle passed by reference is not checked by the thunk: check it here.
template <class T>
T* Checked(T* object) {
  // Null passes through unchecked, leaving each caller to decide what null means. The pointer is
  // returned so the check can be used inline, as in SetTagObject.
  if (object != nullptr) kyrn_script_detail::CheckObject(object);
  return object;
}

// ---- anchors ---------------------------------------------------------------------------------

template <std::uint8_t Bit>
bool GetAnchor(TKyrnControl* self) {
  return self->Ui().anchors().has(Bit);
}
template <std::uint8_t Bit>
void SetAnchor(bool on, TKyrnControl* self) {
  // Anchors are read, changed and written back as a whole set. SetAnchors below therefore makes
  // four setAnchors calls, one per side.
  Anchors anchors = self->Ui().anchors();
  anchors.set(Bit, on);
  self->Ui().setAnchors(anchors);
}

// ---- margins and paddings ------------------------------------------------------------------

using SpacingField = float Spacing::*;
using SpacingGet = Spacing (Control::*)() const;
using SpacingSet = void (Control::*)(const Spacing&);

// The getter and setter templates take the same three arguments, so one KYRN_MARGIN or
// KYRN_PADDING expansion can name both.
template <SpacingGet Get, SpacingSet Set, SpacingField Field>
int GetSpacing(TKyrnControl* self) {
  return ToScriptInt((self->Ui().*Get)().*Field);
}
template <SpacingGet Get, SpacingSet Set, SpacingField Field>
void SetSpacing(int value, TKyrnControl* self) {
  // The whole Spacing is read and written back with one field changed, so the other three sides
  // keep their values. The int converts to float exactly up to a magnitude of 16777216; 16777217
  // is stored as 16777216.
  Spacing spacing = (self->Ui().*Get)();
  spacing.*Field = static_cast<float>(value);
  (self->Ui().*Set)(spacing);
}

// Each macro expands to a getter and a setter, filling both accessor arguments of
// RegisterProperty.
#define KYRN_MARGIN(F) \
  KyrnObjLast<&GetSpacing<&Control::margins, &Control::setMargins, &Spacing::F>>(), \
      KyrnObjLast<&SetSpacing<&Control::margins, &Control::setMargins, &Spacing::F>>()
#define KYRN_PADDING(F) \
  KyrnObjLast<&GetSpacing<&Control::padding, &Control::setPadding, &Spacing::F>>(), \
      KyrnObjLast<&SetSpacing<&Control::padding, &Control::setPadding, &Spacing::F>>()

// ---- position and size ---------------------------------------------------------------------

using FloatGet = float (Control::*)() const;
using FloatSet = void (Control::*)(float);

// Every geometry read of a script goes through here: alignment still pending from a change
// of geometry, margins, padding, alignment or parent is applied first, so a script reads the
// layout it asked for. The writes leave the layout pending (the toolkit schedules it): a script
// that builds many controls in one call pays for one pass per read, not one per write.
template <FloatGet Get>
int GetGeometry(TKyrnControl* self) {
  const Control& control = self->Ui();
  control.settleLayout();
  return ToScriptInt((control.*Get)());
}
template <FloatSet Set>
void SetGeometry(int value, TKyrnControl* self) {
  (self->Ui().*Set)(static_cast<float>(value));
}

// Angle stays float in both directions, so it skips ToScriptInt and layout settling.
float GetAngle(TKyrnControl* self) { return self->Ui().angle(); }
void SetAngle(float value, TKyrnControl* self) { self->Ui().setAngle(value); }

TKyrnControl* GetParent(TKyrnControl* self) { return TKyrnControl::FromUi(self->Ui().parentControl()); }
// Parent is registered with RegisterRefProperty, so the handle arrives by reference and is checked
// here. The fixed-in-place test throws before anything changes, and a null parent detaches the
// control. CheckNesting runs only when the parent really changes, so assigning the current parent
// again skips it.
void SetParent(TKyrnControl* const& parent, TKyrnControl* self) {
  Checked(parent);
  const auto* container = dynamic_cast<const TKyrnContainer*>(self);
  if (container != nullptr && container->IsFixedInPlace()) {
    throw TKyrnScriptException("The main container and the container of a window cannot be moved");
  }
  Control* place = parent != nullptr ? &parent->Ui() : nullptr;
  if (place != self->Ui().parentControl()) TKyrnControl::CheckNesting(self->Ui(), place);
  self->Ui().setParentControl(place);
}

// ---- flags ---------------------------------------------------------------------------------

bool GetEnabled(TKyrnControl* self) { return self->Ui().isEnabled(); }
void SetEnabled(bool on, TKyrnControl* self) { self->Ui().setEnabled(on); }
bool GetHitTest(TKyrnControl* self) { return self->Ui().hitTest(); }
void SetHitTest(bool on, TKyrnControl* self) { self->Ui().setHitTest(on); }
bool GetClipChildren(TKyrnControl* self) { return self->Ui().clipChildren(); }
void SetClipChildren(bool on, TKyrnControl* self) { self->Ui().setClipChildren(on); }
bool GetVisible(TKyrnControl* self) { return self->Ui().isVisible(); }
void SetVisible(bool on, TKyrnControl* self) { self->Ui().setVisible(on); }

// Align crosses as its plain number; the Align enumeration's values are cast straight to
// kyrn::ui::Align with no lookup.
int GetAlign(TKyrnControl* self) { return static_cast<int>(self->Ui().align()); }
void SetAlign(int value, TKyrnControl* self) {
  self->Ui().setAlign(static_cast<kyrn::ui::Align>(value));
}

TKyrnObject* GetTagObject(TKyrnControl* self) { return static_cast<TKyrnObject*>(self->Ui().tagObject()); }
// Checked rejects a destroyed handle before it reaches the control; null is passed on to
// setTagObject.
void SetTagObject(TKyrnObject* const& object, TKyrnControl* self) { self->Ui().setTagObject(Checked(object)); }

std::string GetName(TKyrnControl* self) { return ToScriptString(self->Ui().name()); }
// A name is kept whole (it is never shown), and a second time in its owner's index of names.
void SetName(const std::string& name, TKyrnControl* self) {
  // The name is converted once, and that copy is both stored and measured. Replace receives the
  // new charge, the step that stores the name, and a measure taken from the name the control then
  // holds. A three-character name such as "abc" is charged 2 * KyrnTextBytes(3).
  Control& ui = self->Ui();
  const QString kept = FromScriptString(name);
  self->ScriptCharge(&kKyrnHeldName)
      .Replace(2 * KyrnTextBytes(kept.size()), [&] { ui.setName(kept); }, [&ui] { return 2 * KyrnTextBytes(ui.name().size()); });
}

// Cursor crosses as int and is cast to CursorShape, so the Cursor enumeration's negative values
// reach the toolkit unchanged.
int GetCursor(TKyrnControl* self) { return static_cast<int>(self->Ui().cursorShape()); }
void SetCursor(int value, TKyrnControl* self) { self->Ui().setCursorShape(static_cast<kyrn::ui::CursorShape>(value)); }

// ---- methods -------------------------------------------------------------------------------

void SetOpacity(float value, bool animate, TKyrnControl* self) { self->Ui().changeOpacity(value, animate); }

// Each side is a separate read-modify-write, applied in the order left, top, right, bottom.
void SetAnchors(bool left, bool top, bool right, bool bottom, TKyrnControl* self) {
  SetAnchor<Anchors::Left>(left, self);
  SetAnchor<Anchors::Top>(top, self);
  SetAnchor<Anchors::Right>(right, self);
  SetAnchor<Anchors::Bottom>(bottom, self);
}

// Sets the four sides of the margins or padding one field at a time, which makes four setter
// calls.
template <SpacingGet Get, SpacingSet Set>
void SetFourSpacings(int left, int top, int right, int bottom, TKyrnControl* self) {
  SetSpacing<Get, Set, &Spacing::left>(left, self);
  SetSpacing<Get, Set, &Spacing::top>(top, self);
  SetSpacing<Get, Set, &Spacing::right>(right, self);
  SetSpacing<Get, Set, &Spacing::bottom>(bottom, self);
}

// Position and size writes go through SetGeometry, which leaves layout pending until the next
// geometry read.
void SetPosition(int left, int top, TKyrnControl* self) {
  SetGeometry<&Control::setLeft>(left, self);
  SetGeometry<&Control::setTop>(top, self);
}
void SetSize(int width, int height, TKyrnControl* self) {
  SetGeometry<&Control::setWidth>(width, self);
  SetGeometry<&Control::setHeight>(height, self);
}
void SetPositionSize(int left, int top, int width, int height, TKyrnControl* self) {
  SetPosition(left, top, self);
  SetSize(width, height, self);
}

// A null child, or one that isChild does not accept, is ignored silently. Otherwise the child's
// toolkit control is queued for deletion rather than destroyed during the call.
void DeleteChild(TKyrnControl* child, TKyrnControl* self) {
  if (child == nullptr || !self->Ui().isChild(&child->Ui())) return;
  KyrnQueueControlDeletion(&child->Ui());
}

void DeleteChildren(TKyrnControl* self) {
  Control& control = self->Ui();
  // Only the children a script can reach go: the parts a compound control makes of plain
  // toolkit controls (a wizard's buttons, labels and areas) are its own, and it goes on using
  // them. Detaching a focused child runs its OnExit handler, which may move or remove the others.
  for (const QPointer<Control>& child : control.childSnapshot()) {
    // The loop walks a snapshot of QPointers, so it does not depend on the live child list, and a
    // child already destroyed reads as null and is skipped. For the same reason each child is
    // tested against isChild again before it is queued.
    if (child && control.isChild(child.data()) && TKyrnControl::FromUi(child.data()) != nullptr)
      KyrnQueueControlDeletion(child.data());
  }
}

void SetFocus(TKyrnControl* self) { self->Ui().setInputFocus(); }
void Repaint(TKyrnControl* self) { self->Ui().updateStyle(); }
int GetChildCount(TKyrnControl* self) { return self->Ui().childObjectCount(); }
// Returns the script wrapper that FromUi finds for the toolkit control at Index.
TKyrnControl* GetChild(int index, TKyrnControl* self) { return TKyrnControl::FromUi(self->Ui().controlAt(index)); }

// ---- events --------------------------------------------------------------------------------

constexpr const char* kEventProperties[][2] = {
    {"OnResize", "NotifyEvent@"},       {"OnClick", "NotifyEvent@"},
    {"OnMouseEnter", "NotifyEvent@"},   {"OnMouseLeave", "NotifyEvent@"},
    {"OnMouseDown", "MouseEvent@"},     {"OnMouseUp", "MouseEvent@"},
    {"OnMouseMove", "MouseMoveEvent@"}, {"OnMouseWheel", "MouseWheelEvent@"},
    {"OnEnter", "NotifyEvent@"},        {"OnExit", "NotifyEvent@"},
    {"OnKeyDown", "KeyEvent@"},         {"OnKeyUp", "KeyEvent@"},
};

// The property an accessor serves: its own registered name without "get_"/"set_", any case.
std::string PropertyOf(asIScriptGeneric* gen, const char* prefix) {
  // A registered name such as "get_OnClick" loses its first four characters when it starts with
  // the prefix in any case, giving "OnClick"; both prefixes are four characters long. A name
  // without the prefix is returned whole.
  QString name = QString::fromUtf8(gen->GetFunction()->GetName());
  if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) name.remove(0, 4);
  return name.toStdString();
}

TKyrnControl* AccessorObject(asIScriptGeneric* gen) {
  // Generic accessors receive the object untyped. A null object throws with the dead-object text,
  // and a non-null one still goes through CheckObject.
  auto* self = static_cast<TKyrnControl*>(gen->GetObject());
  if (self == nullptr) throw TKyrnScriptException(kyrn_script_detail::kDeadObjectText);
  kyrn_script_detail::CheckObject(self);
  return self;
}

void ReturnHandler(asIScriptGeneric* gen, TKyrnEventHandler* holder) {
  // The handle returned to the script carries its own reference, so the function is AddRef'd
  // before it is handed back. With no holder or no function, a null handle is returned.
  asIScriptFunction* function = holder != nullptr ? holder->GetFunction() : nullptr;
  if (function != nullptr) function->AddRef();
  gen->SetReturnAddress(function);
}

asIScriptFunction* HandlerArgument(asIScriptGeneric* gen) {
  // The setter's only argument is the funcdef handle. A null argument address reads as a null
  // function, which is passed on to the holder.
  auto** handle = static_cast<asIScriptFunction**>(gen->GetArgAddress(0));
  return handle != nullptr ? *handle : nullptr;
}

void LogMissingEvent(asIScriptGeneric* gen, const char* format, const std::string& event, TKyrnControl* self) {
  // Logs only when a TKyrnScript host is found for the engine. The format receives the event name
  // first and the control's script class name second.
  if (TKyrnScript* host = TKyrnScript::FromEngine(gen->GetEngine())) {
    host->LogFormat(format, event.c_str(), self->ScriptClassName().c_str());
  }
}

TKyrnEventHandler* EventHolder(asIScriptGeneric* gen, TKyrnControl* self, const char* prefix,
                                 const char* missingFormat) {
  // A control without an events object has no events: the caller gets null and nothing is logged.
  // A name that EventByName does not know is logged with missingFormat and is also answered with
  // null.
  TKyrnControlEvents* events = self->ControlEvents();
  if (events == nullptr) return nullptr;
  const std::string event = PropertyOf(gen, prefix);
  const int index = TKyrnControlEvents::EventByName(event);
  if (index < 0) {
    LogMissingEvent(gen, missingFormat, event, self);
    return nullptr;
  }
  // The index from EventByName is converted back to the Event enumeration to pick the handler
  // slot.
  return &events->Handler(static_cast<TKyrnControlEvents::Event>(index));
}

void GetEvent(asIScriptGeneric* gen) {
  TKyrnControl* self = AccessorObject(gen);
  // An unknown event reads as a null handle, after EventHolder has logged it.
  ReturnHandler(gen, EventHolder(gen, self, "get_", "Trying to retrieve an non existing event (%s) of %s"));
}

void SetEvent(asIScriptGeneric* gen) {
  TKyrnControl* self = AccessorObject(gen);
  // The argument is read before the holder is looked up; when there is no holder, the assignment
  // is dropped.
  asIScriptFunction* function = HandlerArgument(gen);
  if (TKyrnEventHandler* holder = EventHolder(gen, self, "set_", "Trying to define an non existing event (%s) of %s")) {
    holder->SetFunction(function);
  }
}

void GetChangeEvent(asIScriptGeneric* gen) {
  TKyrnControl* self = AccessorObject(gen);
  // OnChange has its own accessors because its handler lives in a separate change-event object.
  // Controls without one read null and ignore writes.
  TKyrnChangeEvent* change = self->ChangeEvent();
  ReturnHandler(gen, change != nullptr ? &change->Handler() : nullptr);
}

void SetChangeEvent(asIScriptGeneric* gen) {
  TKyrnControl* self = AccessorObject(gen);
  asIScriptFunction* function = HandlerArgument(gen);
  if (TKyrnChangeEvent* change = self->ChangeEvent()) change->Handler().SetFunction(function);
}

// ---- effects -------------------------------------------------------------------------------

void SetEffect(int type, uint32_t color, float p1, float p2, float p3, float p4, TKyrnControl* self) {
  // Controls without an effects object ignore SetEffect. The type and colour are passed on as the
  // raw numbers of the EffectType and Color enumerations.
  if (TKyrnControlEffects* effects = self->ControlEffects()) effects->SetEffect(type, color, p1, p2, p3, p4);
}

// ---- text ----------------------------------------------------------------------------------

std::string GetText(TKyrnTextControl* self) { return ToScriptString(self->UiText().text()); }
// KeepText receives the converted text, and GetText converts the toolkit text back on every read.
void SetText(const std::string& text, TKyrnTextControl* self) { self->KeepText(FromScriptString(text)); }

template <std::uint8_t Bit>
bool GetFontStyle(TKyrnTextControl* self) {
  return self->UiText().fontStyle().has(Bit);
}
template <std::uint8_t Bit>
void SetFontStyle(bool on, TKyrnTextControl* self) {
  // Font styles, like anchors, are read, changed and written back whole, so the other style bits
  // keep their state.
  FontStyle style = self->UiText().fontStyle();
  style.set(Bit, on);
  self->UiText().setFontStyle(style);
}

// Both axes use the one TextAlign enumeration, whose values cover the horizontal and vertical
// names alike.
int GetHorizontalAlignment(TKyrnTextControl* self) { return static_cast<int>(self->UiText().horizontalAlignment()); }
void SetHorizontalAlignment(int value, TKyrnTextControl* self) {
  self->UiText().setHorizontalAlignment(static_cast<kyrn::ui::TextAlign>(value));
}
int GetVerticalAlignment(TKyrnTextControl* self) { return static_cast<int>(self->UiText().verticalAlignment()); }
void SetVerticalAlignment(int value, TKyrnTextControl* self) {
  self->UiText().setVerticalAlignment(static_cast<kyrn::ui::TextAlign>(value));
}
// FontColor is the raw 32-bit ARGB number; the Color enumeration holds the same 32 bits in their
// signed reading.
uint32_t GetFontColor(TKyrnTextControl* self) { return self->UiText().fontColor(); }
void SetFontColor(uint32_t color, TKyrnTextControl* self) { self->UiText().setFontColor(color); }
float GetFontSize(TKyrnTextControl* self) { return self->UiText().fontSize(); }
void SetFontSize(float size, TKyrnTextControl* self) { self->UiText().setFontSize(size); }
bool GetWordWrap(TKyrnTextControl* self) { return self->UiText().wordWrap(); }
void SetWordWrap(bool on, TKyrnTextControl* self) { self->UiText().setWordWrap(on); }

// The tail shared by the Control and WindowContainer sets.
void RegisterChildMembers(TKyrnScriptBuildHelper& h, const std::string& type) {
  h.RegisterMethod(type, "void DeleteChildren()", KyrnObjLast<&DeleteChildren>());
  h.RegisterMethod(type, "void DeleteChild(Control@)", KyrnObjLast<&DeleteChild>());
  h.RegisterMethod(type, "void SetFocus()", KyrnObjLast<&SetFocus>());
}

}  // namespace

// Registers everything a Control-derived script type shares. Parent and TagObject use
// RegisterRefProperty, which is why their setters check the handle themselves, and geometry and
// spacing cross as int. Event properties are added last, through KyrnRegisterEventProperties.
void KyrnRegisterControlMemberBody(TKyrnScriptBuildHelper& h, const std::string& type) {
  h.RegisterProperty(type, "AnchorLeft", "bool", KyrnObjLast<&GetAnchor<Anchors::Left>>(),
                     KyrnObjLast<&SetAnchor<Anchors::Left>>());
  h.RegisterProperty(type, "AnchorTop", "bool", KyrnObjLast<&GetAnchor<Anchors::Top>>(),
                     KyrnObjLast<&SetAnchor<Anchors::Top>>());
  h.RegisterProperty(type, "AnchorRight", "bool", KyrnObjLast<&GetAnchor<Anchors::Right>>(),
                     KyrnObjLast<&SetAnchor<Anchors::Right>>());
  h.RegisterProperty(type, "AnchorBottom", "bool", KyrnObjLast<&GetAnchor<Anchors::Bottom>>(),
                     KyrnObjLast<&SetAnchor<Anchors::Bottom>>());
  h.RegisterProperty(type, "MarginLeft", "int", KYRN_MARGIN(left));
  h.RegisterProperty(type, "MarginTop", "int", KYRN_MARGIN(top));
  h.RegisterProperty(type, "MarginRight", "int", KYRN_MARGIN(right));
  h.RegisterProperty(type, "MarginBottom", "int", KYRN_MARGIN(bottom));
  h.RegisterProperty(type, "PaddingLeft", "int", KYRN_PADDING(left));
  h.RegisterProperty(type, "PaddingTop", "int", KYRN_PADDING(top));
  h.RegisterProperty(type, "PaddingRight", "int", KYRN_PADDING(right));
  h.RegisterProperty(type, "PaddingBottom", "int", KYRN_PADDING(bottom));
  h.RegisterProperty(type, "Left", "int", KyrnObjLast<&GetGeometry<&Control::left>>(),
                     KyrnObjLast<&SetGeometry<&Control::setLeft>>());
  h.RegisterProperty(type, "Top", "int", KyrnObjLast<&GetGeometry<&Control::top>>(),
                     KyrnObjLast<&SetGeometry<&Control::setTop>>());
  h.RegisterProperty(type, "Width", "int", KyrnObjLast<&GetGeometry<&Control::width>>(),
                     KyrnObjLast<&SetGeometry<&Control::setWidth>>());
  h.RegisterProperty(type, "Height", "int", KyrnObjLast<&GetGeometry<&Control::height>>(),
                     KyrnObjLast<&SetGeometry<&Control::setHeight>>());
  h.RegisterProperty(type, "Angle", "float", KyrnObjLast<&GetAngle>(), KyrnObjLast<&SetAngle>());
  h.RegisterRefProperty(type, "Parent", "Control@", KyrnObjLast<&GetParent>(), KyrnObjLast<&SetParent>());
  h.RegisterProperty(type, "Enabled", "bool", KyrnObjLast<&GetEnabled>(), KyrnObjLast<&SetEnabled>());
  h.RegisterProperty(type, "HitTest", "bool", KyrnObjLast<&GetHitTest>(), KyrnObjLast<&SetHitTest>());
  h.RegisterProperty(type, "ClipChildren", "bool", KyrnObjLast<&GetClipChildren>(),
                     KyrnObjLast<&SetClipChildren>());
  h.RegisterProperty(type, "Visible", "bool", KyrnObjLast<&GetVisible>(), KyrnObjLast<&SetVisible>());
  h.RegisterProperty(type, "Align", "Align", KyrnObjLast<&GetAlign>(), KyrnObjLast<&SetAlign>());
  h.RegisterRefProperty(type, "TagObject", "Object@", KyrnObjLast<&GetTagObject>(), KyrnObjLast<&SetTagObject>());
  h.RegisterProperty(type, "Name", "string", KyrnObjLast<&GetName>(), KyrnObjLast<&SetName>());
  h.RegisterProperty(type, "Cursor", "Cursor", KyrnObjLast<&GetCursor>(), KyrnObjLast<&SetCursor>());

  h.RegisterMethod(type, "void SetOpacity(float value, bool animate)", KyrnObjLast<&SetOpacity>());
  h.RegisterMethod(type, "void SetAnchors(bool left, bool top, bool right, bool bottom)", KyrnObjLast<&SetAnchors>());
  h.RegisterMethod(type, "void SetMargins(int left, int top, int right, int bottom)",
                   KyrnObjLast<&SetFourSpacings<&Control::margins, &Control::setMargins>>());
  h.RegisterMethod(type, "void SetPaddings(int left, int top, int right, int bottom)",
                   KyrnObjLast<&SetFourSpacings<&Control::padding, &Control::setPadding>>());
  h.RegisterMethod(type, "void SetPosition(int left, int top)", KyrnObjLast<&SetPosition>());
  h.RegisterMethod(type, "void SetSize(int width, int height)", KyrnObjLast<&SetSize>());
  h.RegisterMethod(type, "void SetPositionSize(int left, int top, int width, int height)",
                   KyrnObjLast<&SetPositionSize>());
  RegisterChildMembers(h, type);
  h.RegisterMethod(type, "void Repaint()", KyrnObjLast<&Repaint>());
  h.RegisterReadOnlyProperty(type, "ChildCount", "int", KyrnObjLast<&GetChildCount>());
  h.RegisterMethod(type, "Control@ GetChild(int Index)", KyrnObjLast<&GetChild>());
  KyrnRegisterEventProperties(h, type);
}

// Text is a ref property because its setter takes const std::string&; the font and alignment
// properties act on UiText().
void KyrnRegisterTextMemberBody(TKyrnScriptBuildHelper& h, const std::string& type) {
  h.RegisterRefProperty(type, "Text", "string", KyrnObjLast<&GetText>(), KyrnObjLast<&SetText>());
  h.RegisterProperty(type, "Bold", "bool", KyrnObjLast<&GetFontStyle<FontStyle::Bold>>(),
                     KyrnObjLast<&SetFontStyle<FontStyle::Bold>>());
  h.RegisterProperty(type, "Italic", "bool", KyrnObjLast<&GetFontStyle<FontStyle::Italic>>(),
                     KyrnObjLast<&SetFontStyle<FontStyle::Italic>>());
  h.RegisterProperty(type, "Underlined", "bool", KyrnObjLast<&GetFontStyle<FontStyle::Underline>>(),
                     KyrnObjLast<&SetFontStyle<FontStyle::Underline>>());
  h.RegisterProperty(type, "StrikedOut", "bool", KyrnObjLast<&GetFontStyle<FontStyle::StrikeOut>>(),
                     KyrnObjLast<&SetFontStyle<FontStyle::StrikeOut>>());
  h.RegisterProperty(type, "HorizontalAlignment", "TextAlign", KyrnObjLast<&GetHorizontalAlignment>(),
                     KyrnObjLast<&SetHorizontalAlignment>());
  h.RegisterProperty(type, "VerticalAlignment", "TextAlign", KyrnObjLast<&GetVerticalAlignment>(),
                     KyrnObjLast<&SetVerticalAlignment>());
  h.RegisterProperty(type, "FontColor", "Color", KyrnObjLast<&GetFontColor>(), KyrnObjLast<&SetFontColor>());
  h.RegisterProperty(type, "FontSize", "float", KyrnObjLast<&GetFontSize>(), KyrnObjLast<&SetFontSize>());
  h.RegisterProperty(type, "WordWrap", "bool", KyrnObjLast<&GetWordWrap>(), KyrnObjLast<&SetWordWrap>());
}

// A WindowContainer has only Width and Height, both read-only and still settled first by
// GetGeometry, plus the child members and the input events. It has no setters for geometry.
void KyrnRegisterWindowContainerMemberBody(TKyrnScriptBuildHelper& h, const std::string& type) {
  h.RegisterReadOnlyProperty(type, "Width", "int", KyrnObjLast<&GetGeometry<&Control::width>>());
  h.RegisterReadOnlyProperty(type, "Height", "int", KyrnObjLast<&GetGeometry<&Control::height>>());
  RegisterChildMembers(h, type);
  h.RegisterReadOnlyProperty(type, "ChildCount", "int", KyrnObjLast<&GetChildCount>());
  h.RegisterMethod(type, "Control@ GetChild(int Index)", KyrnObjLast<&GetChild>());
  KyrnRegisterEventProperties(h, type);
}

void KyrnRegisterEventProperties(TKyrnScriptBuildHelper& h, const std::string& type) {
  // All twelve properties share GetEvent and SetEvent, which find the event from the accessor's
  // name. A row added here therefore works only if EventByName knows the name; otherwise each
  // access just logs a message.
  for (const auto& [name, valueType] : kEventProperties) {
    h.RegisterRefProperty(type, name, valueType, KyrnGeneric<&GetEvent>(), KyrnGeneric<&SetEvent>());
  }
}

// Registered separately from the member bodies, so only types whose registration calls this get
// SetEffect.
void KyrnRegisterSetEffect(TKyrnScriptBuildHelper& h, const std::string& type) {
  h.RegisterMethod(type,
                   "void SetEffect(EffectType type, Color color, float param1, float param2, float param3, "
                   "float param4)",
                   KyrnObjLast<&SetEffect>());
}

// OnChange is also registered separately; it uses the ChangeEvent funcdef and its own accessors
// rather than the shared event table.
void KyrnRegisterChangeEvent(TKyrnScriptBuildHelper& h, const std::string& type) {
  h.RegisterRefProperty(type, "OnChange", "ChangeEvent@", KyrnGeneric<&GetChangeEvent>(),
                        KyrnGeneric<&SetChangeEvent>());
}
