/*
 * Builds and owns the client's action modules from two static tables and exposes them to scripts.
 * ActionsTables holds one row per module slot (factory, type registration, getter declaration,
 * optional event registration) and one row per permission mask, each naming the module or
 * sub-module it gates. TActions builds modules in kConstructionOrder, destroys them in the same
 * order, registers script types in kRegistrationOrder and then the VelmoraActions getters in
 * kGetterOrder. SetPermissions enables modules from a 16-bit word. OpenLinkAt asks the server for
 * the link under a mouse position and opens only http, https or mailto links.
 */
#include "ActionUnit.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <utility>

#include <KyrnHeldLocks.h>
#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "connection/Commandsunit.h"
#include "modules/ActionModuleUnit.h"
#include "modules/CameraContexts.h"
#include "modules/CollaborationContentModule.h"
#include "modules/CollaborationModule.h"
#include "modules/ConferenceModule.h"
#include "modules/CustomCommandModule.h"
#include "modules/EditModule.h"
#include "modules/GuidedNavigation.h"
#include "modules/InputModule.h"
#include "modules/ModelVisibility.h"
#include "modules/NavigationModule.h"
#include "modules/Scenarios.h"
#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"
#include "utils/Utils.h"

namespace velmora {

Q_LOGGING_CATEGORY(lcActions, "velmora.actions")

namespace {

using Slot = TModuleSlot;

// Construction and destruction: input, navigation (with its travel, fly, drive, walk and
// camera modules), collaboration (with conference and collaboration contents), context,
// animation, scenario, visibility, custom commands, edit.
constexpr Slot kConstructionOrder[] = {Slot::Input,     Slot::Navigation, Slot::Collaboration,
                                       Slot::Context,   Slot::Animation,  Slot::Scenario,
                                       Slot::Visibility, Slot::CustomCommands, Slot::Edit};
// Script types are registered in this order, which differs from construction; a slot with no table
// row is skipped.
constexpr Slot kRegistrationOrder[] = {Slot::Input,      Slot::Navigation,     Slot::Scenario,
                                       Slot::Animation,  Slot::Context,        Slot::Visibility,
                                       Slot::CustomCommands, Slot::Collaboration, Slot::Edit};
// The VelmoraActions getters are added in this order, with CustomCommands last.
constexpr Slot kGetterOrder[] = {Slot::Input,      Slot::Navigation,    Slot::Scenario,
                                 Slot::Animation,  Slot::Context,       Slot::Visibility,
                                 Slot::Collaboration, Slot::Edit,       Slot::CustomCommands};

// A linear search returning the first row for the slot; nullptr tells callers the slot has no
// module, no registration and no getter.
const TModuleRow* RowOf(std::span<const TModuleRow> rows, Slot slot) {
  for (const TModuleRow& row : rows) {
    if (row.Slot == slot) return &row;
  }
  return nullptr;
}

// The getter natives, one per slot.
template <Slot S>
TKyrnObject* ScriptGetModule(TActions* actions) {
  // One instantiation per slot, so each getter native is a distinct function bound to its own
  // slot.
  return actions->Module(S);
}
// With Slot::Count = N, the sequence 0..N-1 gives kGetters[i] = the getter for Slot(i), so
// kGetters[size_t(slot)] in Register picks that slot's getter.
template <size_t... I>
constexpr std::array<TKyrnScriptNative, sizeof...(I)> MakeGetters(std::index_sequence<I...>) {
  return {KyrnObjLast<&ScriptGetModule<Slot(I)>>()...};
}
constexpr auto kGetters = MakeGetters(std::make_index_sequence<size_t(Slot::Count)>());

// The module of a permission row.
template <Slot S>
TActionModule* ActionModuleIn(TActions& actions) {
  return actions.ModuleAs<TActionModule>(S);
}

void ScriptOpenLinkAt(float mouseX, float mouseY, TActions* actions) { actions->OpenLinkAt(mouseX, mouseY); }

// The scheme is lowercased, so "HTTPS" passes; an invalid URL and any other scheme, such as file,
// are refused.
bool IsAllowedLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto");
}

// The factory for modules without their own Create: it forwards both handlers to the constructor.
template <class ModuleClass>
std::unique_ptr<TKyrnObject> NewModule(TCommandHandler& commands, TContentList& contents) {
  return std::make_unique<ModuleClass>(commands, contents);
}

void RegisterNavigationEvents(TKyrnScriptInstance& instance, TKyrnObject& module) {
  // The dynamic_cast makes a module that is not a TNavigationModule register no events instead of
  // being cast wrongly.
  if (auto* navigation = dynamic_cast<TNavigationModule*>(&module)) navigation->RegisterEvents(instance);
}

// A sub-module of the navigation module.
template <auto SubModule>
TActionModule* NavigationPart(TActions& actions) {
  // Null when no navigation module was built; the sub-module accessor returns a reference, hence
  // the address taken.
  auto* navigation = actions.ModuleAs<TNavigationModule>(Slot::Navigation);
  return navigation != nullptr ? &(navigation->*SubModule)() : nullptr;
}

// A command module of the collaboration module.
template <auto SubModule>
TActionModule* CollaborationPart(TActions& actions) {
  auto* collaboration = actions.ModuleAs<TCollaborationModule>(Slot::Collaboration);
  // Here the accessor returns a pointer, so the result may itself be null.
  return collaboration != nullptr ? (collaboration->*SubModule)() : nullptr;
}

}  // namespace

// Function-local statics, built once on the first call and kept for the program's lifetime.
const TActionsTables& ActionsTables() {
  // The modules add their rows as they are built.
  static const std::vector<TModuleRow> modules = {
      {Slot::Input, &TInputModule::Create, &TInputModule::Register, "VelmoraInputModule@ get_Input()"},
      {Slot::Navigation, &NewModule<TNavigationModule>, &TNavigationModule::Register,
       "VelmoraNavigationModule@ get_Navigation()", &RegisterNavigationEvents},
      {Slot::Context, &NewModule<TContextModule>, &TContextModule::Register, "VelmoraContextModule@ get_Context()"},
      {Slot::Scenario, &TScenarioModule::Create, &TScenarioModule::Register, "VelmoraScenarioModule@ get_Scenario()",
       &TScenarioModule::RegisterEvents},
      {Slot::Animation, &TScriptModule::Create, &TScriptModule::Register, "VelmoraAnimationModule@ get_Animation()"},
      {Slot::Visibility, &TVisibilityModule::Create, &TVisibilityModule::Register,
       "VelmoraVisibilityModule@ get_Visibility()"},
      {Slot::Collaboration, &TCollaborationModule::Create, &TCollaborationModule::RegisterType,
       "VelmoraCollaborationModule@ get_Collaboration()", &TCollaborationModule::Register},
      {Slot::CustomCommands, &TCustomCommandModule::Create, &TCustomCommandModule::Register,
       "CustomCommandModule@ get_CustomCommands()"},
      {Slot::Edit, &TEditModule::Create, &TEditModule::Register, "VelmoraEditModule@ get_Edit()"},
  };
  // In the order the word is applied: navigation (camera, drive, travel, fly, walk), context,
  // animation, scenario, visibility, edit, collaboration (conference, collaboration contents).
  static const std::vector<TPermissionRow> permissions = {
      {0, &NavigationPart<&TNavigationModule::Camera>, TGate::Caller},
      {0x0004, &NavigationPart<&TNavigationModule::Drive>, TGate::Caller},
      {0x0001, &NavigationPart<&TNavigationModule::Travel>, TGate::Caller},
      {0x0002, &NavigationPart<&TNavigationModule::Fly>, TGate::Caller},
      {0x0008, &NavigationPart<&TNavigationModule::Walk>, TGate::Caller},
      {0x0040, &ActionModuleIn<Slot::Context>, TGate::Self},
      {0x0010, &ActionModuleIn<Slot::Animation>, TGate::Self},
      {0x0020, &ActionModuleIn<Slot::Scenario>, TGate::Self},
      {0x0400, &ActionModuleIn<Slot::Visibility>, TGate::Self},
      {0x0800, &ActionModuleIn<Slot::Edit>, TGate::Self},
      {0x1000, &CollaborationPart<&TCollaborationModule::Conference>, TGate::Never},
      {0x2000, &CollaborationPart<&TCollaborationModule::Content>, TGate::Never},
  };
  static const TActionsTables tables{modules, permissions};
  return tables;
}

TActions::TActions(TCommandHandler& commands, TContentList& contents, const TActionsTables& tables)
    : m_tables(tables), m_commands(commands) {
  for (Slot slot : kConstructionOrder) {
    // Each slot with a row gets a module; a slot without a row stays empty.
    if (const TModuleRow* row = RowOf(m_tables.Modules, slot)) m_modules[size_t(slot)] = row->Create(commands, contents);
  }
}

TActions::~TActions() {
  // The modules are reset in construction order, not reverse, before the array's own members are
  // destroyed.
  for (Slot slot : kConstructionOrder) m_modules[size_t(slot)].reset();
}

void TActions::SetPermissions(uint16_t word) {
  for (const TPermissionRow& row : m_tables.Permissions) {
    // Mask 0 always enables the module (the camera). For example, word 0x0005 enables travel and
    // drive and disables fly and walk. Rows whose module is null are skipped.
    if (TActionModule* module = row.Module(*this)) module->SetEnabled(row.Mask == 0 || (word & row.Mask) != 0);
  }
}

void TActions::Register(TKyrnScriptInstance& instance) {
  for (Slot slot : kRegistrationOrder) {
    const TModuleRow* row = RowOf(m_tables.Modules, slot);
    if (row == nullptr) continue;
    row->Register(instance);
    // Events are registered only when the slot's module exists; its script type is registered in
    // any case.
    if (row->RegisterEvents != nullptr && Module(slot) != nullptr) row->RegisterEvents(instance, *Module(slot));
  }
  const std::string type = "VelmoraActions";
  instance.RegisterObjectType(type);
  for (Slot slot : kGetterOrder) {
    if (const TModuleRow* row = RowOf(m_tables.Modules, slot)) {
      instance.RegisterMethod(type, row->Getter, kGetters[size_t(slot)]);
    }
  }
  instance.RegisterMethod(type, "void OpenLinkAt(float MouseX, float MouseY)", KyrnObjLast<&ScriptOpenLinkAt>());
}

void TActions::OpenLinkAt(float mouseX, float mouseY) {
  // The lock is held for the whole exchange, including the opening of the link.
  TKyrnLockGuard guard(m_lock);
  // Command 0/160 carries the mouse x and then the y as floats; a failed write throws before
  // anything is sent.
  TKyrnBlobPtr command = m_commands.CreateCommand(0, 160);
  if (!command) throw TClientError("[TEditModule::ScriptGetModelURL]Impossible to create the command to send to the server.");
  if (kyrn_api.kyrn_blob_write_float(command.get(), mouseX) != 0) {
    throw TClientError("[TEditModule::ScriptGetModelURL]Impossible to write Mouse x into command blob.");
  }
  if (kyrn_api.kyrn_blob_write_float(command.get(), mouseY) != 0) {
    throw TClientError("[TEditModule::ScriptGetModelURL]Impossible to write Mouse y into command blob.");
  }
  TKyrnBlobPtr reply;
  if (!m_commands.Execute(command.get(), reply) || !reply) {
    throw TClientError("[TEditModule::ScriptGetModelURL]Impossible to send a command to the server.");
  }
  // The command blob is released before the link is opened.
  command.reset();
  OpenLinkFrom(reply.get());
}

void TActions::OpenLinkFrom(kyrn_blob* reply) {
  const QString link = ReadBlobString(reply, "Impossible to read the data URL origin.");
  // An empty link means nothing to open, and it is not an error.
  if (link.isEmpty()) return;
  // In StrictMode, malformed text gives an invalid URL, which IsAllowedLink then refuses.
  const QUrl url(link, QUrl::StrictMode);
  if (!IsAllowedLink(url)) {
    qCDebug(lcActions) << "Link not opened (only http, https and mailto are):" << url.scheme();
    return;
  }
  // A set LinkOpener takes the place of the desktop's URL handler.
  if (LinkOpener) {
    LinkOpener(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

}  // namespace velmora
