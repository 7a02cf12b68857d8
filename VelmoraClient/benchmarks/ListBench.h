#pragma once
// What the benchmarks of the server's lists share: the thread's processor time, messages built
// in the wire form, the counters that compare a cost per item (or per update) at a size with
// the same cost at 1,000 items in the same run (the size-ratio harness, SizeRatios.h), the
// timing of one run that pays for its own storage and no other run's, and the plain-integer
// stand-in of a case that shows the caches' share of its growth.

#include <malloc.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include <KyrnLiveObjects.h>

#include "SizeRatios.h"
#include "binding/Kyrn.h"
#include "utils/KyrnBuffers.h"
#include "utils/Utils.h"

namespace velmora::list_bench {

using kyrn_bench::ThreadNs;

constexpr uint32_t kBaselineItems = 1000;

// A message under construction, read from its start by Blob() (the library bound on first use).
class TWire {
 public:
  TWire() {
    LoadKyrnLibrary();
    kyrn_blob* raw = nullptr;
    kyrn_api.kyrn_blob_create(&raw);
    m_blob.reset(raw);
  }
  TWire& U8(uint8_t value) {
    kyrn_api.kyrn_blob_write_uint8(m_blob.get(), value);
    return *this;
  }
  TWire& U32(uint32_t value) {
    kyrn_api.kyrn_blob_write_uint32(m_blob.get(), value);
    return *this;
  }
  TWire& F32(float value) {
    kyrn_api.kyrn_blob_write_float(m_blob.get(), value);
    return *this;
  }
  TWire& Str(const QString& value) {
    WriteBlobString(m_blob.get(), value, "write");
    return *this;
  }
  TWire& Date() {
    kyrn_api.kyrn_blob_write_datetime(m_blob.get(), 2026, 12, 1, 10, 20, 30);
    return *this;
  }
  kyrn_blob* Blob() {
    kyrn_api.kyrn_blob_seek(m_blob.get(), 0, 1);
    return m_blob.get();
  }
  int64_t Size() const { return kyrn_api.kyrn_blob_get_size(m_blob.get()); }

 private:
  TKyrnBlobPtr m_blob;
};

// Runs `nsPerItem` at the benchmark's size (range 0) and at kBaselineItems, alternately, and
// reports the cost at the size (ns_per_item), its ratio to the baseline's (over_1000) and the
// longest single run at the size in milliseconds (longest_ms) when `runNs` gives it.
inline void RunAgainstBaseline(benchmark::State& state, const kyrn_bench::NsPerItemAndRun& nsPerItem) {
  kyrn_bench::RunAgainstBaseline(state, kBaselineItems, nsPerItem);
}

// Storage that a run freed is given back later, by whichever run comes next: the live-object
// registry holds freed objects back (up to 64 Ki of them) and gives each back when a later free
// pushes it out, the pages it empties then go back to the system in batches of 4 MiB, and the
// heap gives its free top back when a later free finds it large. A run of 1,000 items right
// after one of 65,536 paid for much of the large run's storage that way (a 4 MiB batch and a
// heap trim in about every other baseline, 0.5 to 4 ms against its own 1 to 2 ms), which gave
// its baseline twice its cost and the large run's ratio half of its own.
//
// SettleFreedStorage gives all of that back at once, before a run's timed part. HeldObjectsNs
// then gives back the objects the timed part freed, at its end and timed: each run pays for the
// storage it frees itself, all of it, whatever its size, and for nobody else's.
inline void GiveBackHeldObjects() {
  // What the end of the last script host does: no host runs here.
  TKyrnLiveObjects::HostStarted();
  TKyrnLiveObjects::HostEnded();
}
inline void SettleFreedStorage() {
  GiveBackHeldObjects();
  malloc_trim(0);
}

// The processor nanoseconds of `timed`, started from settled storage and including the give-back
// of the objects it freed (see SettleFreedStorage).
inline double OwnStorageNs(const std::function<void()>& timed) {
  SettleFreedStorage();
  const double start = ThreadNs();
  timed();
  GiveBackHeldObjects();
  return ThreadNs() - start;
}

// The memory a list of `items` holds per item: the growth of the process's resident memory
// while `fill` makes them (the allocator first gives back what it holds unused, so that the
// items' memory shows however much was free before), divided by the items.
inline double ResidentBytesPerItem(uint32_t items, const std::function<void()>& fill) {
  auto resident = [] {
    long pages = 0, residentPages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld %ld", &pages, &residentPages) != 2) residentPages = 0;
      std::fclose(statm);
    }
    return double(residentPages) * double(sysconf(_SC_PAGESIZE));
  };
  malloc_trim(0);
  const double before = resident();
  fill();
  return std::max(0.0, resident() - before) / double(items);
}

// The cache's share of a case's cost: its items as blocks of plain integers, as large as an item
// of the case is in memory (`bytesPerItem`), one after another; `ops` operations that each read
// and write one integer of the block of the item `itemOf(op)` (0 to items - 1), the items a
// case's operations reach in the same order. Its growth from 1,000 items to more is what
// reaching an item of that size costs more once the items no longer fit the caches. Returns
// processor nanoseconds per operation.
inline double PlainIntegersNs(uint32_t items, double bytesPerItem, uint32_t ops,
                              const std::function<uint32_t(uint32_t op)>& itemOf) {
  const size_t stride = std::max<size_t>(1, size_t(bytesPerItem) / sizeof(uint64_t));
  std::vector<uint64_t> blocks(size_t(items) * stride, 1);  // every page there, as the items' are
  const double start = ThreadNs();
  for (uint32_t op = 0; op < ops; ++op) blocks[size_t(itemOf(op)) * stride] += op;
  const double spent = ThreadNs() - start;
  benchmark::DoNotOptimize(blocks.data());
  return spent / ops;
}

// Reaches that wait each for the one before it (the next address depends on the value read),
// as the steps of an indexed lookup do: the index's slot names the entry, the registry of live
// objects is asked about it, then the entry is read. The processor overlaps independent reaches
// (PlainIntegersNs), several at a time, but not chained ones: once the items no longer fit the
// caches each of those costs a whole trip to memory. Over the same blocks as PlainIntegersNs,
// in the same order, one reach an operation, each waiting for the one before. Returns processor
// nanoseconds per operation.
inline double ChainedReachesNs(uint32_t items, double bytesPerItem, uint32_t ops,
                               const std::function<uint32_t(uint32_t op)>& itemOf) {
  const size_t stride = std::max<size_t>(1, size_t(bytesPerItem) / sizeof(uint64_t));
  std::vector<uint64_t> blocks(size_t(items) * stride, 0);  // every page there, as the items' are
  std::vector<uint32_t> order(ops);
  for (uint32_t op = 0; op < ops; ++op) order[op] = itemOf(op);
  // Zero, but read from memory: the compiler cannot drop the dependence it carries.
  volatile uint64_t zeroMask = 0;
  const uint64_t mask = zeroMask;
  uint64_t carried = 0;
  const double start = ThreadNs();
  for (uint32_t op = 0; op < ops; ++op) {
    uint64_t& word = blocks[size_t(order[op]) * stride + size_t(carried & mask)];
    word += op;
    carried = word;
  }
  const double spent = ThreadNs() - start;
  benchmark::DoNotOptimize(carried);
  return spent / ops;
}

// A case's growth counted in chained reaches (ChainedReachesNs): what one such reach to an item
// of `bytesPerItem` adds at the benchmark's size over kBaselineItems (reach_added_ns), and the
// case's added_ns (set by RunAgainstBaseline) over it (far_reaches). A case that makes a fixed
// number of far reaches an item keeps far_reaches from growing with the size, however much its
// ratio grows as the reaches stop fitting the caches; a walk makes it grow as the size does.
inline void CountFarReaches(benchmark::State& state, double bytesPerItem, uint32_t ops,
                            const std::function<uint32_t(uint32_t op, uint32_t items)>& itemOf) {
  const uint32_t items = uint32_t(state.range(0));
  constexpr int kRounds = 3;
  double added = 0;
  for (int round = 0; round < kRounds; ++round) {
    added += ChainedReachesNs(items, bytesPerItem, ops, [&](uint32_t op) { return itemOf(op, items); }) -
             ChainedReachesNs(kBaselineItems, bytesPerItem, ops, [&](uint32_t op) { return itemOf(op, kBaselineItems); });
  }
  added /= kRounds;
  state.counters["reach_added_ns"] = added;
  // Below a few nanoseconds the reaches still fit the caches, and the count would be noise.
  state.counters["far_reaches"] = added >= 5 ? double(state.counters["added_ns"]) / added : 0.0;
}

}  // namespace velmora::list_bench
