#pragma once
// Costs per item that must not grow with the number of items, measured by one harness in two
// modes.
//
// In full, as Google Benchmark cases: RunAgainstBaseline(state, baseline, nsPerItem) runs the
// cost at the case's size (range 0) and at `baseline` items alternately, and reports the cost
// per item at the size (ns_per_item), its ratio to the baseline's (over_<baseline>) and, when
// the cost gives it, the longest single run at the size (longest_ms); and what the size adds
// to the cost of an item (added_ns), to set beside what a stand-in's reaches add at that size.
//
// In short, as the check CI runs: started with --size_ratios, a benchmark program runs only the
// cases entered with KYRN_SIZE_RATIO_CHECK, each at its baseline (1,000 items) and at 16 times
// as many, a few rounds in turn, and fails when the median ratio of the two costs per item
// passes the case's bound, naming the case. The bound (4 unless the case says otherwise) is
// generous: a cost that only wavers with the machine stays near 1, and only a change of order,
// a cost that grows with the items (about 16 here), passes it.
//
// A case is a function of the number of items that builds what the operation needs, times the
// operation alone with ThreadNs() (the thread's processor time, which a busy machine does not
// stretch) and returns its cost per item, or per step where the steps do not grow with the
// items (a scroll step over more children). Entering one, at namespace scope:
//
//   KYRN_SIZE_RATIO_CHECK(ClearList, &ClearNsPerEntry);
//   KYRN_SIZE_RATIO_CHECK(Churn, &ChurnNsPerObject, {.Baseline = 10000, .Bound = 3});
//
// The program's main is KYRN_BENCHMARK_MAIN() (or KyrnRunQtBenchmarks of QtBenchmarkMain.h),
// and the build registers `size_ratios/<program>` with ctest (label size_ratios) for every
// benchmark whose source enters a case (kyrn_add_benchmark).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kyrn_bench {

// The calling thread's processor time in nanoseconds.
inline double ThreadNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The processor nanoseconds per item (or per step) of an operation on `items` items.
using NsPerItem = std::function<double(uint32_t items)>;
// The same, giving also the processor nanoseconds of the whole run in `runNs`.
using NsPerItemAndRun = std::function<double(uint32_t items, double& runNs)>;

struct SizeRatioLimits {
  uint32_t Baseline = 1000;
  uint32_t Factor = 16;  // the checked size is Factor times the baseline
  double Bound = 4;
  int Rounds = 5;
};

struct SizeRatioCase {
  std::string Name;
  NsPerItem Cost;
  SizeRatioLimits Limits;
};

inline std::vector<SizeRatioCase>& SizeRatioCases() {
  static std::vector<SizeRatioCase> cases;
  return cases;
}

inline bool AddSizeRatioCase(std::string name, NsPerItem cost, SizeRatioLimits limits = {}) {
  SizeRatioCases().push_back({std::move(name), std::move(cost), limits});
  return true;
}

inline bool AddSizeRatioCase(std::string name, NsPerItemAndRun cost, SizeRatioLimits limits = {}) {
  return AddSizeRatioCase(
      std::move(name),
      [cost = std::move(cost)](uint32_t items) {
        double runNs = 0;
        return cost(items, runNs);
      },
      limits);
}

#define KYRN_SIZE_RATIO_CHECK(name, ...) \
  [[maybe_unused]] const bool kyrn_size_ratio_##name = ::kyrn_bench::AddSizeRatioCase(#name, __VA_ARGS__)

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The check of one case: the median costs per item at both sizes and the median of the ratios
// of the rounds.
struct SizeRatio {
  double BaselineNs = 0, CheckedNs = 0, Ratio = 0;
};

inline SizeRatio MeasureSizeRatio(const SizeRatioCase& c) {
  const uint32_t small = c.Limits.Baseline, large = c.Limits.Baseline * c.Limits.Factor;
  // Once at each size first: the first touch of memory the process never had costs a page
  // fault per page, and the larger size would pay more of it.
  c.Cost(small);
  c.Cost(large);
  std::vector<double> smallNs, largeNs, ratios;
  for (int round = 0; round < std::max(1, c.Limits.Rounds); ++round) {
    double atSmall = 0, atLarge = 0;
    if (round % 2 == 0) {
      atSmall = c.Cost(small);
      atLarge = c.Cost(large);
    } else {
      atLarge = c.Cost(large);
      atSmall = c.Cost(small);
    }
    smallNs.push_back(atSmall);
    largeNs.push_back(atLarge);
    ratios.push_back(atLarge / std::max(atSmall, 1e-3));
  }
  return {Median(smallNs), Median(largeNs), Median(ratios)};
}

// Runs every case entered and prints a line for each; the number of cases past their bound.
inline int CheckSizeRatios() {
  std::vector<std::string> failed;
  for (const SizeRatioCase& c : SizeRatioCases()) {
    const SizeRatio r = MeasureSizeRatio(c);
    const bool passed = r.Ratio <= c.Limits.Bound;
    std::printf("%-28s %10.1f ns per item at %7u, %10.1f at %7u: %6.2f times (bound %g)%s\n", c.Name.c_str(),
                r.BaselineNs, c.Limits.Baseline, r.CheckedNs, c.Limits.Baseline * c.Limits.Factor, r.Ratio,
                c.Limits.Bound, passed ? "" : "  FAILED");
    std::fflush(stdout);
    if (!passed) failed.push_back(c.Name);
  }
  if (SizeRatioCases().empty()) {
    std::printf("No size-ratio case is entered in this program.\n");
    return 1;
  }
  if (!failed.empty()) {
    std::string names;
    for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
    std::printf("The cost per item grows with the items, past the bound, in: %s\n", names.c_str());
  }
  return int(failed.size());
}

// For a Google Benchmark case of a size-ratio cost: see the top of this file.
inline void RunAgainstBaseline(benchmark::State& state, uint32_t baseline, const NsPerItemAndRun& nsPerItem) {
  const uint32_t items = uint32_t(state.range(0));
  double perItem = 0, baselinePerItem = 0, longest = 0, runNs = 0;
  nsPerItem(baseline, runNs);  // warms the allocator up for both
  nsPerItem(items, runNs);
  for (auto _ : state) {
    baselinePerItem += nsPerItem(baseline, runNs);
    runNs = 0;
    perItem += nsPerItem(items, runNs);
    longest = std::max(longest, runNs);
  }
  state.counters["ns_per_item"] = perItem / double(state.iterations());
  state.counters["over_" + std::to_string(baseline)] = perItem / baselinePerItem;
  state.counters["added_ns"] = (perItem - baselinePerItem) / double(state.iterations());
  if (longest > 0) state.counters["longest_ms"] = longest / 1e6;
}

inline void RunAgainstBaseline(benchmark::State& state, uint32_t baseline, const NsPerItem& nsPerItem) {
  RunAgainstBaseline(state, baseline, [&nsPerItem](uint32_t items, double&) { return nsPerItem(items); });
}

// Keeps the memory the program frees mapped and in the heap, for the allocator to hand out again.
// By default the allocator gives a heap's free top back to the system past 128 KiB and maps
// blocks past its threshold afresh: a cost that frees and makes again a few of its largest blocks
// would then take a page fault for every page of them at each run, and only at the checked size
// (a baseline's blocks stay under the thresholds). In a virtual machine a fault costs
// microseconds, so that alone made a sort of 16,000 ints cost 15-20 times as much per item as a
// sort of 1,000: the check measured the system's paging, not the code. The first runs at each size
// (MeasureSizeRatio, RunAgainstBaseline) still take the first touch of the memory.
inline void KeepFreedMemoryMapped() {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest threshold the allocator takes
}

// The main of a benchmark program: the size-ratio check with --size_ratios, else Google
// Benchmark with its own arguments.
inline int KyrnBenchmarkMain(int argc, char** argv) {
  KeepFreedMemoryMapped();
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--size_ratios") return CheckSizeRatios() == 0 ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kyrn_bench

#define KYRN_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return ::kyrn_bench::KyrnBenchmarkMain(argc, argv); }
