#pragma once
// Reading the items of a content list from native code. Scripts can reach a content list as a
// List and put any object into it, or remove ours: natives never take an entry for granted.

#include <algorithm>

#include <KyrnLiveObjects.h>
#include <KyrnScriptCommon.h>
#include <KyrnScriptList.h>

#include "modules/ActionModuleUnit.h"
#include "contentlist/ContentListUnit.h"
#include "utils/ClientError.h"

namespace velmora {

// The entry at `position` as an Item; null when it is another kind of object or no longer
// alive.
template <class Item>
Item* ListItemAt(const TKyrnList& list, qsizetype position) {
  return KyrnLiveObject<Item>(list.Items().at(position));
}

// Calls `visit(position, item)` with each entry of `list` that is a live Item, in list order.
// The registry is asked about a run of entries at a time, so that its look-ups overlap: a walk
// over a long list costs about the same per entry as one over a short list.
template <class Item, class Visit>
void VisitListItems(const TKyrnList& list, Visit&& visit) {
  constexpr qsizetype kRun = 16;
  const QList<TKyrnObject*>& items = list.Items();
  const void* addresses[kRun];
  bool live[kRun];
  for (qsizetype first = 0; first < items.size(); first += kRun) {
    const qsizetype run = std::min(kRun, items.size() - first);
    for (qsizetype k = 0; k < run; ++k) addresses[k] = items.at(first + k);
    TKyrnLiveObjects::AreLive(addresses, size_t(run), live);
    for (qsizetype k = 0; k < run; ++k) {
      if (!live[k]) continue;
      if (Item* item = KyrnLiveObjectAs<Item>(addresses[k])) visit(first + k, *item);
    }
  }
}

// Calls `visit` with each entry of `list` that is a live Item, in list order, under the list's
// lock; stops at the first call that returns true and gives that item (null when none did).
// Entries the script put there of another kind, or freed since, are passed over.
template <class Item, class Visit>
Item* FindListItem(TKyrnList& list, Visit&& visit) {
  TKyrnLockGuard guard(list.GetLock());
  for (qsizetype position = 0; position < list.Items().size(); ++position) {
    Item* item = ListItemAt<Item>(list, position);
    if (item != nullptr && visit(*item)) return item;
  }
  return nullptr;
}

// The position of `item` (by identity) in `list`; throws `invalid` when the item is not in it,
// for a null item and when there is no list.
inline int32_t PositionInList(const TKyrnList* list, const TKyrnObject* item, const char* invalid) {
  const qsizetype position = (list != nullptr && item != nullptr) ? list->Items().indexOf(item) : -1;
  if (position < 0) throw TClientError(invalid);
  return int32_t(position);
}

// The list in `slot` that a content reply fills; a content list without it cannot take the
// reply.
template <class ListClass>
ListClass& ReplyList(TContentList& contents, TContentSlot slot) {
  ListClass* list = contents.ListAs<ListClass>(slot);
  if (list == nullptr) throw TClientError("Impossible to parse server content - unknown content type.");
  return *list;
}

// The list in `slot` of the session's content list, as the modules reach it; null when there
// is none.
template <class ListClass>
ListClass* ModuleList(TContentSlot slot) {
  return TActionModule::Contents != nullptr ? TActionModule::Contents->ListAs<ListClass>(slot) : nullptr;
}

}  // namespace velmora
