#pragma once
// TActions: the session's container of modules and the script type VelmoraActions.
//
// The modules plug in through two tables (ActionUnit.cpp):
//   module rows      one per module slot: how the module is made, how its script type is
//                    registered and the declaration of its getter on VelmoraActions;
//   permission rows  in the order the permission word is applied: a mask of the word (0: the
//                    module is enabled at every update), the module it switches and who
//                    tests the module's flag.
// The orders of construction (also that of destruction), of registration and of the getters
// are fixed lists of slots; a slot without a row is skipped, and a permission row whose module
// is missing does nothing. Bit 9 of the word (traffic and environment toggles) is the project's.
//
// Construction, registration and the first permission update run on the preparation thread
// before the script starts; everything afterwards on the UI thread. The lock serialises
// OpenLinkAt, the whole exchange included.

#include <QString>
#include <QUrl>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include <KyrnScriptCommon.h>

#include <kyrn_blob.h>

class TKyrnScriptInstance;

namespace velmora {

class TActionModule;
class TActions;
class TCommandHandler;
class TContentList;

enum class TModuleSlot : int {
  Input,
  Navigation,
  Context,
  Visibility,
  Animation,
  Scenario,
  Collaboration,
  CustomCommands,
  Edit,
  Count
};

struct TModuleRow {
  TModuleSlot Slot;
  std::unique_ptr<TKyrnObject> (*Create)(TCommandHandler& commands, TContentList& contents);
  void (*Register)(TKyrnScriptInstance& instance);
  const char* Getter;  // e.g. "VelmoraInputModule@ get_Input()"
  // The part of the registration that needs the module (the events of its type, whose holders
  // the module keeps, or the types of the modules it owns); called right after Register with
  // the module. Null for a module that needs none.
  void (*RegisterEvents)(TKyrnScriptInstance& instance, TKyrnObject& module) = nullptr;
};

// Who tests a module's Enabled flag before it acts: the module itself (a disabled module drops
// the script's requests), its caller (the navigation module for travel, fly, drive, walk and
// the camera jumps), or nobody (the flag is only reported).
enum class TGate : uint8_t { Self, Caller, Never };

struct TPermissionRow {
  uint16_t Mask;  // 0: enabled at every update, whatever the word
  TActionModule* (*Module)(TActions& actions);
  TGate Gate;
};

struct TActionsTables {
  std::span<const TModuleRow> Modules;
  std::span<const TPermissionRow> Permissions;
};

// The client's modules and permission word.
const TActionsTables& ActionsTables();

class TActions : public TKyrnObject {
 public:
  TActions(TCommandHandler& commands, TContentList& contents, const TActionsTables& tables = ActionsTables());
  ~TActions() override;
  TActions(const TActions&) = delete;
  TActions& operator=(const TActions&) = delete;

  // Applies the permission word of the content Permissions.
  void SetPermissions(uint16_t word);
  // The module types, then VelmoraActions with its getters and OpenLinkAt.
  void Register(TKyrnScriptInstance& instance);

  TKyrnObject* Module(TModuleSlot slot) const { return m_modules[size_t(slot)].get(); }
  template <class ModuleClass>
  ModuleClass* ModuleAs(TModuleSlot slot) const {
    return dynamic_cast<ModuleClass*>(Module(slot));
  }

  // Asks the server (command 0/160) for the link under the video point and opens it when it is
  // an http, https or mailto link. Throws on a failed exchange, with the lock released.
  void OpenLinkAt(float mouseX, float mouseY);
  // The reply's part: reads the link ("Impossible to read the data URL origin.") and opens it
  // when it is allowed; anything else is only logged.
  void OpenLinkFrom(kyrn_blob* reply);

  // Opens an allowed link; QDesktopServices::openUrl unless a test replaces it.
  static inline std::function<void(const QUrl&)> LinkOpener;

 private:
  TActionsTables m_tables;
  std::array<std::unique_ptr<TKyrnObject>, size_t(TModuleSlot::Count)> m_modules;
  TCommandHandler& m_commands;
  std::mutex m_lock;
};

}  // namespace velmora
