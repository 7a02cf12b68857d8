// A scroll box's scroll steps over N children: 100 steps of its vertical offset, for N = 1,000,
// 16,000 and 100,000 children, each run also stepping a box of 1,000 as its baseline. Counters:
// nanoseconds of the thread's processor time per step (ns_per_item) and its ratio to the
// baseline's (over_1000): a step moves the children as one layer, so it costs the same however
// many the box holds; moving each child gives ratios near N / 1,000. The check in short
// (--size_ratios) holds the ratio at 16,000 children.
#include <QtCore/QCoreApplication>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/controls/ScrollBox.h>

#include "QtBenchmarkMain.h"

namespace kyrn::ui {
namespace {

constexpr int kSteps = 100;

// Processor nanoseconds per scroll step of a box of `children` children.
double ScrollStepNs(uint32_t children) {
  ControlView view;
  view.resize(400, 300);
  auto* box = new ScrollBox(view.root());
  box->setParentControl(view.root());
  box->setBounds(0, 0, 300, 200);
  for (uint32_t i = 0; i < children; ++i) {
    auto* child = new Control(box);
    child->setParentControl(box);
    child->setBounds(0, float(i) * 20, 100, 20);
  }
  Control::flushPendingLayouts();
  QCoreApplication::processEvents();
  const double start = kyrn_bench::ThreadNs();
  for (int step = 0; step < kSteps; ++step)
    box->setScrollOffset(QPointF(0, box->scrollOffset().y() + (step % 2 == 0 ? 23 : -7)));
  const double spent = kyrn_bench::ThreadNs() - start;
  benchmark::DoNotOptimize(box->scrollOffset());
  return spent / kSteps;
}

void ScrollSteps(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &ScrollStepNs); }
BENCHMARK(ScrollSteps)->Arg(1000)->Arg(16000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

KYRN_SIZE_RATIO_CHECK(ScrollBoxSteps, &ScrollStepNs);

}  // namespace
}  // namespace kyrn::ui

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
