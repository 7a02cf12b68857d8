// Marking the running scenarios (the answer of 0/89) over a list of N scenarios, with an answer
// that names every one of them and as many unknown names, for N = 1,000, 10,000 and 100,000.
// Each run also marks a list of 1,000 as its baseline. Counters: nanoseconds of the thread's
// processor time per name of the answer (ns_per_item; processor time, so that a busy machine
// does not blur it) and its ratio to the baseline's (over_1000). A flat cost gives ratios near
// 1; comparing each name of the answer with each scenario gives ratios near N / 1,000. The check
// in short (--size_ratios) holds the ratio at 16,000 scenarios.
#include <QString>

#include "SizeRatios.h"
#include "connection/Commandsunit.h"
#include "modules/Scenarios.h"

namespace velmora {
namespace {

// Processor nanoseconds per name of the answer to mark the running scenarios of `count`.
double MarkingNsPerName(uint32_t count) {
  TCommandHandler commands(nullptr);
  TScenarioList list(commands);
  list.OwnsObjects = true;
  for (uint32_t i = 0; i < count; ++i) list.Items().append(new TScenarioContent(QString("S%1").arg(i), 0));
  QString answer;
  for (uint32_t i = count; i-- > 0;) answer += QString("S%1|X%1|").arg(i);
  const double start = kyrn_bench::ThreadNs();
  list.MarkRunning(answer);
  const double spent = kyrn_bench::ThreadNs() - start;
  benchmark::DoNotOptimize(list.ScenarioIsRunning);
  return spent / (2.0 * count);
}

void MarkRunning(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &MarkingNsPerName); }

BENCHMARK(MarkRunning)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
KYRN_SIZE_RATIO_CHECK(MarkRunning, &MarkingNsPerName);

}  // namespace
}  // namespace velmora

KYRN_BENCHMARK_MAIN()
