#pragma once
// TListKeyIndex: the entries of one script-editable list by a key of theirs, so that the entries
// of a key are found without a walk of the list. The index follows the list at each lookup: the
// entries appended since the last one are added, and any other change (the list's Reshapes()
// moved: a script removed, replaced or cleared entries) rebuilds it. An entry is handed out only
// while it is a live Item whose key is still the one it was indexed under: a freed entry, or
// another object at its address, never is. Every call takes the same list, and runs under its
// lock. The index is one flat table probed in place, so that a lookup in a long list touches
// one slot of it rather than a node and a vector: the first entry of each key sits in its slot,
// and the later entries of a repeated key are chained, in list order, in a second array.

#include <QHashFunctions>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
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
    if (m_slots.empty()) return nullptr;
    const TSlot& slot = m_slots[SlotOf(key)];
    if (slot.entry == nullptr) return nullptr;
    if (Item* item = Visited(slot.entry, key, visit)) return item;
    for (uint32_t later = slot.firstLater; later != kNoEntry; later = m_later[later].next) {
      if (Item* item = Visited(m_later[later].entry, key, visit)) return item;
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
  static constexpr uint32_t kNoEntry = UINT32_MAX;
  struct TSlot {
    const TKyrnObject* entry = nullptr;  // the key's first entry; null: a free slot
    Key key{};
    uint32_t firstLater = kNoEntry;  // the key's later entries, in m_later
    uint32_t lastLater = kNoEntry;
  };
  struct TLater {
    const TKyrnObject* entry;
    uint32_t next;
  };

  template <class Visit>
  static Item* Visited(const TKyrnObject* entry, const Key& key, Visit& visit) {
    Item* item = KyrnLiveObject<Item>(entry);
    return item != nullptr && KeyOf(*item) == key && visit(*item) ? item : nullptr;
  }

  // The slot of `key`, or the free slot where it would go. The table is never more than half
  // full, and the key's hash is mixed with the process's seed, so that keys chosen to collide
  // are unlikely to.
  size_t SlotOf(const Key& key) const {
    const size_t mask = m_slots.size() - 1;
    size_t at = qHash(size_t(Hash{}(key)), QHashSeed::globalSeed()) & mask;
    while (m_slots[at].entry != nullptr && !(m_slots[at].key == key)) at = (at + 1) & mask;
    return at;
  }

  void Insert(const Key& key, const TKyrnObject* entry) {
    if ((m_used + 1) * 2 > m_slots.size()) Grow();
    TSlot& slot = m_slots[SlotOf(key)];
    if (slot.entry == nullptr) {
      slot.entry = entry;
      slot.key = key;
      ++m_used;
      return;
    }
    const uint32_t added = uint32_t(m_later.size());
    m_later.push_back({entry, kNoEntry});
    if (slot.lastLater == kNoEntry) {
      slot.firstLater = added;
    } else {
      m_later[slot.lastLater].next = added;
    }
    slot.lastLater = added;
  }

  void Grow() {
    std::vector<TSlot> old = std::exchange(m_slots, std::vector<TSlot>(std::max<size_t>(16, m_slots.size() * 2)));
    for (const TSlot& slot : old) {
      if (slot.entry != nullptr) m_slots[SlotOf(slot.key)] = slot;
    }
  }

  void Follow(TKyrnList& list) {
    const QList<TKyrnObject*>& entries = list.Items();
    if (list.Reshapes() != m_reshapes || entries.size() < m_indexed) {
      m_slots.clear();
      m_later.clear();
      m_used = 0;
      m_indexed = 0;
      m_reshapes = list.Reshapes();
      ++m_rebuilds;
    }
    for (; m_indexed < entries.size(); ++m_indexed) {
      const TKyrnObject* entry = entries[m_indexed];
      if (const Item* item = KyrnLiveObject<Item>(entry)) Insert(KeyOf(*item), entry);
    }
  }

  std::vector<TSlot> m_slots;  // a power of two in size, or empty
  std::vector<TLater> m_later;
  size_t m_used = 0;
  qsizetype m_indexed = 0;
  uint64_t m_reshapes = 0;
  uint64_t m_rebuilds = 0;
};

}  // namespace velmora
