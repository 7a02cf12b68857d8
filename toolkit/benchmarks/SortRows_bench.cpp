// The sort of a list box's or a tree level's rows (sortRows) with a cheap comparison, for
// N = 1,000, 16,000 and 100,000 rows in a spread order, each run also sorting 1,000 as its
// baseline. Counters: nanoseconds of the thread's processor time per row (ns_per_item) and its
// ratio to the baseline's (over_1000). The comparisons per row grow with the logarithm of N
// (1.4 times from 1,000 to 16,000 rows, 1.7 times to 100,000), and each reaches two rows spread
// over the heap (each row and its guard), which past the caches is a miss each time: 1.5 to 3.4
// times at 16,000 rows and 7 to 10 at 100,000 on a busy machine. The rest of the sort must not
// grow at all: a search of the level per row that came in during the sort gave 10 times at
// 16,000 rows and 18 at 100,000. The check in short (--size_ratios) holds the ratio at 16,000
// rows.
#include <QtCore/QObject>
#include <kyrn_toolkit/controls/ItemView.h>

#include <memory>
#include <vector>

#include "QtBenchmarkMain.h"

namespace kyrn::ui {
namespace {

// A row with its sort key.
class KeyedRow : public QObject {
 public:
  explicit KeyedRow(uint32_t key) : Key(key) {}
  const uint32_t Key;
};

// Processor nanoseconds per row of sorting `count` rows.
double SortNsPerRow(uint32_t count) {
  std::vector<std::unique_ptr<KeyedRow>> rows;
  std::vector<KeyedRow*> order;
  rows.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    rows.push_back(std::make_unique<KeyedRow>(uint32_t(uint64_t(i) * 7919 % count)));
    order.push_back(rows.back().get());
  }
  const std::vector<KeyedRow*> current = order;
  const double start = kyrn_bench::ThreadNs();
  sortRows(
      order, [](const KeyedRow& a, const KeyedRow& b) { return a.Key < b.Key ? -1 : (a.Key > b.Key ? 1 : 0); },
      [](const KeyedRow*) { return true; }, [&current] { return current; });
  const double spent = kyrn_bench::ThreadNs() - start;
  benchmark::DoNotOptimize(order.data());
  return spent / count;
}

void SortRows(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &SortNsPerRow); }
BENCHMARK(SortRows)->Arg(1000)->Arg(16000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

KYRN_SIZE_RATIO_CHECK(SortRows, &SortNsPerRow);

}  // namespace
}  // namespace kyrn::ui

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
