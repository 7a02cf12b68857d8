#include "PaintLayers.h"
#include "kyrn_toolkit/controls/Edit.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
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

// Windows of full-window layers besides the fixture's view, all 400 x 300.
struct LayeredWindows {
    LayeredWindows(int count, int layersEach)
    {
        for (int w = 0; w < count; ++w) {
            auto window = std::make_unique<ControlView>();
            window->resize(400, 300);
            window->show();
            for (int i = 0; i < layersEach; ++i) {
                auto* layer = new Layer(window->root());
                layer->setParentControl(window->root());
                layer->setBounds(0, 0, 400, 300);
                layers.push_back(layer);
            }
            windows.push_back(std::move(window));
        }
    }
    void repaint() const
    {
        for (const auto& window : windows)
            window->viewport()->repaint();
    }

    std::vector<std::unique_ptr<ControlView>> windows;
    std::vector<Layer*> layers;
};

// The paintings of each layer so far.
std::vector<int> countsOf(const std::vector<Layer*>& layers)
{
    std::vector<int> counts;
    for (const Layer* layer : layers)
        counts.push_back(layer->paintings);
    return counts;
}

// Whether each layer was drawn since it had its count of `before`.
bool allDrawnSince(const std::vector<Layer*>& layers, const std::vector<int>& before)
{
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i]->paintings == before[i])
            return false;
    return true;
}

// Passes of the event loop, each one turn, until one paints nothing; how many painted.
int turnsUntilQuiet(const std::vector<Layer*>& layers, int most)
{
    for (int turns = 0; turns < most; ++turns) {
        const int before = painted(layers);
        processEvents();
        if (painted(layers) == before)
            return turns;
    }
    return most;
}

TEST_F(PaintBudget, ThePaintingsOfOneTurnShareOneBudgetOverAllWindows)
{
    // Forty windows of a hundred full-window layers each, all painted in one turn of the event
    // loop: together they draw no more than one budget holds; the next turn has a new one.
    constexpr int k_windows = 40;
    constexpr int k_layers = 100;
    const LayeredWindows many(k_windows, k_layers);
    const std::vector<Layer*>& layers = many.layers;
    turnsUntilQuiet(layers, 1000);
    const int most = layersInABudget(400 * 300);
    ASSERT_LT(most, k_windows * k_layers / 2) << "the windows hold far more than a budget";

    // Repainted at once, one after the other.
    std::vector<int> counts = countsOf(layers);
    int before = painted(layers);
    many.repaint();
    EXPECT_LE(painted(layers) - before, most + 1);
    EXPECT_GE(painted(layers) - before, most - k_windows);

    // The windows left without budget are painted in the next turns, as many as a turn holds,
    // then the loop is quiet. Each window fits in a turn: nothing stays left out, nothing is logged.
    before = painted(layers);
    const int turns = turnsUntilQuiet(layers, 1000);
    EXPECT_TRUE(allDrawnSince(layers, counts));
    EXPECT_LE(turns, k_windows / (most / k_layers) + 2);
    EXPECT_LE(painted(layers) - before, (turns + 1) * (most + 1));
    EXPECT_EQ(logLines(), 0);

    // Updated and painted by the event loop: one pass of it is one turn.
    counts = countsOf(layers);
    before = painted(layers);
    for (const auto& window : many.windows)
        window->viewport()->update();
    processEvents();
    EXPECT_LE(painted(layers) - before, most + 1);
    EXPECT_GT(painted(layers) - before, 0);
    turnsUntilQuiet(layers, 1000);
    EXPECT_TRUE(allDrawnSince(layers, counts));

    // The loop came round: a new turn draws a whole window again.
    before = painted(layers);
    many.windows.back()->viewport()->repaint();
    EXPECT_EQ(painted(layers) - before, k_layers);
}

TEST_F(PaintBudget, TheViewPaintedFirstIsNotLeftOutByOtherWindows)
{
    // The fixture's view is the application's own window; forty windows of a hundred layers
    // spend a turn's budget before it paints, as a script's windows do.
    view.setPaintedFirst(true);
    const LayeredWindows many(40, 100);
    const int othersMost = layersInABudget(400 * 300, PaintWork::k_perTurn - PaintWork::k_keptForTheFirst);
    const int kept = layersInABudget(400 * 300, PaintWork::k_keptForTheFirst);
    // Less than its share, and more (but less than a turn).
    for (const int own : {kept / 2, 2 * kept}) {
        SCOPED_TRACE(own);
        const std::vector<Layer*> mine = stackLayers(own);
        std::vector<Layer*> all = many.layers;
        all.insert(all.end(), mine.begin(), mine.end());
        turnsUntilQuiet(all, 1000);

        const int othersBefore = painted(many.layers);
        const int mineBefore = painted(mine);
        const std::vector<int> counts = countsOf(mine);
        many.repaint();
        view.viewport()->repaint();
        // The others leave it its share of the turn, where it draws what fits at once...
        EXPECT_LE(painted(many.layers) - othersBefore, othersMost + 1);
        EXPECT_GE(painted(mine) - mineBefore, std::min(own, kept));
        if (own > kept) {
            EXPECT_LT(painted(mine) - mineBefore, own);
        }
        // ... and the rest first thing in the next turn.
        processEvents();
        EXPECT_TRUE(allDrawnSince(mine, counts));
        for (Layer* layer : mine)
            layer->setVisible(false);
    }
    EXPECT_EQ(logLines(), 0);
}

TEST_F(PaintBudget, AViewThatNeedsMoreThanATurnIsNotPaintedAgainAndAgain)
{
    // Three thousand layers: more than any turn holds. Painted first in a turn or after another
    // window, it is painted once more at most, first in a turn, and then keeps the layers past the
    // budget left out, logged once, while the loop runs on idle.
    const std::vector<Layer*> layers = stackLayers(3000);
    const LayeredWindows other(1, 10);
    std::vector<Layer*> all = layers;
    all.insert(all.end(), other.layers.begin(), other.layers.end());
    turnsUntilQuiet(all, 1000);
    other.repaint(); // a turn that leaves nothing out: the next one that does is logged
    processEvents();
    logLines() = 0;
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    for (const bool afterAnother : {false, true}) {
        SCOPED_TRACE(afterAnother);
        counter.paints = 0;
        const int before = painted(layers);
        if (afterAnother)
            other.repaint();
        view.viewport()->repaint();
        for (int turn = 0; turn < 50; ++turn)
            processEvents();
        EXPECT_EQ(counter.paints, afterAnother ? 2 : 1);
        EXPECT_LE(painted(layers) - before, counter.paints * layersInABudget(400 * 300));
    }
    EXPECT_EQ(logLines(), 1);
}

TEST_F(PaintBudget, AWindowsFirstPaintingIsChargedAndThosePastTheTurnWaitForTheNext)
{
    // Windows holding one tiny control each, more than a turn's budget covers whole: their first
    // paintings fill them (the background, touching the backing store's memory for the first
    // time), which the turn's budget counts, so that the turn they show in draws the controls of
    // no more of them than it holds. Those past it are painted in the next turns.
    const double area = 800.0 * 600.0;
    const int most = layersInABudget(area);
    const int count = most + 8;
    std::vector<std::unique_ptr<ControlView>> windows;
    std::vector<Layer*> layers;
    for (int i = 0; i < count; ++i) {
        auto window = std::make_unique<ControlView>();
        window->resize(800, 600);
        auto* layer = new Layer(window->root());
        layer->setParentControl(window->root());
        layer->setBounds(0, 0, 1, 1);
        layers.push_back(layer);
        windows.push_back(std::move(window));
    }
    endTurn();
    for (const auto& window : windows)
        window->show();
    processEvents();
    const int firstTurn = painted(layers);
    EXPECT_GT(firstTurn, 0);
    EXPECT_LE(firstTurn, most + 1);
    const std::vector<int> none(layers.size(), 0);
    for (int turn = 0; turn < 20 && !allDrawnSince(layers, none); ++turn)
        processEvents();
    EXPECT_TRUE(allDrawnSince(layers, none));
    EXPECT_EQ(logLines(), 0);
}

TEST_F(PaintBudget, OnlyAViewsPaintingsAreCounted)
{
    const std::vector<Layer*> layers = stackLayers(3000);
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.controlScene()->render(&painter);
    EXPECT_EQ(painted(layers), 3000);
}

// A control that paints its whole rectangle opaque red and says so.
class OpaqueLayer : public Control {
public:
    explicit OpaqueLayer(Control* owner) : Control(owner) { setPaintsOpaque(true); }
    bool claims = true;
    QRectF opaquePaintRect() const override { return claims ? rect() : QRectF(); }

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        painter->fillRect(rect(), Qt::red);
    }
};

qint64 areaOf(const QRegion& region)
{
    qint64 area = 0;
    for (const QRect& part : region)
        area += qint64(part.width()) * part.height();
    return area;
}

// What an opaque control covers, as it shows, is left out of the view's background; what it may
// not cover for sure is filled.
struct OpaqueCase {
    const char* name;
    std::function<void(OpaqueLayer&, Container& parent)> arrange;
    QRect leftUnfilled; // in the view
};

void PrintTo(const OpaqueCase& c, std::ostream* os) { *os << c.name; }

class OpaqueCover : public PaintBudget, public ::testing::WithParamInterface<OpaqueCase> {};

TEST_P(OpaqueCover, LeavesTheBackgroundUnderWhatItCovers)
{
    const OpaqueCase& c = GetParam();
    auto* parent = new Container(view.root());
    parent->setParentControl(view.root());
    parent->setBounds(20, 10, 300, 200);
    auto* opaque = new OpaqueLayer(parent);
    opaque->setParentControl(parent);
    opaque->setBounds(10.5f, 20, 200, 100);
    c.arrange(*opaque, *parent);
    view.viewport()->repaint();
    const QRegion filled = view.lastBackground();
    EXPECT_EQ(areaOf(filled), 400 * 300 - qint64(c.leftUnfilled.width()) * c.leftUnfilled.height()) << c.name;
    EXPECT_EQ(QRegion(view.viewport()->rect()) - filled, QRegion(c.leftUnfilled)) << c.name;
    // What it covers shows it, and the background round it.
    const QImage shown = view.viewport()->grab().toImage();
    if (!c.leftUnfilled.isEmpty()) {
        EXPECT_TRUE(isRed(shown.pixel(c.leftUnfilled.center()))) << c.name;
    }
    EXPECT_EQ(shown.pixel(5, 5), view.viewport()->palette().color(view.viewport()->backgroundRole()).rgba()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Arrangements, OpaqueCover,
    ::testing::Values(
        // At x 30.5 in the view: the half pixel it covers is filled too.
        OpaqueCase{"shown", [](OpaqueLayer&, Container&) {}, QRect(31, 30, 199, 100)},
        OpaqueCase{"claiming nothing", [](OpaqueLayer& o, Container&) { o.claims = false; }, QRect()},
        OpaqueCase{"half transparent", [](OpaqueLayer& o, Container&) { o.changeOpacity(0.5f, false); }, QRect()},
        OpaqueCase{"in a half-transparent parent", [](OpaqueLayer&, Container& p) { p.changeOpacity(0.5f, false); },
            QRect()},
        OpaqueCase{"hidden", [](OpaqueLayer& o, Container&) { o.setVisible(false); }, QRect()},
        OpaqueCase{"in a hidden parent", [](OpaqueLayer&, Container& p) { p.setVisible(false); }, QRect()},
        OpaqueCase{"turned", [](OpaqueLayer& o, Container&) { o.setAngle(30); }, QRect()},
        OpaqueCase{"with an effect",
            [](OpaqueLayer& o, Container&) {
                o.setVisualEffect({.type = EffectType::Shadow, .color = 0xFF000000, .opacity = 1, .distance = 5});
            },
            QRect()},
        OpaqueCase{"in a parent clipping it",
            [](OpaqueLayer&, Container& p) {
                p.setWidth(110);
                p.setClipChildren(true);
            },
            QRect(31, 30, 99, 100)}),
    [](const ::testing::TestParamInfo<OpaqueCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// The list the views look at holds the opaque controls alive, whichever goes first.
TEST_F(PaintBudget, OpaqueControlsLeaveTheViewsListAsTheyGo)
{
    const std::size_t before = Control::opaquePainters().size();
    std::vector<std::unique_ptr<OpaqueLayer>> made;
    for (int i = 0; i < 4; ++i)
        made.push_back(std::make_unique<OpaqueLayer>(nullptr));
    for (const std::size_t gone : {1u, 0u, 1u, 0u}) {
        made.erase(made.begin() + static_cast<std::ptrdiff_t>(gone));
        const std::vector<Control*>& listed = Control::opaquePainters();
        ASSERT_EQ(listed.size(), before + made.size());
        for (const auto& alive : made)
            EXPECT_NE(std::find(listed.begin(), listed.end(), alive.get()), listed.end());
    }
}

// An opaque control that the budget leaves out fills what it covers with the view's background,
// which the view left to it, rather than leave what the backing store held there.
TEST_F(PaintBudget, AnOpaqueControlLeftOutFillsTheBackgroundItWasLeft)
{
    const std::vector<Layer*> layers = stackLayers(3000);
    auto* opaque = new OpaqueLayer(view.root());
    opaque->setParentControl(view.root());
    opaque->setBounds(100, 100, 100, 100);
    const QImage shown = view.viewport()->grab().toImage();
    ASSERT_LT(painted(layers), 3000) << "the budget left the opaque control out";
    EXPECT_FALSE(view.lastBackground().contains(QPoint(150, 150)));
    EXPECT_EQ(shown.pixel(150, 150), view.viewport()->palette().color(view.viewport()->backgroundRole()).rgba());
}

} // namespace
} // namespace kyrn::ui
