// Cost of a mouse-move storm reaching a script handler, against the same storm reaching a
// no-op native handler of the toolkit in the same run.
//
//   MouseMoveStorm   each iteration sends 10,000 moves (each far enough in time and place to
//                    pass the throttle) to the main container, whose OnMouseMove is an empty
//                    script function, and 10,000 to a plain control with an empty native
//                    handler (order alternating); counters: microseconds per storm of each, ns
//                    per script event, and the script storm over the native one. The event loop
//                    takes a turn between iterations.
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>

#include <kyrn_toolkit/Clock.h>
#include <kyrn_toolkit/ControlView.h>

#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"
#include "KyrnScriptInstance.h"
#include "QtBenchmarkMain.h"

namespace {

constexpr int kEvents = 10000;

using SteadyClock = std::chrono::steady_clock;

double Nanoseconds(SteadyClock::duration d) {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// Sends the storm and returns its duration in nanoseconds.
double Storm(kyrn::ui::ManualClock& clock, std::uint64_t& now, kyrn::ui::Control& target) {
  const auto start = SteadyClock::now();
  for (int i = 0; i < kEvents; ++i) {
    now += 2 * 50;  // beyond the throttle interval
    clock.set(now);
    target.events().onMouseMove(target, kyrn::ui::ShiftState{}, float(i & 1023) + 1, float(i >> 10));
  }
  return Nanoseconds(SteadyClock::now() - start);
}

void MouseMoveStorm(benchmark::State& state) {
  kyrn::ui::ManualClock clock(1000);
  kyrn::ui::Clock::setCurrent(&clock);
  kyrn::ui::ControlView view;
  view.resize(400, 300);
  TKyrnScriptInstance* instance = TKyrnScriptInstance::Create();
  TKyrnScriptLogHandler quiet;
  quiet.Handler = [](const QString&) {};
  instance->SetLogHandler(quiet);
  TKyrnContainer* container = TKyrnScriptGUI::SetMainContainer(instance, view.root());
  const bool ready = instance->StartNewModule("MainModule") &&
                     instance->AddSectionFromMemory("script", R"(
                       void Move(Object@ Caller, ShiftSet@ Modifiers, float X, float Y) {}
                       void main() { @MainContainer.OnMouseMove = @Move; }
                     )") &&
                     instance->BuildModule() && instance->RunMain();
  auto* native = new kyrn::ui::Control(view.root());
  native->events().onMouseMove = [](kyrn::ui::Control&, kyrn::ui::ShiftState shift, float x, float y) {
    benchmark::DoNotOptimize(shift);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  };
  if (!ready) state.SkipWithError("the script did not run");

  std::uint64_t now = 1000;
  double scriptNs = 0;
  double nativeNs = 0;
  bool scriptFirst = true;
  for (auto _ : state) {
    if (scriptFirst) {
      scriptNs += Storm(clock, now, *container);
      nativeNs += Storm(clock, now, *native);
    } else {
      nativeNs += Storm(clock, now, *native);
      scriptNs += Storm(clock, now, *container);
    }
    scriptFirst = !scriptFirst;
    // A turn of the event loop between storms: the script events of one turn share its budget,
    // which one storm's stays well inside (KyrnTurnEvents.h).
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["script_storm_us"] = scriptNs / n / 1000;
  state.counters["native_storm_us"] = nativeNs / n / 1000;
  state.counters["script_event_ns"] = scriptNs / n / kEvents;
  state.counters["script_over_native"] = scriptNs / nativeNs;

  delete native;
  delete container;
  TKyrnScriptInstance::Destroy(instance);
  kyrn::ui::Clock::setCurrent(nullptr);
}
BENCHMARK(MouseMoveStorm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
