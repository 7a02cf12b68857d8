#pragma once
// TCollaborationContentModule: the collaboration commands (icons, generic contents, comments).

#include "project/ActionModuleUnit.h"

class TKyrnScriptInstance;

namespace velmora {

class TCollaborationContentModule : public TActionModule {
 public:
  TCollaborationContentModule(TCommandHandler& commands, TContentList& contents);

  // The enum CollaborationFlag, then the type VelmoraCollaborationContentModule and its methods.
  static void Register(TKyrnScriptInstance& instance);
};

}  // namespace velmora
