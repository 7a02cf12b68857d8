#include "KyrnLiveObjects.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KYRN_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define KYRN_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define KYRN_POISON(block, size) ((void)(block), (void)(size))
#define KYRN_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace {

// The registered addresses: open addressing with linear probing in one array of a power-of-two
// size, kept at most half full. Registering or looking up an object touches one run of
// neighbouring slotCount and allocates nothing (a node-based set allocates a node per object and
// visits a bucket and a node, which at a few hundred thousand objects costs cache misses that
// grow with the count). Taking an address out shifts the run behind it back, so no tombstones
// pile up; the array shrinks again once it is an eighth full.
class LiveAddressSet {
 public:
  // True when the address was not there yet.
  bool Insert(const void* address) {
    if (address == nullptr) return false;
    if ((m_count + 1) * 2 > m_slots.size()) Resize(std::max(kMinimumSlots, m_slots.size() * 2));
    const size_t slot = SlotOf(address);
    if (m_slots[slot] == address) return false;
    m_slots[slot] = address;
    ++m_count;
    return true;
  }

  // True when the address was there.
  bool Erase(const void* address) {
    if (address == nullptr || m_count == 0) return false;
    size_t hole = SlotOf(address);
    if (m_slots[hole] != address) return false;
    m_slots[hole] = nullptr;
    --m_count;
    // An entry of the run behind the hole moves into it unless its own slot lies between the
    // hole and where it stands.
    const size_t mask = m_slots.size() - 1;
    for (size_t next = (hole + 1) & mask; m_slots[next] != nullptr; next = (next + 1) & mask) {
      const size_t home = HomeOf(m_slots[next]);
      if (((next - home) & mask) >= ((next - hole) & mask)) {
        m_slots[hole] = m_slots[next];
        m_slots[next] = nullptr;
        hole = next;
      }
    }
    if (m_slots.size() > kMinimumSlots && m_count * 8 < m_slots.size()) Resize(m_slots.size() / 2);
    return true;
  }

  bool Contains(const void* address) const {
    return address != nullptr && m_count != 0 && m_slots[SlotOf(address)] == address;
  }
  size_t Size() const { return m_count; }

  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const void* address : m_slots) {
      if (address != nullptr) visit(address);
    }
  }

 private:
  static constexpr size_t kMinimumSlots = 1024;

  // Fibonacci hashing of the address without its alignment bits, to the top bits of the product.
  size_t HomeOf(const void* address) const {
    const uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(address)) >> 3;
    return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift);
  }
  // The slot holding the address, or the empty slot that ends its run.
  size_t SlotOf(const void* address) const {
    const size_t mask = m_slots.size() - 1;
    size_t slot = HomeOf(address);
    while (m_slots[slot] != nullptr && m_slots[slot] != address) slot = (slot + 1) & mask;
    return slot;
  }
  void Resize(size_t slotCount) {
    std::vector<const void*> old(slotCount, nullptr);
    old.swap(m_slots);
    m_shift = 64 - unsigned(std::countr_zero(slotCount));
    for (const void* address : old) {
      if (address != nullptr) m_slots[SlotOf(address)] = address;
    }
  }

  std::vector<const void*> m_slots;
  size_t m_count = 0;
  unsigned m_shift = 63;
};

struct LiveSet {
  std::mutex lock;
  LiveAddressSet objects;
};

struct Block {
  void* Address;
  size_t Size;
};

// Freed storage, oldest first. Under AddressSanitizer a held block stays poisoned, so a read
// through a stale pointer is still reported.
struct Quarantine {
  std::mutex lock;
  std::deque<Block> blocks;
  size_t bytes = 0;
  int hosts = 0;

  // Gives the oldest blocks back to the allocator: all of them, or those beyond the bounds.
  void GiveBack(bool all) noexcept {
    while (!blocks.empty() &&
           (all || bytes > TKyrnLiveObjects::kQuarantineBytes ||
            blocks.size() > TKyrnLiveObjects::kQuarantineBlocks)) {
      const Block block = blocks.front();
      blocks.pop_front();
      bytes -= block.Size;
      KYRN_UNPOISON(block.Address, block.Size);
      ::operator delete(block.Address);
    }
  }
};

// Never destroyed: objects may unregister during static destruction.
LiveSet& Live() {
  static LiveSet* set = new LiveSet;
  return *set;
}

Quarantine& Held() {
  static Quarantine* quarantine = new Quarantine;
  return *quarantine;
}

}  // namespace

void TKyrnLiveObjects::Add(const void* object) {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  set.objects.Insert(object);
}

void TKyrnLiveObjects::Remove(const void* object) {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  set.objects.Erase(object);
}

bool TKyrnLiveObjects::IsLive(const void* object) {
  if (object == nullptr) return false;
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  return set.objects.Contains(object);
}

size_t TKyrnLiveObjects::Count() {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  return set.objects.Size();
}

std::vector<const void*> TKyrnLiveObjects::Snapshot() {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  std::vector<const void*> addresses;
  addresses.reserve(set.objects.Size());
  set.objects.ForEach([&](const void* address) { addresses.push_back(address); });
  return addresses;
}

void* TKyrnLiveObjects::Allocate(size_t size) { return ::operator new(size); }

void TKyrnLiveObjects::Release(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  try {
    held.blocks.push_back({block, size});
  } catch (...) {
    ::operator delete(block);  // no room to hold it back: it goes at once
    return;
  }
  held.bytes += size;
  KYRN_POISON(block, size);
  held.GiveBack(false);
}

size_t TKyrnLiveObjects::QuarantinedBytes() {
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  return held.bytes;
}

size_t TKyrnLiveObjects::QuarantinedBlocks() {
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  return held.blocks.size();
}

void TKyrnLiveObjects::HostStarted() {
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  ++held.hosts;
}

void TKyrnLiveObjects::HostEnded() {
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  if (held.hosts > 0) --held.hosts;
  if (held.hosts == 0) held.GiveBack(true);
}
