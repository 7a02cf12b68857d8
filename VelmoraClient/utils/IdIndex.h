#pragma once
// TIdIndex: a map from uint32 ids to small values in one flat open-addressing table
// (kyrn::OpenTable), for lists that the server fills with many items and names by id. A
// look-up touches one run of neighbouring slots, nothing is allocated per entry, and no single
// insertion or removal moves the whole table.
//
// The ids are hashed with the process's seed, so that ids a server chose to collide are unlikely
// to. A pointer to a value stays valid until the next Emplace, Erase or Clear.

#include <QHashFunctions>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <kyrn_open_table.hpp>

namespace velmora {

template <class Value>
class TIdIndex {
 public:
  size_t Size() const { return m_table.Size(); }

  Value* Find(uint32_t id) {
    TSlot* slot = m_table.Find(HashOfId(id), IdIs(id));
    return slot != nullptr ? &slot->Held : nullptr;
  }
  const Value* Find(uint32_t id) const { return const_cast<TIdIndex*>(this)->Find(id); }

  // The value of `id`, made a copy of `value` when the id was not there yet.
  Value& Emplace(uint32_t id, const Value& value) {
    return m_table.Insert(HashOfId(id), IdIs(id), TSlot{id, 1, value}).first->Held;
  }

  // False when the id was not there.
  bool Erase(uint32_t id) { return m_table.Erase(HashOfId(id), IdIs(id)); }

  // Empties the index and gives its array back.
  void Clear() { m_table.Clear(); }

 private:
  static_assert(std::is_trivially_copyable_v<Value>, "values are moved as bytes");
  struct TSlot {
    uint32_t Id;
    uint32_t Used;  // 0: an empty slot
    Value Held;
  };
  struct TPolicy {
    using Slot = TSlot;
    static bool IsEmpty(const TSlot& slot) { return slot.Used == 0; }
    static uint64_t HashOf(const TSlot& slot) { return HashOfId(slot.Id); }
    static constexpr size_t kMinimumSlots = 16;
  };

  static uint64_t HashOfId(uint32_t id) { return qHash(size_t(id), QHashSeed::globalSeed()); }
  static auto IdIs(uint32_t id) {
    return [id](const TSlot& slot) { return slot.Id == id; };
  }

  kyrn::OpenTable<TPolicy> m_table;
};

}  // namespace velmora
