// A tree view of N nodes (levels of ten) opened whole, for N = 1,000, 16,000 and 100,000, each
// run also timing a tree of 1,000 as its baseline. Counters per case: the thread's processor
// nanoseconds of the turn after the expansion (its layout pass and painting, ns_per_item is per
// turn here), its ratio to the baseline's (over_1000) and the longest turn (longest_ms). A tree
// that places and shows only the rows in view spends on the nodes it does not show no more than
// a few pointer reads and the hidden holders Qt passes; one that places every row grows with N.
// Also the retired tree's leaving of its scene per node (the deletion of a script's tree), which
// stays linear once its rows leave the highest address first.
#include <QtCore/QCoreApplication>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/DeferredDeletion.h>
#include <kyrn_toolkit/controls/TreeView.h>

#include <vector>

#include "QtBenchmarkMain.h"

namespace kyrn::ui {
namespace {

TreeView* makeTree(ControlView& view, uint32_t nodes)
{
    view.resize(400, 300);
    auto* tree = new TreeView(view.root());
    tree->setParentControl(view.root());
    tree->setBounds(0, 0, 300, 280);
    std::vector<TreeViewItem*> all;
    all.reserve(nodes);
    for (uint32_t i = 0; i < nodes; ++i) {
        Control* parent = i < 10 ? static_cast<Control*>(tree) : all[(i - 10) / 10];
        auto* node = new TreeViewItem(tree);
        node->setText(QString::number(i));
        node->setParentControl(parent);
        all.push_back(node);
    }
    return tree;
}

// Processor nanoseconds of the turn after a tree of `nodes` nodes is opened whole.
double ExpandTurnNs(uint32_t nodes, double& runNs)
{
    ControlView view;
    TreeView* tree = makeTree(view, nodes);
    view.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    tree->expandAll();
    const double start = kyrn_bench::ThreadNs();
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    runNs = kyrn_bench::ThreadNs() - start;
    benchmark::DoNotOptimize(tree->contentHeight());
    return runNs;
}

// Processor nanoseconds per node of a retired tree's leaving its scene and going.
double RetiredTreeNsPerNode(uint32_t nodes, double& runNs)
{
    ControlView view;
    TreeView* tree = makeTree(view, nodes);
    view.show();
    tree->expandAll();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const double start = kyrn_bench::ThreadNs();
    {
        DeferredDeletionQueue queue;
        queue.queueRetired(tree);
        queue.drain();
    }
    runNs = kyrn_bench::ThreadNs() - start;
    return runNs / nodes;
}

void ExpandAllTurn(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &ExpandTurnNs); }
BENCHMARK(ExpandAllTurn)->Arg(1000)->Arg(16000)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);

void RetiredTree(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &RetiredTreeNsPerNode); }
BENCHMARK(RetiredTree)->Arg(1000)->Arg(16000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kyrn::ui

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
