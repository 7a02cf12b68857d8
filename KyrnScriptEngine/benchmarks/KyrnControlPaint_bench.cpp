// The cost of painting what a script may build: effects over nests of panels, the longest texts a
// control keeps (and far beyond them), and controls stacked over the whole view at their dearest
// to draw. Each case says what it reports.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>

#include "ControlScriptHost.h"
#include "KyrnEngineTestHooks.h"
#include "KyrnScriptGUIControls.h"
#include "KyrnScriptInstance.h"
#include "QtBenchmarkMain.h"
#include "core/KyrnScriptTimeLimit.h"

namespace {

using namespace kyrn_control_bench;

// Effects: nests of panels side by side over the window, each panel inside the one before and
// each with the effect of type T at its most costly parameters; one painting of a 1200 x 760
// view. `paint_ms` is its wall clock, `cpu_paint_ms` the thread's processor time (both per
// painting), `longest_cpu_paint_ms` that of the costliest painting, `max_rss_mb` the process's
// peak resident memory so far (run one case alone to read it).
constexpr const char* kEffectNests = R"(
  void Untimed() {
    Host.SetPositionSize(0, 0, 1200, 760);
    for (int n = 0; n < Nests; n++) {
      Control@ p = Host;
      for (int i = 0; i < Depth; i++) {
        Panel@ q = Panel(p);
        q.SetPositionSize(n % 7, 1, W, H);
        q.SetEffect(EffectType(T), Color::Black, P1, P2, P3, P4);
        @p = q;
      }
    }
  }
  void Timed() {}
)";

// The panels: 390 x 290, the window's size, and 1440 x 1440 (about the largest picture the
// toolkit still draws an effect on, alone in a painting).
enum EffectPanel { kPanel390x290, kPanelWindow, kPanelLargest };
constexpr QSize kEffectPanelSizes[] = {{390, 290}, {1200, 760}, {1440, 1440}};

// The parameters of SetEffect, by type, at the ends that cost the most: the widest blur and
// softness, the longest shadow and reflection, the strongest ripple.
constexpr float kCostliestEffectParams[][4] = {
    {0, 0, 0, 0},      // None
    {1, 45, 200, 10},  // Shadow: opacity, direction, distance, softness
    {1, 10, 0, 0},     // Glow: opacity, softness
    {1, 10, 0, 0},     // InnerGlow: opacity, softness
    {10, 0, 0, 0},     // GaussianBlur: amount
    {10, 0, 0, 0},     // RadialBlur: amount
    {10, 45, 0, 0},    // DirectionalBlur: amount, angle
    {10, 1, 1000, 0},  // Ripple: amplitude, aspect ratio, frequency, phase
    {1, 1, 500, 0},    // Reflection: opacity, length, offset
    {2, 0, 0, 0},      // Pixelate: block count
};

double MaxRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// Arguments: panel (EffectPanel), nests, depth (effects per nest), type (EffectType).
void EffectPaint(benchmark::State& state) {
  const QSize panel = kEffectPanelSizes[state.range(0)];
  const int type = int(state.range(3));
  const float* p = kCostliestEffectParams[type];
  std::string constants = "const int Nests = " + std::to_string(state.range(1)) +
                          ";\nconst int Depth = " + std::to_string(state.range(2)) +
                          ";\nconst int W = " + std::to_string(panel.width()) +
                          ";\nconst int H = " + std::to_string(panel.height()) +
                          ";\nconst int T = " + std::to_string(type) + ";\n";
  for (int i = 0; i < 4; ++i) constants += "const float P" + std::to_string(i + 1) + " = " + std::to_string(p[i]) + ";\n";
  const QSize view(1200, 760);
  ScriptHost host(constants + kEffectNests, 0, view);
  if (!host.Ready() || !host.Call("Prepare") || !host.Call("Untimed")) {
    state.SkipWithError(("the script failed: " + host.Log()).c_str());
    return;
  }
  ScriptHost::Settle();
  QImage image(view, QImage::Format_ARGB32_Premultiplied);
  double seconds = 0;
  double cpuSeconds = 0;
  double longest = 0;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const double cpuStart = ThreadSeconds();
    host.View().viewport()->render(&image);
    const double cpu = ThreadSeconds() - cpuStart;
    cpuSeconds += cpu;
    longest = std::max(longest, cpu);
    seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
  }
  state.counters["paint_ms"] = seconds * 1e3 / double(state.iterations());
  state.counters["cpu_paint_ms"] = cpuSeconds * 1e3 / double(state.iterations());
  state.counters["longest_cpu_paint_ms"] = longest * 1e3;
  state.counters["max_rss_mb"] = MaxRssMegabytes();
}

// Long texts: one control of kind K (the table below) in a 1200 x 760 view is given a text of
// `Length` characters (a sentence doubled and cut). `set_ms` is the script call that sets it,
// `paint_ms` the painting of the view after it and `repaint_ms` the next one (nothing changed).
constexpr const char* kLongText = R"(
  string Long;
  Label@ L;
  Button@ B;
  CheckBox@ X;
  Edit@ E;
  Memo@ M;
  ComboBox@ C;
  ListBox@ LB;
  TabControl@ T;
  void Untimed() {
    Host.SetPositionSize(0, 0, 1200, 760);
    Long = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    while (int(Long.length()) < Length) Long += Long;
    Long = Long.substr(0, Length);
    switch (K) {
      case 0: @L = Label(Host); L.SetPositionSize(10, 10, 300, 100); break;
      case 1: @L = Label(Host); L.WordWrap = false; L.SetPositionSize(10, 10, 300, 100); break;
      case 2: @B = Button(Host); B.SetPositionSize(10, 10, 300, 100); break;
      case 3: @X = CheckBox(Host); X.SetPositionSize(10, 10, 300, 100); break;
      case 4: @E = Edit(Host); E.SetPositionSize(10, 10, 300, 100); break;
      case 5: @M = Memo(Host); M.WordWrap = true; M.SetPositionSize(10, 10, 300, 100); break;
      case 9: @M = Memo(Host); M.SetPositionSize(10, 10, 300, 100); break;
      case 6: @C = ComboBox(Host); C.SetPositionSize(10, 10, 300, 100); break;
      case 7: @LB = ListBox(Host); LB.SetPositionSize(10, 10, 300, 100); break;
      default: @T = TabControl(Host); T.SetPositionSize(10, 10, 300, 100); break;
    }
  }
  void Timed() {
    switch (K) {
      case 0: case 1: L.Text = Long; break;
      case 2: B.Text = Long; break;
      case 3: X.Text = Long; break;
      case 4: E.MaxLength = Length; E.Text = Long; break;
      case 5: case 9: M.Text = Long; break;
      case 6: C.AddItem(Long); C.ItemIndex = 0; break;
      case 7: LB.AddItem(Long); break;
      default: T.AppendTab(Long); break;
    }
  }
)";

enum LongTextKind { kLabel, kLabelNoWrap, kButton, kCheckBox, kEdit, kMemo, kComboItem, kListRow, kTabCaption, kMemoNoWrap };

// Arguments: kind (LongTextKind), length.
void LongText(benchmark::State& state) {
  const std::string constants = "const int K = " + std::to_string(state.range(0)) +
                                ";\nconst int Length = " + std::to_string(state.range(1)) + ";\n";
  const QSize view(1200, 760);
  QImage image(view, QImage::Format_ARGB32_Premultiplied);
  double setSeconds = 0;
  double paintSeconds = 0;
  double repaintSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ScriptHost host(constants + kLongText, 0, view);
    if (!host.Ready() || !host.Call("Prepare") || !host.Call("Untimed")) {
      state.SkipWithError(("the script failed: " + host.Log()).c_str());
      return;
    }
    ScriptHost::Settle();
    state.ResumeTiming();
    auto start = SteadyClock::now();
    const bool ok = host.Call("Timed");
    ScriptHost::Settle();
    setSeconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
    start = SteadyClock::now();
    host.View().viewport()->render(&image);
    paintSeconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
    start = SteadyClock::now();
    host.View().viewport()->render(&image);
    repaintSeconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
    state.PauseTiming();
    if (!ok) {
      state.SkipWithError(("the script call failed: " + host.Log()).c_str());
      return;
    }
    host.Clear();
    state.ResumeTiming();
  }
  const double iterations = double(state.iterations());
  state.counters["set_ms"] = setSeconds * 1e3 / iterations;
  state.counters["paint_ms"] = paintSeconds * 1e3 / iterations;
  state.counters["repaint_ms"] = repaintSeconds * 1e3 / iterations;
}

// The most one painting of a 1200 x 760 view can cost: N controls of kind K (the table below)
// stacked over the whole view, each drawn at its dearest: half-transparent rounded rectangles
// with a border, labels and buttons holding the longest text a control keeps, edits holding it,
// unwrapped memos holding one line as long as a memo keeps. `paint_ms` is the first painting
// after they are made (texts laid out), `repaint_ms` the next one, each in a turn of the event
// loop of its own; the controls past the turn's paint budget are left out.
constexpr const char* kStacked = R"(
  string Text(int length) {
    string s = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    while (int(s.length()) < length) s += s;
    return s.substr(0, length);
  }
  void Untimed() {
    Host.SetPositionSize(0, 0, 1200, 760);
    string shortText = Text(65536);
    string longText = Text(K == 3 ? 1048576 : 0);
    for (int i = 0; i < N; i++) {
      switch (K) {
        case 0: {
          Rectangle@ r = Rectangle(Host);
          r.FillColor = ARGBToColor(0x80FF0000 + uint(i % 255));
          r.Radius = 8;
          r.BorderWidth = 2;
          r.SetPositionSize(0, 0, 1200, 760);
          break;
        }
        case 1: { Label@ l = Label(Host); l.Text = shortText; l.SetPositionSize(0, 0, 1200, 760); break; }
        case 2: { Edit@ e = Edit(Host); e.Text = shortText; e.SetPositionSize(0, 0, 1200, 760); break; }
        case 3: { Memo@ m = Memo(Host); m.Text = longText; m.SetPositionSize(0, 0, 1200, 760); break; }
        default: { Button@ b = Button(Host); b.Text = shortText; b.SetPositionSize(0, 0, 1200, 760); break; }
      }
    }
  }
  void Timed() {}
)";

enum StackedKind { kStackedRectangles, kStackedLabels, kStackedEdits, kStackedMemos, kStackedButtons };

// Arguments: kind (StackedKind), count.
void StackedPaint(benchmark::State& state) {
  const std::string constants = "const int K = " + std::to_string(state.range(0)) + ";\n";
  const QSize view(1200, 760);
  ScriptHost host(constants + kStacked, int(state.range(1)), view);
  if (!host.Ready() || !host.Call("Prepare") || !host.Call("Untimed")) {
    state.SkipWithError(("the script failed: " + host.Log()).c_str());
    return;
  }
  ScriptHost::Settle();
  QImage image(view, QImage::Format_ARGB32_Premultiplied);
  double paintSeconds = 0;
  double repaintSeconds = 0;
  for (auto _ : state) {
    QCoreApplication::processEvents(); // each painting in a turn of the event loop of its own
    auto start = SteadyClock::now();
    host.View().viewport()->render(&image);
    paintSeconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
    QCoreApplication::processEvents();
    start = SteadyClock::now();
    host.View().viewport()->render(&image);
    repaintSeconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
  }
  state.counters["paint_ms"] = paintSeconds * 1e3 / double(state.iterations());
  state.counters["repaint_ms"] = repaintSeconds * 1e3 / double(state.iterations());
}

// The most effects a script may hold, side by side and in nests as deep as allowed, and half as
// many side by side; type 0 is the same panels without effects.
BENCHMARK(EffectPaint)
    ->ArgNames({"panel", "nests", "depth", "type"})
    ->ArgsProduct({{kPanel390x290, kPanelWindow, kPanelLargest},
                   {kKyrnMaxScriptEffects / 2, kKyrnMaxScriptEffects},
                   {1},
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})
    ->ArgsProduct({{kPanel390x290, kPanelWindow, kPanelLargest},
                   {1, kKyrnMaxScriptEffects / kKyrnMaxNestedEffects},
                   {kKyrnMaxNestedEffects},
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(StackedPaint)
    ->ArgNames({"kind", "count"})
    ->Args({kStackedRectangles, 1000})
    ->Args({kStackedRectangles, 10000})
    ->Args({kStackedRectangles, kKyrnMaxScriptControls - 3})
    ->Args({kStackedLabels, 1000})
    ->Args({kStackedButtons, 1000})
    ->Args({kStackedEdits, 1000})
    ->Args({kStackedMemos, 16})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Every text-bearing kind at the longest text a control keeps, and far beyond it (8 Mi).
BENCHMARK(LongText)
    ->ArgNames({"kind", "length"})
    ->ArgsProduct({{kLabel, kLabelNoWrap, kButton, kCheckBox, kEdit, kMemo, kComboItem, kListRow, kTabCaption,
                    kMemoNoWrap},
                   {1 << 16, 1 << 20, 1 << 23}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The largest cases must finish to be measured at all, however slow they are, and hold what
  // they make: the most rectangles a script may hold are charged past a session's budget.
  KyrnSetScriptCallLimit(std::chrono::minutes(10));
  KyrnSetScriptBudgetOfNewHosts(size_t(4) << 30);
  return KyrnRunQtBenchmarks(argc, argv);
}
