#include "PlainControlsFixture.h"

#include "kyrn_toolkit/controls/Image.h"
#include "kyrn_toolkit/controls/Label.h"
#include "kyrn_toolkit/controls/Panel.h"
#include "kyrn_toolkit/controls/Rectangle.h"
#include "CasePrinting.h"


namespace kyrn::ui {
namespace {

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
    const QImage image = view.renderToImage(Qt::red);
    EXPECT_FALSE(isRed(image.pixel(60, 60))); // its own background
}

TEST_F(PlainControls, LabelAutoSizeTakesTheMeasuredSize)
{
    auto* label = add<Label>(10, 10, 200, 17);
    label->setWordWrap(false);
    label->setText("A label that is measured");
    const QRectF expected = label->measureText(200);
    label->setAutoSize(true);
    EXPECT_FLOAT_EQ(label->width(), static_cast<float>(expected.width()));
    EXPECT_FLOAT_EQ(label->height(), static_cast<float>(expected.height()));
    EXPECT_GT(label->width(), 50);

    // Word wrap: a resize measures again inside the new width.
    label->setWordWrap(true);
    label->setWidth(60);
    EXPECT_LE(label->width(), 60);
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
    const QRectF inside = GetParam().picture.adjusted(2, 2, -2, -2);
    EXPECT_TRUE(isBlue(shot.pixel(inside.center().toPoint())));
    const bool tiled = GetParam().mode == ImageWrapMode::Tile;
    EXPECT_EQ(isBlue(shot.pixel(90, 90)), tiled || GetParam().mode == ImageWrapMode::Stretch);
}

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
    EXPECT_TRUE(image.pictureRect().isNull());
}

} // namespace
} // namespace kyrn::ui
