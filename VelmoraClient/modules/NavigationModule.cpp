/*
 * Builds the script surface of the navigation module. It is a table of natives, each taking the
 * module as its last argument, that either sends a fixed view command or forwards to one of the
 * five sub-modules this module owns. A forwarded call goes through only when that sub-module's
 * enabled check passes. The module also keeps the navigation mode: ParseMode sets it from the
 * content reply, and SetMode sets it from data updates and raises OnModeChange. The event holder
 * is an atomic pointer, stored with release by RegisterEvents and ClearScriptEvents and loaded
 * with acquire before each raise.
 */
#include "modules/NavigationModule.h"

#include <string>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "connection/Commandsunit.h"
#include "modules/CameraContexts.h"
#include "modules/GuidedNavigation.h"
#include "modules/ScriptMethodRow.h"
#include "utils/BlobReader.h"
#include "utils/ScriptEvents.h"

namespace velmora {

namespace {

constexpr uint8_t kStopGuidedNavigation = 18;
constexpr uint8_t kLockHorizontal = 113;

// ---- natives ----------------------------------------------------------------------------------

template <uint8_t Command>
void ScriptView(TNavigationModule*) {
  // This sends through the session's helper, not the module's own handler, and checks no enabled
  // flag. MoveIn, for example, sends 0/0.
  TActionModule::SessionCommands().SendCommand(0, Command);
}
// The flag travels as an int: 1 when locked, 0 when not.
void ScriptLockHorizontal(bool locked, TNavigationModule*) { TActionModule::SessionCommands().SendCommandInt(0, kLockHorizontal, locked ? 1 : 0); }

void ScriptJumpToCamera(TCameraContent* camera, TNavigationModule* n) {
  if (n->Camera().GetEnabled()) n->Camera().ChangeCamera(camera);
}
void ScriptStartWalk(TNavigationModule* n) {
  if (n->Walk().GetEnabled()) n->Walk().StartWalk();
}
void ScriptStartFly(TFlypathContent* flypath, TNavigationModule* n) {
  if (n->Fly().GetEnabled()) n->Fly().StartFly(flypath);
}
void ScriptStartTravel(TRoadContent* road, TNavigationModule* n) {
  if (n->Travel().GetEnabled()) n->Travel().StartTravel(road);
}
void ScriptStartDrive(TRoadContent* road, bool startFromEnd, TVehicleContent* vehicle, TNavigationModule* n) {
  if (n->Drive().GetEnabled()) n->Drive().StartDrive(road, startFromEnd, vehicle);
}

// The four stops send the same command, each only while its module is enabled.
template <auto SubModule>
void ScriptStop(TNavigationModule* n) {
  // StopFly with the fly module disabled sends nothing, whatever navigation is running.
  if ((n->*SubModule)().GetEnabled()) TActionModule::SessionCommands().SendCommand(0, kStopGuidedNavigation);
}
template <auto SubModule>
bool ScriptIsEnabled(TNavigationModule* n) {
  // `SubModule` is one of the five accessor member pointers, called on `n`.
  return (n->*SubModule)().GetEnabled();
}
// This is the raw byte, so it is 0 before the first report, which is no NavigationMode value.
int32_t ScriptGetMode(TNavigationModule* n) { return n->Mode(); }

// In registration order, up to the enum.
const TScriptMethodRow kMethods[] = {
    {"void StopMovements()", KyrnObjLast<&ScriptView<10>>()},
    {"void RotateLeft()", KyrnObjLast<&ScriptView<8>>()},
    {"void RotateRight()", KyrnObjLast<&ScriptView<9>>()},
    {"void RotateUp()", KyrnObjLast<&ScriptView<6>>()},
    {"void RotateDown()", KyrnObjLast<&ScriptView<7>>()},
    {"void MoveLeft()", KyrnObjLast<&ScriptView<4>>()},
    {"void MoveRight()", KyrnObjLast<&ScriptView<5>>()},
    {"void MoveUp()", KyrnObjLast<&ScriptView<2>>()},
    {"void MoveDown()", KyrnObjLast<&ScriptView<3>>()},
    {"void MoveIn()", KyrnObjLast<&ScriptView<0>>()},
    {"void MoveOut()", KyrnObjLast<&ScriptView<1>>()},
    {"void LockHorizontal(bool locked)", KyrnObjLast<&ScriptLockHorizontal>()},
    {"void JumpToCamera(Camera@ Camera)", KyrnObjLast<&ScriptJumpToCamera>()},
    {"void StartWalk()", KyrnObjLast<&ScriptStartWalk>()},
    {"void StartFly(Flypath@ Flypath)", KyrnObjLast<&ScriptStartFly>()},
    {"void StartTravel(Road@ Road)", KyrnObjLast<&ScriptStartTravel>()},
    {"void StartDrive(Road@ Road, bool StartFromEnd, Vehicle@ Vehicle)", KyrnObjLast<&ScriptStartDrive>()},
    {"void StopWalk()", KyrnObjLast<&ScriptStop<&TNavigationModule::Walk>>()},
    {"void StopFly()", KyrnObjLast<&ScriptStop<&TNavigationModule::Fly>>()},
    {"void StopTravel()", KyrnObjLast<&ScriptStop<&TNavigationModule::Travel>>()},
    {"void StopDrive()", KyrnObjLast<&ScriptStop<&TNavigationModule::Drive>>()},
    {"bool IsCameraEnabled()", KyrnObjLast<&ScriptIsEnabled<&TNavigationModule::Camera>>()},
    {"bool IsWalkEnabled()", KyrnObjLast<&ScriptIsEnabled<&TNavigationModule::Walk>>()},
    {"bool IsFlyEnabled()", KyrnObjLast<&ScriptIsEnabled<&TNavigationModule::Fly>>()},
    {"bool IsTravelEnabled()", KyrnObjLast<&ScriptIsEnabled<&TNavigationModule::Travel>>()},
    {"bool IsDriveEnabled()", KyrnObjLast<&ScriptIsEnabled<&TNavigationModule::Drive>>()},
};

// Pairs a script enum name with its value. The values equal data codes 5 to 10, so the code
// SetMode raises reads as a NavigationMode in the script.
struct TModeValue {
  const char* Name;
  TNavigationMode Value;
};
const TModeValue kModes[] = {{"Free", ModeFree}, {"Travel", ModeTravel}, {"Fly", ModeFly},
                             {"Drive", ModeDrive}, {"Walk", ModeWalk}, {"Script", ModeScript}};

}  // namespace

// All five sub-modules get the same command handler and content list as this module.
TNavigationModule::TNavigationModule(TCommandHandler& commands, TContentList& contents)
    : TActionModule(commands, contents),
      m_drive(std::make_unique<TDriveModule>(commands, contents)),
      m_fly(std::make_unique<TFlyModule>(commands, contents)),
      m_travel(std::make_unique<TTravelModule>(commands, contents)),
      m_camera(std::make_unique<TCameraModule>(commands, contents)),
      m_walk(std::make_unique<TWalkModule>(commands, contents)) {}

// Without these resets the members would be destroyed in reverse declaration order: walk, camera,
// travel, fly, drive.
TNavigationModule::~TNavigationModule() {
  m_drive.reset();
  m_travel.reset();
  m_fly.reset();
  m_walk.reset();
  m_camera.reset();
}

void TNavigationModule::ParseMode(kyrn_blob* reply) {
  m_mode = TBlobReader(reply).UInt8("Impossible to read the new navigation mode.");
}

void TNavigationModule::SetMode(uint8_t code) {
  // The mode is stored before the event, so a handler that reads get_Mode sees the new code.
  m_mode = code;
  // The acquire load pairs with the release stores, so a holder stored or cleared on another
  // thread is seen whole here.
  RaiseScriptEvent(OnModeChange.load(std::memory_order_acquire), this,
                   [code](TKyrnScriptFunctionInstance& f) { f.AddArgDWord(code); });
}

void TNavigationModule::Register(TKyrnScriptInstance& instance) {
  const std::string type = "VelmoraNavigationModule";
  instance.RegisterObjectType(type);
  RegisterScriptMethods(instance, type, kMethods);
  instance.RegisterEnum("NavigationMode");
  for (const TModeValue& mode : kModes) instance.RegisterEnumValue("NavigationMode", mode.Name, mode.Value);
  // get_Mode is registered after the enum that its declaration returns.
  instance.RegisterMethod(type, "NavigationMode get_Mode()", KyrnObjLast<&ScriptGetMode>());
}

void TNavigationModule::RegisterEvents(TKyrnScriptInstance& instance) {
  OnModeChange.store(instance.RegisterEvent("VelmoraNavigationModule",
                                            "void NavigationModeChangeScriptEvent(VelmoraNavigationModule @Caller, "
                                            "NavigationMode Mode)",
                                            "OnModeChange"),
                     std::memory_order_release);
}

}  // namespace velmora
