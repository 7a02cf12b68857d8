// The end of a host whose script left delayed events waiting, half of them due (no delay) and
// an hour away, timed alone in the UI thread's processor nanoseconds per waiting event against
// a baseline of 4,000 (SizeRatios.h). The end drops them in one pass: the cost per event stays
// flat from 4,000 to 64,000 (near the 65,536 a script may keep), where freeing each with a scan
// of the events waiting grows with their number (some 7 times there, the fixed cost of each
// event's object and timer included).
//
//   EndWithWaitingEvents/N   ns per event at N waiting, and its ratio to 4,000
#include <QCoreApplication>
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

// The processor nanoseconds, per event, of destroying a host that has `events` waiting.
double EndNsPerWaitingEvent(uint32_t events) {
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
  return ns / double(events);
}

KYRN_SIZE_RATIO_CHECK(EndWithWaitingEvents, &EndNsPerWaitingEvent, {.Baseline = 4000, .Factor = 16});

void EndWithWaitingEvents(benchmark::State& state) {
  kyrn_bench::RunAgainstBaseline(state, 4000, &EndNsPerWaitingEvent);
}
BENCHMARK(EndWithWaitingEvents)->Arg(64000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
