/*
 * Collects GUI registration steps from every unit, runs them in a fixed order, and creates the
 * container that scripts see as MainContainer. KyrnAddGuiRegistration appends each step to one
 * shared list, and RegisterClasses copies, sorts and runs that list against a script instance.
 * This unit adds its own steps for the input and change funcdefs, the Control and TextControl
 * types, windows and containers.
 */
#include "KyrnScriptGUI.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <kyrn_toolkit/DeletionScope.h>

#include "KyrnEvents.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptGUICommon.h"
#include "KyrnScriptGUIControls.h"
#include "KyrnScriptInstance.h"

using kyrn::ui::Control;

namespace {

// ---- the order of the GUI registration -------------------------------------------------------

struct GuiRegistration {
  // Steps are ordered by step first and rank second; name breaks remaining ties.
  int step;
  int rank;
  const char* name;
  TKyrnGuiRegistrar registrar;
};

std::vector<GuiRegistration>& GuiRegistrations() {
  // Built on the first call from any unit and never destroyed, so no destructor order affects the
  // list.
  static auto* registrations = new std::vector<GuiRegistration>;
  return *registrations;
}

// ---- the steps of this unit ------------------------------------------------------------------

void RegisterInputFuncdefs(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  h.RegisterFuncdef("void KeyEvent(Object @Caller, KeyInfo @Key, ShiftSet @Modifiers)");
  h.RegisterFuncdef("void MouseEvent(Object @Caller, MouseButton Button, ShiftSet @Modifiers, float X, float Y)");
  h.RegisterFuncdef("void MouseMoveEvent(Object @Caller, ShiftSet @Modifiers, float X, float Y)");
  h.RegisterFuncdef("void MouseWheelEvent(Object @Caller, ShiftSet @Modifiers, float Delta)");
}

void RegisterChangeFuncdef(TKyrnScriptInstance& instance) {
  KyrnBuildHelper(instance).RegisterFuncdef("void ChangeEvent(Object @Caller)");
}

void RegisterControl(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  h.RegisterType("Control");
  KyrnRegisterControlMembers<TKyrnControl>(h, "Control");
}

void RegisterTextControl(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  h.RegisterType("TextControl");
  KyrnRegisterTextControlMembers<TKyrnTextControl>(h, "TextControl");
}

void RegisterWindow(TKyrnScriptInstance& instance) { TKyrnWindow::Register(instance); }
void RegisterContainers(TKyrnScriptInstance& instance) { TKyrnContainer::Register(instance); }

// The host runs the GUI registration after its own data types (List among them, which the
// GUI order places at kyrnGuiList: no GUI declaration before it uses List).
void RegisterGui(TKyrnScriptInstance& instance) { TKyrnScriptGUI::RegisterClasses(&instance); }

}  // namespace

KYRN_GUI_REGISTRATION(kyrnGuiInputFuncdefs, 0, RegisterInputFuncdefs)
KYRN_GUI_REGISTRATION(kyrnGuiChangeFuncdef, 0, RegisterChangeFuncdef)
KYRN_GUI_REGISTRATION(kyrnGuiControl, 0, RegisterControl)
KYRN_GUI_REGISTRATION(kyrnGuiTextControl, 0, RegisterTextControl)
KYRN_GUI_REGISTRATION(kyrnGuiWindow, 0, RegisterWindow)
KYRN_GUI_REGISTRATION(kyrnGuiContainers, 0, RegisterContainers)
KYRN_SCRIPT_REGISTRATION(kyrnOrderGUI, RegisterGui)

TKyrnHistoryMenuButton::~TKyrnHistoryMenuButton() = default;

void KyrnAddGuiRegistration(int step, int rank, const char* name, TKyrnGuiRegistrar registrar) {
  GuiRegistrations().push_back({step, rank, name, registrar});
}

void TKyrnScriptGUI::RegisterClasses(TKyrnScriptInstance* instance) {
  if (instance == nullptr) return;
  // Sorting a copy leaves the shared list in insertion order, so RegisterClasses can run again for
  // another instance. Because the sort is stable, entries equal in all three keys keep the order
  // in which they were added. Example: (2, 0, "b"), (2, 0, "a"), (1, 5, "z") run as z, then a,
  // then b.
  std::vector<GuiRegistration> steps = GuiRegistrations();
  std::stable_sort(steps.begin(), steps.end(), [](const GuiRegistration& a, const GuiRegistration& b) {
    if (a.step != b.step) return a.step < b.step;
    if (a.rank != b.rank) return a.rank < b.rank;
    return std::string_view(a.name) < std::string_view(b.name);
  });
  for (const GuiRegistration& step : steps) step.registrar(*instance);
}

// The container fills its parent through Align::Client. FixInPlace marks it so that the Parent
// setter in KyrnScriptGUICommon.cpp throws instead of moving it.
TKyrnContainer* TKyrnScriptGUI::SetMainContainer(TKyrnScriptInstance* instance, Control* parent) {
  auto* container = new TKyrnContainer(parent);
  container->setAlign(kyrn::ui::Align::Client);
  container->setAutoCapture(true);
  container->setHitTest(true);
  container->setCanFocus(true);
  container->setTabStop(false);  // the keyboard's place when nothing else has it; Tab passes it by
  container->setName(QStringLiteral("MainContainer"));
  container->FixInPlace();
  container->setParentControl(parent);
  container->realign();
  TKyrnWindow::SetMainFormSource(container);
  // Without an instance the container is still created and returned, but scripts get no
  // MainContainer global.
  if (instance != nullptr) {
    instance->RegisterGlobalProperty("WindowContainer MainContainer", static_cast<TKyrnObject*>(container));
  }
  return container;
}

// DeleteChild and DeleteChildren queue deletion through here, handing the control to
// deleteWhenIdle instead of deleting it directly.
void KyrnQueueControlDeletion(Control* control) { kyrn::ui::deleteWhenIdle(control); }
