/*
 * Binds the toolkit popup, colour box, colour panel, tab control, waiting indicator, splitter and
 * scroll box to the script engine, mostly through static natives that take the control last and
 * forward to the toolkit getter or setter. The popup does more. Before it opens, its left/top
 * position is saved and moved into the horizontal and vertical offsets, and a Top or TopCenter
 * placement is flipped to its bottom form and shifted up. Closed undoes all of that and only then
 * runs the script's OnClose handler. The two popup events go through one shared getter/setter
 * pair, and every Register function is hooked in at the end under a group and an order number.
 */
#include "gui/KyrnScriptGUIPopupTab.h"

#include <QPointer>
#include <QString>
#include <memory>

#include "core/KyrnScript.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUICommon.h"
#include "gui/KyrnScriptQtText.h"
#include "gui/KyrnScriptGUIPlainControls.h"
#include "KyrnScriptInstance.h"
#include "core/KyrnScriptTimeLimit.h"

using kyrn::ui::Control;
using kyrn::ui::CursorShape;
using kyrn::ui::IndicatorStyle;
using kyrn::ui::Placement;

namespace {

// Passed to changeOpacity in the constructor, with false as its second argument.
constexpr float kBackgroundOpacity = 0.5f;
// Script values of Splitter.Orientation: the getter reads VSplit as vertical and any other cursor
// shape as horizontal, and the setter maps every value but vertical to HSplit.
constexpr int kOrientationHorizontal = 0;
constexpr int kOrientationVertical = 1;


// Runs a notify handler with the caller as its sender; when BeginCall hands back no call object,
// nothing runs.
void RunNotify(const TKyrnEventHandler& handler, TKyrnObject* caller) {
  if (std::unique_ptr<TKyrnScriptFunction> call = handler.BeginCall(caller)) call->Raise();
}

}  // namespace

// ---- Popup ---------------------------------------------------------------------------------------

TKyrnPopup::TKyrnPopup(Control* owner) : TKyrnControlOf(owner), m_ownerControl(owner) {
  // The toolkit's open and close callbacks lead into Opened and Closed; both lambdas capture this,
  // which is why the destructor clears them.
  onPopup = [this](Control&) { Opened(); };
  onClosePopup = [this](Control&) { Closed(); };
  // A half-transparent panel fills the popup behind its content; the owner owns it.
  m_background = new TKyrnPanel(owner);
  // Parented to the popup and aligned Client, so it covers the popup's whole client area behind
  // the content.
  m_background->setParentControl(this);
  m_background->setAlign(kyrn::ui::Align::Client);
  m_background->changeOpacity(kBackgroundOpacity, false);
}

// Drops the two lambdas that capture this, so they can no longer reach Opened or Closed on an
// object that is being destroyed.
TKyrnPopup::~TKyrnPopup() {
  onPopup = nullptr;
  onClosePopup = nullptr;
}

void TKyrnPopup::PrepareOpening() {
  m_savedX = left();
  m_savedY = top();
  if (Control* target = placementTarget()) {
    const Placement current = placement();
    if (current == Placement::Top || current == Placement::TopCenter) {
      setPlacement(current == Placement::Top ? Placement::Bottom : Placement::BottomCenter);
      // Example: top 10, popup height 50, target height 20, placement Top: the placement becomes
      // Bottom and top becomes 10 - (50 + 20) = -60, which the step below moves into the vertical
      // offset.
      setTop(top() - (height() + target->height()));
      // Only a flipped placement is remembered; 0 means nothing was flipped, so Closed leaves the
      // placement alone.
      m_rememberedPlacement = static_cast<int32_t>(current);
    }
  }
  // A zero coordinate leaves its offset untouched. The position is then reset to (0, 0), so the
  // offsets alone move the popup while it is open.
  if (left() != 0) setHorizontalOffset(left());
  if (top() != 0) setVerticalOffset(top());
  setLeft(0);
  setTop(0);
}

void TKyrnPopup::Opened() { RunNotify(m_onPopup, this); }

// Reverses PrepareOpening: offsets back to 0, saved position restored, flipped placement put back
// and the memory cleared. OnClose runs last, so its handler sees the popup as it was before
// opening.
void TKyrnPopup::Closed() {
  setHorizontalOffset(0);
  setVerticalOffset(0);
  setLeft(m_savedX);
  setTop(m_savedY);
  if (m_rememberedPlacement != 0) setPlacement(static_cast<Placement>(m_rememberedPlacement));
  m_rememberedPlacement = 0;
  RunNotify(m_onClose, this);
}

// Toggles: calling Popup on a popup that is already open closes it instead of reopening it.
void TKyrnPopup::ScriptPopup(TKyrnPopup* self) {
  if (self->isOpen()) {
    self->setOpen(false);
    return;
  }
  self->PrepareOpening();
  self->setOpen(true);
}

void TKyrnPopup::ScriptPopupModal(TKyrnPopup* self) {
  if (self->isOpen()) {
    self->setOpen(false);
    return;
  }
  // A guarded pointer, so the wait's closer does nothing once the popup has been destroyed.
  const QPointer<kyrn::ui::Popup> popup(self);
  // The closer handed to the wait checks both the guard and the open state before closing the
  // popup.
  const TKyrnScriptUserWait wait([popup] {
    if (popup && popup->isOpen()) popup->setOpen(false);
  });
  // When the script may not wait here, the popup is not prepared or opened at all.
  if (!wait.MayWait()) return;
  self->PrepareOpening();
  self->popupModal();  // the modal result is of no use to scripts
}

void TKyrnPopup::ScriptClose(TKyrnPopup* self) {
  if (self->isOpen()) self->setOpen(false);
}

void TKyrnPopup::ScriptSetTarget(TKyrnControl* const& target, TKyrnPopup* self) {
  // A null handle clears the target; otherwise the toolkit control behind the script control
  // becomes the target.
  self->setPlacementTarget(target != nullptr ? &target->Ui() : nullptr);
}

// Maps the toolkit target back to the script control that wraps it.
TKyrnControl* TKyrnPopup::ScriptGetTarget(TKyrnPopup* self) { return TKyrnControl::FromUi(self->placementTarget()); }

int TKyrnPopup::ScriptGetPlacement(TKyrnPopup* self) { return static_cast<int>(self->placement()); }

// The script's Placement enum value is cast straight to the toolkit's Placement.
void TKyrnPopup::ScriptSetPlacement(int placement, TKyrnPopup* self) {
  self->setPlacement(static_cast<Placement>(placement));
}

namespace {

// Both popup events share one getter and one setter, told apart by the accessor's name.
TKyrnEventHandler* PopupEvent(asIScriptGeneric* gen, const char* prefix, const char* missingFormat) {
  // The object comes from the script engine and is checked for null before the check that
  // CheckObject performs.
  auto* object = static_cast<TKyrnObject*>(gen->GetObject());
  if (object == nullptr) throw TKyrnScriptException(kyrn_script_detail::kDeadObjectText);
  auto* self = static_cast<TKyrnPopup*>(object);
  kyrn_script_detail::CheckObject(self);
  QString name = QString::fromUtf8(gen->GetFunction()->GetName());
  // Strips four characters, the length of both "get_" and "set_", so set_OnClose becomes OnClose;
  // the prefix test and both name matches ignore case.
  if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) name.remove(0, 4);
  if (name.compare(QLatin1String("OnPopup"), Qt::CaseInsensitive) == 0) return &self->OnPopupHandler();
  if (name.compare(QLatin1String("OnClose"), Qt::CaseInsensitive) == 0) return &self->OnCloseHandler();
  // An unknown event name is logged through the script host, when the engine has one, and null
  // goes back to the caller.
  if (TKyrnScript* host = TKyrnScript::FromEngine(gen->GetEngine())) {
    host->LogFormat(missingFormat, name.toUtf8().constData());
  }
  return nullptr;
}

void GetPopupEvent(asIScriptGeneric* gen) {
  // The returned handle is a new reference for the script, hence the AddRef. A missing handler or
  // an unset function gives a null handle.
  TKyrnEventHandler* holder = PopupEvent(gen, "get_", "Trying to retrieve an non existing event (%s) of Popup");
  asIScriptFunction* function = holder != nullptr ? holder->GetFunction() : nullptr;
  if (function != nullptr) function->AddRef();
  gen->SetReturnAddress(function);
}

void SetPopupEvent(asIScriptGeneric* gen) {
  // The argument is the address of a handle; a null address or a null handle clears the event.
  auto** handle = static_cast<asIScriptFunction**>(gen->GetArgAddress(0));
  if (TKyrnEventHandler* holder = PopupEvent(gen, "set_", "Trying to define an non existing event (%s) of Popup")) {
    holder->SetFunction(handle != nullptr ? *handle : nullptr);
  }
}

}  // namespace

void TKyrnPopup::Register(TKyrnScriptInstance& instance) {
  // The events and the casts come before the methods, so the pieces are registered one by one.
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  const std::string type = "Popup";
  h.RegisterType(type);
  // Scripts create a popup on a parent control through the shared control factory.
  h.RegisterFactory(type, "Popup@ Popup(Control &parent)", KyrnFunction<&KyrnControlFactory<TKyrnPopup>>());
  KyrnRegisterControlMembers<TKyrnPopup>(h, type);
  KyrnRegisterSetEffect(h, type);
  // Both properties use the same two generic functions, which read the accessor's name to pick the
  // handler.
  h.RegisterRefProperty(type, "OnPopup", "NotifyEvent@", KyrnGeneric<&GetPopupEvent>(), KyrnGeneric<&SetPopupEvent>());
  h.RegisterRefProperty(type, "OnClose", "NotifyEvent@", KyrnGeneric<&GetPopupEvent>(), KyrnGeneric<&SetPopupEvent>());
  // Casts between Control and Popup, registered after the events and before the popup's own
  // methods.
  h.RegisterCasts<TKyrnControl, TKyrnPopup>("Control", type);
  // The popup's own methods.
  h.RegisterMethod(type, "void Popup()", KyrnObjLast<&ScriptPopup>());
  h.RegisterMethod(type, "void PopupModal()", KyrnObjLast<&ScriptPopupModal>());
  h.RegisterMethod(type, "void Close()", KyrnObjLast<&ScriptClose>());
  h.RegisterMethod(type, "void SetTarget(Control@ &in)", KyrnObjLast<&ScriptSetTarget>());
  h.RegisterReadOnlyProperty(type, "Target", "Control@", KyrnObjLast<&ScriptGetTarget>());
  h.RegisterProperty(type, "Placement", "Placement", KyrnObjLast<&ScriptGetPlacement>(),
                     KyrnObjLast<&ScriptSetPlacement>());
}

// ---- ColorBox and ColorPanel -----------------------------------------------------------------------

uint32_t TKyrnColorBox::ScriptGetFillColor(TKyrnColorBox* self) { return self->color(); }
void TKyrnColorBox::ScriptSetFillColor(uint32_t color, TKyrnColorBox* self) { self->setColor(color); }

void TKyrnColorBox::Register(TKyrnScriptInstance& instance) {
  TKyrnControlTypeOptions options;
  // Registers the Control casts ahead of FillColor.
  options.CastsBeforeOwnMembers = true;
  options.OwnMembers = [](TKyrnScriptBuildHelper& h, const std::string& type) {
    h.RegisterProperty(type, "FillColor", "Color", KyrnObjLast<&ScriptGetFillColor>(), KyrnObjLast<&ScriptSetFillColor>());
  };
  KyrnRegisterControlType<TKyrnColorBox>(KyrnBuildHelper(instance), "ColorBox", options);
}

TKyrnColorBox* TKyrnColorPanel::ScriptGetColorBox(TKyrnColorPanel* self) {
  // Null when what FromUi gives for the panel's box is not a TKyrnColorBox.
  return dynamic_cast<TKyrnColorBox*>(TKyrnControl::FromUi(self->colorBox()));
}

void TKyrnColorPanel::ScriptSetColorBox(TKyrnColorBox* const& box, TKyrnColorPanel* self) { self->setColorBox(box); }
uint32_t TKyrnColorPanel::ScriptGetColor(TKyrnColorPanel* self) { return self->color(); }
void TKyrnColorPanel::ScriptSetColor(uint32_t color, TKyrnColorPanel* self) { self->setColor(color); }

void TKyrnColorPanel::Register(TKyrnScriptInstance& instance) {
  TKyrnControlTypeOptions options;
  // Change is set, matching the kyrnWithChange the class is built with.
  options.Change = true;
  options.OwnMembers = [](TKyrnScriptBuildHelper& h, const std::string& type) {
    h.RegisterReadOnlyProperty(type, "ColorBox", "ColorBox@", KyrnObjLast<&ScriptGetColorBox>());
    h.RegisterMethod(type, "void SetColorBox(ColorBox@ &in)", KyrnObjLast<&ScriptSetColorBox>());
    h.RegisterProperty(type, "Color", "uint32", KyrnObjLast<&ScriptGetColor>(), KyrnObjLast<&ScriptSetColor>());
  };
  KyrnRegisterControlType<TKyrnColorPanel>(KyrnBuildHelper(instance), "ColorPanel", options);
}

// ---- TabControl ----------------------------------------------------------------------------------

int TKyrnTabControl::ScriptGetTabCount(TKyrnTabControl* self) { return self->tabCount(); }

TKyrnTabItem* TKyrnTabControl::ScriptGetTab(int index, TKyrnTabControl* self) {
  // Null when the control at that index is not a TKyrnTabItem; an out-of-range index is handled by
  // the toolkit's tab().
  return dynamic_cast<TKyrnTabItem*>(self->tab(index));
}

int TKyrnTabControl::ScriptGetTabHeight(TKyrnTabControl* self) { return static_cast<int>(self->tabHeight()); }

void TKyrnTabControl::ScriptSetTabHeight(int height, TKyrnTabControl* self) {
  // Negative heights are ignored. The int becomes the toolkit's float height, and the getter
  // truncates it back to an int.
  if (height >= 0) self->setTabHeight(static_cast<float>(height));
}

int TKyrnTabControl::ScriptGetTabIndex(TKyrnTabControl* self) { return self->tabIndex(); }

void TKyrnTabControl::ScriptSetTabIndex(int index, TKyrnTabControl* self) {
  // Indexes outside 0..TabCount-1, including -1, are ignored, so a script cannot leave the control
  // with no tab chosen this way.
  if (index >= 0 && index < self->tabCount()) self->setTabIndex(index);
}

bool TKyrnTabControl::ScriptGetTabFullSize(TKyrnTabControl* self) { return self->fullSize(); }
void TKyrnTabControl::ScriptSetTabFullSize(bool on, TKyrnTabControl* self) { self->setFullSize(on); }

TKyrnTabItem* TKyrnTabControl::ScriptAppendTab(const std::string& caption, TKyrnTabControl* self) {
  // Owner and parent: the tab control, so it is the last tab.
  return KyrnControlWithText(new TKyrnTabItem(self), FromScriptString(caption));
}

void TKyrnTabControl::ScriptRemoveTab(int index, TKyrnTabControl* self) {
  // A handler of the tab (or of a control on it) may be what called this: the tab leaves the
  // tab control now and is destroyed when the script call ends, like every deleted control.
  if (kyrn::ui::TabItem* item = self->tab(index)) KyrnQueueControlDeletion(item);
}

void TKyrnTabControl::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  const std::string type = "TabControl";
  h.RegisterType(type);
  h.RegisterFactory(type, "TabControl@ TabControl(Control &parent)",
                    KyrnFunction<&KyrnControlFactory<TKyrnTabControl>>());
  // TabItem is registered here, after the TabControl factory and before its members, because the
  // signatures of get_Tab and AppendTab name TabItem@.
  TKyrnControlTypeOptions tabItem;
  tabItem.Factory = false;  // tabs come only from AppendTab
  KyrnRegisterControlType<TKyrnTabItem>(h, "TabItem", tabItem);
  KyrnRegisterControlMembers<TKyrnTabControl>(h, type);
  KyrnRegisterSetEffect(h, type);
  KyrnRegisterChangeEvent(h, type);
  // TabCount and Tab are get_ methods, which AngelScript exposes as read-only properties; Tab
  // takes an index.
  h.RegisterMethod(type, "int get_TabCount()", KyrnObjLast<&ScriptGetTabCount>());
  h.RegisterMethod(type, "TabItem@ get_Tab(int Index)", KyrnObjLast<&ScriptGetTab>());
  h.RegisterProperty(type, "TabHeight", "int", KyrnObjLast<&ScriptGetTabHeight>(), KyrnObjLast<&ScriptSetTabHeight>());
  h.RegisterProperty(type, "TabIndex", "int", KyrnObjLast<&ScriptGetTabIndex>(), KyrnObjLast<&ScriptSetTabIndex>());
  h.RegisterProperty(type, "TabFullSize", "bool", KyrnObjLast<&ScriptGetTabFullSize>(),
                     KyrnObjLast<&ScriptSetTabFullSize>());
  h.RegisterMethod(type, "TabItem@ AppendTab(string &in)", KyrnObjLast<&ScriptAppendTab>());
  h.RegisterMethod(type, "void RemoveTab(int index)", KyrnObjLast<&ScriptRemoveTab>());
  // Here the Control casts come last, after all the members.
  h.RegisterCasts<TKyrnControl, TKyrnTabControl>("Control", type);
}

// ---- WaitingIndicator, Splitter, ScrollBox -------------------------------------------------------

bool TKyrnWaitingIndicator::ScriptGetStarted(TKyrnWaitingIndicator* self) { return self->isEnabled(); }
// Started is the control's enabled state, so starting and stopping the indicator is enabling and
// disabling it.
void TKyrnWaitingIndicator::ScriptSetStarted(bool started, TKyrnWaitingIndicator* self) { self->setEnabled(started); }
int TKyrnWaitingIndicator::ScriptGetStyle(TKyrnWaitingIndicator* self) {
  return static_cast<int>(self->indicatorStyle());
}
void TKyrnWaitingIndicator::ScriptSetStyle(int style, TKyrnWaitingIndicator* self) {
  // The script's IndicatorStyle value is cast straight to the toolkit enum.
  self->setIndicatorStyle(static_cast<IndicatorStyle>(style));
}

void TKyrnWaitingIndicator::Register(TKyrnScriptInstance& instance) {
  TKyrnControlTypeOptions options;
  options.OwnMembers = [](TKyrnScriptBuildHelper& h, const std::string& type) {
    h.RegisterProperty(type, "Started", "bool", KyrnObjLast<&ScriptGetStarted>(), KyrnObjLast<&ScriptSetStarted>());
    h.RegisterProperty(type, "Style", "IndicatorStyle", KyrnObjLast<&ScriptGetStyle>(), KyrnObjLast<&ScriptSetStyle>());
  };
  KyrnRegisterControlType<TKyrnWaitingIndicator>(KyrnBuildHelper(instance), "WaitingIndicator", options);
}

int TKyrnSplitter::ScriptGetOrientation(TKyrnSplitter* self) {
  return self->cursorShape() == CursorShape::VSplit ? kOrientationVertical : kOrientationHorizontal;
}

void TKyrnSplitter::ScriptSetOrientation(int orientation, TKyrnSplitter* self) {
  // Any value other than vertical, even one out of range, gives the horizontal cursor.
  self->setCursorShape(orientation == kOrientationVertical ? CursorShape::VSplit : CursorShape::HSplit);
}

bool TKyrnSplitter::ScriptGetShowGrip(TKyrnSplitter* self) { return self->showGrip(); }
void TKyrnSplitter::ScriptSetShowGrip(bool on, TKyrnSplitter* self) { self->setShowGrip(on); }

void TKyrnSplitter::Register(TKyrnScriptInstance& instance) {
  TKyrnControlTypeOptions options;
  options.OwnMembers = [](TKyrnScriptBuildHelper& h, const std::string& type) {
    h.RegisterProperty(type, "Orientation", "OrientationType", KyrnObjLast<&ScriptGetOrientation>(),
                       KyrnObjLast<&ScriptSetOrientation>());
    h.RegisterProperty(type, "ShowGrip", "bool", KyrnObjLast<&ScriptGetShowGrip>(), KyrnObjLast<&ScriptSetShowGrip>());
  };
  KyrnRegisterControlType<TKyrnSplitter>(KyrnBuildHelper(instance), "Splitter", options);
}

void TKyrnScrollBox::Register(TKyrnScriptInstance& instance) {
  // Only the common control members; no options are set.
  KyrnRegisterControlType<TKyrnScrollBox>(KyrnBuildHelper(instance), "ScrollBox");
}

// Each line hooks one Register function into a registration group, with an order number inside
// that group.
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 120, TKyrnPopup::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 130, TKyrnColorBox::Register)
KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 140, TKyrnColorPanel::Register)
KYRN_GUI_REGISTRATION(kyrnGuiTabControl, 10, TKyrnTabControl::Register)
KYRN_GUI_REGISTRATION(kyrnGuiFurtherControls, 10, TKyrnWaitingIndicator::Register)
KYRN_GUI_REGISTRATION(kyrnGuiFurtherControls, 20, TKyrnSplitter::Register)
KYRN_GUI_REGISTRATION(kyrnGuiFurtherControls, 30, TKyrnScrollBox::Register)
