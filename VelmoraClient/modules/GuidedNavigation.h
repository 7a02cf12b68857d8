#pragma once
// The guided navigations of the server, each started by a module of its own: travel along a
// road (command 0/13), fly along a flypath (0/14), drive a vehicle on a road (0/15), walk
// (0/16). The navigation module enables them from the permission word, tests their Enabled
// flag before it calls them and sends the common stop (0/18) itself; they test nothing.
//
// The items are the script's handles and may be null; roads, flypaths and vehicles are named
// by the server index read with them, and only indexes above 0 are sent.

#include <cstdint>

#include "modules/ActionModuleUnit.h"
#include "modules/PathContents.h"

namespace velmora {

struct TTravelKind {
  using Path = TRoadContent;
  static constexpr const char* NotAssigned = "Road value is not assigned.";
  static constexpr const char* Invalid = "Road value is invalid.";
  static constexpr uint8_t StartCommand = 13;
};

struct TFlyKind {
  using Path = TFlypathContent;
  static constexpr const char* NotAssigned = "Flypath value is not assigned.";
  static constexpr const char* Invalid = "Flypath value is invalid.";
  static constexpr uint8_t StartCommand = 14;
};

// Travel and fly: the start command carries the path's index.
template <class Kind>
class TPathModule : public TActionModule {
 public:
  using TActionModule::TActionModule;
  void Start(const typename Kind::Path* path);
};

class TTravelModule : public TPathModule<TTravelKind> {
 public:
  using TPathModule::TPathModule;
  void StartTravel(const TRoadContent* road) { Start(road); }
};

class TFlyModule : public TPathModule<TFlyKind> {
 public:
  using TPathModule::TPathModule;
  void StartFly(const TFlypathContent* flypath) { Start(flypath); }
};

class TDriveModule : public TActionModule {
 public:
  using TActionModule::TActionModule;
  // The road's offroad byte and index, whether the drive starts from the road's end, the
  // vehicle's index.
  void StartDrive(const TRoadContent* road, bool startFromEnd, const TVehicleContent* vehicle);
};

class TWalkModule : public TActionModule {
 public:
  using TActionModule::TActionModule;
  void StartWalk();
};

extern template class TPathModule<TTravelKind>;
extern template class TPathModule<TFlyKind>;

}  // namespace velmora
