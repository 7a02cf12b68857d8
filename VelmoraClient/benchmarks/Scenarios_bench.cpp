// Marking the running scenarios (the answer of 0/89) over a list of N scenarios, with an answer
// that names every one of them and as many unknown names, for N = 1,000, 10,000 and 100,000.
// Each run also marks a list of 1,000 as its baseline. Counters: nanoseconds of processor time
// per name of the answer (ns_per_name; processor time, so that a busy machine does not blur it)
// and its ratio to the baseline's (over_1000). A flat cost gives ratios near 1; comparing each
// name of the answer with each scenario gives ratios near N / 1,000.
#include <benchmark/benchmark.h>

#include <QString>
#include <ctime>

#include "connection/Commandsunit.h"
#include "modules/Scenarios.h"

namespace velmora {
namespace {

constexpr int kBaselineScenarios = 1000;

// Processor nanoseconds per name of the answer to mark the running scenarios of `count`.
double MarkingNsPerName(int count) {
  TCommandHandler commands(nullptr);
  TScenarioList list(commands);
  list.OwnsObjects = true;
  for (int i = 0; i < count; ++i) list.Items().append(new TScenarioContent(QString("S%1").arg(i), 0));
  QString answer;
  for (int i = count - 1; i >= 0; --i) answer += QString("S%1|X%1|").arg(i);
  const std::clock_t start = std::clock();
  list.MarkRunning(answer);
  const std::clock_t spent = std::clock() - start;
  benchmark::DoNotOptimize(list.ScenarioIsRunning);
  return double(spent) * (1e9 / CLOCKS_PER_SEC) / (2.0 * count);
}

void MarkRunning(benchmark::State& state) {
  const int count = int(state.range(0));
  double ns = 0, baselineNs = 0;
  // Warms the allocator up for both: the first marking at a size touches memory the process
  // never had, a page fault per page, once.
  MarkingNsPerName(kBaselineScenarios);
  MarkingNsPerName(count);
  for (auto _ : state) {
    baselineNs += MarkingNsPerName(kBaselineScenarios);
    ns += MarkingNsPerName(count);
  }
  state.counters["ns_per_name"] = ns / double(state.iterations());
  state.counters["over_1000"] = ns / baselineNs;
}

BENCHMARK(MarkRunning)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
