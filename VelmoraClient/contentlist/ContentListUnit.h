#pragma once
// TContentList: the session's container of the project's content lists. Each list has a slot;
// the list kinds plug in through rows of one table (the client's: ContentListRows, in
// modules/ContentListRows.h), in slot order, which is the order of construction, of
// destruction and of script registration: cameras, contexts, scenarios, animations, vehicles,
// model visibilities, flypaths, roads, models, then the collaboration container. A slot
// without a row stays empty.
//
// The lists never own their items. The content list keeps the items made for each list
// (Adopt) through the next reply for that list (a cut reply still leaves the previous items
// readable) and frees them with the reply after it, or when it is destroyed itself, after the
// session's script: a list never keeps more than two replies. A handle the script kept to a
// freed item is stale: the live-object registry refuses it (a script exception), and the
// item's address is not reused while the script may hold it.
//
// Built and registered on the preparation thread; filled and read on the UI thread afterwards.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include <KyrnScriptCommon.h>
#include <KyrnScriptList.h>

#include <kyrn_blob.h>

#include "contentlist/ProjectContentUnit.h"
#include "utils/ClientError.h"

class TKyrnScriptInstance;

namespace velmora {

class TCommandHandler;
class TContentList;

enum class TContentSlot : int {
  Cameras,
  Contexts,
  Scenarios,
  Animations,
  Vehicles,
  Visibilities,
  Flypaths,
  Roads,
  Models,
  Collaboration,
  Count
};

// One kind of list: how it is made (with the session's command helper and the content list
// itself) and how its script types are registered (the item type first, then the list type).
struct TContentListRow {
  TContentSlot Slot;
  std::unique_ptr<TKyrnObject> (*Create)(TCommandHandler& commands, TContentList& contents);
  void (*Register)(TKyrnScriptInstance& instance);
  // The events of the list type, whose holders the list keeps; called right after Register
  // with the list. Null for a list without events.
  void (*RegisterEvents)(TKyrnScriptInstance& instance, TKyrnObject& list) = nullptr;
};

// The list type `listType` of native class ListClass holding items of `itemType` (registered
// before): the object type, the casts both ways with List, then the common list members
// (IndexOf, Contains, the accessor named after the item type, Count).
template <class ListClass>
void RegisterListType(TKyrnScriptInstance& instance, const std::string& listType, const std::string& itemType) {
  using Casts = kyrn_script_detail::CastThunks<TKyrnList, ListClass>;
  instance.RegisterObjectType(listType);
  instance.RegisterImplicitCast("List", listType, KyrnObjLast<&Casts::ToDerivedObjLast>());
  instance.RegisterImplicitCast(listType, "List", KyrnObjLast<&Casts::ToBaseObjLast>());
  TKyrnList::RegisterProperties<ListClass>(instance, listType, itemType);
}

class TContentList {
 public:
  // Most items one content reply may bring.
  static constexpr int32_t kMaxReplyItems = 65536;

  // Creates the list of every row, in the rows' order.
  TContentList(TCommandHandler& commands, std::span<const TContentListRow> rows);
  // Frees the lists in the same order, then the items.
  ~TContentList();
  TContentList(const TContentList&) = delete;
  TContentList& operator=(const TContentList&) = delete;

  // Registers the script types of every row, in the rows' order.
  void Register(TKyrnScriptInstance& instance);

  // The list in `slot`; null when no row fills it.
  TKyrnObject* List(TContentSlot slot) const { return m_lists[size_t(slot)].get(); }
  template <class ListClass>
  ListClass* ListAs(TContentSlot slot) const {
    return dynamic_cast<ListClass*>(List(slot));
  }

  // Keeps `item`, made for `list`, until the second reply after this one for `list` or the
  // content list's end, and returns it. A list keeps at most kMaxReplyItems items of its current
  // reply and of the updates since: beyond, the item is freed and Adopt throws.
  template <class Item>
  Item* Adopt(const TKyrnList& list, std::unique_ptr<Item> item) {
    TItems& kept = m_items[&list];
    if (kept.size() >= size_t(kMaxReplyItems)) throw TClientError("Impossible to add an item. The content list is full.");
    Item* raw = item.get();
    kept.push_back(std::move(item));
    return raw;
  }
  // The items of the current reply kept for `list` (tests).
  size_t KeptFor(const TKyrnList& list) const;

  // Fills `list` from a content reply: empties it, reads the int32 item count and then that
  // many items with `readItem`, appending each in reply order (a count of 0 or less gives an
  // empty list). A failed count read, and a count over kMaxReplyItems, throw `error` (the list
  // stays empty); a failed item read throws what readItem throws, and the items read before it
  // stay in the list. The items of the reply before the previous one are freed.
  void ParseList(TKyrnList& list, kyrn_blob* reply, const QString& error,
                 const std::function<std::unique_ptr<TProjectContent>(kyrn_blob*)>& readItem);

 private:
  std::span<const TContentListRow> m_rows;
  std::array<std::unique_ptr<TKyrnObject>, size_t(TContentSlot::Count)> m_lists;
  using TItems = std::vector<std::unique_ptr<TProjectContent>>;
  std::unordered_map<const TKyrnList*, TItems> m_items;     // the current reply's, per list
  std::unordered_map<const TKyrnList*, TItems> m_previous;  // the reply's before it
};

}  // namespace velmora
