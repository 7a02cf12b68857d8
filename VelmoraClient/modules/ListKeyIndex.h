#pragma once
// TListKeyIndex: the entries of one script-editable list by a key of theirs, so that the entries
// of a key are found without a walk of the list. The index follows the list at each lookup: the
// entries appended since the last one are added, and any other change (the list's Reshapes()
// moved: a script removed, replaced or cleared entries) rebuilds it. An entry is handed out only
// while it is a live Item whose key is still the one it was indexed under: a freed entry, or
// another object at its address, never is. Every call takes the same list, and runs under its
// lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <KyrnScriptCommon.h>
#include <KyrnScriptList.h>

namespace velmora {

template <class Item, class Key, Key (*KeyOf)(const Item&), class Hash = std::hash<Key>>
class TListKeyIndex {
 public:
  // Calls `visit` with each entry of `key`, in list order, until a call returns true; that
  // entry, or null when none did.
  template <class Visit>
  Item* Find(TKyrnList& list, const Key& key, Visit&& visit) {
    std::lock_guard guard(list.GetLock());
    Follow(list);
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) return nullptr;
    for (const TKyrnObject* entry : found->second) {
      Item* item = KyrnLiveObject<Item>(entry);
      if (item != nullptr && KeyOf(*item) == key && visit(*item)) return item;
    }
    return nullptr;
  }
  // The first entry of `key` in list order, or null.
  Item* First(TKyrnList& list, const Key& key) {
    return Find(list, key, [](Item&) { return true; });
  }
  // How often the index was built from the whole list (a count for tests).
  uint64_t Rebuilds() const { return m_rebuilds; }

 private:
  void Follow(TKyrnList& list) {
    const QList<TKyrnObject*>& entries = list.Items();
    if (list.Reshapes() != m_reshapes || entries.size() < m_indexed) {
      m_entries.clear();
      m_indexed = 0;
      m_reshapes = list.Reshapes();
      ++m_rebuilds;
    }
    for (; m_indexed < entries.size(); ++m_indexed) {
      const TKyrnObject* entry = entries[m_indexed];
      if (const Item* item = KyrnLiveObject<Item>(entry)) m_entries[KeyOf(*item)].push_back(entry);
    }
  }

  std::unordered_map<Key, std::vector<const TKyrnObject*>, Hash> m_entries;
  qsizetype m_indexed = 0;
  uint64_t m_reshapes = 0;
  uint64_t m_rebuilds = 0;
};

}  // namespace velmora
