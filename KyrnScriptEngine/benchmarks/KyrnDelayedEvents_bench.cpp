// The end of a host whose script left delayed events waiting, half of them due (no delay) and
// an hour away, timed alone in the UI thread's processor nanoseconds per waiting event against
// a baseline of 1,000 (SizeRatios.h). The end drops them in one pass: the cost per event stays
// flat from 1,000 to 64,000 (near the 65,536 a script may keep), where freeing each with a scan
// of the events waiting grows with their number (over a hundred times there): the bound of 8
// leaves a busy machine twice the room of the usual 4.
//
// What the end costs whatever waits (the engine, the module) is measured apart, on a host that
// keeps none waiting, and taken off: at 1,000 events it would be most of the cost, and the ratio
// would measure it rather than the events. Each cost is the least of a few runs: a busy machine
// only adds to a run (its other processes evict the caches the larger schedule needs), so the
// least is the one nearest what the code itself costs.
//
//   EndWithWaitingEvents/N   ns per event at N waiting, and its ratio to 1,000
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "KyrnEngineTestHooks.h"
#include "KyrnScriptInstance.h"
#include "QtBenchmarkMain.h"

namespace {

const char* const kSetEvents = R"(
  void Later(Object@ Caller) {}
  void main() {
    for (int i = 0; i < N; i++) Script.SetDelayedEvent(i % 2 == 0 ? 0 : 3600000, @Later);
  }
)";

// The processor nanoseconds of destroying a host that has `events` waiting; NaN when its script
// did not run.
double EndNs(uint32_t events) {
  TKyrnScriptInstance* instance = TKyrnScriptInstance::Create();
  TKyrnScriptLogHandler quiet;
  quiet.Handler = [](const QString&) {};
  instance->SetLogHandler(quiet);
  const std::string script = "const int N = " + std::to_string(events) + ";\n" + kSetEvents;
  const bool ready = instance->StartNewModule("MainModule") && instance->AddSectionFromMemory("script", script) &&
                     instance->BuildModule() && instance->RunMain();
  const double start = kyrn_bench::ThreadNs();
  TKyrnScriptInstance::Destroy(instance);
  const double ns = kyrn_bench::ThreadNs() - start;
  QCoreApplication::processEvents();  // what the end left posted
  if (!ready) {
    std::fprintf(stderr, "the script did not run\n");
    return std::numeric_limits<double>::quiet_NaN();
  }
  return ns;
}

double LeastEndNs(uint32_t events) {
  constexpr int kRuns = 3;
  double least = std::numeric_limits<double>::infinity();
  for (int run = 0; run < kRuns; ++run) {
    const double ns = EndNs(events);
    if (std::isnan(ns)) return ns;
    least = std::min(least, ns);
  }
  return least;
}

// The processor nanoseconds, per event, that the events waiting add to a host's end.
double EndNsPerWaitingEvent(uint32_t events) {
  return std::max(LeastEndNs(events) - LeastEndNs(0), 0.0) / double(events);
}

KYRN_SIZE_RATIO_CHECK(EndWithWaitingEvents, &EndNsPerWaitingEvent, {.Baseline = 1000, .Factor = 64, .Bound = 8});

void EndWithWaitingEvents(benchmark::State& state) {
  kyrn_bench::RunAgainstBaseline(state, 1000, &EndNsPerWaitingEvent);
}
BENCHMARK(EndWithWaitingEvents)->Arg(64000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
