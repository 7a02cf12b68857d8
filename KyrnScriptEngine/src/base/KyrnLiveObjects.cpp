#include "KyrnLiveObjects.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <kyrn_open_table.hpp>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <new>

#include "base/KyrnAddressSanitizer.h"

#if KYRN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define KYRN_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define KYRN_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
// The leak checker scans only the allocator's blocks and the program's own memory: what the
// objects in a reservation point to must count as reachable.
#define KYRN_WATCH_RESERVATION(base, size) __lsan_register_root_region(base, size)
#define KYRN_UNWATCH_RESERVATION(base, size) __lsan_unregister_root_region(base, size)
#define KYRN_FORGET_RESERVATION(base, size) ForgetShadow(base, size)
namespace {
// A reservation given back is addressable again for whatever maps there later, and its shadow
// pages go back to the system: unpoisoning alone writes zeros over them, which kept an eighth
// of every reservation ever made in memory.
void ForgetShadow(void* base, size_t size) {
  ASAN_UNPOISON_MEMORY_REGION(base, size);
  size_t scale = 0, offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = ((uintptr_t(base) >> scale) + offset + page - 1) / page * page;
  const uintptr_t last = (((uintptr_t(base) + size) >> scale) + offset) / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}
}  // namespace
#else
#define KYRN_POISON(block, size) ((void)(block), (void)(size))
#define KYRN_UNPOISON(block, size) ((void)(block), (void)(size))
#define KYRN_WATCH_RESERVATION(base, size) ((void)(base), (void)(size))
#define KYRN_UNWATCH_RESERVATION(base, size) ((void)(base), (void)(size))
#define KYRN_FORGET_RESERVATION(base, size) ((void)(base), (void)(size))
#endif

namespace {

// The registered addresses, in an open-addressing table (kyrn::OpenTable): registering or
// looking up an object touches one run of neighbouring slots and allocates nothing (a
// node-based set allocates a node per object and visits a bucket and a node, which at a few
// hundred thousand objects costs cache misses that grow with the count), and no registration
// moves the whole table when it grows.
class LiveAddressSet {
 public:
  // True when the address was not there yet.
  bool Insert(const void* address) {
    return address != nullptr && m_table.Insert(HashOf(address), SameAddress{address}, address).second;
  }
  // True when the address was there.
  bool Erase(const void* address) {
    return address != nullptr && m_table.Erase(HashOf(address), SameAddress{address});
  }
  bool Contains(const void* address) const {
    return address != nullptr && m_table.Find(HashOf(address), SameAddress{address}) != nullptr;
  }
  size_t Size() const { return m_table.Size(); }
  // Starts fetching the slots where a look-up of the address begins.
  void Prefetch(const void* address) const { m_table.Prefetch(HashOf(address)); }

  template <class Visit>
  void ForEach(Visit&& visit) const {
    m_table.ForEach([&](const void* address) { visit(address); });
  }

 private:
  struct Policy {
    using Slot = const void*;
    static bool IsEmpty(const void* address) { return address == nullptr; }
    static uint64_t HashOf(const void* address) { return LiveAddressSet::HashOf(address); }
    static constexpr size_t kMinimumSlots = 1024;
  };
  // The address without its alignment bits.
  static uint64_t HashOf(const void* address) { return uint64_t(reinterpret_cast<uintptr_t>(address)) >> 3; }
  struct SameAddress {
    const void* address;
    bool operator()(const void* held) const { return held == address; }
  };

  kyrn::OpenTable<Policy> m_table;
};

struct LiveSet {
  std::mutex lock;
  LiveAddressSet objects;
};

// What has given pages back to the system so far (the tests' view: KyrnLiveObjectPageReturns).
struct PageReturnCounts {
  size_t calls = 0;
  size_t pages = 0;
  bool listsRefused = false;  // the system took no list of ranges: a call per range from then on
};

// Pages going back to the system, up to kRanges ranges in one call where the system takes a
// list of them (advice on the program's own memory through process_madvise, which recent Linux
// takes for this advice): it then flushes the address translations once for the list, where a
// call per range flushes them once per range. Where it does not, or fails, each range is a call
// of its own. Allocates nothing.
class PageReturn {
 public:
  PageReturn(size_t page, PageReturnCounts& counts) : m_page(page), m_counts(counts) {}
  ~PageReturn() { Flush(); }
  PageReturn(const PageReturn&) = delete;
  PageReturn& operator=(const PageReturn&) = delete;

  void Add(char* first, size_t pages) noexcept {
    m_ranges[m_count++] = {first, pages * m_page};
    m_counts.pages += pages;
    if (m_count == kRanges) Flush();
  }

  // A free (operator delete) leaves errno as it was.
  void Flush() noexcept {
    if (m_count == 0) return;
    const int callersError = errno;
    if (!GivenBackAsList()) {
      for (size_t i = 0; i < m_count; ++i) madvise(m_ranges[i].iov_base, m_ranges[i].iov_len, MADV_DONTNEED);
      m_counts.calls += m_count;
    }
    m_count = 0;
    errno = callersError;
  }

 private:
  static constexpr size_t kRanges = 256;

  bool GivenBackAsList() noexcept {
#if defined(SYS_pidfd_open) && defined(SYS_process_madvise)
    if (m_count == 1 || m_counts.listsRefused) return false;
    // Opened for each list: a descriptor kept would name the parent in a forked child.
    const int self = int(syscall(SYS_pidfd_open, getpid(), 0));
    if (self < 0) {
      m_counts.listsRefused = errno != EMFILE && errno != ENFILE && errno != ENOMEM;
      return false;
    }
    size_t bytes = 0;
    for (size_t i = 0; i < m_count; ++i) bytes += m_ranges[i].iov_len;
    const long done = syscall(SYS_process_madvise, self, m_ranges, m_count, MADV_DONTNEED, 0u);
    const int error = errno;
    close(self);
    ++m_counts.calls;
    if (done == long(bytes)) return true;
    // Refused (the system is older, or a filter forbids the call) or stopped part of the way:
    // the ranges go one by one, and again giving back what went already changes nothing.
    if (done < 0) m_counts.listsRefused = error == ENOSYS || error == EINVAL || error == EPERM || error == EBADF;
    return false;
#else
    m_counts.listsRefused = true;
    return false;
#endif
  }

  const size_t m_page;
  PageReturnCounts& m_counts;
  iovec m_ranges[kRanges];
  size_t m_count = 0;
};

// Storage of registered objects, which hands no address out twice while a script host lives.
// Address space is reserved from the system in large pieces and handed out in order; a freed
// block's address is never handed out again, but once every block on a page is freed the page's
// memory goes back to the system, a few MiB at a time (its address range stays reserved and
// reads as zeros). What
// stays behind of a freed object is its share of the reserved address space and, in memory, of
// the page table over it (8 bytes a page) and of the blocks counted per page (2 bytes a page):
// about a four-hundredth of its size, and no record of its own. With no script host alive no
// handle can be stale, so reservations without a live block are then given back whole.
//
// Under a limit on address space the large range cannot be had, and every reservation is a
// mapping of its own (see MapFresh): those are given back whole as soon as none of their blocks
// is live or held back any more, also while hosts live, so the limit bounds the storage alive,
// not the storage ever made. Their addresses stay unique all the same: each new mapping is
// placed above every one before it, where no reservation ever was.
class LiveObjectArena {
 public:
  LiveObjectArena() : m_page(size_t(sysconf(_SC_PAGESIZE))) {}

  // Throws std::bad_alloc when the system has no address space left.
  void* Allocate(size_t size) {
    const size_t rounded = RoundUp(std::max<size_t>(size, 1), kAlignment);
    Reservation* target = m_current;
    if (rounded > kReservationBytes / 4) {
      target = Reserve(RoundUp(rounded, m_page));  // a large block has a reservation of its own
    } else if (target == nullptr || target->size - target->used < rounded) {
      if (target != nullptr) Retire(*target);
      target = m_current = Reserve(kReservationBytes);
    }
    char* block = target->base + target->used;
    target->used += rounded;
    m_blockBytes += rounded;
    if (target != m_current) target->used = target->size;  // handed out whole
    ++target->live;
    for (size_t page = PageOf(*target, block), last = PageOf(*target, block + rounded - 1); page <= last; ++page) {
      ++target->blocksOnPage[page];
    }
    KYRN_UNPOISON(block, size);
    return block;
  }

  void Free(void* pointer, size_t size, bool hostAlive) noexcept {
    if (m_reservations.empty()) return;
    char* block = static_cast<char*>(pointer);
    auto found = m_reservations.upper_bound(reinterpret_cast<uintptr_t>(block));
    if (found == m_reservations.begin()) return;
    --found;
    Reservation& owner = found->second;
    if (block >= owner.base + owner.used) return;  // not one of ours
    const size_t rounded = RoundUp(std::max<size_t>(size, 1), kAlignment);
    KYRN_POISON(block, rounded);
    --owner.live;
    m_blockBytes -= rounded;
    // The pages left without a block and behind the cursor go back, as one range.
    size_t first = SIZE_MAX, last = 0;
    for (size_t page = PageOf(owner, block), end = PageOf(owner, block + rounded - 1); page <= end; ++page) {
      if (--owner.blocksOnPage[page] == 0 && PageClosed(owner, page)) {
        first = std::min(first, page);
        last = page;
      }
    }
    if (first != SIZE_MAX) GiveBackPages(owner.base + first * m_page, last - first + 1);
    if ((!hostAlive || !owner.inSpan) && owner.live == 0 && &owner != m_current) Unreserve(found);
  }

  const PageReturnCounts& PageReturns() const { return m_pageReturns; }
  // The bytes of the blocks handed out and not freed (those held back in the quarantine too).
  size_t BlockBytes() const { return m_blockBytes; }

  // Gives back every reservation without a live block (no script host is alive).
  void GiveBackUnused() noexcept {
    ReleaseDuePages();
    for (auto it = m_reservations.begin(); it != m_reservations.end();) {
      auto next = std::next(it);
      if (it->second.live == 0) Unreserve(it);
      it = next;
    }
  }

 private:
  static constexpr size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  static constexpr size_t kReservationBytes = size_t(64) << 20;
  // Address space only: 1,024 reservations.
  static constexpr size_t kSpanBytes = size_t(64) << 30;

  struct Reservation {
    char* base = nullptr;
    size_t size = 0;
    size_t used = 0;  // the cursor: everything below it has been handed out
    size_t live = 0;
    bool inSpan = false;  // a piece of the span (see TakeFromSpan)
    std::vector<uint16_t> blocksOnPage;  // a page holds at most page / kAlignment blocks
  };

  static size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }
  size_t PageOf(const Reservation& r, const char* address) const { return size_t(address - r.base) / m_page; }
  bool PageClosed(const Reservation& r, size_t page) const { return (page + 1) * m_page <= r.used; }

  Reservation* Reserve(size_t size) {
    bool inSpan = true;
    void* base = TakeFromSpan(size);
    if (base == nullptr) {
      inSpan = false;
      base = MapFresh(size);
      if (base == nullptr) throw std::bad_alloc();
    }
    Reservation r;
    r.base = static_cast<char*>(base);
    r.size = size;
    r.inSpan = inSpan;
    try {
      r.blocksOnPage.assign(size / m_page, 0);
      auto placed = m_reservations.emplace(reinterpret_cast<uintptr_t>(base), std::move(r));
      KYRN_WATCH_RESERVATION(base, size);
      return &placed.first->second;
    } catch (...) {
      Unmap(static_cast<char*>(base), size, inSpan);
      throw;
    }
  }

  // Reservations follow each other upward through one large range of address space taken
  // once (inaccessible until a reservation opens a piece of it), so that an object made later
  // has a higher address than every one made before it: the controls a script deletes, mostly
  // its newest, then leave the scene without shifting the others (the toolkit's
  // DeferredDeletion.h says why). The system hands separate mappings out downward, which would
  // put each new reservation below the last. Null when no range can be had (a limit on address
  // space): the reservation is then mapped on its own.
  void* TakeFromSpan(size_t size) noexcept {
    if (m_span == nullptr || m_spanSize - m_spanUsed < size) {
      if (size > kSpanBytes) return nullptr;
      void* span = mmap(nullptr, kSpanBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (span == MAP_FAILED) return nullptr;
      // The rest of a used-up range stays reserved: nothing else is placed between reservations.
      m_span = static_cast<char*>(span);
      m_spanSize = kSpanBytes;
      m_spanUsed = 0;
    }
    char* base = m_span + m_spanUsed;
    if (mprotect(base, size, PROT_READ | PROT_WRITE) != 0) return nullptr;
    m_spanUsed += size;
    return base;
  }

  // A reservation outside the range, mapped where no reservation was before: at the frontier,
  // which only moves up. The frontier starts half-way below the first place the system offers,
  // far under the region where it places its own mappings from the top down, so that the ranges
  // given back below the frontier are not soon handed to others either. A place taken by
  // another mapping is stepped over. Null when the system refuses (the limit is reached).
  void* MapFresh(size_t size) noexcept {
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (m_frontier == 0) {
      void* offered = mmap(nullptr, size, PROT_READ | PROT_WRITE, kFlags, -1, 0);
      if (offered == MAP_FAILED) return nullptr;
      munmap(offered, size);
      m_frontier = RoundUp(reinterpret_cast<uintptr_t>(offered) / 2, kReservationBytes);
    }
    for (int step = 0; step < kFreshPlaceTries; ++step) {
      void* wanted = reinterpret_cast<void*>(m_frontier);
      void* mapped = mmap(wanted, size, PROT_READ | PROT_WRITE, kFlags | MAP_FIXED_NOREPLACE, -1, 0);
      if (mapped == wanted) {
        m_frontier += size;
        return mapped;
      }
      if (mapped != MAP_FAILED) {
        munmap(mapped, size);  // a system that takes the place as a hint only put it elsewhere
      } else if (errno != EEXIST) {
        return nullptr;
      }
      m_frontier += RoundUp(size, kReservationBytes);
    }
    return nullptr;
  }

  // A reservation inside the range goes back to being inaccessible, its memory released and
  // its addresses still held, so that no later mapping lands between the reservations.
  static void Unmap(char* base, size_t size, bool inSpan) noexcept {
    if (inSpan) {
      mmap(base, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    } else {
      munmap(base, size);
    }
  }

  // No more blocks come from this reservation: its last page goes back if it holds none, and a
  // reservation of its own mapping goes back whole when none of its blocks is held any more.
  void Retire(Reservation& r) noexcept {
    if (&r == m_current) m_current = nullptr;
    if (r.used != 0) {
      const size_t page = PageOf(r, r.base + r.used - 1);
      r.used = RoundUp(r.used, m_page);
      if (r.blocksOnPage[page] == 0) GiveBackPages(r.base + page * m_page, 1);
    }
    if (!r.inSpan && r.live == 0) Unreserve(m_reservations.find(reinterpret_cast<uintptr_t>(r.base)));
  }

  // Pages without a block go back to the system in batches: each call to the system flushes
  // the address translations of every processor the program runs on, which costs far more
  // than the page (tens to hundreds of microseconds on a busy virtual machine), so a call per
  // emptied page made freeing many objects many times dearer than making them. Blocks are
  // handed out in address order and mostly freed in about that order, so the pages of a batch
  // mostly join into a few ranges. Objects freed in a spread order (a long list emptied from
  // all over) empty pages apart from each other instead: those wait for their neighbours, up to
  // kHeldDuePages, so that they too go back a range per call and not a call per page; past that
  // bound the ranges that go are mostly a page or two long, and they go many in one call where
  // the system takes a list of ranges (PageReturn). They are never handed out again, so nothing
  // reads them meanwhile.
  void GiveBackPages(char* first, size_t count) noexcept {
    try {
      m_duePages.push_back({first, count});
    } catch (...) {
      PageReturn(m_page, m_pageReturns).Add(first, count);
      return;
    }
    m_duePageCount += count;
    if (m_duePageCount >= m_nextBatchAt) ReleaseDuePages(false);
  }

  // Gives back every waiting page when `all`. Otherwise the ranges of kShortRun pages or more
  // go; and once kHeldDuePages wait, the longest ranges until half of that waits, those left
  // being the pages most apart from the others, the likeliest to join later ones.
  void ReleaseDuePages(bool all = true) noexcept {
    std::sort(m_duePages.begin(), m_duePages.end(),
              [](const PageRun& a, const PageRun& b) { return a.first < b.first; });
    size_t ranges = 0;
    for (const PageRun& run : m_duePages) {
      PageRun* last = ranges > 0 ? &m_duePages[ranges - 1] : nullptr;
      if (last != nullptr && last->first + last->count * m_page == run.first) {
        last->count += run.count;
      } else {
        m_duePages[ranges++] = run;
      }
    }
    m_duePages.resize(ranges);
    const bool pastBound = all || m_duePageCount >= kHeldDuePages;
    const size_t keepAtMost = all ? 0 : kHeldDuePages / 2;
    if (pastBound && !all) {
      std::sort(m_duePages.begin(), m_duePages.end(),
                [](const PageRun& a, const PageRun& b) { return a.count > b.count; });
    }
    PageReturn giveBack(m_page, m_pageReturns);
    size_t kept = 0;
    for (size_t i = 0; i < m_duePages.size(); ++i) {
      const PageRun run = m_duePages[i];
      if (pastBound ? m_duePageCount > keepAtMost : run.count >= kShortRun) {
        giveBack.Add(run.first, run.count);
        m_duePageCount -= run.count;
      } else {
        m_duePages[kept++] = run;
      }
    }
    giveBack.Flush();
    m_duePages.resize(kept);
    m_nextBatchAt = m_duePageCount + kDuePages;
  }

  void Unreserve(std::map<uintptr_t, Reservation>::iterator it) noexcept {
    Reservation& r = it->second;
    if (&r == m_current) m_current = nullptr;
    // Its pages must not be given back once the range may belong to someone else.
    std::erase_if(m_duePages, [&](const PageRun& run) { return run.first >= r.base && run.first < r.base + r.size; });
    // A range that waits may have been joined with pages of the reservations after its own.
    for (PageRun& run : m_duePages) {
      if (run.first < r.base && run.first + run.count * m_page > r.base) run.count = size_t(r.base - run.first) / m_page;
    }
    m_duePageCount = 0;
    for (const PageRun& run : m_duePages) m_duePageCount += run.count;
    m_nextBatchAt = std::min(m_nextBatchAt, m_duePageCount + kDuePages);
    KYRN_UNWATCH_RESERVATION(r.base, r.size);
    KYRN_FORGET_RESERVATION(r.base, r.size);
    Unmap(r.base, r.size, r.inSpan);
    m_reservations.erase(it);
  }

  // A batch of pages to go back: 4 MiB of 4 KiB pages. Ranges shorter than kShortRun pages wait
  // for later batches, until kHeldDuePages pages (32 MiB) wait.
  static constexpr size_t kDuePages = 1024;
  static constexpr size_t kShortRun = 16;
  static constexpr size_t kHeldDuePages = 8 * kDuePages;
  // Places taken by others that a fresh mapping steps over before it gives up: 64 GiB of them.
  static constexpr int kFreshPlaceTries = 1024;

  struct PageRun {
    char* first;
    size_t count;
  };

  const size_t m_page;
  std::map<uintptr_t, Reservation> m_reservations;  // by base address
  Reservation* m_current = nullptr;
  std::vector<PageRun> m_duePages;
  size_t m_duePageCount = 0;
  PageReturnCounts m_pageReturns;
  size_t m_blockBytes = 0;
  size_t m_nextBatchAt = kDuePages;  // the count of waiting pages that starts the next batch
  char* m_span = nullptr;
  size_t m_spanSize = 0;
  size_t m_spanUsed = 0;
  uintptr_t m_frontier = 0;  // no fresh mapping was ever at or above it (0: none made yet)
};

struct Block {
  void* Address;
  size_t Size;
};

// The storage of registered objects and the freed blocks held back whole, oldest first (their
// contents stay as the destructor left them). Under AddressSanitizer a freed block stays
// poisoned, so a read through a stale pointer is still reported.
struct Quarantine {
  std::mutex lock;
  LiveObjectArena arena;
  std::deque<Block> blocks;
  size_t bytes = 0;
  int hosts = 0;

  // Gives the oldest blocks back to the arena: all of them, or those beyond the bounds.
  void GiveBack(bool all) noexcept {
    while (!blocks.empty() &&
           (all || bytes > TKyrnLiveObjects::kQuarantineBytes ||
            blocks.size() > TKyrnLiveObjects::kQuarantineBlocks)) {
      const Block block = blocks.front();
      blocks.pop_front();
      bytes -= block.Size;
      arena.Free(block.Address, block.Size, hosts > 0);
    }
    if (all) arena.GiveBackUnused();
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

void TKyrnLiveObjects::AreLive(const void* const* objects, size_t count, bool* live) {
  // Runs of this many: the slots of a run are all being fetched before the first is read.
  constexpr size_t kRun = 16;
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  for (size_t first = 0; first < count; first += kRun) {
    const size_t end = std::min(count, first + kRun);
    for (size_t i = first; i < end; ++i) set.objects.Prefetch(objects[i]);
    for (size_t i = first; i < end; ++i) live[i] = set.objects.Contains(objects[i]);
  }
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

void* TKyrnLiveObjects::Allocate(size_t size) {
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  return held.arena.Allocate(size);
}

void TKyrnLiveObjects::Release(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  try {
    held.blocks.push_back({block, size});
  } catch (...) {
    held.arena.Free(block, size, held.hosts > 0);  // no room to hold it back: it goes at once
    return;
  }
  held.bytes += size;
  KYRN_POISON(block, size);
  held.GiveBack(false);
}

// The tests' view of the quarantine (declared in tests/KyrnEngineTestHooks.h).
size_t KyrnQuarantinedBytes() {
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  return held.bytes;
}

size_t KyrnQuarantinedBlocks() {
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  return held.blocks.size();
}

size_t KyrnLiveObjectStorageBytes() {
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  return held.arena.BlockBytes();
}

void KyrnLiveObjectPageReturns(size_t& calls, size_t& pages, bool& asLists) {
  Quarantine& held = Held();
  std::lock_guard guard(held.lock);
  const PageReturnCounts& counts = held.arena.PageReturns();
  calls = counts.calls;
  pages = counts.pages;
  asLists = !counts.listsRefused;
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
