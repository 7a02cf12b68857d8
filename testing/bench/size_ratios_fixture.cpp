// A benchmark program whose size-ratio check must fail and name exactly its growing case: one
// cost per item stays flat, the other grows with the items (each item is compared with every
// other one), and one more grows too, but by less than its own bound.
#include <cstdint>

#include "SizeRatios.h"

namespace {

// Processor nanoseconds per item of `rounds(items)` additions for each of `items` items.
template <class Rounds>
double AddingNsPerItem(uint32_t items, Rounds rounds) {
  const double start = kyrn_bench::ThreadNs();
  uint64_t sum = 0;
  for (uint32_t i = 0; i < items; ++i) {
    for (uint32_t j = 0; j < rounds(items); ++j) {
      sum += i ^ j;
      benchmark::DoNotOptimize(sum);
    }
  }
  return (kyrn_bench::ThreadNs() - start) / items;
}

double FlatNsPerItem(uint32_t items) {
  return AddingNsPerItem(items, [](uint32_t) { return 2000u; });
}
double GrowingNsPerItem(uint32_t items) {
  return AddingNsPerItem(items, [](uint32_t n) { return n; });
}

KYRN_SIZE_RATIO_CHECK(Flat, &FlatNsPerItem);
KYRN_SIZE_RATIO_CHECK(GrowingPastItsBound, &GrowingNsPerItem, {.Baseline = 500});
KYRN_SIZE_RATIO_CHECK(GrowingWithinItsBound, &GrowingNsPerItem, {.Baseline = 500, .Factor = 2, .Bound = 6});

}  // namespace

KYRN_BENCHMARK_MAIN()
