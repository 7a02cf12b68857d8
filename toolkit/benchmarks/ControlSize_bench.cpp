// What the UI thread does for a control a script made large or full: one paint of a control
// of each kind whose long side is N pixels (only a window's worth of it shows), a click that
// opens a combo box of N items, and the turns a memo of N lines takes to show. Counters: the
// thread's processor nanoseconds per paint, per open or per turn (ns_per_item) and their ratio
// to the baseline's (over_1000); each costs what shows, so the ratios stay near 1.
#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QWidget>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/TurnClock.h>
#include <kyrn_toolkit/controls/Callout.h>
#include <kyrn_toolkit/controls/CheckBox.h>
#include <kyrn_toolkit/controls/ColorBox.h>
#include <kyrn_toolkit/controls/ColorPanel.h>
#include <kyrn_toolkit/controls/ComboBox.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/ListBox.h>
#include <kyrn_toolkit/controls/Memo.h>
#include <kyrn_toolkit/controls/Panel.h>
#include <kyrn_toolkit/controls/RadioButton.h>
#include <kyrn_toolkit/controls/Rectangle.h>
#include <kyrn_toolkit/controls/ScrollBox.h>
#include <kyrn_toolkit/controls/Splitter.h>
#include <kyrn_toolkit/controls/TabControl.h>
#include <kyrn_toolkit/controls/TrackBar.h>
#include <kyrn_toolkit/controls/TreeView.h>
#include <kyrn_toolkit/controls/WaitingIndicator.h>

#include <functional>

#include "QtBenchmarkMain.h"

namespace kyrn::ui {
namespace {

using Make = std::function<Control*(Control* owner)>;

template <typename T>
Make plain()
{
    return [](Control* owner) { return new T(owner); };
}

// Processor nanoseconds of one paint of a view showing a 7 x `length` (tall) or `length` x 7
// control of the kind `make` makes, centred on the view.
double PaintNs(const Make& make, bool tall, uint32_t length)
{
    ControlView view;
    view.resize(400, 300);
    view.show();
    Control* c = make(view.root());
    c->setParentControl(view.root());
    const float l = float(length);
    if (tall)
        c->setBounds(100, 150 - l / 2, 7, l);
    else
        c->setBounds(200 - l / 2, 100, l, 7);
    Control::flushPendingLayouts();
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    const double start = kyrn_bench::ThreadNs();
    for (int i = 0; i < 3; ++i)
        view.viewport()->repaint();
    return (kyrn_bench::ThreadNs() - start) / 3;
}

void PaintTall(benchmark::State& state, Make make, bool tall)
{
    kyrn_bench::RunAgainstBaseline(state, 1000, [&](uint32_t n) { return PaintNs(make, tall, n); });
}

#define PAINT_CASE(Kind, make)                                                                              \
    BENCHMARK_CAPTURE(PaintTall, Kind##Tall, make, true)->Arg(16000)->Arg(125001)->Iterations(1)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(PaintTall, Kind##Wide, make, false)->Arg(16000)->Arg(125001)->Iterations(1)->Unit(benchmark::kMillisecond)

PAINT_CASE(ComboBox, plain<ComboBox>());
PAINT_CASE(ComboBoxPicked, [](Control* owner) {
    auto* box = new ComboBox(owner);
    box->addItem("Red");
    box->setItemIndex(0);
    return box;
});
PAINT_CASE(Panel, plain<Panel>());
PAINT_CASE(TrackBar, plain<TrackBar>());
PAINT_CASE(TabControl, plain<TabControl>());
PAINT_CASE(Splitter, plain<Splitter>());
PAINT_CASE(ListBox, plain<ListBox>());
PAINT_CASE(TreeView, plain<TreeView>());
PAINT_CASE(CheckBox, plain<CheckBox>());
PAINT_CASE(RadioButton, plain<RadioButton>());
PAINT_CASE(Label, plain<Label>());
PAINT_CASE(Rectangle, plain<Rectangle>());
PAINT_CASE(Callout, plain<Callout>());
PAINT_CASE(ColorPanel, plain<ColorPanel>());
PAINT_CASE(WaitingIndicator, plain<WaitingIndicator>());
PAINT_CASE(ScrollBox, plain<ScrollBox>());
PAINT_CASE(Edit, plain<Edit>());
PAINT_CASE(Memo, plain<Memo>());
// A translucent colour box: drawn over a checkerboard.
Make colorBox()
{
    return [](Control* owner) {
        auto* box = new ColorBox(owner);
        box->setColor(0x80ff0000);
        return box;
    };
}
PAINT_CASE(ColorBox, colorBox());

// Processor nanoseconds of a click's work on a combo box of `items` items: the list opens (made,
// laid out, shown and painted) and closes again.
double ComboOpenNs(uint32_t items)
{
    ControlView view;
    view.resize(400, 300);
    view.show();
    auto* combo = new ComboBox(view.root());
    combo->setParentControl(view.root());
    combo->setBounds(10, 10, 120, 22);
    for (uint32_t i = 0; i < items; ++i)
        combo->addItem(QString::number(i));
    combo->setItemIndex(static_cast<int>(items / 2));
    Control::flushPendingLayouts();
    QCoreApplication::processEvents();
    const double start = kyrn_bench::ThreadNs();
    combo->dropDown();
    combo->dropDownList()->viewport()->repaint();
    combo->closeUp();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return kyrn_bench::ThreadNs() - start;
}

void ComboOpen(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &ComboOpenNs); }
BENCHMARK(ComboOpen)->Arg(16000)->Arg(200000)->Arg(2000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Processor nanoseconds per item of filling a combo box with `items` items of distinct texts,
// each looked up by its text as it comes (as a script's AddItem does to align the first item of
// a text), and of deleting the first item and looking a text up after it.
double ComboAddAndFindNsPerItem(uint32_t items)
{
    ComboBox combo;
    const double start = kyrn_bench::ThreadNs();
    for (uint32_t i = 0; i < items; ++i) {
        const QString text = QStringLiteral("Item ") + QString::number(i);
        combo.addItem(text);
        benchmark::DoNotOptimize(combo.indexOf(text));
    }
    combo.deleteItem(0);
    benchmark::DoNotOptimize(combo.indexOf(QStringLiteral("item 1")));
    return (kyrn_bench::ThreadNs() - start) / items;
}

void ComboAddAndFind(benchmark::State& state)
{
    kyrn_bench::RunAgainstBaseline(state, 1000, &ComboAddAndFindNsPerItem);
}
BENCHMARK(ComboAddAndFind)->Arg(16000)->Arg(400000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A combo box's item costs the same whatever the items before it: 16,000 against 1,000.
KYRN_SIZE_RATIO_CHECK(ComboAddAndFind, &ComboAddAndFindNsPerItem);

// The UI thread's processor time at the end of each turn of the event loop since the last
// call, and the longest stretch between two of them (a turn's work).
double LongestTurnNs(double since)
{
    static std::vector<double> ends;
    static const bool listening = [] {
        TurnClock::addEndListener([] { ends.push_back(kyrn_bench::ThreadNs()); });
        return true;
    }();
    (void)listening;
    double longest = 0;
    double last = since;
    for (const double end : ends) {
        longest = std::max(longest, end - last);
        last = end;
    }
    ends.clear();
    return longest;
}

// A list box of `rows` rows, `height` pixels high, shown in `view` with every row in its place.
ListBox* ShownListOf(ControlView& view, uint32_t rows, int height)
{
    view.resize(400, 300);
    view.show();
    auto* list = new ListBox(view.root());
    list->setParentControl(view.root());
    list->setBounds(10, 10, 200, height);
    for (uint32_t i = 0; i < rows; ++i)
        list->addItem(QString::number(i));
    Control::flushPendingLayouts();
    for (int turn = 0; turn < 100; ++turn)
        QCoreApplication::processEvents();
    return list;
}

// Processor nanoseconds of the turns after the first row of a list box of `rows` rows goes,
// which moves every row after it up (`runNs` gets the longest turn).
double ListShiftNs(uint32_t rows, double& runNs)
{
    ControlView view;
    ListBox* list = ShownListOf(view, rows, 200);
    const double start = kyrn_bench::ThreadNs();
    LongestTurnNs(start);
    list->deleteItem(0);
    for (int turn = 0; turn < 100; ++turn)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runNs = LongestTurnNs(start);
    return kyrn_bench::ThreadNs() - start;
}

void ListShift(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &ListShiftNs); }
BENCHMARK(ListShift)->Arg(16000)->Arg(65536)->Iterations(1)->Unit(benchmark::kMillisecond);

// Processor nanoseconds of one Tab (`state.range(1)`: by place) and of one mouse move over the
// window, among `controls` panels of which only two take the focus, the first and the last, so
// that the walk of the tab order goes over all of them.
void TabAndMouseMoveAmong(benchmark::State& state)
{
    const auto controls = static_cast<int>(state.range(0));
    ControlView view;
    view.resize(400, 300);
    view.show();
    view.root()->setTabOrderByPlace(state.range(1) != 0);
    std::vector<Control*> made;
    for (int i = 0; i < controls; ++i) {
        auto* panel = new Panel(view.root());
        panel->setParentControl(view.root());
        panel->setBounds(float(i % 300), float((i * 7) % 250), 20, 20);
        made.push_back(panel);
    }
    made.front()->setCanFocus(true);
    made.back()->setCanFocus(true);
    Control::flushPendingLayouts();
    QCoreApplication::processEvents();
    made.front()->setFocus();
    double tabNs = 0;
    double moveNs = 0;
    for (auto _ : state) {
        double start = kyrn_bench::ThreadNs();
        made.front()->moveTabFocus(true);
        tabNs = kyrn_bench::ThreadNs() - start;
        start = kyrn_bench::ThreadNs();
        QMouseEvent move(QEvent::MouseMove, QPointF(150, 120), QPointF(150, 120), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        moveNs = kyrn_bench::ThreadNs() - start;
    }
    state.counters["tab_ms"] = tabNs / 1e6;
    state.counters["mouse_move_ms"] = moveNs / 1e6;
}
BENCHMARK(TabAndMouseMoveAmong)->Args({100000, 0})->Args({125000, 0})->Args({125000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

// Processor nanoseconds per turn of those a memo of `lines` one-letter lines takes to show: its
// first paint and the turns after it until its document holds every line (`runNs` gets the
// longest of them).
double MemoTurnNs(uint32_t lines, double& runNs)
{
    ControlView view;
    view.resize(400, 300);
    view.show();
    QCoreApplication::processEvents(); // shown and painted before the memo comes
    auto* memo = new Memo(view.root());
    memo->setParentControl(view.root());
    memo->setBounds(10, 10, 200, 150);
    QString text(static_cast<qsizetype>(lines) * 2 - 1, QChar(u'\n'));
    for (qsizetype at = 0; at < text.size(); at += 2)
        text[at] = QChar(u'a');
    memo->setText(text);
    Control::flushPendingLayouts();
    double longest = 0;
    double all = 0;
    int turns = 0;
    for (; turns < 100000; ++turns) {
        const double start = kyrn_bench::ThreadNs();
        if (turns == 0)
            view.viewport()->repaint();
        QCoreApplication::processEvents();
        const double spent = kyrn_bench::ThreadNs() - start;
        longest = std::max(longest, spent);
        all += spent;
        if (memo->textEdit()->document()->blockCount() >= static_cast<int>(lines))
            break;
    }
    runNs = longest;
    return all / (turns + 1);
}

void MemoTurns(benchmark::State& state)
{
    kyrn_bench::RunAgainstBaseline(state, 10000, &MemoTurnNs);
}
BENCHMARK(MemoTurns)->Arg(160000)->Arg(524288)->Iterations(1)->Unit(benchmark::kMillisecond);

// A memo's turns hold their bounded part whatever its length: a memo of 160,000 lines against
// one of 10,000 (more than two turns' worth).
KYRN_SIZE_RATIO_CHECK(MemoTurns, kyrn_bench::NsPerItemAndRun(&MemoTurnNs), {.Baseline = 10000});

// Processor nanoseconds of one paint of a view showing a list box of `rows` rows, scrolled to
// the middle of them once every row is in its place.
double ListPaintNs(uint32_t rows)
{
    ControlView view;
    ListBox* list = ShownListOf(view, rows, 250);
    list->scrollToItem(static_cast<int>(rows / 2));
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    const double start = kyrn_bench::ThreadNs();
    for (int i = 0; i < 3; ++i)
        view.viewport()->repaint();
    return (kyrn_bench::ThreadNs() - start) / 3;
}

void ListPaint(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &ListPaintNs); }
BENCHMARK(ListPaint)->Arg(16000)->Arg(120000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A list's paint costs the rows in view: 16,000 rows against 1,000.
KYRN_SIZE_RATIO_CHECK(ListPaint, &ListPaintNs);

// A checkerboard's paint costs what shows of it: a colour box 64,000 pixels tall against one of
// 1,000 (of which 300 show).
KYRN_SIZE_RATIO_CHECK(CheckerboardPaint, [](uint32_t length) { return PaintNs(colorBox(), true, length); },
                      {.Factor = 64});

} // namespace
} // namespace kyrn::ui

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
