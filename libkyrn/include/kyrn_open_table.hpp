#pragma once
// kyrn::OpenTable: a hash table of small slots in one flat array, for the C++ users of the
// family that look many entries up by a key (addresses, ids, names). Open addressing with
// linear probing in an array of a power-of-two size kept at most half full: a look-up touches
// one run of neighbouring slots and nothing is allocated per entry (a node-based table visits
// a bucket and a node, which at many thousand entries costs cache misses that grow with the
// count). Taking an entry out shifts the run behind it back, so no tombstones pile up; the
// array shrinks again once it is an eighth full.
//
// Growing and shrinking never move the whole table in one call: the new array takes the
// entries of the old one a few runs at a time, in each later insertion or removal, and a look-up
// meanwhile asks both; a large old array goes back to the system a piece at a time as it
// empties. So no single call costs a walk of the table, however large it is (moving a table of
// four million entries at once held the call that grew it for about 60 ms).
//
// The policy names the slot and how to read it:
//   using Slot = ...;                         trivially copyable; a slot of zero bytes, and
//                                             Slot{}, are empty
//   static bool IsEmpty(const Slot&);
//   static uint64_t HashOf(const Slot&);      the hash the entry was inserted with
//   static constexpr size_t kMinimumSlots;    a power of two, at least 2
// The caller hashes the key (mixing is the table's) and passes a predicate that tells whether a
// filled slot holds that key. A pointer to a slot stays valid until the next Insert, Erase,
// Reset or Clear.

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace kyrn {

template <class Policy>
class OpenTable {
 public:
  using Slot = typename Policy::Slot;
  static_assert(std::is_trivially_copyable_v<Slot>, "slots are moved as bytes");
  static_assert(Policy::kMinimumSlots >= 2 && std::has_single_bit(Policy::kMinimumSlots),
                "the smallest array is a power of two");

  OpenTable() = default;
  ~OpenTable() { Clear(); }
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;

  // The entries held.
  size_t Size() const { return m_count; }
  // The slots of the array that takes new entries.
  size_t SlotCount() const { return m_table.Size(); }

  // The slot of the entry under `hash` that `matches` accepts, or null.
  template <class Matches>
  Slot* Find(uint64_t hash, Matches&& matches) const {
    Slot* found = Locate(m_table, hash, matches);
    if (found == nullptr || Policy::IsEmpty(*found)) found = Locate(m_old, hash, matches);
    return found != nullptr && !Policy::IsEmpty(*found) ? found : nullptr;
  }

  // The slot of the entry that `matches` accepts, and false; else `made` is inserted under
  // `hash`, and true.
  template <class Matches>
  std::pair<Slot*, bool> Insert(uint64_t hash, Matches&& matches, const Slot& made) {
    MoveSome();
    if (Slot* found = Find(hash, matches)) return {found, false};
    if ((m_count + 1) * 2 > m_table.Size()) Migrate(std::max(Policy::kMinimumSlots, m_table.Size() * 2));
    Slot* placed = Place(m_table, hash, made);
    ++m_count;
    return {placed, true};
  }

  // Takes the entry that `matches` accepts out; false when there is none.
  template <class Matches>
  bool Erase(uint64_t hash, Matches&& matches) {
    MoveSome();
    Array* holder = &m_table;
    Slot* found = Locate(m_table, hash, matches);
    if (found == nullptr || Policy::IsEmpty(*found)) {
      holder = &m_old;
      found = Locate(m_old, hash, matches);
      if (found == nullptr || Policy::IsEmpty(*found)) return false;
      --m_oldCount;
    }
    RemoveAt(*holder, size_t(found - holder->cells));
    --m_count;
    if (m_table.Size() > Policy::kMinimumSlots && m_count * 8 < m_table.Size()) Migrate(m_table.Size() / 2);
    return true;
  }

  // Starts fetching the slots where a look-up under `hash` begins.
  void Prefetch(uint64_t hash) const {
    if (m_table.cells != nullptr) __builtin_prefetch(&m_table.cells[m_table.Home(hash)]);
    if (m_old.cells != nullptr) __builtin_prefetch(&m_old.cells[m_old.Home(hash)]);
  }

  // Calls `visit(const Slot&)` with each entry, in no particular order.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const Array* array : {&m_table, &m_old}) {
      for (size_t i = 0; i < array->Size(); ++i) {
        if (!Policy::IsEmpty(array->cells[i])) visit(array->cells[i]);
      }
    }
  }

  // Empties the table and sizes it for `expected` entries, which then go in without the array
  // growing; the array it has is kept when it is large enough (memory already touched costs no
  // page faults).
  void Reset(size_t expected) {
    Release(m_old);
    m_oldCount = 0;
    m_count = 0;
    if (expected > (SIZE_MAX >> 2) / sizeof(Slot)) throw std::bad_alloc();
    const size_t slotCount = std::max(Policy::kMinimumSlots, std::bit_ceil(std::max<size_t>(expected, 1) * 2));
    if (m_table.Capacity() >= slotCount) {
      std::memset(static_cast<void*>(m_table.cells), 0, slotCount * sizeof(Slot));
      m_table.Resize(slotCount);
    } else {
      Release(m_table);
      m_table = Allocate(slotCount);
    }
  }

  // Empties the table and gives its arrays back.
  void Clear() {
    Release(m_old);
    Release(m_table);
    m_oldCount = 0;
    m_count = 0;
  }

 private:
  // What one insertion or removal moves while the old array empties: entries until this many
  // moved, or slots until this many were looked at, whichever comes first. After growing, the
  // new array takes as many insertions as the old array had entries before it must grow again,
  // two per slot of the old array; after shrinking, it takes removals of half the entries, one per
  // 16 slots of the old array, before it must shrink again. At this pace the old array is empty
  // well before either.
  static constexpr size_t kEntriesMovedPerCall = 4;
  static constexpr size_t kSlotsLookedAtPerCall = 64;
  // Arrays of at least this many bytes are mapped from the system on their own, so that the
  // part of an old array already emptied goes back while the array empties, this many bytes at
  // a time: giving tens of MiB back at once holds the call that ends the move for milliseconds.
  static constexpr size_t kMappedBytes = size_t(1) << 20;
  static constexpr size_t kGivenBackBytes = size_t(64) << 10;

  // Sizes in powers of two, so that a table stays small beside what it indexes.
  struct Array {
    Slot* cells = nullptr;     // none: no array
    uint8_t sizeBits = 0;      // 2^sizeBits slots in use
    uint8_t capacityBits = 0;  // 2^capacityBits slots allocated
    bool mapped = false;

    size_t Size() const { return cells != nullptr ? size_t(1) << sizeBits : 0; }
    size_t Capacity() const { return cells != nullptr ? size_t(1) << capacityBits : 0; }
    size_t Mask() const { return Size() - 1; }
    // Fibonacci hashing: the top bits of the product.
    size_t Home(uint64_t hash) const { return size_t((hash * 0x9E3779B97F4A7C15ull) >> (64 - sizeBits)); }
    void Resize(size_t slotCount) { sizeBits = uint8_t(std::countr_zero(slotCount)); }
  };

  // Zeroed, that is empty, slots.
  static Array Allocate(size_t slotCount) {
    if (slotCount > SIZE_MAX / sizeof(Slot)) throw std::bad_alloc();
    Array array;
    const size_t bytes = slotCount * sizeof(Slot);
    if (bytes >= kMappedBytes) {
      void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) throw std::bad_alloc();
      array.cells = static_cast<Slot*>(mapped);
      array.mapped = true;
    } else {
      array.cells = static_cast<Slot*>(std::calloc(slotCount, sizeof(Slot)));
      if (array.cells == nullptr) throw std::bad_alloc();
    }
    array.capacityBits = uint8_t(std::countr_zero(slotCount));
    array.Resize(slotCount);
    return array;
  }
  static void Release(Array& array) {
    if (array.mapped) {
      munmap(array.cells, array.Capacity() * sizeof(Slot));
    } else {
      std::free(array.cells);
    }
    array = Array{};
  }
  // Gives the whole pieces of the old array below its slot `end`, all of whose slots are empty,
  // back to the system when it is mapped; they read as zeros, that is empty slots, from then on.
  void GiveBackOldBelow(size_t end) {
    if (!m_old.mapped) return;
    const size_t endBytes = end * sizeof(Slot) / kGivenBackBytes * kGivenBackBytes;
    if (endBytes <= m_oldGivenBack) return;
    madvise(reinterpret_cast<char*>(m_old.cells) + m_oldGivenBack, endBytes - m_oldGivenBack, MADV_DONTNEED);
    m_oldGivenBack = endBytes;
  }

  // The slot of `array` holding the entry `matches` accepts, or the empty slot that ends its
  // run; null for an array without slots.
  template <class Matches>
  static Slot* Locate(const Array& array, uint64_t hash, Matches& matches) {
    if (array.cells == nullptr) return nullptr;
    const size_t mask = array.Mask();
    for (size_t slot = array.Home(hash);; slot = (slot + 1) & mask) {
      Slot& held = array.cells[slot];
      if (Policy::IsEmpty(held) || matches(static_cast<const Slot&>(held))) return &held;
    }
  }

  // Puts an entry the array lacks at the end of its run.
  static Slot* Place(Array& array, uint64_t hash, const Slot& entry) {
    const size_t mask = array.Mask();
    size_t slot = array.Home(hash);
    while (!Policy::IsEmpty(array.cells[slot])) slot = (slot + 1) & mask;
    array.cells[slot] = entry;
    return &array.cells[slot];
  }

  // Empties `hole` and moves into it each entry of the run behind whose own slot does not lie
  // between the hole and where the entry stands.
  static void RemoveAt(Array& array, size_t hole) {
    const size_t mask = array.Mask();
    array.cells[hole] = Slot{};
    for (size_t next = (hole + 1) & mask; !Policy::IsEmpty(array.cells[next]); next = (next + 1) & mask) {
      const size_t home = array.Home(Policy::HashOf(array.cells[next]));
      if (((next - home) & mask) >= ((next - hole) & mask)) {
        array.cells[hole] = array.cells[next];
        array.cells[next] = Slot{};
        hole = next;
      }
    }
  }

  // Makes a new array of `slotCount` slots the one that takes new entries; the entries of the
  // current one follow it a few runs at a time (all at once for an empty table).
  void Migrate(size_t slotCount) {
    MoveAll();
    Array fresh = Allocate(slotCount);
    if (m_count == 0) {
      Release(m_table);
      m_table = fresh;
      return;
    }
    m_old = m_table;
    m_oldCount = m_count;
    m_oldGivenBack = 0;
    m_table = fresh;
    m_cursor = 0;
  }

  // Moves the entries of the old array's next slots into the new one. It stops only after a
  // slot that was empty, so that no run of the old array is cut: an entry left there is still
  // found from its own slot, and one moved is found in the new array.
  void MoveSome() { Move(kEntriesMovedPerCall, kSlotsLookedAtPerCall); }
  void MoveAll() { Move(SIZE_MAX, SIZE_MAX); }
  void Move(size_t entryBudget, size_t slotBudget) {
    while (m_old.cells != nullptr) {
      Slot& slot = m_old.cells[m_cursor];
      const bool wasEmpty = Policy::IsEmpty(slot);
      if (!wasEmpty) {
        Place(m_table, Policy::HashOf(slot), slot);
        slot = Slot{};
        --m_oldCount;
        if (entryBudget > 0) --entryBudget;
      }
      m_cursor = (m_cursor + 1) & m_old.Mask();
      if (m_oldCount == 0) {
        Release(m_old);
        return;
      }
      if (slotBudget > 0) --slotBudget;
      if ((entryBudget == 0 || slotBudget == 0) && wasEmpty) {
        GiveBackOldBelow(m_cursor);
        return;
      }
    }
  }

  Array m_table;  // takes new entries
  Array m_old;    // empties into m_table; no slots when no move is under way
  size_t m_count = 0;
  size_t m_oldCount = 0;
  size_t m_cursor = 0;        // the old array's next slot to move
  size_t m_oldGivenBack = 0;  // bytes from the old array's start already given back
};

}  // namespace kyrn
