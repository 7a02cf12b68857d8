#include "KyrnLiveObjects.h"

#include <deque>
#include <mutex>
#include <new>
#include <unordered_set>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KYRN_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define KYRN_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define KYRN_POISON(block, size) ((void)(block), (void)(size))
#define KYRN_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace {

struct LiveSet {
  std::mutex lock;
  std::unordered_set<const void*> objects;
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
  set.objects.insert(object);
}

void TKyrnLiveObjects::Remove(const void* object) {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  set.objects.erase(object);
}

bool TKyrnLiveObjects::IsLive(const void* object) {
  if (object == nullptr) return false;
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  return set.objects.count(object) != 0;
}

size_t TKyrnLiveObjects::Count() {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  return set.objects.size();
}

std::vector<const void*> TKyrnLiveObjects::Snapshot() {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  return {set.objects.begin(), set.objects.end()};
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
