#pragma once
// The project's model visibilities (content type 14): the items, their list with the current
// visibility and its change event (data code 23), and the module that makes another one
// current (command 0/87 with the item's position in the list, not its server index).

#include <cstdint>
#include <memory>

#include <KyrnScriptList.h>

#include <kyrn_blob.h>

#include "modules/ActionModuleUnit.h"
#include "contentlist/ProjectContentUnit.h"

class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TCommandHandler;
class TContentList;

// One visibility; its id is the server's visibility index.
class TVisibilityContent : public TProjectContent {
 public:
  using TProjectContent::TProjectContent;

  // Content type 14 into the content list's visibility list (the version changes nothing).
  static void ParseList(TContentList& contents, kyrn_blob* reply, uint8_t version);
  // "ModelVisibility".
  static void Register(TKyrnScriptInstance& instance);
};

class TVisibilityList : public TKyrnList {
 public:
  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);

  // Data code 23: the new current visibility's index; raises OnCurrentVisibilityChange, also
  // when the current visibility stays the same.
  void ParseCurrentVisibility(kyrn_blob* payload);
  // The position of the first item whose id is `index`; 0 when none has it.
  int FindPosition(int32_t index) const;
  // The item FindPosition gives; null for an empty list.
  TVisibilityContent* ItemForIndex(int32_t index) const;

  // "ModelVisibility", then "ModelVisibilityList" with get_CurrentVisibility.
  static void Register(TKyrnScriptInstance& instance);
  // The event OnCurrentVisibilityChange of `list` (a TVisibilityList).
  static void RegisterEvents(TKyrnScriptInstance& instance, TKyrnObject& list);

  TVisibilityContent* CurrentVisibility = nullptr;
  TKyrnScriptFunctionInstance* OnCurrentVisibilityChange = nullptr;  // the script instance's
};

class TVisibilityModule : public TActionModule {
 public:
  using TActionModule::TActionModule;
  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);

  // Sends 0/87 with the position of `visibility` in the visibility list; throws "Model
  // Visibility value is invalid." for an item not in it. A disabled module does nothing.
  void ChangeVisibility(const TVisibilityContent* visibility);

  // "VelmoraVisibilityModule".
  static void Register(TKyrnScriptInstance& instance);
};

}  // namespace velmora
