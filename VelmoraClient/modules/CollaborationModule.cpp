#include "modules/CollaborationModule.h"

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "modules/Collaboration.h"
#include "modules/CollaborationContentModule.h"
#include "modules/ConferenceModule.h"

namespace velmora {

namespace {

const std::string kModuleType = "VelmoraCollaborationModule";

TKyrnObject* ScriptGetConference(TCollaborationModule* module) { return module->Conference(); }
TKyrnObject* ScriptGetContent(TCollaborationModule* module) { return module->Content(); }

}  // namespace

TCollaborationModule::TCollaborationModule(TCommandHandler& commands, TContentList& contents)
    : TActionModule(commands, contents) {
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

void TCollaborationModule::RegisterType(TKyrnScriptInstance& instance) { instance.RegisterObjectType(kModuleType); }

void TCollaborationModule::Register(TKyrnScriptInstance& instance, TKyrnObject& object) {
  auto* module = dynamic_cast<TCollaborationModule*>(&object);
  if (module == nullptr) return;
  if (module->m_conference) {
    module->m_conference->Register(instance);
  } else {
    TConferenceModule::RegisterTypes(instance);
  }
  TCollaborationContentModule::Register(instance);
  instance.RegisterMethod(kModuleType, "VelmoraConferenceModule@ get_Conference()",
                          KyrnObjLast<&ScriptGetConference>());
  instance.RegisterMethod(kModuleType, "VelmoraCollaborationContentModule@ get_Content()",
                          KyrnObjLast<&ScriptGetContent>());
}

void TCollaborationModule::ClearScriptEvents() {
  if (m_conference) m_conference->ClearScriptEvents();
}

}  // namespace velmora
