#include "TestUtil.h"

#include "kyrn_toolkit/controls/Edit.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QLineEdit>

#include <vector>

namespace kyrn::ui {
namespace {

// A half-transparent layer over its whole rectangle that counts its paintings; one that
// `costsMs` moves the manual clock on as it paints.
class Layer : public Control {
public:
    explicit Layer(Control* owner, ManualClock* clock = nullptr, std::uint64_t costsMs = 0)
        : Control(owner), m_clock(clock), m_costsMs(costsMs)
    {
    }
    int paintings = 0;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        ++paintings;
        painter->fillRect(rect(), QColor(255, 0, 0, 8));
        if (m_clock)
            m_clock->advance(m_costsMs);
    }

private:
    ManualClock* m_clock;
    std::uint64_t m_costsMs;
};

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
    static int painted(const std::vector<Layer*>& layers)
    {
        int count = 0;
        for (const Layer* layer : layers)
            count += layer->paintings;
        return count;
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

TEST_F(PaintBudget, LeavesOutTheControlsPastItsTime)
{
    // One slow control takes the painting past its time: the ones after it are not drawn.
    const std::vector<Layer*> before = stackLayers(3);
    stack<Layer>(&clock, 10000);
    const std::vector<Layer*> after = stackLayers(3);
    view.renderToImage();
    EXPECT_EQ(painted(before), 3);
    EXPECT_EQ(painted(after), 0);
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
