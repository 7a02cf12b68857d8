// Cost per child of building and tearing down a large interface from a script, at 1,000 to
// 16,000 children of one parent. Each case reports `us_per_child` (wall clock) and
// `cpu_us_per_child` (the thread's processor time, steadier on a busy machine); the cost is
// linear in the children when these stay flat from the smallest size to the largest.
//
//   PanelsPositioned     one call creates N panels and places each with SetPositionSize
//   TopAlignedRects      one call creates N rectangles aligned to the top, each 2 high
//   MixedControls        one call creates N controls of five kinds (panels, rectangles,
//                        labels, buttons, containers), named, some aligned, some placed
//   ReparentAndDelete    N panels (made by an untimed call) move to another parent one by
//                        one, then the script deletes them one by one
//
// Each call runs inside a container of its own below the main container; between iterations
// the container goes with everything in it (untimed).
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <string>

#include <QtCore/QCoreApplication>
#include <kyrn_toolkit/ControlView.h>

#include "KyrnEvents.h"
#include "KyrnScript.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"
#include "KyrnScriptInstance.h"
#include "KyrnScriptTimeLimit.h"
#include "QtBenchmarkMain.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

constexpr const char* kPrelude = R"(
  Container@ Host;
  Container@ Other;
  void main() {}
  void Prepare() {
    @Host = Container(MainContainer);
    Host.Name = "Host";
    Host.SetPositionSize(0, 0, 400, 300);
    @Other = Container(MainContainer);
    Other.Name = "Other";
    Other.SetPositionSize(0, 0, 400, 300);
  }
)";

constexpr const char* kPanels = R"(
  void Timed() {
    for (int i = 0; i < N; i++) {
      Panel@ p = Panel(Host);
      p.SetPositionSize(i % 97, i % 89, 20, 10);
    }
  }
  void Untimed() {}
)";

constexpr const char* kTopAligned = R"(
  void Timed() {
    for (int i = 0; i < N; i++) {
      Rectangle@ r = Rectangle(Host);
      r.Align = Align::Top;
      r.Height = 2;
    }
  }
  void Untimed() {}
)";

constexpr const char* kMixed = R"(
  void Timed() {
    for (int i = 0; i < N; i++) {
      Control@ c;
      switch (i % 5) {
        case 0: { Panel@ p = Panel(Host); @c = p; break; }
        case 1: { Rectangle@ r = Rectangle(Host); r.Align = Align::Top; r.Height = 1; @c = r; break; }
        case 2: { Label@ l = Label(Host); l.Text = "label"; @c = l; break; }
        case 3: { Button@ b = Button(Host); b.Align = Align::Left; b.Width = 1; @c = b; break; }
        default: { Container@ k = Container(Host); @c = k; break; }
      }
      c.Name = "C" + i;
      if (i % 5 != 1 && i % 5 != 3) c.SetPositionSize(i % 50, i % 40, 30, 12);
    }
  }
  void Untimed() {}
)";

constexpr const char* kReparentDelete = R"(
  void Untimed() {
    for (int i = 0; i < N; i++) {
      Panel@ p = Panel(Host);
      p.SetPositionSize(i % 97, i % 89, 20, 10);
    }
  }
  void Timed() {
    int n = Host.ChildCount;
    for (int i = n - 1; i >= 0; i--) {
      Control@ c = Host.GetChild(i);
      @c.Parent = Other;
    }
    while (Other.ChildCount > 0) {
      Other.DeleteChild(Other.GetChild(Other.ChildCount - 1));
    }
  }
)";

class ScriptHost {
 public:
  explicit ScriptHost(const std::string& body, int n) {
    m_view.resize(400, 300);
    m_instance = TKyrnScriptInstance::Create();
    TKyrnScriptLogHandler quiet;
    quiet.Handler = [this](const QString& line) { m_log += line.toStdString() + "\n"; };
    m_instance->SetLogHandler(quiet);
    m_main = TKyrnScriptGUI::SetMainContainer(m_instance, m_view.root());
    const std::string code = "const int N = " + std::to_string(n) + ";\n" + kPrelude + body;
    m_ready = m_instance->StartNewModule("MainModule") && m_instance->AddSectionFromMemory("script", code) &&
              m_instance->BuildModule() && m_instance->RunMain();
  }
  ~ScriptHost() {
    delete m_main.data();
    Settle();
    TKyrnScriptInstance::Destroy(m_instance);
  }

  bool Ready() const { return m_ready; }
  const std::string& Log() const { return m_log; }

  bool Call(const char* name) {
    asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
    if (module == nullptr) return false;
    TKyrnScriptFunction call;
    call.SetFunction(module->GetFunctionByName(name));
    call.BeginCall();
    return call.Execute();
  }

  // Removes the containers a Prepare() made, with everything in them.
  void Clear() {
    for (const char* name : {"Host", "Other"}) delete m_main->findOwnedComponent(QString::fromLatin1(name));
    Settle();
  }

  static void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    kyrn::ui::Control::flushPendingLayouts();
  }

 private:
  kyrn::ui::ControlView m_view;
  TKyrnScriptInstance* m_instance = nullptr;
  QPointer<TKyrnContainer> m_main;
  bool m_ready = false;
  std::string m_log;
};

// Times Timed() with the layout it leaves pending (the event loop's next turn) included.
void RunCase(benchmark::State& state, const char* body) {
  const int n = int(state.range(0));
  ScriptHost host(body, n);
  if (!host.Ready()) {
    state.SkipWithError(("the script did not build: " + host.Log()).c_str());
    return;
  }
  double seconds = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool prepared = host.Call("Prepare") && host.Call("Untimed");
    ScriptHost::Settle();
    state.ResumeTiming();
    const auto start = SteadyClock::now();
    const double cpuStart = ThreadSeconds();
    const bool ok = prepared && host.Call("Timed");
    ScriptHost::Settle();
    cpuSeconds += ThreadSeconds() - cpuStart;
    seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
    state.PauseTiming();
    host.Clear();
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError(("the script call failed: " + host.Log()).c_str());
      return;
    }
  }
  state.counters["us_per_child"] = seconds * 1e6 / double(state.iterations()) / n;
  state.counters["cpu_us_per_child"] = cpuSeconds * 1e6 / double(state.iterations()) / n;
}

void PanelsPositioned(benchmark::State& state) { RunCase(state, kPanels); }
void TopAlignedRects(benchmark::State& state) { RunCase(state, kTopAligned); }
void MixedControls(benchmark::State& state) { RunCase(state, kMixed); }
void ReparentAndDelete(benchmark::State& state) { RunCase(state, kReparentDelete); }

#define KYRN_TREE_SIZES Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(2)
BENCHMARK(PanelsPositioned)->KYRN_TREE_SIZES;
BENCHMARK(TopAlignedRects)->KYRN_TREE_SIZES;
BENCHMARK(MixedControls)->KYRN_TREE_SIZES;
BENCHMARK(ReparentAndDelete)->KYRN_TREE_SIZES;

}  // namespace

int main(int argc, char** argv) {
  // The largest sizes must finish to be measured at all, however slow they are.
  KyrnSetScriptCallLimit(std::chrono::minutes(10));
  return KyrnRunQtBenchmarks(argc, argv);
}
