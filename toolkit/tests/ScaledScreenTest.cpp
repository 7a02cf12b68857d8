// The toolkit on a scaled screen: this program also runs with QT_SCALE_FACTOR at 1.5 and 2 (see
// CMakeLists.txt), where a window's paintings go through its backing store at that pixel ratio
// and the painter's device, the widget, reports its size in logical units.
#include "PaintLayers.h"

#include "ScaledRendering.h"
#include "kyrn_toolkit/controls/Label.h"

#include <QtGui/QPixmap>

#include <vector>

namespace kyrn::ui {
namespace {

class ScaledScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(450, 300);
        view.show();
        processEvents();
        ratio = view.devicePixelRatioF();
    }

    ControlView view;
    qreal ratio = 1;
};

TEST_F(ScaledScreen, TextsShowInEveryPartOfTheWindow)
{
    // Nine labels over the window, three by three: each shows its text in its own place.
    std::vector<Label*> labels;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            auto* label = new Label(view.root());
            label->setParentControl(view.root());
            label->setBounds(float(column * 150 + 10), float(row * 100 + 20), 130, 60);
            labels.push_back(label);
        }
    const auto grab = [&](const QString& text) {
        for (Label* label : labels)
            label->setText(text);
        processEvents();
        return view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage without = grab(QString());
    const QImage with = grab(QStringLiteral("Wide words"));
    ASSERT_EQ(with.devicePixelRatio(), ratio);
    for (const Label* label : labels) {
        const QRectF place = boundsOf(*label);
        SCOPED_TRACE(testing::PrintToString(place));
        const QRect pixels(QPointF(place.topLeft() * ratio).toPoint(), QPointF(place.bottomRight() * ratio).toPoint());
        const testsupport::Difference ink = testsupport::differenceOf(with.copy(pixels), without.copy(pixels));
        EXPECT_GT(ink.pixels / (ratio * ratio), 30);
    }
}

TEST_F(ScaledScreen, ChargesTheWindowsDevicePixelsOnce)
{
    // Layers over the whole window, painted by the window: as many as the budget holds of
    // layers covering the window's area times the ratio squared in device pixels.
    std::vector<Layer*> layers;
    for (int i = 0; i < 3000; ++i) {
        auto* layer = new Layer(view.root());
        layer->setParentControl(view.root());
        layer->setBounds(0, 0, 450, 300);
        layers.push_back(layer);
    }
    processEvents();
    processEvents();
    const int before = painted(layers);
    view.viewport()->repaint();
    EXPECT_NEAR(painted(layers) - before, layersInABudget(450 * 300 * ratio * ratio), 1);
}

} // namespace
} // namespace kyrn::ui
