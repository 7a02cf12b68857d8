/*
 * Tests the plain drawn controls: a rectangle's sides and defaults, a panel's hit testing, a
 * label's auto-size and an image's wrap modes. A panel's frame is also matched pixel by pixel
 * against the style's own drawing. Each test adds controls to the fixture's shown view, then reads
 * either the control's state or pixels from the view rendered to an image. The parameterised
 * suites pair a setting with the pixels or geometry it should produce.
 */
#include "PlainControlsFixture.h"

#include "kyrn_toolkit/controls/Image.h"
#include "kyrn_toolkit/controls/Label.h"
#include "kyrn_toolkit/controls/Panel.h"
#include "kyrn_toolkit/controls/Rectangle.h"
#include "CasePrinting.h"

#include <QtGui/QPainter>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <cstdlib>
#include <functional>


namespace kyrn::ui {
namespace {

// The thresholds are loose so that antialiased or blended pixels near an edge still count as the
// colour.
bool isBlack(QRgb p) { return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40; }
bool isBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; }

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct SidesCase {
    std::uint8_t sides;
    bool left, top, right, bottom;
};

class RectangleSides : public PlainControls, public ::testing::WithParamInterface<SidesCase> {};

TEST_P(RectangleSides, DrawOnlyTheChosenSides)
{
    const SidesCase& c = GetParam();
    auto* r = add<Rectangle>(20, 20, 100, 60);
    r->setFillColor(0xFFFF0000);
    r->setStrokeColor(0xFF000000);
    r->setStrokeThickness(4);
    r->setSides(c.sides);
    const QImage image = view.renderToImage();
    // The box is 100 x 60 at (20, 20) with a 4 pixel stroke, so each probe sits 1 to 2 pixels
    // inside one edge, where only that side's stroke can paint. The point (70, 50) is in the red
    // fill.
    EXPECT_EQ(isBlack(image.pixel(21, 50)), c.left);
    EXPECT_EQ(isBlack(image.pixel(70, 21)), c.top);
    EXPECT_EQ(isBlack(image.pixel(118, 50)), c.right);
    EXPECT_EQ(isBlack(image.pixel(70, 78)), c.bottom);
    EXPECT_TRUE(isRed(image.pixel(70, 50)));
}

INSTANTIATE_TEST_SUITE_P(
    PlainControls, RectangleSides,
    ::testing::Values(SidesCase{Rectangle::AllSides, true, true, true, true},
                      SidesCase{Rectangle::Left | Rectangle::Right, true, false, true, false},
                      SidesCase{Rectangle::Top, false, true, false, false}, SidesCase{0, false, false, false, false}));

TEST_F(PlainControls, RectangleStartsWithEverySideAndSquareCorners)
{
    Rectangle r;
    EXPECT_EQ(r.sides(), Rectangle::AllSides);
    EXPECT_EQ(r.xRadius(), 0);
    EXPECT_EQ(r.strokeThickness(), 1);
}

TEST_F(PlainControls, PanelTakesClicksAndPaintsAFrame)
{
    auto* panel = add<Panel>(10, 10, 120, 100);
    EXPECT_TRUE(panel->hitTest());
    int clicks = 0;
    panel->events().onClick = [&](Control&) { ++clicks; };
    click(centreOf(*panel));
    EXPECT_EQ(clicks, 1);
    // The render's background is red, so a centre that is not red shows the panel painted its own
    // background.
    const QImage image = view.renderToImage(Qt::red);
    EXPECT_FALSE(isRed(image.pixel(60, 60))); // its own background
}

// A panel's frame looks as the style draws it, at any size, pixel ratio and opacity, though it
// is laid from a small drawing of the style's.
struct PanelLookCase {
    int width, height;
    qreal ratio;
    qreal opacity;
};

class PanelLook : public PlainControls, public ::testing::WithParamInterface<PanelLookCase> {};

TEST_P(PanelLook, IsTheStylesFrame)
{
    const PanelLookCase& c = GetParam();
    auto* panel = add<Panel>(0, 0, float(c.width), float(c.height));
    // Renders into an image padded by 4 logical pixels on each side, filled black and scaled by
    // the ratio, with the view's hints and the case's opacity. Both paintings thus go through
    // identical conditions, and the frame's outer edge is not clipped.
    const auto painted = [&](const std::function<void(QPainter&)>& paint) {
        QImage image(QSize(c.width + 8, c.height + 8) * c.ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(c.ratio);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHints(view.renderHints());
        painter.translate(4, 4);
        painter.setOpacity(c.opacity);
        paint(painter);
        return image;
    };
    const QImage shown = painted([&](QPainter& p) { panel->paint(&p, nullptr, nullptr); });
    const QImage styled = painted([&](QPainter& p) {
        // Builds by hand the frame option the style gets for a raised, enabled panel, marked
        // active when the scene is. The panel is first filled with the palette's window colour,
        // giving the reference.
        QStyleOptionFrame frame;
        frame.initFrom(&view);
        frame.rect = QRect(0, 0, c.width, c.height);
        frame.palette = panel->palette();
        frame.state = QStyle::State_Enabled | QStyle::State_Raised;
        if (view.controlScene()->isActive())
            frame.state |= QStyle::State_Active;
        frame.lineWidth = panel->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame);
        frame.midLineWidth = 0;
        frame.frameShape = QFrame::StyledPanel;
        p.fillRect(frame.rect, frame.palette.window());
        panel->style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, nullptr);
    });
    const int r = int(c.ratio);
    // A frame edge pixel must differ from the centre pixel, or the comparison would pass even with
    // no frame drawn.
    ASSERT_NE(styled.pixel((4 + c.width / 2) * r, 4 * r), styled.pixel((4 + c.width / 2) * r, (4 + c.height / 2) * r))
        << "the style draws a frame to compare with";
    int differing = 0;
    // Only the panel's own box is compared, in device pixels: at ratio 2 and width 300, x runs
    // from 8 to 607.
    for (int y = 4 * int(c.ratio); y < (4 + c.height) * int(c.ratio); ++y) {
        for (int x = 4 * int(c.ratio); x < (4 + c.width) * int(c.ratio); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = styled.pixel(x, y);
            const int apart = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            // A channel may differ by at most 3. Every differing pixel is counted, but only the
            // first three are printed.
            if (apart > 3 && differing++ < 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << a << " for " << b;
        }
    }
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(SizesRatiosOpacities, PanelLook,
    ::testing::Values(PanelLookCase{120, 100, 1, 1}, PanelLookCase{1920, 44, 1, 0.85},
        PanelLookCase{300, 44, 2, 0.85}, PanelLookCase{120, 700, 2, 1}, PanelLookCase{6, 30, 1, 0.85},
        PanelLookCase{9, 9, 2, 1}));

// The style draws a panel's frame once, small, whatever the panel's size and how often it is
// painted: a frame stroked over a wide panel's whole box cost a millisecond a painting.
TEST_F(PlainControls, PanelAsksTheStyleForASmallFrameOnce)
{
    // Records the rectangle size of each frame the style is asked to draw. drawPrimitive is const,
    // hence the const_cast to append.
    struct FrameSizes : QProxyStyle {
        std::vector<QSize> drawn;
        void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
            const QWidget* widget) const override
        {
            if (element == PE_Frame)
                const_cast<FrameSizes*>(this)->drawn.push_back(option->rect.size());
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    };
    auto* style = new FrameSizes; // the panel's style from here on, freed with the test's view
    style->setParent(&view);
    auto* panel = add<Panel>(0, 0, 1920, 44);
    panel->setStyle(style);
    panel->changeOpacity(0.85f, false);
    QImage image(1920, 44, QImage::Format_ARGB32_Premultiplied);
    // Three paintings of a 1920 x 44 panel at partial opacity must ask the style for a single
    // frame of at most 64 x 64.
    for (int painting = 0; painting < 3; ++painting) {
        QPainter painter(&image);
        panel->paint(&painter, nullptr, nullptr);
    }
    ASSERT_EQ(style->drawn.size(), 1u);
    EXPECT_LE(style->drawn.front().width(), 64);
    EXPECT_LE(style->drawn.front().height(), 64);
}

TEST_F(PlainControls, LabelAutoSizeTakesTheMeasuredSize)
{
    auto* label = add<Label>(10, 10, 200, 17);
    label->setWordWrap(false);
    label->setText("A label that is measured");
    // The text is measured without wrap at a width of 200, so auto-size should adopt exactly this
    // size.
    const QRectF expected = label->measureText(200);
    label->setAutoSize(true);
    EXPECT_FLOAT_EQ(label->width(), static_cast<float>(expected.width()));
    EXPECT_FLOAT_EQ(label->height(), static_cast<float>(expected.height()));
    EXPECT_GT(label->width(), 50);

    // Word wrap: a resize measures again inside the new width.
    label->setWordWrap(true);
    label->setWidth(60);
    EXPECT_LE(label->width(), 60);
    // Wrapping into a width of 60 should give several lines, so the height exceeds one and a half
    // single-line heights.
    EXPECT_GT(label->height(), expected.height() * 1.5);

    // Off leaves the size as it is.
    label->setAutoSize(false);
    label->setBounds(10, 10, 300, 40);
    EXPECT_EQ(label->width(), 300);
}

struct WrapCase {
    ImageWrapMode mode;
    QRectF picture; // for a 40 x 20 picture in a 100 x 100 image
};

class ImageWrap : public PlainControls, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(ImageWrap, PlacesThePicture)
{
    auto* image = add<Image>(0, 0, 100, 100);
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(QColor(0, 0, 255));
    image->setBitmap(picture);
    image->setWrapMode(GetParam().mode);
    EXPECT_EQ(image->pictureRect(), GetParam().picture);

    const QImage shot = view.renderToImage();
    // Probes 2 pixels inside the picture so that blended edges do not count.
    const QRectF inside = GetParam().picture.adjusted(2, 2, -2, -2);
    EXPECT_TRUE(isBlue(shot.pixel(inside.center().toPoint())));
    const bool tiled = GetParam().mode == ImageWrapMode::Tile;
    // The point (90, 90) lies outside both the original and the fitted picture, so it is blue only
    // when the picture stretches or tiles over the whole control.
    EXPECT_EQ(isBlue(shot.pixel(90, 90)), tiled || GetParam().mode == ImageWrapMode::Stretch);
}

// Fit scales the 40 x 20 picture by min(100 / 40, 100 / 20) = 2.5 to 100 x 50 and centres it, so y
// = (100 - 50) / 2 = 25. Tile reports the first tile at the picture's own size.
INSTANTIATE_TEST_SUITE_P(PlainControls, ImageWrap,
                         ::testing::Values(WrapCase{ImageWrapMode::Original, QRectF(0, 0, 40, 20)},
                                           WrapCase{ImageWrapMode::Fit, QRectF(0, 25, 100, 50)},
                                           WrapCase{ImageWrapMode::Stretch, QRectF(0, 0, 100, 100)},
                                           WrapCase{ImageWrapMode::Tile, QRectF(0, 0, 40, 20)}));

TEST_F(PlainControls, ImageStartsFittedAndEmpty)
{
    Image image;
    EXPECT_EQ(image.wrapMode(), ImageWrapMode::Fit);
    EXPECT_TRUE(image.bitmap().isNull());
    // With no bitmap, the picture rectangle is empty as well.
    EXPECT_TRUE(image.pictureRect().isNull());
}

} // namespace
} // namespace kyrn::ui
