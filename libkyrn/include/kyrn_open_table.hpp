#pragma once
// kyrn::OpenTable: a hash table of small slots in one flat array, for the C++ users of the
// family that look many entries up by a key (addresses, ids, names). Open addressing with
// linear probing in an array of a power-of-two size kept at most half full: a look-up touches
// one run of neighbouring slots and nothing is allocated per entry (a node-based table visits
// a bucket and a node, which at many thousand entries costs cache misses that grow with the
// count). Taking an entry out shifts the run behind it back, so no tombstones pile up; the
// array shrinks again once it is an eighth full.
//
// Growing and shrinking never move a large table in one call: the new array takes the entries
// of the old one a few runs at a time, in each later insertion or removal, and a look-up
// meanwhile asks the one that most likely holds it first (a table of up to 65,536 entries moves
// at once, in a millisecond or two). The array a large table will grow into is made, and its
// memory touched a page per insertion, while the table fills its last eighth before it grows,
// so that no call meets all its page faults at once. So no single call costs a walk of the table, however large it is (moving a table of
// four million entries at once held the call that grew it for about 60 ms).
//
// The policy names the slot and how to read it:
//   using Slot = ...;                         trivially copyable; a slot of zero bytes, and
//                                             Slot{}, are empty
//   static bool IsEmpty(const Slot&);
//   static uint64_t HashOf(const Slot&);      the hash the entry was inserted with
//   static constexpr size_t kMinimumSlots;    a power of two, at least 2
//   static constexpr size_t kEntriesMovedAtOnce;   optional: how many entries a resize moves in
//                                             its own call (65,536 when not given)
// The caller hashes the key (mixing is the table's) and passes a predicate that tells whether a
// filled slot holds that key. A pointer to a slot stays valid until the next Insert, Erase,
// Reset or Clear.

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
    const Array* holder = nullptr;
    return LocateEntry(hash, matches, holder);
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
    PrepareGrowth();
    return {placed, true};
  }

  // Takes the entry that `matches` accepts out; false when there is none.
  template <class Matches>
  bool Erase(uint64_t hash, Matches&& matches) {
    MoveSome();
    const Array* holder = nullptr;
    Slot* found = LocateEntry(hash, matches, holder);
    if (found == nullptr) return false;
    if (holder == &m_old) --m_oldCount;
    RemoveAt(holder == &m_old ? m_old : m_table, size_t(found - holder->cells));
    --m_count;
    if (m_table.Size() > Policy::kMinimumSlots && m_count * 8 < m_table.Size()) Migrate(m_table.Size() / 2);
    return true;
  }

  // Starts fetching the slot where a look-up under `hash` begins.
  void Prefetch(uint64_t hash) const {
    const Array& likely = LikelyHolder(hash);
    if (likely.cells != nullptr) __builtin_prefetch(&likely.cells[likely.Home(hash)]);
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
    ReleaseNext();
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
    ReleaseNext();
    Release(m_table);
    m_oldCount = 0;
    m_count = 0;
  }

 private:
  // What one insertion or removal moves while the old array empties: entries until this many
  // moved, or slots until this many were looked at, whichever comes first. After growing, the
  // new array takes as many insertions as the old array had entries before it must grow again
  // (twice what this pace needs); after shrinking, removals of half its entries, one per 16
  // slots of the old array, before it must shrink again. A move still under way then (the
  // removals mostly took entries of the new array) finishes in that call.
  static constexpr size_t kEntriesMovedPerCall = 2;
  static constexpr size_t kSlotsLookedAtPerCall = 64;
  // Up to this many entries move in the call that resizes, in a millisecond or two at most and
  // faster in all than a move spread over later calls.
  static constexpr size_t EntriesMovedAtOnce() {
    if constexpr (requires { Policy::kEntriesMovedAtOnce; }) {
      return Policy::kEntriesMovedAtOnce;
    } else {
      return 65536;
    }
  }
  // The array a table grows into is touched this many bytes apart, one place per insertion
  // (a page of the system's, or a fraction of one): far more than enough to reach its end
  // before the table grows.
  static constexpr size_t kTouchedBytes = 4096;

  // Sizes in powers of two, so that a table stays small beside what it indexes.
  struct Array {
    Slot* cells = nullptr;     // none: no array
    uint8_t sizeBits = 0;      // 2^sizeBits slots in use
    uint8_t capacityBits = 0;  // 2^capacityBits slots allocated

    size_t Size() const { return cells != nullptr ? size_t(1) << sizeBits : 0; }
    size_t Capacity() const { return cells != nullptr ? size_t(1) << capacityBits : 0; }
    size_t Mask() const { return Size() - 1; }
    // Fibonacci hashing: the top bits of the product.
    size_t Home(uint64_t hash) const { return size_t((hash * 0x9E3779B97F4A7C15ull) >> (64 - sizeBits)); }
    void Resize(size_t slotCount) { sizeBits = uint8_t(std::countr_zero(slotCount)); }
  };

  // Zeroed, that is empty, slots.
  static Array Allocate(size_t slotCount) {
    Array array;
    array.cells = static_cast<Slot*>(std::calloc(slotCount, sizeof(Slot)));
    if (array.cells == nullptr) throw std::bad_alloc();
    array.capacityBits = uint8_t(std::countr_zero(slotCount));
    array.Resize(slotCount);
    return array;
  }
  static void Release(Array& array) {
    std::free(array.cells);
    array = Array{};
  }
  void ReleaseNext() {
    Release(m_next);
    m_nextTouched = 0;
  }

  // Once a table whose growth will be spread over later calls is three eighths full, with no
  // move under way, the array it will grow into is made (the system maps a large one without
  // touching it) and one more of its pages is written per insertion: the eighth of the table's
  // slots left before it grows takes far more insertions than the new array has pages, and the
  // calls after the growth meet no page faults of it. (A table that moves at once meets them in
  // the call that grows it, as it meets the move.)
  void PrepareGrowth() {
    if (m_old.cells != nullptr || m_count * 8 < m_table.Size() * 3 || m_count <= EntriesMovedAtOnce()) return;
    if (m_next.cells == nullptr) m_next = Allocate(m_table.Size() * 2);
    if (m_nextTouched >= m_next.Size() * sizeof(Slot)) return;
    reinterpret_cast<volatile char*>(m_next.cells)[m_nextTouched] = 0;
    m_nextTouched += kTouchedBytes;
  }

  // While a move is under way, an entry whose home in the old array lies before the next slot
  // to move has left it (its whole run was moved); one whose home lies at or after it is most
  // likely still there (only a run that wraps round the old array's end was moved from its
  // start, at once). The old array is asked first for the latter alone, so that a look-up after
  // a move began costs one probe as before, even while nothing changes the table and the move
  // waits.
  bool MayBeInOld(uint64_t hash) const { return m_old.cells != nullptr && m_old.Home(hash) >= m_cursor; }
  const Array& LikelyHolder(uint64_t hash) const { return MayBeInOld(hash) ? m_old : m_table; }
  // The slot of the entry `matches` accepts, in either array, and the array that holds it; null
  // when there is none.
  template <class Matches>
  Slot* LocateEntry(uint64_t hash, Matches& matches, const Array*& holder) const {
    const bool oldFirst = MayBeInOld(hash);
    for (const Array* array : {oldFirst ? &m_old : &m_table, oldFirst ? &m_table : nullptr}) {
      if (array == nullptr) break;
      Slot* found = Locate(*array, hash, matches);
      if (found != nullptr && !Policy::IsEmpty(*found)) {
        holder = array;
        return found;
      }
    }
    return nullptr;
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
  // current one follow it a few runs at a time, or all at once when they are few.
  void Migrate(size_t slotCount) {
    MoveAll();
    Array fresh;
    if (m_next.Size() == slotCount) {
      fresh = m_next;
      m_next = Array{};
    } else {
      fresh = Allocate(slotCount);
    }
    ReleaseNext();
    m_old = m_table;
    m_oldCount = m_count;
    m_table = fresh;
    m_cursor = 0;
    if (m_count <= EntriesMovedAtOnce()) MoveAll();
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
      if ((entryBudget == 0 || slotBudget == 0) && wasEmpty) return;
    }
  }

  Array m_table;  // takes new entries
  Array m_old;    // empties into m_table; no slots when no move is under way
  size_t m_count = 0;
  size_t m_oldCount = 0;
  Array m_next;               // the array the table will grow into, once made
  size_t m_cursor = 0;        // the old array's next slot to move
  size_t m_nextTouched = 0;   // how far m_next was touched
};

}  // namespace kyrn
