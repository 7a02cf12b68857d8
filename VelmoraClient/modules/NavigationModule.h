#pragma once
// TNavigationModule: how the session script moves the view. It sends the view commands
// (0/0 to 0/10 and the horizontal lock 0/113) whatever the permissions, owns the drive, fly,
// travel, camera and walk modules and routes the script's start and stop calls to them only
// while the one concerned is enabled (a disabled one drops the call silently, its argument
// unexamined), and keeps the navigation mode the server reports: content type 5 sets it
// silently, the data codes 5 to 10 set it and raise OnModeChange.
//
// Its own Enabled flag is never set and never tested. Built and registered on the preparation
// thread; everything else runs on the UI thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include <kyrn_blob.h>

#include "modules/ActionModuleUnit.h"

class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TCameraModule;
class TDriveModule;
class TFlyModule;
class TTravelModule;
class TWalkModule;

// The values of the script enum NavigationMode, equal to the data codes that report them.
enum TNavigationMode : uint8_t { ModeFree = 5, ModeTravel = 6, ModeFly = 7, ModeDrive = 8, ModeWalk = 9, ModeScript = 10 };

class TNavigationModule : public TActionModule {
 public:
  // Makes the drive, fly, travel, camera and walk modules, in this order.
  TNavigationModule(TCommandHandler& commands, TContentList& contents);
  // Frees them in the order drive, travel, fly, walk, camera.
  ~TNavigationModule() override;

  // The first byte of content type 5; OnModeChange is not raised.
  void ParseMode(kyrn_blob* reply);
  // A data update of code 5 to 10: the mode := code, then OnModeChange (also when the mode
  // stays the same).
  void SetMode(uint8_t code);
  uint8_t Mode() const { return m_mode; }

  // "VelmoraNavigationModule" with the enum NavigationMode.
  static void Register(TKyrnScriptInstance& instance);
  // Its event OnModeChange, whose holder this module keeps.
  void RegisterEvents(TKyrnScriptInstance& instance);
  // Forgets the event holder (its script instance is about to be destroyed).
  void ClearScriptEvents() { OnModeChange.store(nullptr, std::memory_order_release); }

  TDriveModule& Drive() const { return *m_drive; }
  TFlyModule& Fly() const { return *m_fly; }
  TTravelModule& Travel() const { return *m_travel; }
  TCameraModule& Camera() const { return *m_camera; }
  TWalkModule& Walk() const { return *m_walk; }

  std::atomic<TKyrnScriptFunctionInstance*> OnModeChange{nullptr};

 private:
  std::unique_ptr<TDriveModule> m_drive;
  std::unique_ptr<TFlyModule> m_fly;
  std::unique_ptr<TTravelModule> m_travel;
  std::unique_ptr<TCameraModule> m_camera;
  std::unique_ptr<TWalkModule> m_walk;
  uint8_t m_mode = 0;  // none until the first report
};

}  // namespace velmora
