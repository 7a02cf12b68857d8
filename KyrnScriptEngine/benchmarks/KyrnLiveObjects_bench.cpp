// Objects of 64 bytes made and freed one after another while a script host lives, far past the
// quarantine's bounds, so that most of them have given their storage back: N = 100,000,
// 1,000,000 and 4,000,000 objects, each run also churning 100,000 as its baseline. Counters:
// nanoseconds of processor time per object (ns_per_object) and its ratio to the
// baseline's (over_100000), flat when near 1; and the growth of the process's resident memory
// per object over the run (resident_bytes_per_object), which stays near 0 when the storage
// of freed objects goes back and no per-object record is kept.
//
// The check CI runs (--size_ratios, SizeRatios.h) churns 100,000 and 1,600,000 objects, the
// quarantine full first, and fails when the cost per object grows with their number.
//
// FreeSpread: N objects of 1 KiB made (untimed) by the only script host, then freed in an order
// spread over all of them (a long list emptied from all over) and the host ended, which gives
// their storage back: N = 1,000, 16,000 and 100,000, each run also freeing 1,000 as its
// baseline (ns_per_item, over_1000). The pages such frees empty lie apart from each other; a
// call to the system per page given back (each one a flush of the address translations of
// every processor) made an object at 16,000 tens of times dearer than at 1,000. Its check in
// short holds the ratio at 16,000. At 100,000 (100 MiB) the emptied pages pass what the
// registry lets wait for their neighbours and go back a page or two a range: a call per range
// made an object there 25 times dearer, ranges given back many a call keep it near twice (the
// caches); the check stays at 16,000, since a system that takes no list of ranges still pays
// the call per range (KyrnLiveObjects_test counts the calls).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "KyrnScriptCommon.h"
#include "SizeRatios.h"

namespace {

class ChurnedObject : public TKyrnObject {
 public:
  std::array<char, 64 - sizeof(TKyrnObject)> Bytes{};
};

// The process's resident memory in bytes.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Processor nanoseconds per object to make and free `count` objects one after another.
double ChurnNsPerObject(size_t count) {
  const double start = kyrn_bench::ThreadNs();
  for (size_t i = 0; i < count; ++i) {
    auto* object = new ChurnedObject;
    benchmark::DoNotOptimize(object);
    delete object;
  }
  return (kyrn_bench::ThreadNs() - start) / double(count);
}

// Fills the quarantine once for the whole program, as in a long session.
void FillQuarantine() {
  ChurnNsPerObject(TKyrnLiveObjects::kQuarantineBlocks * 2);
}

constexpr size_t kBaselineObjects = 100000;

void MakeAndFree(benchmark::State& state) {
  const size_t count = size_t(state.range(0));
  TKyrnLiveObjects::HostStarted();
  FillQuarantine();
  const double residentBefore = ResidentBytes();
  double ns = 0, baselineNs = 0;
  for (auto _ : state) {
    baselineNs += ChurnNsPerObject(kBaselineObjects);
    ns += ChurnNsPerObject(count);
  }
  state.counters["ns_per_object"] = ns / double(state.iterations());
  state.counters["over_100000"] = ns / baselineNs;
  state.counters["resident_bytes_per_object"] =
      (ResidentBytes() - residentBefore) / double(state.iterations() * (count + kBaselineObjects));
  TKyrnLiveObjects::HostEnded();
}

BENCHMARK(MakeAndFree)->Arg(100000)->Arg(1000000)->Arg(4000000)->Iterations(2)->Unit(benchmark::kMillisecond);

// The check's case: a script host stays started until EndCheckHost.
bool checkHostStarted = false;
double ChurnCheckNsPerObject(uint32_t count) {
  if (!std::exchange(checkHostStarted, true)) {
    TKyrnLiveObjects::HostStarted();
    FillQuarantine();
  }
  return ChurnNsPerObject(count);
}
void EndCheckHost() {
  if (std::exchange(checkHostStarted, false)) TKyrnLiveObjects::HostEnded();
}

KYRN_SIZE_RATIO_CHECK(MakeAndFree, &ChurnCheckNsPerObject, {.Baseline = uint32_t(kBaselineObjects), .Factor = 16});

class KibObject : public TKyrnObject {
 public:
  std::array<char, 1024 - sizeof(TKyrnObject)> Bytes{};
};

// Processor nanoseconds per object to free `count` objects in a spread order and end the only
// script host, which gives back what the quarantine still holds (the check's host of
// MakeAndFree ends first: this one must be the last).
double FreeSpreadNsPerObject(uint32_t count) {
  EndCheckHost();
  TKyrnLiveObjects::HostStarted();
  std::vector<KibObject*> objects(count);
  for (KibObject*& object : objects) object = new KibObject;
  const double start = kyrn_bench::ThreadNs();
  // 7919 is a prime that divides none of the counts: every object once.
  for (uint32_t i = 0; i < count; ++i) delete objects[size_t(uint64_t(i) * 7919 % count)];
  TKyrnLiveObjects::HostEnded();
  return (kyrn_bench::ThreadNs() - start) / double(count);
}

void FreeSpread(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &FreeSpreadNsPerObject); }
BENCHMARK(FreeSpread)->Arg(1000)->Arg(16000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

KYRN_SIZE_RATIO_CHECK(FreeSpread, &FreeSpreadNsPerObject);

}  // namespace

KYRN_BENCHMARK_MAIN();
