#pragma once
// The project's session objects without Init: its command helper over `connection` (none:
// every command fails), an empty content list, the module container and the conference.

#include <memory>

#include "QStringPrinter.h"
#include "connection/Commandsunit.h"
#include "modules/ContentListRows.h"
#include "contentlist/ContentListUnit.h"
#include "project/ActionUnit.h"
#include "project/ProjectUnit.h"

inline void GiveSessionObjects(velmora::TProject& project, velmora::TConnection* connection = nullptr) {
  project.CommandHandler = std::make_unique<velmora::TCommandHandler>(connection);
  project.ContentList = std::make_unique<velmora::TContentList>(*project.CommandHandler, velmora::ContentListRows());
  project.Actions = std::make_unique<velmora::TActions>(*project.CommandHandler, *project.ContentList);
}
