#pragma once
// TIdIndex: a map from uint32 ids to small values in one flat array, for lists that the server
// fills with many items and names by id. Open addressing with linear probing in an array of a
// power-of-two size kept at most half full; taking an id out shifts the run behind it back, so
// no tombstones pile up, and the array shrinks again once it is an eighth full. A look-up
// touches one run of neighbouring slots and nothing is allocated per entry (a node-based map
// visits a bucket and a node, which at many thousand entries costs cache misses that grow
// with the count).
//
// The ids are hashed with the process's seed, so that ids a server chose to collide are unlikely
// to. A pointer to a value stays valid until the next Emplace, Erase or Clear.

#include <QHashFunctions>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmora {

template <class Value>
class TIdIndex {
 public:
  size_t Size() const { return m_count; }

  Value* Find(uint32_t id) {
    if (m_count == 0) return nullptr;
    TSlot& slot = m_slots[SlotOf(id)];
    return slot.Used ? &slot.Held : nullptr;
  }
  const Value* Find(uint32_t id) const { return const_cast<TIdIndex*>(this)->Find(id); }

  // The value of `id`, made a copy of `value` when the id was not there yet.
  Value& Emplace(uint32_t id, const Value& value) {
    if ((m_count + 1) * 2 > m_slots.size()) Resize(std::max(kMinimumSlots, m_slots.size() * 2));
    TSlot& slot = m_slots[SlotOf(id)];
    if (!slot.Used) {
      slot = TSlot{id, true, value};
      ++m_count;
    }
    return slot.Held;
  }

  // False when the id was not there.
  bool Erase(uint32_t id) {
    if (m_count == 0) return false;
    size_t hole = SlotOf(id);
    if (!m_slots[hole].Used) return false;
    m_slots[hole].Used = false;
    --m_count;
    // An entry of the run behind the hole moves into it unless its own slot lies between the
    // hole and where it stands.
    const size_t mask = m_slots.size() - 1;
    for (size_t next = (hole + 1) & mask; m_slots[next].Used; next = (next + 1) & mask) {
      const size_t home = HomeOf(m_slots[next].Id);
      if (((next - home) & mask) >= ((next - hole) & mask)) {
        m_slots[hole] = m_slots[next];
        m_slots[next].Used = false;
        hole = next;
      }
    }
    if (m_slots.size() > kMinimumSlots && m_count * 8 < m_slots.size()) Resize(m_slots.size() / 2);
    return true;
  }

  // Empties the index and gives its array back.
  void Clear() {
    std::vector<TSlot>().swap(m_slots);
    m_count = 0;
  }

 private:
  struct TSlot {
    uint32_t Id = 0;
    bool Used = false;
    Value Held{};
  };
  static constexpr size_t kMinimumSlots = 16;

  size_t HomeOf(uint32_t id) const { return qHash(size_t(id), QHashSeed::globalSeed()) & (m_slots.size() - 1); }
  // The slot holding the id, or the free slot that ends its run.
  size_t SlotOf(uint32_t id) const {
    const size_t mask = m_slots.size() - 1;
    size_t slot = HomeOf(id);
    while (m_slots[slot].Used && m_slots[slot].Id != id) slot = (slot + 1) & mask;
    return slot;
  }
  void Resize(size_t slotCount) {
    std::vector<TSlot> old(slotCount);
    old.swap(m_slots);
    for (TSlot& slot : old) {
      if (slot.Used) m_slots[SlotOf(slot.Id)] = std::move(slot);
    }
  }

  std::vector<TSlot> m_slots;
  size_t m_count = 0;
};

}  // namespace velmora
