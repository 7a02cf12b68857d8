// One turn of the event loop repainting what a script can build, each kind of work filling the
// turn's paint budget on its own: windows of full-window layers (pixels), one window of tiny
// controls (controls), labels full of small text (glyphs), and an ordinary window beside them.
// Each iteration updates every window and lets the event loop run one pass: one turn. Counters:
// the thread's processor milliseconds for the turn (turn_ms), the controls it drew (drawn) and
// the nanoseconds a drawn control took (ns_per_drawn). The turn's milliseconds are what the
// budget holds a turn to on this machine, whatever the script built.
#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsScene>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Label.h>

#include <memory>
#include <vector>

#include "QtBenchmarkMain.h"

namespace kyrn::ui {
namespace {

int g_drawn = 0; // controls drawn since the last reset

// A half-transparent rectangle over its place, counted.
class Layer : public Control {
public:
    using Control::Control;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        ++g_drawn;
        painter->fillRect(rect(), QColor(255, 0, 0, 8));
    }
};

class CountedLabel : public Label {
public:
    using Label::Label;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        ++g_drawn;
        Label::paintControl(painter, option, widget);
    }
};

template <typename T>
T* place(ControlView& window, float x, float y, float w, float h)
{
    auto* c = new T(window.root());
    c->setParentControl(window.root());
    c->setBounds(x, y, w, h);
    return c;
}

using Windows = std::vector<std::unique_ptr<ControlView>>;

Windows makeWindows(int count, int width, int height)
{
    Windows windows;
    for (int i = 0; i < count; ++i) {
        auto window = std::make_unique<ControlView>();
        window->resize(width, height);
        window->show();
        windows.push_back(std::move(window));
    }
    return windows;
}

// 40 windows of 800 x 600, 100 full-window layers each.
Windows layeredWindows()
{
    Windows windows = makeWindows(40, 800, 600);
    for (auto& window : windows)
        for (int i = 0; i < 100; ++i)
            place<Layer>(*window, 0, 0, 800, 600);
    return windows;
}

// One window of 125,000 controls of 2 x 2 pixels.
Windows tinyControls()
{
    Windows windows = makeWindows(1, 800, 600);
    for (int i = 0; i < 125000; ++i)
        place<Layer>(*windows[0], float(i % 400) * 2, float(i / 400 % 300) * 2, 2, 2);
    return windows;
}

// 20 windows of 800 x 600, each a grid of 48 labels of 100 x 100 holding 65,536 characters of
// 6-pixel text that wraps.
Windows labelsOfText()
{
    Windows windows = makeWindows(20, 800, 600);
    const QString text = QStringLiteral("word ").repeated(65536 / 5);
    for (auto& window : windows)
        for (int i = 0; i < 48; ++i) {
            auto* label = place<CountedLabel>(*window, float(i % 8) * 100, float(i / 8) * 100, 100, 100);
            label->setFontSize(6);
            label->setWordWrap(true);
            label->setText(text);
        }
    return windows;
}

// One window of 5,000 text fields of 16 x 12 pixels (Qt widgets, drawn whole).
Windows textFields()
{
    Windows windows = makeWindows(1, 800, 600);
    for (int i = 0; i < 5000; ++i)
        place<Edit>(*windows[0], float(i % 50) * 16, float(i / 50) * 6, 16, 12)->setText(QStringLiteral("field"));
    return windows;
}

// A session window: a few dozen labels and panels of a usual size.
Windows ordinaryWindow()
{
    Windows windows = makeWindows(1, 1200, 760);
    for (int i = 0; i < 40; ++i) {
        place<Layer>(*windows[0], float(i % 8) * 150, float(i / 8) * 150, 140, 40);
        place<CountedLabel>(*windows[0], float(i % 8) * 150, float(i / 8) * 150 + 50, 140, 20)
            ->setText(QStringLiteral("Label %1").arg(i));
    }
    return windows;
}

// Gives every label of the windows a new text, which it lays out at its next painting.
void newTexts(const Windows& windows, int round)
{
    for (const auto& window : windows)
        for (QGraphicsItem* item : window->controlScene()->items())
            if (auto* label = dynamic_cast<CountedLabel*>(item))
                label->setText(QStringLiteral("%1 word").arg(round).repeated(65536 / 8));
}

void PaintTurn(benchmark::State& state, Windows (*build)(), bool relayOut)
{
    Windows windows = build();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    double turnNs = 0;
    int drawn = 0;
    for (auto _ : state) {
        QCoreApplication::processEvents(); // the previous turn ends
        for (auto& window : windows)
            window->viewport()->update();
        if (relayOut)
            newTexts(windows, int(state.iterations()));
        g_drawn = 0;
        const double start = kyrn_bench::ThreadNs();
        QCoreApplication::processEvents(); // one pass: one turn
        turnNs += kyrn_bench::ThreadNs() - start;
        drawn += g_drawn;
    }
    const double turns = double(state.iterations());
    state.counters["turn_ms"] = turnNs / turns / 1e6;
    state.counters["drawn"] = drawn / turns;
    state.counters["ns_per_drawn"] = drawn > 0 ? turnNs / drawn : 0;
}

BENCHMARK_CAPTURE(PaintTurn, LayeredWindows, &layeredWindows, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaintTurn, TinyControls, &tinyControls, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaintTurn, LabelsOfText, &labelsOfText, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaintTurn, LabelsOfNewText, &labelsOfText, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaintTurn, TextFields, &textFields, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaintTurn, OrdinaryWindow, &ordinaryWindow, false)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kyrn::ui

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
