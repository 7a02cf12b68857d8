// What one control of each kind holds natively, made by a script and painted: N controls of a
// kind are made in a grid that a 1200 x 760 view shows whole, the view is painted (in slices,
// each within the paint bound), and the heap the process holds then (malloc's blocks in use,
// the large mapped ones included, and the blocks of the storage of registered objects, where
// the script objects and their controls live) is compared with the heap before. Reports per kind:
//
//   made_bytes     the heap per control after the script made them (nothing painted yet)
//   painted_bytes  the heap per control once each was painted
//   hidden_bytes   the heap per control once the painted controls were hidden (and the event
//                  loop ran a turn, in which what a control makes for its painting may go)
//   charged_bytes  what the script's memory budget counts per control (it must not be less
//                  than painted_bytes)
//
// and for a label with a text of 65,536 characters over a whole window, `laid_out_bytes_per_char`:
// the heap its painted layout holds per character, beside what its text is charged per character
// (`charged_bytes_per_char`).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <kyrn_toolkit/Control.h>
#include <kyrn_toolkit/ControlView.h>

#include <cstdint>
#include <string>

#include "KyrnEngineTestHooks.h"
#include "core/KyrnScript.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"
#include "KyrnScriptInstance.h"
#include "KyrnScriptMemory.h"
#include "QtBenchmarkMain.h"

namespace {

constexpr int kViewWidth = 1200;
constexpr int kViewHeight = 760;
constexpr int kCell = 24;  // a control's cell in the grid; the control fills 20 x 20 of it
constexpr int kColumns = kViewWidth / kCell;
constexpr int kControls = kColumns * (kViewHeight / kCell);

int64_t HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return int64_t(info.uordblks + info.hblkhd) + int64_t(KyrnLiveObjectStorageBytes());
}

void Settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  kyrn::ui::Control::flushPendingLayouts();
}

// Paints the whole view, one slice of rows at a time (each painting within the paint bound).
void PaintAll(kyrn::ui::ControlView& view) {
  QImage image(kViewWidth, kCell, QImage::Format_ARGB32_Premultiplied);
  for (int top = 0; top < kViewHeight; top += kCell) {
    QPainter painter(&image);
    view.render(&painter, QRectF(0, 0, kViewWidth, kCell), QRect(0, top, kViewWidth, kCell));
  }
  Settle();
}

struct Measured {
  bool ok = false;
  double made = 0;
  double painted = 0;
  double hidden = 0;
  double charged = 0;
};

// Runs `make` (script statements making `c` in Host, the i-th of n) for n controls, each placed
// in its cell of the grid unless `place` is false.
Measured Measure(const std::string& make, int n, bool place = true) {
  kyrn::ui::ControlView view;
  view.resize(kViewWidth, kViewHeight);
  TKyrnScriptInstance* instance = TKyrnScriptInstance::Create();
  TKyrnContainer* main = TKyrnScriptGUI::SetMainContainer(instance, view.root());
  const std::string code = "const int N = " + std::to_string(n) + ";\nconst int Columns = " +
                           std::to_string(kColumns) + ";\nContainer@ Host;\nvoid main() {\n"
                           "  @Host = Container(MainContainer); Host.SetPositionSize(0, 0, " +
                           std::to_string(kViewWidth) + ", " + std::to_string(kViewHeight) +
                           ");\n  for (int i = 0; i < N; i++) {\n" + make +
                           (place ? "\n    c.SetPositionSize((i % Columns) * 24, (i / Columns) * 24, 20, 20);" : "") + "\n  }\n}\n";
  Measured result;
  TKyrnScriptMemoryAccount* account = static_cast<TKyrnScript*>(instance)->MemoryAccount();
  Settle();
  malloc_trim(0);
  if (instance->StartNewModule("Main") && instance->AddSectionFromMemory("main", code) && instance->BuildModule()) {
    const int64_t built = HeapBytes();
    const int64_t usedBefore = TKyrnScriptMemory::Used(account);
    result.ok = instance->RunMain();
    Settle();
    const int64_t made = HeapBytes();
    const int64_t usedAfter = TKyrnScriptMemory::Used(account);
    PaintAll(view);
    const int64_t painted = HeapBytes();
    for (QGraphicsItem* host : view.root()->childItems()) host->setVisible(false);
    Settle();
    const int64_t hidden = HeapBytes();
    result.made = double(made - built) / n;
    result.painted = double(painted - built) / n;
    result.hidden = double(hidden - built) / n;
    result.charged = double(usedAfter - usedBefore) / n;
  }
  delete main;
  Settle();
  TKyrnScriptInstance::Destroy(instance);
  return result;
}

void ControlKind(benchmark::State& state, const std::string& kind) {
  Measured m;
  for (auto _ : state) {
    m = Measure("    " + kind + "@ c = " + kind + "(Host);", kControls);
  }
  if (!m.ok) {
    state.SkipWithError(("the script failed for " + kind).c_str());
    return;
  }
  state.counters["made_bytes"] = m.made;
  state.counters["painted_bytes"] = m.painted;
  state.counters["hidden_bytes"] = m.hidden;
  state.counters["charged_bytes"] = m.charged;
}

void LongLabel(benchmark::State& state) {
  constexpr int kLength = 65536;
  constexpr int kLabels = 8;
  Measured m;
  for (auto _ : state) {
    m = Measure("    string t; t.resize(" + std::to_string(kLength) +
                    "); for (uint k = 0; k < t.length(); k++) t[k] = (k % 7 == 6) ? 32 : 97;\n"
                    "    Label@ c = Label(Host); c.Text = t; c.SetPositionSize(0, 0, 1200, 760);",
                kLabels, false);
  }
  if (!m.ok) {
    state.SkipWithError("the script failed");
    return;
  }
  state.counters["laid_out_bytes_per_char"] = m.painted / kLength;
  state.counters["made_bytes_per_char"] = m.made / kLength;
  state.counters["charged_bytes_per_char"] = m.charged / kLength;
}

#define KYRN_CONTROL_KIND(Kind) BENCHMARK_CAPTURE(ControlKind, Kind, #Kind)->Iterations(1)->Unit(benchmark::kMillisecond)
KYRN_CONTROL_KIND(Panel);
KYRN_CONTROL_KIND(Container);
KYRN_CONTROL_KIND(Rectangle);
KYRN_CONTROL_KIND(Label);
KYRN_CONTROL_KIND(Button);
KYRN_CONTROL_KIND(CheckBox);
KYRN_CONTROL_KIND(RadioButton);
KYRN_CONTROL_KIND(Image);
KYRN_CONTROL_KIND(Edit);
KYRN_CONTROL_KIND(Memo);
KYRN_CONTROL_KIND(ListBox);
KYRN_CONTROL_KIND(TreeView);
KYRN_CONTROL_KIND(ComboBox);
KYRN_CONTROL_KIND(ScrollBox);
KYRN_CONTROL_KIND(TabControl);
KYRN_CONTROL_KIND(TrackBar);
KYRN_CONTROL_KIND(ImageTrackBar);
KYRN_CONTROL_KIND(Knob);
KYRN_CONTROL_KIND(Splitter);
KYRN_CONTROL_KIND(ColorBox);
KYRN_CONTROL_KIND(ColorPanel);
KYRN_CONTROL_KIND(WaitingIndicator);
KYRN_CONTROL_KIND(VideoDisplay);
BENCHMARK(LongLabel)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  KyrnSetScriptCallLimit(std::chrono::minutes(10));
  return KyrnRunQtBenchmarks(argc, argv);
}
