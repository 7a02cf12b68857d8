#pragma once
// TActionModule: the base of every module that the server's permissions switch on and off.
// Enabled says whether the module may act (a disabled module drops script requests silently);
// Active reports an ongoing action. Every module of a session reaches the session's command
// helper and content list through the class-wide fields, which the module constructors set.

#include <QString>
#include <functional>
#include <string>

#include <KyrnScriptCommon.h>

class TKyrnScriptInstance;

namespace velmora {

class TCommandHandler;
class TContentList;

class TActionModule : public TKyrnObject {
 public:
  TActionModule(TCommandHandler& commands, TContentList& contents);

  virtual void SetEnabled(bool enabled) { Enabled = enabled; }
  // Calls OnActiveChange only when the value changes.
  virtual void SetActive(bool active);
  virtual bool GetEnabled() const { return Enabled; }
  virtual bool GetActive() const { return Active; }

  // "bool get_Enabled()" on the module script type `type`.
  static void RegisterEnabled(TKyrnScriptInstance& instance, const std::string& type);

  std::function<void(TActionModule* sender)> OnActiveChange;

  // The current session's, shared by all modules (not owned).
  static inline TCommandHandler* CommandHandler = nullptr;
  // CommandHandler; without one, throws TClientError as a command that cannot be created
  // (`operation` first).
  static TCommandHandler& SessionCommands(const QString& operation = {});
  static inline TContentList* Contents = nullptr;

 private:
  static bool ScriptGetEnabled(TActionModule* module) { return module->GetEnabled(); }

  bool Enabled = false;
  bool Active = false;
};

}  // namespace velmora
