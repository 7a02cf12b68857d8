/*
 * Changed calls OnChange only when one is set; scripts read the name as UTF-8; Register adds
 * ProjectContent, then its common members.
 */
#include "ProjectContentUnit.h"

namespace velmora {

void TProjectContent::Changed() {
  if (OnChange) OnChange(this);
}

std::string TProjectContent::ScriptGetName(TProjectContent* content) { return content->Name.toUtf8().toStdString(); }

void TProjectContent::Register(TKyrnScriptInstance& instance) {
  instance.RegisterObjectType("ProjectContent");
  RegisterObjectMembers<TProjectContent>(instance, "ProjectContent");
}

}  // namespace velmora
