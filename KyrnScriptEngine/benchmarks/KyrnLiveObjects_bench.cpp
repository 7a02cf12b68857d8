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
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdio>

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

// The check's case: a script host stays started for the rest of the program.
double ChurnCheckNsPerObject(uint32_t count) {
  [[maybe_unused]] static const bool started = [] {
    TKyrnLiveObjects::HostStarted();
    FillQuarantine();
    return true;
  }();
  return ChurnNsPerObject(count);
}

KYRN_SIZE_RATIO_CHECK(MakeAndFree, &ChurnCheckNsPerObject, {.Baseline = uint32_t(kBaselineObjects), .Factor = 16});

}  // namespace

KYRN_BENCHMARK_MAIN();
