/*
 * Fills the content list's visibility list from the content reply, keeps its current item in step
 * with data code 23 and the script's event, and sends the script's visibility changes as command
 * 0/87. Items carry the server's index as their id: the current item is looked up by that id,
 * while a change is sent by the item's position in the list. The item type is registered before
 * the list type and the getter that name it.
 */
#include "modules/ModelVisibility.h"

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "connection/Commandsunit.h"
#include "contentlist/ContentListUnit.h"
#include "modules/ListItems.h"
#include "utils/BlobReader.h"
#include "utils/ScriptEvents.h"

namespace velmora {

namespace {

// The current item may belong to a reply that a later, cut one replaced: then there is none.
TKyrnObject* ScriptGetCurrentVisibility(TVisibilityList* list) {
  return KyrnLiveObject<TVisibilityContent>(static_cast<const TKyrnObject*>(list->CurrentVisibility));
}
void ScriptChangeVisibility(TVisibilityContent* visibility, TVisibilityModule* module) {
  module->ChangeVisibility(visibility);
}

}  // namespace

// ---- items ----------------------------------------------------------------------------------

void TVisibilityContent::ParseList(TContentList& contents, kyrn_blob* reply, uint8_t) {
  TVisibilityList& list = ReplyList<TVisibilityList>(contents, TContentSlot::Visibilities);
  contents.ParseList(list, reply, "Impossible to read the number of model visibilities.", [](kyrn_blob* blob) {
    TBlobReader reader(blob);
    const QString name = reader.String("Impossible to read the model visibility name.");
    const int32_t index = reader.Int32("Impossible to read the model visibility index.");
    // The signed index is kept as an unsigned id; FindPosition converts its argument the same way,
    // so an index of -1 is stored as 4294967295 and still matches.
    return std::make_unique<TVisibilityContent>(name, uint32_t(index));
  });
  // The current index comes after the item records; an index that no item has makes the first item
  // current (see ItemForIndex).
  const int32_t current = TBlobReader(reply).Int32("Impossible to read the current model visibility.");
  // Set here without raising OnCurrentVisibilityChange, unlike ParseCurrentVisibility.
  list.CurrentVisibility = list.ItemForIndex(current);
}

void TVisibilityContent::Register(TKyrnScriptInstance& instance) {
  RegisterItemType<TVisibilityContent>(instance, "ModelVisibility");
}

// ---- the list --------------------------------------------------------------------------------

std::unique_ptr<TKyrnObject> TVisibilityList::Create(TCommandHandler&, TContentList&) {
  return std::make_unique<TVisibilityList>();
}

// A linear scan in list order. With items of ids 3, 5, 7, index 5 gives 1, and index 9 gives 0,
// the same as a match on the first item.
int TVisibilityList::FindPosition(int32_t index) const {
  for (int position = 0; position < Items().size(); ++position) {
    const TVisibilityContent* item = ListItemAt<TVisibilityContent>(*this, position);
    // ListItemAt can give null for a position, and such positions are skipped.
    if (item != nullptr && item->id == uint32_t(index)) return position;
  }
  return 0;
}

TVisibilityContent* TVisibilityList::ItemForIndex(int32_t index) const {
  // An empty list has no item 0: no visibility is current.
  if (Items().isEmpty()) return nullptr;
  // This can still be null when the item at the found position is not a visibility.
  return ListItemAt<TVisibilityContent>(*this, FindPosition(index));
}

void TVisibilityList::ParseCurrentVisibility(kyrn_blob* payload) {
  const int32_t index = TBlobReader(payload).Int32("Impossible to read visibility mode index.");
  CurrentVisibility = ItemForIndex(index);
  // The handle passed to the script is the new current item, which may be null.
  RaiseScriptEvent(OnCurrentVisibilityChange, this,
                   [&](TKyrnScriptFunctionInstance& f) { AddArgHandle(f, CurrentVisibility); });
}

void TVisibilityList::Register(TKyrnScriptInstance& instance) {
  TVisibilityContent::Register(instance);
  RegisterListType<TVisibilityList>(instance, "ModelVisibilityList", "ModelVisibility");
  instance.RegisterMethod("ModelVisibilityList", "ModelVisibility @get_CurrentVisibility()",
                          KyrnObjLast<&ScriptGetCurrentVisibility>());
}

void TVisibilityList::RegisterEvents(TKyrnScriptInstance& instance, TKyrnObject& list) {
  // `list` must be the TVisibilityList that this row created; the cast does not check it.
  static_cast<TVisibilityList&>(list).OnCurrentVisibilityChange = instance.RegisterEvent(
      "ModelVisibilityList",
      "void CurrentVisibilityChangeScriptEvent(ModelVisibilityList @Caller, ModelVisibility @Current)",
      "OnCurrentVisibilityChange");
}

// ---- the module ------------------------------------------------------------------------------

std::unique_ptr<TKyrnObject> TVisibilityModule::Create(TCommandHandler& commands, TContentList& contents) {
  return std::make_unique<TVisibilityModule>(commands, contents);
}

void TVisibilityModule::ChangeVisibility(const TVisibilityContent* visibility) {
  // The enabled check comes first, so a disabled module does not throw even for an item that is
  // not in the list.
  if (!GetEnabled()) return;
  const int32_t position =
      PositionInList(ModuleList<TVisibilityList>(TContentSlot::Visibilities), visibility, "Model Visibility value is invalid.");
  // This sends the position, not the server index: with items of ids 3, 5, 7, choosing the item
  // with id 7 sends 2.
  CommandHandler->SendCommandInt(0, 87, position);
}

void TVisibilityModule::Register(TKyrnScriptInstance& instance) {
  const std::string type = "VelmoraVisibilityModule";
  instance.RegisterObjectType(type);
  instance.RegisterMethod(type, "void ChangeVisibility(ModelVisibility@ Visibility)",
                          KyrnObjLast<&ScriptChangeVisibility>());
  RegisterEnabled(instance, type);
}

}  // namespace velmora
