#include "modules/CollaborationContentModule.h"

#include <KyrnScriptInstance.h>

namespace velmora {

TCollaborationContentModule::TCollaborationContentModule(TCommandHandler& commands, TContentList& contents)
    : TActionModule(commands, contents) {}

void TCollaborationContentModule::Register(TKyrnScriptInstance& instance) {
  const std::string type = "VelmoraCollaborationContentModule";
  instance.RegisterObjectType(type);
  RegisterEnabled(instance, type);
}

}  // namespace velmora
