// Cost per child of building and tearing down a large interface from a script, at 1,000 to
// 100,000 children of one parent, and per level of a nest of panels. Each case reports
// `us_per_child` (wall clock) and `cpu_us_per_child` (the thread's processor time, steadier on
// a busy machine); the cost is linear in the children when these stay flat from the smallest
// size to the largest. `longest_ms` is the longest single turn of the UI thread in the timed
// part (the script call, or one turn of the event loop after it).
//
//   PanelsPositioned     one call creates N panels and places each with SetPositionSize
//   TopAlignedRects      one call creates N rectangles aligned to the top, each 2 high
//   MixedControls        one call creates N controls of five kinds (panels, rectangles,
//                        labels, buttons, containers), named, some aligned, some placed
//   ReparentAndDelete    N panels (made by an untimed call) move to another parent one by
//                        one, then the script deletes them one by one
//   Labels               one call creates N labels with a text
//   DeleteChildren       N labels (made by an untimed call) go with one DeleteChildren()
//   DeleteFirstChild     N labels (made by an untimed call) go one by one, the first child
//                        each time (DeleteChild(GetChild(0)))
//   MakeAndDelete        one call creates N labels with a text and deletes them with
//                        DeleteChildren(), before the event loop has had a turn
//   DeleteHolders        N / 2 panels, each holding a label (made by an untimed call), go with
//                        one DeleteChildren()
//   DeleteRadioButtons   N radio buttons (made by an untimed call) go with one DeleteChildren()
//   MakeWidgetControls   one call creates N controls of kind K whose content is a Qt widget
//                        (edits, memos, list boxes, tree views, scroll boxes: the second
//                        argument)
//   DeleteWidgetControls N such controls (made by an untimed call) go with one DeleteChildren()
//   AppendTabs           one call appends N tabs to a tab control
//   RemoveFirstTabs      a tab control's N tabs (made by an untimed call) go one by one, the
//                        first each time (RemoveTab(0))
//   CheckRadios          N radio buttons of one group (made by an untimed call) are checked one
//                        after the other
//   CheckRadioGroups     the same with each button in a group of its own
//   MemoAppends          one call appends N lines to a memo (up to 65,536: a line each, as long
//                        as the memo's text may grow)
//   DeleteUnderNewer     DeleteChildren's deletion with as many labels made after them in
//                        another container: the controls deleted are not the newest in the
//                        scene, and each one that leaves shifts those above it in the scene's
//                        address-ordered list (see the toolkit's DeferredDeletion.h). Not flat
//                        by design: the cost per child that DeleteChildren is spared
//                        (up to 60,000 each, the most one script may hold in the two)
//   DeleteNest           a nest of N panels, each inside the one before (made by an untimed
//                        call), goes with one DeleteChild of its outermost panel
//   BuildNest            one call builds a nest of N panels, each inside the one before
//                        (both nest cases also time a nest of 16 in the same run: `over_16`
//                        is the processor time per level at N over that at 16, near 1 when a
//                        level costs the same at every depth)
//
// The deletion cases, and those of widgets, tabs and radio buttons, also time their work on
// 1,000 children in the same run: `over_1000` is the processor time per child at N over that at
// 1,000, near 1 when a child costs the same at any size.
//   ScrollSteps          a scroll box holds N labels (made by an untimed call); 100 steps of
//                        its vertical offset (per child: the time of one step / N)
//   EffectOverChildren   N panels inside Host (made by an untimed call); Host's effect set and
//                        removed 100 times (each new effect counts the effects below it)
//   DelayedEvents        N delayed events set with N others already waiting (set by an untimed
//                        call)
//   DeleteOldestGraphics a graphic composer's N polylines (made by an untimed call) go one by
//                        one, the oldest each time
//   SortedTreeInserts    one call adds N nodes with a text to the top level of a sorted tree
//                        (its OnCompare compares the texts); the sort they wait for runs in the
//                        event loop's turn after the call, timed with it. A comparison is a
//                        script call of some microseconds, and a sort of shuffled nodes needs
//                        some log2(N!) of them, about log2(N) - 1.4 per node (8.5 at 1,000, 15.2
//                        at 100,000), which no comparison sort goes under: the cost per node
//                        grows with log N. The case also reports `comparisons_per_child` and
//                        `cpu_us_per_comparison`, with `comparison_over_1000`, the processor
//                        time per comparison at N over that at 1,000, near 1 when a comparison
//                        costs the same at every size.
//
// DeleteChildren, MakeAndDelete and ScrollSteps run once more with as many labels as one
// script may hold.
//
// Each call runs inside a container of its own below the main container; between iterations
// the container goes with everything in it (untimed).
//
// The check CI runs (--size_ratios, testing/bench/SizeRatios.h) times the creation and deletion
// cases, the widgets', tabs' and radio buttons' at 250 and 4,000 children (a check of its own
// for each kind of widget control), and the nests at depths 16 and 240, a few rounds each, and
// fails when a cost per child (per level) grows past the bound of the case. Edits and tree views
// (a text field and a view's scroll bar, what every widget control is made of) are also made
// and deleted at 1,000 and 50,000 against a tighter bound: a cost that grows with the widgets
// Qt has pending shows only past some ten thousand of them.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QLineEdit>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/ScrollBox.h>

#include "KyrnEngineTestHooks.h"
#include "KyrnEvents.h"
#include "core/KyrnScript.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"
#include "KyrnScriptInstance.h"
#include "core/KyrnScriptTimeLimit.h"
#include "ControlScriptHost.h"
#include "QtBenchmarkMain.h"

namespace {

using namespace kyrn_control_bench;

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

constexpr const char* kMakeLabels = R"(
  void MakeLabels() {
    for (int i = 0; i < N; i++) {
      Label@ l = Label(Host);
      l.Text = "label";
    }
  }
)";

constexpr const char* kLabels = R"(
  void Timed() { MakeLabels(); }
  void Untimed() {}
)";

constexpr const char* kDeleteChildren = R"(
  void Untimed() { MakeLabels(); }
  void Timed() { Host.DeleteChildren(); }
)";

constexpr const char* kDeleteUnderNewer = R"(
  void Untimed() {
    MakeLabels();
    for (int i = 0; i < N; i++) {
      Label@ l = Label(Other);
      l.Text = "label";
    }
  }
  void Timed() { Host.DeleteChildren(); }
)";

constexpr const char* kDeleteHolders = R"(
  void Untimed() {
    for (int i = 0; i < N / 2; i++) {
      Panel@ p = Panel(Host);
      Label@ l = Label(p);
      l.Text = "label";
    }
  }
  void Timed() { Host.DeleteChildren(); }
)";

constexpr const char* kDeleteRadioButtons = R"(
  void Untimed() {
    for (int i = 0; i < N; i++) RadioButton(Host);
  }
  void Timed() { Host.DeleteChildren(); }
)";

constexpr const char* kMakeAndDelete = R"(
  void Untimed() {}
  void Timed() { MakeLabels(); Host.DeleteChildren(); }
)";

// Controls whose content is a Qt widget (a text field, a scroll bar), of kind K: 0 edits,
// 1 memos, 2 list boxes, 3 tree views, 4 scroll boxes.
constexpr const char* kMakeWidgetControls = R"(
  void MakeWidgetControls() {
    for (int i = 0; i < N; i++) {
      switch (K) {
        case 0: Edit(Host); break;
        case 1: Memo(Host); break;
        case 2: ListBox(Host); break;
        case 3: TreeView(Host); break;
        default: ScrollBox(Host); break;
      }
    }
  }
)";

constexpr const char* kWidgetControls = R"(
  void Untimed() {}
  void Timed() { MakeWidgetControls(); }
)";

constexpr const char* kDeleteWidgetControls = R"(
  void Untimed() { MakeWidgetControls(); }
  void Timed() { Host.DeleteChildren(); }
)";

constexpr const char* kAppendTabs = R"(
  TabControl@ T;
  void Untimed() { @T = TabControl(Host); }
  void Timed() { for (int i = 0; i < N; i++) T.AppendTab("tab"); }
)";

constexpr const char* kRemoveFirstTabs = R"(
  TabControl@ T;
  void Untimed() {
    @T = TabControl(Host);
    for (int i = 0; i < N; i++) T.AppendTab("tab");
  }
  void Timed() { while (T.TabCount > 0) T.RemoveTab(0); }
)";

constexpr const char* kCheckRadios = R"(
  array<RadioButton@> R;
  void Untimed() {
    R.resize(N);
    for (int i = 0; i < N; i++) {
      @R[i] = RadioButton(Host);
      if (G != 0) R[i].GroupName = "g" + i;
    }
  }
  void Timed() { for (int i = 0; i < N; i++) R[i].Checked = true; }
)";

constexpr const char* kDeleteFirstChild = R"(
  void Untimed() { MakeLabels(); }
  void Timed() { while (Host.ChildCount > 0) Host.DeleteChild(Host.GetChild(0)); }
)";

constexpr const char* kMemoAppends = R"(
  Memo@ M;
  void Untimed() { @M = Memo(Host); }
  void Timed() { for (int i = 0; i < N; i++) M.Append("line " + i); }
)";

constexpr const char* kNest = R"(
  void Nest() {
    Control@ p = Host;
    for (int i = 0; i < N; i++) {
      Panel@ q = Panel(p);
      q.SetPositionSize(1, 1, 200, 100);
      @p = q;
    }
  }
)";

constexpr const char* kDeleteNest = R"(
  void Untimed() { Nest(); }
  void Timed() { Host.DeleteChild(Host.GetChild(0)); }
)";

constexpr const char* kBuildNest = R"(
  void Untimed() {}
  void Timed() { Nest(); }
)";

constexpr const char* kScrollBoxLabels = R"(
  ScrollBox@ Box;
  void Untimed() {
    @Box = ScrollBox(Host);
    Box.Name = "Box";
    Box.SetPositionSize(0, 0, 300, 200);
    for (int i = 0; i < N; i++) {
      Label@ l = Label(Box);
      l.Text = "label";
      l.SetPositionSize(0, i * 20, 100, 20);
    }
  }
  void Timed() {}
)";

constexpr const char* kEffectOverChildren = R"(
  void Untimed() {
    for (int i = 0; i < N; i++) Panel(Host);
  }
  void Timed() {
    for (int i = 0; i < 100; i++) {
      Host.SetEffect(EffectType::Glow, Color::Black, 1, 1, 0, 0);
      Host.SetEffect(EffectType::None, Color::Black, 0, 0, 0, 0);
    }
  }
)";

constexpr const char* kDelayedEvents = R"(
  void Never(Object@ caller) {}
  void Untimed() {
    for (int i = 0; i < N; i++) Script.SetDelayedEvent(1000000, @Never);
  }
  void Timed() {
    for (int i = 0; i < N; i++) Script.SetDelayedEvent(1000000, @Never);
  }
)";

constexpr const char* kDeleteOldestGraphics = R"(
  GraphicComposer@ Composer;
  array<GraphicObject@> Made;
  void Untimed() {
    @Composer = GraphicComposer();
    Made.resize(N);
    for (int i = 0; i < N; i++) @Made[i] = Composer.CreatePolyline();
  }
  void Timed() {
    for (int i = 0; i < N; i++) Composer.DeleteObject(Made[i]);
  }
)";

constexpr const char* kSortedTreeInserts = R"(
  int compareCalls = 0;
  CompareResult ByText(TreeViewItem@ a, TreeViewItem@ b) {
    compareCalls++;
    return a.Text < b.Text ? CompareResult::Less : (a.Text == b.Text ? CompareResult::Equal : CompareResult::More);
  }
  void Untimed() { compareCalls = 0; }
  void Timed() {
    TreeView@ tree = TreeView(Host);
    @tree.OnCompare = @ByText;
    tree.Sort = true;
    for (int i = 0; i < N; i++) {
      TreeViewItem@ node = TreeViewItem(tree);
      node.Text = formatInt((i * 7919) % N, "0", 8);
    }
  }
)";

// The cost of one call of Timed() with the layout it leaves pending (the event loop's next turn)
// included, after an untimed Prepare() and Untimed(); the case's containers go after it
// (untimed). False when a script call failed. `state` (may be null) pauses the benchmark's own
// timing over the untimed parts.
struct TimedCall {
  double seconds = 0;
  double cpuSeconds = 0;
  double longest = 0;  // the longest single turn of the UI thread
  double counted = 0;  // the sum of the script's count of its steps (see RunCase)
};

bool TimeOneCall(benchmark::State* state, ScriptHost& host, TimedCall& total) {
  if (state != nullptr) state->PauseTiming();
  const bool prepared = host.Call("Prepare") && host.Call("Untimed");
  ScriptHost::Settle();
  // The freed heap goes back to the system first. Otherwise a small size reuses memory the
  // process already has (left by the cases and iterations before it), while a large one has
  // its new pages mapped and zeroed by the system as the heap grows, which costs more per
  // child than all the rest: every size now pays for the memory it takes.
  malloc_trim(0);
  if (state != nullptr) state->ResumeTiming();
  const auto start = SteadyClock::now();
  const double cpuStart = ThreadSeconds();
  const bool ok = prepared && host.Call("Timed");
  const double call = std::chrono::duration<double>(SteadyClock::now() - start).count();
  total.longest = std::max({total.longest, call, ScriptHost::SettleTimed()});
  total.cpuSeconds += ThreadSeconds() - cpuStart;
  total.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
  if (state != nullptr) state->PauseTiming();
  host.Clear();
  if (state != nullptr) state->ResumeTiming();
  return ok;
}

// A case with a baseline size is also timed at that size in the same run, at least as many
// times (the baseline first, all its calls together, so that it meets the heap as a run of its
// own would). `over_<baseline>` is the processor time per child (per level of a nest) at N over
// that at the baseline, near 1 when a child costs the same at every size.
constexpr int kNestBaselineDepth = 16;
constexpr int kTreeBaselineSize = 1000;
constexpr benchmark::IterationCount kMinBaselineCalls = 10;

// Times Timed() of `body` with N children; with `baselineSize` (not 0) also with that many.
// `counted`, when given, names a global int of the script that counts its steps of a call
// (comparisons): `<counted>_per_child`, `cpu_us_per_<step>` and, with a baseline, `<step>_over_
// <baseline>` (the processor time per step at N over that at the baseline) are reported too.
struct CountedSteps {
  const char* global = nullptr;  // reset by Untimed()
  const char* name = nullptr;    // one step, for the counters
};

void RunCase(benchmark::State& state, const std::string& body, int baselineSize = 0, CountedSteps counted = {}) {
  const int n = int(state.range(0));
  ScriptHost host(body, n);
  std::unique_ptr<ScriptHost> baseline;
  if (baselineSize != 0) baseline = std::make_unique<ScriptHost>(body, baselineSize);
  if (!host.Ready() || (baseline && !baseline->Ready())) {
    state.SkipWithError(("the script did not build: " + host.Log() + (baseline ? baseline->Log() : "")).c_str());
    return;
  }
  TimedCall base;
  const benchmark::IterationCount baselineCalls = std::max(state.max_iterations, kMinBaselineCalls);
  for (benchmark::IterationCount i = 0; baseline && i < baselineCalls; ++i) {
    if (!TimeOneCall(nullptr, *baseline, base)) {
      state.SkipWithError(("the script call failed: " + baseline->Log()).c_str());
      return;
    }
    if (counted.global != nullptr) base.counted += baseline->IntGlobal(counted.global);
  }
  TimedCall total;
  for (auto _ : state) {
    if (!TimeOneCall(&state, host, total)) {
      state.SkipWithError(("the script call failed: " + host.Log()).c_str());
      return;
    }
    if (counted.global != nullptr) total.counted += host.IntGlobal(counted.global);
  }
  const double iterations = double(state.iterations());
  state.counters["us_per_child"] = total.seconds * 1e6 / iterations / n;
  state.counters["cpu_us_per_child"] = total.cpuSeconds * 1e6 / iterations / n;
  state.counters["longest_ms"] = total.longest * 1e3;
  if (baseline) {
    const double baselinePerChild = base.cpuSeconds / double(baselineCalls) / baselineSize;
    const std::string size = std::to_string(baselineSize);
    state.counters["cpu_us_per_child_at_" + size] = baselinePerChild * 1e6;
    state.counters["over_" + size] = (total.cpuSeconds / iterations / n) / baselinePerChild;
  }
  if (counted.global != nullptr && total.counted > 0) {
    const std::string step = counted.name;
    const double perStep = total.cpuSeconds / total.counted;
    state.counters[step + "s_per_child"] = total.counted / iterations / n;
    state.counters["cpu_us_per_" + step] = perStep * 1e6;
    if (baseline && base.counted > 0)
      state.counters[step + "_over_" + std::to_string(baselineSize)] = perStep / (base.cpuSeconds / base.counted);
  }
}

// Scroll steps of a box of N labels; `paint_ms` is one painting of the view after them, as the
// view paints on screen (the scene is not indexed, so painting visits every item).
void ScrollSteps(benchmark::State& state) {
  const int n = int(state.range(0));
  ScriptHost host(kScrollBoxLabels, n);
  if (!host.Ready() || !host.Call("Prepare") || !host.Call("Untimed")) {
    state.SkipWithError(("the script failed: " + host.Log()).c_str());
    return;
  }
  ScriptHost::Settle();
  auto* box = dynamic_cast<kyrn::ui::ScrollBox*>(
      host.Main().findOwnedComponent(QStringLiteral("Host"))->findOwnedComponent(QStringLiteral("Box")));
  if (box == nullptr) {
    state.SkipWithError("no scroll box");
    return;
  }
  QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
  constexpr int kSteps = 100;
  double seconds = 0;
  double cpuSeconds = 0;
  double longest = 0;
  double paintSeconds = 0;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const double cpuStart = ThreadSeconds();
    for (int step = 0; step < kSteps; ++step) {
      const auto stepStart = SteadyClock::now();
      box->setScrollOffset(QPointF(0, box->scrollOffset().y() + (step % 2 == 0 ? 23 : -7)));
      longest = std::max(longest, std::chrono::duration<double>(SteadyClock::now() - stepStart).count());
    }
    cpuSeconds += ThreadSeconds() - cpuStart;
    seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
    state.PauseTiming();
    const auto paintStart = SteadyClock::now();
    host.View().viewport()->render(&image);
    paintSeconds += std::chrono::duration<double>(SteadyClock::now() - paintStart).count();
    state.ResumeTiming();
  }
  state.counters["paint_ms"] = paintSeconds * 1e3 / double(state.iterations());
  const double steps = double(state.iterations()) * kSteps;
  state.counters["us_per_step"] = seconds * 1e6 / steps;
  state.counters["us_per_child"] = seconds * 1e6 / steps / n;
  state.counters["cpu_us_per_child"] = cpuSeconds * 1e6 / steps / n;
  state.counters["longest_ms"] = longest * 1e3;
}

// The scripts of the cases made of a part that makes the children and one that uses them.
std::string LabelScript(const char* body) { return std::string(kMakeLabels) + body; }
std::string NestScript(const char* body) { return std::string(kNest) + body; }
std::string RadioScript(bool groupEach) { return std::string("const int G = ") + (groupEach ? "1" : "0") + ";\n" + kCheckRadios; }
enum WidgetControlKind { kEdits, kMemos, kListBoxes, kTreeViews, kScrollBoxes };
std::string WidgetScript(int kind, const char* body) {
  return "const int K = " + std::to_string(kind) + ";\n" + kMakeWidgetControls + body;
}

void PanelsPositioned(benchmark::State& state) { RunCase(state, kPanels); }
void TopAlignedRects(benchmark::State& state) { RunCase(state, kTopAligned); }
void MixedControls(benchmark::State& state) { RunCase(state, kMixed); }
void ReparentAndDelete(benchmark::State& state) { RunCase(state, kReparentDelete, kTreeBaselineSize); }
void Labels(benchmark::State& state) { RunCase(state, LabelScript(kLabels)); }
void DeleteChildren(benchmark::State& state) { RunCase(state, LabelScript(kDeleteChildren), kTreeBaselineSize); }
void DeleteFirstChild(benchmark::State& state) { RunCase(state, LabelScript(kDeleteFirstChild), kTreeBaselineSize); }
void MakeAndDelete(benchmark::State& state) { RunCase(state, LabelScript(kMakeAndDelete), kTreeBaselineSize); }
void DeleteHolders(benchmark::State& state) { RunCase(state, kDeleteHolders, kTreeBaselineSize); }
void DeleteRadioButtons(benchmark::State& state) { RunCase(state, kDeleteRadioButtons, kTreeBaselineSize); }
void DeleteUnderNewer(benchmark::State& state) { RunCase(state, LabelScript(kDeleteUnderNewer), kTreeBaselineSize); }
void MemoAppends(benchmark::State& state) { RunCase(state, kMemoAppends, kTreeBaselineSize); }
void AppendTabs(benchmark::State& state) { RunCase(state, kAppendTabs, kTreeBaselineSize); }
void RemoveFirstTabs(benchmark::State& state) { RunCase(state, kRemoveFirstTabs, kTreeBaselineSize); }
void CheckRadios(benchmark::State& state) { RunCase(state, RadioScript(false), kTreeBaselineSize); }
void CheckRadioGroups(benchmark::State& state) { RunCase(state, RadioScript(true), kTreeBaselineSize); }
// Arguments: N, kind (WidgetControlKind).
void MakeWidgetControls(benchmark::State& state) {
  RunCase(state, WidgetScript(int(state.range(1)), kWidgetControls), kTreeBaselineSize);
}
void DeleteWidgetControls(benchmark::State& state) {
  RunCase(state, WidgetScript(int(state.range(1)), kDeleteWidgetControls), kTreeBaselineSize);
}

// A user's paste of N characters into an edit whose filter is N characters long, the one pasted
// last (per character: the time of the paste / N), with a paste of 1,000 into a filter of 1,000
// in the same run: `over_1000` is the time per character at N over that at 1,000.
void EditFilteredPaste(benchmark::State& state) {
  const auto pasteSeconds = [](int n) {
    kyrn::ui::Edit edit;
    edit.setMaxLength(n);
    edit.setCharFilter(QString(n - 1, u'b') + u'a');
    const QString pasted(n, u'a');
    const double start = ThreadSeconds();
    edit.lineEdit()->insert(pasted);
    return ThreadSeconds() - start;
  };
  const int n = int(state.range(0));
  double baseline = 0;
  for (int i = 0; i < 10; ++i) baseline += pasteSeconds(kTreeBaselineSize) / 10;
  double seconds = 0;
  for (auto _ : state) seconds += pasteSeconds(n);
  const double perChar = seconds / double(state.iterations()) / n;
  state.counters["cpu_us_per_char"] = perChar * 1e6;
  state.counters["over_1000"] = perChar / (baseline / kTreeBaselineSize);
}

void DeleteNest(benchmark::State& state) { RunCase(state, NestScript(kDeleteNest), kNestBaselineDepth); }
void BuildNest(benchmark::State& state) { RunCase(state, NestScript(kBuildNest), kNestBaselineDepth); }
void EffectOverChildren(benchmark::State& state) { RunCase(state, kEffectOverChildren); }
void DelayedEvents(benchmark::State& state) { RunCase(state, kDelayedEvents, kTreeBaselineSize); }
void DeleteOldestGraphics(benchmark::State& state) { RunCase(state, kDeleteOldestGraphics, kTreeBaselineSize); }
void SortedTreeInserts(benchmark::State& state) {
  RunCase(state, kSortedTreeInserts, kTreeBaselineSize, {.global = "compareCalls", .name = "comparison"});
}

#define KYRN_TREE_SIZES Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2)
BENCHMARK(PanelsPositioned)->KYRN_TREE_SIZES;
BENCHMARK(TopAlignedRects)->KYRN_TREE_SIZES;
BENCHMARK(MixedControls)->KYRN_TREE_SIZES;
BENCHMARK(ReparentAndDelete)->KYRN_TREE_SIZES;
BENCHMARK(Labels)->KYRN_TREE_SIZES;
BENCHMARK(DeleteChildren)->KYRN_TREE_SIZES;
BENCHMARK(ScrollSteps)->KYRN_TREE_SIZES;
BENCHMARK(MakeAndDelete)->KYRN_TREE_SIZES;
BENCHMARK(DeleteHolders)->KYRN_TREE_SIZES;
BENCHMARK(DeleteRadioButtons)->KYRN_TREE_SIZES;
BENCHMARK(MakeWidgetControls)
    ->ArgNames({"n", "kind"})
    ->ArgsProduct({{1000, 10000, 50000}, {kEdits, kMemos, kListBoxes, kTreeViews, kScrollBoxes}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(DeleteWidgetControls)
    ->ArgNames({"n", "kind"})
    ->ArgsProduct({{1000, 10000, 50000}, {kEdits, kMemos, kListBoxes, kTreeViews, kScrollBoxes}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(AppendTabs)->KYRN_TREE_SIZES;
BENCHMARK(RemoveFirstTabs)->KYRN_TREE_SIZES;
BENCHMARK(CheckRadios)->KYRN_TREE_SIZES;
BENCHMARK(CheckRadioGroups)->KYRN_TREE_SIZES;
BENCHMARK(DeleteFirstChild)->KYRN_TREE_SIZES;
BENCHMARK(MemoAppends)->Arg(1000)->Arg(10000)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(EditFilteredPaste)->Arg(1000)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(DeleteUnderNewer)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(EffectOverChildren)->KYRN_TREE_SIZES;
BENCHMARK(DelayedEvents)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DeleteOldestGraphics)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(SortedTreeInserts)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
// The most one script may hold, less the containers the case makes (Host, Other and the box).
#define KYRN_TREE_CAP Arg(kKyrnMaxScriptControls - 3)->Unit(benchmark::kMillisecond)->Iterations(1)
BENCHMARK(DeleteChildren)->KYRN_TREE_CAP;
BENCHMARK(MakeAndDelete)->KYRN_TREE_CAP;
BENCHMARK(ScrollSteps)->KYRN_TREE_CAP;
// Nests up to the deepest a script may build: Host is the third control from the top.
#define KYRN_NEST_SIZES Arg(16)->Arg(64)->Arg(kKyrnMaxControlDepth - 3)->Unit(benchmark::kMillisecond)->Iterations(20)
BENCHMARK(BuildNest)->KYRN_NEST_SIZES;
BENCHMARK(DeleteNest)->KYRN_NEST_SIZES;
// ---- the check in short (--size_ratios) -------------------------------------------------------

// The processor nanoseconds of one Timed() call of `script` with N = `n`, the event loop's turn
// after it included, per child (per level of a nest); NaN, which fails the check, when a script
// call failed.
double TimedNsPerChild(const std::string& script, uint32_t n) {
  ScriptHost host(script, int(n));
  TimedCall call;
  if (!host.Ready() || !TimeOneCall(nullptr, host, call)) {
    std::fprintf(stderr, "the script failed: %s\n", host.Log().c_str());
    return std::numeric_limits<double>::quiet_NaN();
  }
  return call.cpuSeconds * 1e9 / double(n);
}

constexpr kyrn_bench::SizeRatioLimits kTreeRatio{.Baseline = 250, .Factor = 16, .Bound = 4, .Rounds = 3};
// Nests of 16 and 240 panels (about the deepest a script may build below Host), a level
// costing some microseconds: more rounds.
constexpr kyrn_bench::SizeRatioLimits kNestRatio{.Baseline = 16, .Factor = 15, .Bound = 4, .Rounds = 9};

KYRN_SIZE_RATIO_CHECK(PanelsPositioned, [](uint32_t n) { return TimedNsPerChild(kPanels, n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(TopAlignedRects, [](uint32_t n) { return TimedNsPerChild(kTopAligned, n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(MixedControls, [](uint32_t n) { return TimedNsPerChild(kMixed, n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(Labels, [](uint32_t n) { return TimedNsPerChild(LabelScript(kLabels), n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(ReparentAndDelete, [](uint32_t n) { return TimedNsPerChild(kReparentDelete, n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(DeleteChildren, [](uint32_t n) { return TimedNsPerChild(LabelScript(kDeleteChildren), n); },
                      kTreeRatio);
// Taking the first child shifts every later one in a plain array: a few nanoseconds per child,
// which shows past some ten thousand children.
KYRN_SIZE_RATIO_CHECK(DeleteFirstChild, [](uint32_t n) { return TimedNsPerChild(LabelScript(kDeleteFirstChild), n); },
                      {.Baseline = 1000, .Factor = 32, .Bound = 4, .Rounds = 3});
KYRN_SIZE_RATIO_CHECK(MakeAndDelete, [](uint32_t n) { return TimedNsPerChild(LabelScript(kMakeAndDelete), n); },
                      kTreeRatio);
KYRN_SIZE_RATIO_CHECK(DeleteHolders, [](uint32_t n) { return TimedNsPerChild(kDeleteHolders, n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(DeleteRadioButtons, [](uint32_t n) { return TimedNsPerChild(kDeleteRadioButtons, n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(MakeEdits, [](uint32_t n) { return TimedNsPerChild(WidgetScript(kEdits, kWidgetControls), n); },
                      kTreeRatio);
KYRN_SIZE_RATIO_CHECK(MakeMemos, [](uint32_t n) { return TimedNsPerChild(WidgetScript(kMemos, kWidgetControls), n); },
                      kTreeRatio);
KYRN_SIZE_RATIO_CHECK(MakeListBoxes,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kListBoxes, kWidgetControls), n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(MakeTreeViews,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kTreeViews, kWidgetControls), n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(MakeScrollBoxes,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kScrollBoxes, kWidgetControls), n); },
                      kTreeRatio);
KYRN_SIZE_RATIO_CHECK(DeleteEdits,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kEdits, kDeleteWidgetControls), n); },
                      kTreeRatio);
KYRN_SIZE_RATIO_CHECK(DeleteMemos,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kMemos, kDeleteWidgetControls), n); },
                      kTreeRatio);
KYRN_SIZE_RATIO_CHECK(DeleteListBoxes,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kListBoxes, kDeleteWidgetControls), n); },
                      kTreeRatio);
KYRN_SIZE_RATIO_CHECK(DeleteTreeViews,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kTreeViews, kDeleteWidgetControls), n); },
                      kTreeRatio);
KYRN_SIZE_RATIO_CHECK(DeleteScrollBoxes,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kScrollBoxes, kDeleteWidgetControls), n); },
                      kTreeRatio);
// Making or deleting a widget that costs a search of Qt's pending events grows by about 3 from
// 1,000 to 50,000 widgets; a flat cost stays near 1.
constexpr kyrn_bench::SizeRatioLimits kManyWidgetsRatio{.Baseline = 1000, .Factor = 50, .Bound = 2.2, .Rounds = 3};
KYRN_SIZE_RATIO_CHECK(MakeManyEdits,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kEdits, kWidgetControls), n); },
                      kManyWidgetsRatio);
KYRN_SIZE_RATIO_CHECK(MakeManyTreeViews,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kTreeViews, kWidgetControls), n); },
                      kManyWidgetsRatio);
KYRN_SIZE_RATIO_CHECK(DeleteManyEdits,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kEdits, kDeleteWidgetControls), n); },
                      kManyWidgetsRatio);
KYRN_SIZE_RATIO_CHECK(DeleteManyTreeViews,
                      [](uint32_t n) { return TimedNsPerChild(WidgetScript(kTreeViews, kDeleteWidgetControls), n); },
                      kManyWidgetsRatio);
// Taking a tab out costs about 10 us, adding one 35 us: a walk of the tabs per tab (a few
// nanoseconds a tab) stays under the bound from 250 to 4,000 tabs (2.9 times, removing the first
// tab with a list compacted at each lookup) and passes it from 1,000 to 16,000 (6.5 times).
constexpr kyrn_bench::SizeRatioLimits kTabsRatio{.Baseline = 1000, .Factor = 16, .Bound = 4, .Rounds = 3};
KYRN_SIZE_RATIO_CHECK(AppendTabs, [](uint32_t n) { return TimedNsPerChild(kAppendTabs, n); }, kTabsRatio);
KYRN_SIZE_RATIO_CHECK(RemoveFirstTabs, [](uint32_t n) { return TimedNsPerChild(kRemoveFirstTabs, n); }, kTabsRatio);
KYRN_SIZE_RATIO_CHECK(CheckRadios, [](uint32_t n) { return TimedNsPerChild(RadioScript(false), n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(CheckRadioGroups, [](uint32_t n) { return TimedNsPerChild(RadioScript(true), n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(DelayedEvents, [](uint32_t n) { return TimedNsPerChild(kDelayedEvents, n); }, kTreeRatio);
KYRN_SIZE_RATIO_CHECK(DeleteOldestGraphics, [](uint32_t n) { return TimedNsPerChild(kDeleteOldestGraphics, n); },
                      kTreeRatio);
// Insertions into a sorted tree, checked per comparison: the comparisons a sort needs per node
// grow with log2 n (shuffled nodes: 6.7 at 250, 10.7 at 4,000), which no comparison sort
// avoids, so the time per comparison must stay flat, and the comparisons per node within twice
// log2 n (NaN, a failure, past it): a sort of the level at each insertion, or a walk of the
// level per node, passes that many times over.
double SortedTreeNsPerComparison(uint32_t n) {
  ScriptHost host(kSortedTreeInserts, int(n));
  TimedCall call;
  if (!host.Ready() || !TimeOneCall(nullptr, host, call)) {
    std::fprintf(stderr, "the script failed: %s\n", host.Log().c_str());
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double comparisons = host.IntGlobal("compareCalls");
  if (comparisons > 2 * std::log2(double(n)) * n) {
    std::fprintf(stderr, "%.1f comparisons per node at %u nodes, past twice log2 n\n", comparisons / n, n);
    return std::numeric_limits<double>::quiet_NaN();
  }
  return call.cpuSeconds * 1e9 / std::max(comparisons, 1.0);
}
KYRN_SIZE_RATIO_CHECK(SortedTreeInsertsPerComparison, &SortedTreeNsPerComparison,
                      {.Baseline = 250, .Factor = 16, .Bound = 1.5, .Rounds = 3});
KYRN_SIZE_RATIO_CHECK(BuildNest, [](uint32_t n) { return TimedNsPerChild(NestScript(kBuildNest), n); }, kNestRatio);
KYRN_SIZE_RATIO_CHECK(DeleteNest, [](uint32_t n) { return TimedNsPerChild(NestScript(kDeleteNest), n); }, kNestRatio);

}  // namespace

int main(int argc, char** argv) {
  // The largest sizes must finish to be measured at all, however slow they are, and hold what
  // they make: 50,000 edits are charged some 800 MiB, past a session's budget.
  KyrnSetScriptCallLimit(std::chrono::minutes(10));
  KyrnSetScriptBudgetOfNewHosts(size_t(4) << 30);
  return KyrnRunQtBenchmarks(argc, argv);
}
