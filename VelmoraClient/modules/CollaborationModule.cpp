/*
 * Builds the collaboration feature's script module out of two submodules and exposes them to
 * scripts. The conference submodule exists only when the content list has a collaboration
 * container, while the content submodule is always made. Register registers the submodules' script
 * types before the getters that name them, and ClearScriptEvents forwards only to the conference
 * submodule.
 */
#include "modules/CollaborationModule.h"

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "modules/Collaboration.h"
#include "modules/CollaborationContentModule.h"
#include "modules/ConferenceModule.h"

namespace velmora {

namespace {

const std::string kCollaborationModuleType = "VelmoraCollaborationModule";

TKyrnObject* ScriptModuleConference(TCollaborationModule* module) { return module->Conference(); }
TKyrnObject* ScriptModuleContent(TCollaborationModule* module) { return module->Content(); }

}  // namespace

TCollaborationModule::TCollaborationModule(TCommandHandler& commands, TContentList& contents)
    : TActionModule(commands, contents) {
  // The conference submodule fills the container's conference, so without a container it stays
  // null and Conference() returns null.
  if (TCollaboration* collaboration = CollaborationOf(&contents)) {
    m_conference = std::make_unique<TConferenceModule>(commands, contents, *collaboration->Conference);
  }
  m_content = std::make_unique<TCollaborationContentModule>(commands, contents);
}

TCollaborationModule::~TCollaborationModule() {
  m_conference.reset();
  m_content.reset();
}

std::unique_ptr<TKyrnObject> TCollaborationModule::Create(TCommandHandler& commands, TContentList& contents) {
  return std::make_unique<TCollaborationModule>(commands, contents);
}

void TCollaborationModule::RegisterType(TKyrnScriptInstance& instance) { instance.RegisterObjectType(kCollaborationModuleType); }

void TCollaborationModule::Register(TKyrnScriptInstance& instance, TKyrnObject& object) {
  auto* module = dynamic_cast<TCollaborationModule*>(&object);
  if (module == nullptr) return;
  // Without a conference submodule only its types are registered, so the VelmoraConferenceModule
  // type named by get_Conference still exists and the getter hands scripts null.
  if (module->m_conference) {
    module->m_conference->Register(instance);
  } else {
    TConferenceModule::RegisterTypes(instance);
  }
  TCollaborationContentModule::Register(instance);
  instance.RegisterMethod(kCollaborationModuleType, "VelmoraConferenceModule@ get_Conference()",
                          KyrnObjLast<&ScriptModuleConference>());
  instance.RegisterMethod(kCollaborationModuleType, "VelmoraCollaborationContentModule@ get_Content()",
                          KyrnObjLast<&ScriptModuleContent>());
}

void TCollaborationModule::ClearScriptEvents() {
  if (m_conference) m_conference->ClearScriptEvents();
}

}  // namespace velmora
