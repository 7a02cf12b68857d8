#pragma once
// TListKeyIndex: the entries of one script-editable list by a key of theirs, so that the entries
// of a key are found without a walk of the list. The index follows the list at each lookup: the
// entries appended since the last one are added, and any other change (the list's Reshapes()
// moved: a script removed, replaced or cleared entries) rebuilds it. An entry is handed out only
// while it is a live Item whose key is still the one it was indexed under: a freed entry, or
// another object at its address, never is. Every call takes the same list, and runs under its
// lock. The index is one flat table of ids (TIdIndex), so that a lookup in a long list touches
// one slot of it rather than a node and a vector: the first entry of each key sits in its slot,
// and the later entries of a repeated key are chained, in list order, in a second array.

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <KyrnScriptCommon.h>
#include <KyrnScriptList.h>

#include "utils/IdIndex.h"

namespace velmora {

template <class Item, uint32_t (*KeyOf)(const Item&)>
class TListKeyIndex {
 public:
  // Calls `visit` with each entry of `key`, in list order, until a call returns true; that
  // entry, or null when none did.
  template <class Visit>
  Item* Find(TKyrnList& list, uint32_t key, Visit&& visit) {
    TKyrnLockGuard guard(list.GetLock());
    Follow(list);
    const TFirst* first = m_firsts.Find(key);
    if (first == nullptr) return nullptr;
    if (Item* item = Visited(first->entry, key, visit)) return item;
    for (uint32_t later = first->firstLater; later != kNoEntry; later = m_later[later].next) {
      if (Item* item = Visited(m_later[later].entry, key, visit)) return item;
    }
    return nullptr;
  }
  // The first entry of `key` in list order, or null.
  Item* First(TKyrnList& list, uint32_t key) {
    return Find(list, key, [](Item&) { return true; });
  }

 private:
  static constexpr uint32_t kNoEntry = UINT32_MAX;
  struct TFirst {
    const TKyrnObject* entry = nullptr;  // the key's first entry
    uint32_t firstLater = kNoEntry;      // the key's later entries, in m_later
    uint32_t lastLater = kNoEntry;
  };
  struct TLater {
    const TKyrnObject* entry;
    uint32_t next;
  };

  template <class Visit>
  static Item* Visited(const TKyrnObject* entry, uint32_t key, Visit& visit) {
    Item* item = KyrnLiveObject<Item>(entry);
    return item != nullptr && KeyOf(*item) == key && visit(*item) ? item : nullptr;
  }

  void Insert(uint32_t key, const TKyrnObject* entry) {
    TFirst& first = m_firsts.Emplace(key, TFirst{entry});
    if (first.entry == entry) return;
    const uint32_t added = uint32_t(m_later.size());
    m_later.push_back({entry, kNoEntry});
    if (first.lastLater == kNoEntry) {
      first.firstLater = added;
    } else {
      m_later[first.lastLater].next = added;
    }
    first.lastLater = added;
  }

  void Follow(TKyrnList& list) {
    const QList<TKyrnObject*>& entries = list.Items();
    if (list.Reshapes() != m_reshapes || entries.size() < m_indexed) {
      m_firsts.Clear();
      m_later.clear();
      m_indexed = 0;
      m_reshapes = list.Reshapes();
    }
    for (; m_indexed < entries.size(); ++m_indexed) {
      const TKyrnObject* entry = entries[m_indexed];
      if (const Item* item = KyrnLiveObject<Item>(entry)) Insert(KeyOf(*item), entry);
    }
  }

  TIdIndex<TFirst> m_firsts;
  std::vector<TLater> m_later;
  qsizetype m_indexed = 0;
  uint64_t m_reshapes = 0;
};

}  // namespace velmora
