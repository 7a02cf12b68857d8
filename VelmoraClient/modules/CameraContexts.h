#pragma once
// Cameras (predefined viewpoints) and contexts: items listed by name only, in content replies
// of type 7 and 13, and the two switches that name an item by its position in its list
// (command 0/12 moves the view to a camera, 0/21 switches to a context). Both kinds are one
// template over their kind's names and texts.
//
// Items are found by identity, never by name: two items of one name are both reachable, and an
// item of an earlier reply (still alive, the content list keeps it) is no longer in the list.
//
// The camera module has no script type: the navigation module jumps to cameras and tests its
// Enabled flag. The context module gates itself and is the script type VelmoraContextModule.

#include <cstdint>

#include <KyrnScriptList.h>

#include <kyrn_blob.h>

#include "modules/ActionModuleUnit.h"
#include "contentlist/ContentListUnit.h"
#include "contentlist/ProjectContentUnit.h"

class TKyrnScriptInstance;

namespace velmora {

struct TCameraKind {
  static constexpr TContentSlot Slot = TContentSlot::Cameras;
  static constexpr const char* ItemType = "Camera";
  static constexpr const char* ListType = "CameraList";
  static constexpr const char* CountError = "Impossible to read the number of cameras.";
  static constexpr const char* NameError = "Impossible to read the camera name.";
  static constexpr const char* InvalidError = "Camera value is invalid.";
  static constexpr uint8_t SwitchCommand = 12;
};

struct TContextKind {
  static constexpr TContentSlot Slot = TContentSlot::Contexts;
  static constexpr const char* ItemType = "Context";
  static constexpr const char* ListType = "ContextList";
  static constexpr const char* CountError = "Impossible to read the number of contexts.";
  static constexpr const char* NameError = "Impossible to read the context name.";
  static constexpr const char* InvalidError = "Context value is invalid.";
  static constexpr uint8_t SwitchCommand = 21;
};

template <class Kind>
class TNamedList : public TKyrnList {};

template <class Kind>
class TNamedContent : public TProjectContent {
 public:
  using TProjectContent::TProjectContent;

  // The reply (int32 count, then the names in list order) into `list`; the content version
  // is not read.
  static void ParseList(TContentList& contents, TNamedList<Kind>& list, kyrn_blob* reply, uint8_t version);
  // The item type, then the list type.
  static void RegisterList(TKyrnScriptInstance& instance);
};

// The module that switches to an item of Kind.
template <class Kind>
class TSwitchModule : public TActionModule {
 public:
  using TActionModule::TActionModule;

  // Sends the switch with the item's position in its list. An item that is not in the list
  // (null, or one of an earlier reply) throws Kind::InvalidError and sends nothing. Does not
  // test Enabled.
  void Switch(TProjectContent* item);
};

using TCameraContent = TNamedContent<TCameraKind>;
using TCameraList = TNamedList<TCameraKind>;
using TContextContent = TNamedContent<TContextKind>;
using TContextList = TNamedList<TContextKind>;

class TCameraModule : public TSwitchModule<TCameraKind> {
 public:
  using TSwitchModule::TSwitchModule;
  void ChangeCamera(TCameraContent* camera) { Switch(camera); }
};

class TContextModule : public TSwitchModule<TContextKind> {
 public:
  using TSwitchModule::TSwitchModule;
  // Nothing while the module is disabled, whatever the argument.
  void ChangeContext(TContextContent* context);
  // "VelmoraContextModule": ChangeContext and Enabled.
  static void Register(TKyrnScriptInstance& instance);
};

extern template class TNamedContent<TCameraKind>;
extern template class TNamedContent<TContextKind>;
extern template class TSwitchModule<TCameraKind>;
extern template class TSwitchModule<TContextKind>;

}  // namespace velmora
