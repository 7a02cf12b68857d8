/*
 * Implements the module base. The constructor stores the session's command handler and content
 * list in the class-wide fields that every module shares, so building a module for a new session
 * points every existing module at that session too.
 */
#include "ActionModuleUnit.h"

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "connection/CommandBuilder.h"

namespace velmora {

TActionModule::TActionModule(TCommandHandler& commands, TContentList& contents) {
  CommandHandler = &commands;
  Contents = &contents;
}

TCommandHandler& TActionModule::SessionCommands(const QString& operation) {
  return CommandsOrThrow(CommandHandler, operation);
}

void TActionModule::SetActive(bool active) {
  if (active == Active) return;
  Active = active;
  // Called only after Active holds the new value, so the handler sees the new state through
  // GetActive.
  if (OnActiveChange) OnActiveChange(this);
}

void TActionModule::RegisterEnabled(TKyrnScriptInstance& instance, const std::string& type) {
  instance.RegisterMethod(type, "bool get_Enabled()", KyrnObjLast<&ScriptGetEnabled>());
}

}  // namespace velmora
