#include "PaintLayers.h"
#include "kyrn_toolkit/controls/Edit.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QLineEdit>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace kyrn::ui {
namespace {

// Counts the Qt paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The painting's time is the manual clock's, moved only by the controls that say so.
class PaintBudget : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setCurrent(&clock);
        view.resize(400, 300);
        view.show();
        processEvents();
        previousHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (message.contains(QStringLiteral("left out")))
                ++logLines();
        });
        logLines() = 0;
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        Clock::setCurrent(nullptr);
    }

    template <typename T, typename... Args>
    T* stack(Args&&... args)
    {
        auto* control = new T(view.root(), std::forward<Args>(args)...);
        control->setParentControl(view.root());
        control->setBounds(0, 0, 400, 300);
        return control;
    }
    std::vector<Layer*> stackLayers(int count)
    {
        std::vector<Layer*> layers;
        for (int i = 0; i < count; ++i)
            layers.push_back(stack<Layer>());
        return layers;
    }
    // Lets the event loop come round: a turn that painted ends, pending paintings are done.
    static void endTurn()
    {
        processEvents();
        processEvents();
    }
    static int& logLines()
    {
        static int lines = 0;
        return lines;
    }

    ManualClock clock{1000};
    ControlView view;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(PaintBudget, LeavesOutTheControlsPastItsPixelsAndSaysSoOnce)
{
    // Thousands of layers over the whole view: the bottom ones are drawn, as many as the budget
    // covers (tens of times the view), the rest not.
    const std::vector<Layer*> layers = stackLayers(3000);
    view.renderToImage();
    const int first = painted(layers);
    EXPECT_GE(first, 20);
    EXPECT_LT(first, 3000);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(layers[static_cast<std::size_t>(i)]->paintings, i < first ? 1 : 0) << i;
    EXPECT_EQ(logLines(), 1);

    // The next painting has a budget of its own, and is not logged again.
    view.renderToImage();
    EXPECT_EQ(painted(layers), 2 * first);
    EXPECT_EQ(logLines(), 1);

    // Once a painting needs less, the next one that leaves controls out is logged again.
    for (std::size_t i = static_cast<std::size_t>(first); i < layers.size(); ++i)
        layers[i]->setVisible(false);
    view.renderToImage();
    EXPECT_EQ(logLines(), 1);
    for (Layer* layer : layers)
        layer->setVisible(true);
    view.renderToImage();
    EXPECT_EQ(logLines(), 2);
}

TEST_F(PaintBudget, WhatDrawsNothingCostsNothing)
{
    // Plain containers (no background) over the whole view, thousands of them, then one layer.
    for (int i = 0; i < 5000; ++i)
        stack<Container>();
    Layer* top = stack<Layer>();
    view.renderToImage();
    EXPECT_EQ(top->paintings, 1);
    EXPECT_EQ(logLines(), 0);
}

TEST_F(PaintBudget, AnOrdinaryPaintingLeavesNothingOutHoweverSlowTheClock)
{
    // A loaded machine: each control takes ten seconds of the clock to paint. The budget counts
    // work, which the load does not change: the window's paintings, in the view and on request,
    // draw every control.
    const std::vector<Layer*> slow = {stack<Layer>(&clock, 10000), stack<Layer>(&clock, 10000)};
    const std::vector<Layer*> layers = stackLayers(8);
    Edit* edit = stack<Edit>();
    edit->setText(QStringLiteral("drawn"));
    PaintCounter counter;
    edit->lineEdit()->installEventFilter(&counter);
    endTurn();
    const int slowBefore = painted(slow);
    const int layersBefore = painted(layers);
    const int editBefore = counter.paints;
    view.viewport()->repaint();
    view.renderToImage();
    EXPECT_EQ(painted(slow) - slowBefore, 4);
    EXPECT_EQ(painted(layers) - layersBefore, 16);
    EXPECT_GE(counter.paints - editBefore, 2);
    EXPECT_EQ(logLines(), 0);
}

// The UI thread's processor time, which a control below spends on purpose.
std::uint64_t threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

class ProcessorBurner : public Control {
public:
    using Control::Control;

protected:
    void paintControl(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const std::uint64_t end = threadCpuNs() + 1'100'000'000u; // past the guard's second
        volatile std::uint64_t spin = 0;
        while (threadCpuNs() < end)
            spin = spin + 1;
    }
};

TEST_F(PaintBudget, LeavesOutTheControlsPastTheGuardOnProcessorTime)
{
    // A control whose work the count does not see spends more processor time than the guard
    // allows a turn: the controls after it are left out (the guard is read every few controls).
    endTurn();
    const std::vector<Layer*> before = stackLayers(3);
    stack<ProcessorBurner>();
    const std::vector<Layer*> after = stackLayers(30);
    view.viewport()->repaint();
    EXPECT_EQ(painted(before), 3);
    EXPECT_LT(painted(after), 8);
    EXPECT_EQ(logLines(), 1);
}

TEST_F(PaintBudget, TextFieldsPastTheBudgetAreNotDrawn)
{
    Edit* edit = stack<Edit>();
    edit->setText(QStringLiteral("drawn"));
    PaintCounter counter;
    edit->lineEdit()->installEventFilter(&counter);
    view.renderToImage();
    EXPECT_GE(counter.paints, 1) << "within the budget";

    edit->setVisible(false);
    stackLayers(3000);
    edit->setVisible(true);
    edit->bringToFront();
    counter.paints = 0;
    view.renderToImage();
    EXPECT_EQ(counter.paints, 0);
}

TEST_F(PaintBudget, ChargesEachDevicePixelOnceAtEveryRatio)
{
    // The view drawn at a device pixel ratio (as on a scaled screen): a layer covers its area
    // times the ratio squared in device pixels, and is charged that, no more.
    const std::vector<Layer*> layers = stackLayers(3000);
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        endTurn();
        const int before = painted(layers);
        QImage image(QSize(400, 300) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        view.viewport()->render(&image);
        EXPECT_NEAR(painted(layers) - before, layersInABudget(400 * 300 * ratio * ratio), 1);
    }
}

TEST_F(PaintBudget, ThePaintingsOfOneTurnShareOneBudgetOverAllWindows)
{
    // Forty windows of a hundred full-window layers each, all painted in one turn of the event
    // loop: together they draw no more than one budget holds; the next turn has a new one.
    constexpr int k_windows = 40;
    constexpr int k_layers = 100;
    std::vector<std::unique_ptr<ControlView>> windows;
    std::vector<Layer*> layers;
    for (int w = 0; w < k_windows; ++w) {
        auto window = std::make_unique<ControlView>();
        window->resize(400, 300);
        window->show();
        for (int i = 0; i < k_layers; ++i) {
            auto* layer = new Layer(window->root());
            layer->setParentControl(window->root());
            layer->setBounds(0, 0, 400, 300);
            layers.push_back(layer);
        }
        windows.push_back(std::move(window));
    }
    endTurn();
    const int most = layersInABudget(400 * 300);
    ASSERT_LT(most, k_windows * k_layers / 2) << "the windows hold far more than a budget";

    // Repainted at once, one after the other.
    int before = painted(layers);
    for (const auto& window : windows)
        window->viewport()->repaint();
    EXPECT_LE(painted(layers) - before, most + 1);
    EXPECT_GE(painted(layers) - before, most - k_windows);
    EXPECT_EQ(logLines(), 1);

    // Updated and painted by the event loop: one pass of it is one turn.
    endTurn();
    before = painted(layers);
    for (const auto& window : windows)
        window->viewport()->update();
    processEvents();
    EXPECT_LE(painted(layers) - before, most + 1);
    EXPECT_GT(painted(layers) - before, 0);

    // The loop came round: a new turn draws a whole window again.
    endTurn();
    before = painted(layers);
    windows.back()->viewport()->repaint();
    EXPECT_EQ(painted(layers) - before, k_layers);
}

TEST_F(PaintBudget, OnlyAViewsPaintingsAreCounted)
{
    const std::vector<Layer*> layers = stackLayers(3000);
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.controlScene()->render(&painter);
    EXPECT_EQ(painted(layers), 3000);
}

} // namespace
} // namespace kyrn::ui
