/*
 * Renders a TQ9ImageButton inside a ButtonScene and checks the picture pixel by pixel. It checks
 * where the bitmap and the caption's ink land for each image position and style, and how padding,
 * text, pixel ratio, enabled state and font colour change the drawing. It also checks that the
 * style is handed bevel rectangles of a bounded size. Each test builds its own scene and sets up
 * the button through its setters, then renders or repaints, with pending layouts flushed first so
 * the settings reach the picture. Bitmap and ink are found by colour through boxOf, so the magenta
 * bitmap and the dark caption stay apart from the green background and the style's frame.
 */
#include "ScaledRendering.h"
#include "TestSupport.h"
#include "CasePrinting.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOption>

#include <cmath>

namespace {

using namespace testsupport;
using Pos = TQ9ButtonImagePosition;
using Style = TQ9ButtonStyle;

// The button sits at (10, 10), 120 x 60, with P = 6 and a 16 x 16 bitmap.
constexpr int k_x = 10;
constexpr int k_y = 10;
constexpr int k_w = 120;
constexpr int k_h = 60;
constexpr int k_p = 6;
constexpr int k_bitmap = 16;

// The button's full area; most ink searches shrink it by 3 pixels per side so the style's frame
// edges stay out of the ink box.
const QRect k_buttonRect(k_x, k_y, k_w, k_h);

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct PlacementCase {
    const char* name;
    Pos position;
    Style style;
    QRect bitmap;    // where the bitmap must appear
    QRect inkRegion; // the caption's ink stays inside; empty: no caption at all
};

// Builds a test name from the position and the style, e.g. ipTop with bsSpeed gives "TopSpeed".
// The array is indexed by the enum's integer value, so its order has to match
// TQ9ButtonImagePosition's numbering.
QString caseName(Pos position, Style style)
{
    static const char* positions[] = {"Left", "Top", "Right", "Bottom", "CenterNoText"};
    return QString::fromLatin1(positions[static_cast<int>(position)])
         + (style == Style::bsSpeed ? QStringLiteral("Speed") : QStringLiteral("Default"));
}

std::vector<PlacementCase> placementCases()
{
    // midX = 10 + (120 - 16) / 2 = 62 and midY = 10 + (60 - 16) / 2 = 32 centre the bitmap across
    // its row or column. right = 130 and bottom = 70 are exclusive edges, hence the - 1 on the ink
    // corners.
    const int midX = k_x + (k_w - k_bitmap) / 2;
    const int midY = k_y + (k_h - k_bitmap) / 2;
    const int right = k_x + k_w;
    const int bottom = k_y + k_h;
    struct Row {
        Pos position;
        QRect bitmap;
        QRect ink;
    };
    // For ipLeft the bitmap sits at (16, 32), and the ink may span x 38 (10 + 12 + 16) to 123 (130
    // - 6 - 1) over the full height; the other sides mirror this. For ipCenterNoText the area
    // inside P is 108 x 48, so the fitted 48 square lands at x 10 + 36 = 46, y 16. Its empty QRect
    // means no caption may appear.
    const Row rows[] = {
        // P, bitmap, P, caption, P along the row or the column.
        {Pos::ipLeft, QRect(k_x + k_p, midY, k_bitmap, k_bitmap),
         QRect(QPoint(k_x + 2 * k_p + k_bitmap, k_y), QPoint(right - k_p - 1, bottom - 1))},
        {Pos::ipRight, QRect(right - k_p - k_bitmap, midY, k_bitmap, k_bitmap),
         QRect(QPoint(k_x + k_p, k_y), QPoint(right - 2 * k_p - k_bitmap - 1, bottom - 1))},
        {Pos::ipTop, QRect(midX, k_y + k_p, k_bitmap, k_bitmap),
         QRect(QPoint(k_x, k_y + 2 * k_p + k_bitmap), QPoint(right - 1, bottom - k_p - 1))},
        {Pos::ipBottom, QRect(midX, bottom - k_p - k_bitmap, k_bitmap, k_bitmap),
         QRect(QPoint(k_x, k_y + k_p), QPoint(right - 1, bottom - 2 * k_p - k_bitmap - 1))},
        // Fitted into the area inside P: 48 x 48, centred across.
        {Pos::ipCenterNoText, QRect(k_x + (k_w - 48) / 2, k_y + k_p, 48, 48), QRect()},
    };
    // Ten cases come out, every row under both styles. The name is left null because the suite's
    // name generator uses only position and style.
    std::vector<PlacementCase> cases;
    for (Style style : {Style::bsDefault, Style::bsSpeed})
        for (const Row& row : rows)
            cases.push_back({nullptr, row.position, style, row.bitmap, row.ink});
    return cases;
}

// Each parameter gets a fresh ButtonScene, constructed before SetUp runs. SetUp applies the same
// caption, bitmap and padding with the case's position and style, so the two tests differ only in
// what they check.
class ImageButtonPlacement : public ::testing::TestWithParam<PlacementCase> {
protected:
    void SetUp() override
    {
        const PlacementCase& c = GetParam();
        TQ9ImageButton& b = *scene.button;
        b.setBounds(k_x, k_y, k_w, k_h);
        b.setText(QStringLiteral("Open"));
        b.SetBitmap(solidBitmap(k_bitmap, k_bitmap));
        b.SetInternalPadding(k_p);
        b.SetImagePosition(c.position);
        b.SetStyle(c.style);
    }

    // A spot inside the button that neither bitmap nor caption covers in any case.
    static QPoint bareSpot() { return QPoint(k_x + 3, k_y + 4); }

    ButtonScene scene;
};

TEST_P(ImageButtonPlacement, BitmapAndCaptionWhereThePositionSays)
{
    const PlacementCase& c = GetParam();
    const QImage image = scene.render();

    // The bitmap is searched over the whole image, so a bitmap drawn anywhere, even outside the
    // button, widens the box; the box must equal the expected rectangle exactly.
    EXPECT_EQ(boxOf(image, image.rect(), isBitmapPixel), c.bitmap);
    const QRect ink = boxOf(image, k_buttonRect.adjusted(3, 3, -3, -3), isInkPixel);
    if (c.inkRegion.isNull()) {
        EXPECT_TRUE(ink.isNull()) << "caption drawn at " << ink.x() << "," << ink.y();
    } else {
        // Stops here, because with a null box the containment and overlap checks below would say
        // nothing.
        ASSERT_FALSE(ink.isNull()) << "no caption drawn";
        EXPECT_TRUE(c.inkRegion.contains(ink))
            << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
        EXPECT_FALSE(ink.intersects(c.bitmap));
    }
}

TEST_P(ImageButtonPlacement, StyleDecidesTheBackgroundAndPressedLooksSunken)
{
    const PlacementCase& c = GetParam();
    // The same spot is sampled unpressed and then pressed in one scene. (13, 14) lies above or
    // left of every allowed bitmap and caption rectangle in the table, so only the background or
    // bevel shows there.
    const QColor normal = scene.render().pixelColor(bareSpot());
    scene.button->setIsPressed(true);
    const QColor pressed = scene.render().pixelColor(bareSpot());

    if (c.style == Style::bsSpeed)
        EXPECT_EQ(normal, k_background) << "a speed button is flat until pressed or hovered";
    else
        EXPECT_NE(normal, k_background) << "a push button paints its bevel";
    // For a speed button this follows already from the first check, since normal equals the
    // background. For a push button the next check proves that pressing changes the bevel's
    // colour.
    EXPECT_NE(pressed, k_background);
    EXPECT_NE(pressed, normal);
}

// gtest needs each generated name to be unique and made of letters, digits and underscores;
// position plus style, such as LeftDefault, meets both for the ten cases.
INSTANTIATE_TEST_SUITE_P(PositionByStyle, ImageButtonPlacement, ::testing::ValuesIn(placementCases()),
                         [](const auto& info) {
                             return caseName(info.param.position, info.param.style).toStdString();
                         });

// At its minimal width the button shows a short caption and the bitmap whole, the caption
// kept off the bitmap and off the far edge by P.
TEST(ImageButtonMinimalWidth, ShortCaptionFitsBesideBitmap)
{
    for (Pos position : {Pos::ipLeft, Pos::ipRight, Pos::ipTop}) {
        SCOPED_TRACE(caseName(position, Style::bsDefault).toStdString());
        ButtonScene scene;
        TQ9ImageButton& b = *scene.button;
        b.setText(QStringLiteral("Go"));
        b.SetBitmap(solidBitmap(k_bitmap, k_bitmap));
        b.SetInternalPadding(k_p);
        b.SetImagePosition(position);
        // GetMinimalWidth gives a float; rounding up keeps the button at least that wide, so
        // truncation never takes a pixel from the caption.
        const int width = static_cast<int>(std::ceil(b.GetMinimalWidth()));
        // ipTop stacks the bitmap over the caption and so gets 60 pixels of height; the
        // side-by-side positions get 30.
        const int height = position == Pos::ipTop ? 60 : 30;
        // The minimal width is read only once caption, bitmap and padding are in place, and the
        // bounds are set from it.
        b.setBounds(k_x, k_y, static_cast<float>(width), static_cast<float>(height));
        const QImage image = scene.render();

        const QRect bitmap = boxOf(image, image.rect(), isBitmapPixel);
        // Only the size is compared: the bitmap must appear whole at 16 x 16, not clipped by the
        // narrow button.
        EXPECT_EQ(bitmap.size(), QSize(k_bitmap, k_bitmap));
        const QRect ink = boxOf(image, QRect(k_x, k_y, width, height).adjusted(2, 2, -2, -2), isInkPixel);
        ASSERT_FALSE(ink.isNull());
        EXPECT_FALSE(ink.intersects(bitmap));
        // One pixel of slack: the advance width and the drawn ink differ by antialiasing.
        EXPECT_GE(ink.left(), k_x + k_p - 1);
        EXPECT_LE(ink.right(), k_x + width - k_p);
        // For ipLeft the caption follows the bitmap, so the gap between them must be at least P,
        // less one pixel of slack; ipRight mirrors this on the bitmap's left side.
        if (position == Pos::ipLeft) {
            EXPECT_GE(ink.left(), bitmap.right() + k_p - 1);
        }
        if (position == Pos::ipRight) {
            EXPECT_LE(ink.right(), bitmap.left() - k_p + 1);
        }
    }
}

TEST(ImageButtonLook, ButtonPaddingMovesTheParts)
{
    ButtonScene scene;
    TQ9ImageButton& b = *scene.button;
    b.setBounds(k_x, k_y, k_w, k_h);
    b.SetBitmap(solidBitmap(k_bitmap, k_bitmap));
    b.SetInternalPadding(k_p);
    // With padding 8, 8, 8, 0 the bitmap moves from x k_x + P to x 24. Vertically it sits (52 -
    // 16) / 2 = 18 below y 18, at y 36.
    b.setPadding({8, 8, 8, 0});
    const QImage image = scene.render();
    // Aligned to the left inside the padded area, centred in its height (52 high from y 18).
    EXPECT_EQ(boxOf(image, image.rect(), isBitmapPixel), QRect(k_x + 8 + k_p, k_y + 8 + 18, k_bitmap, k_bitmap));
}

TEST(ImageButtonLook, CaptionIsPlainText)
{
    ButtonScene scene;
    TQ9ImageButton& b = *scene.button;
    b.setBounds(k_x, k_y, k_w, k_h);
    b.setText(QStringLiteral("<b></b>")); // as rich text this would show nothing
    const QRect ink = boxOf(scene.render(), k_buttonRect.adjusted(3, 3, -3, -3), isInkPixel);
    // Ink wider than 20 pixels shows that the tags were drawn as characters.
    EXPECT_GT(ink.width(), 20);
}

TEST(ImageButtonLook, CaptionShowsAtEveryPixelRatio)
{
    // In the view's bottom right corner (outside its top left third), drawn at the ratios of a
    // screen scaled to 1.5 and 2: the caption's ink is as much as at 1, in the same place.
    ButtonScene scene;
    TQ9ImageButton& b = *scene.button;
    // At (190, 140) the 120 x 60 button ends at (310, 200), inside the 320 x 200 view's bottom
    // right corner.
    b.setBounds(190, 140, k_w, k_h);
    // Caption ink at a ratio is the difference between renders with and without the caption, so
    // bevel and background cancel out. Layouts are flushed before each render so the new text is
    // what gets drawn.
    const auto captionInk = [&](qreal ratio) {
        b.setText(QString());
        kyrn::ui::Control::flushPendingLayouts();
        const QImage without = renderAtRatio(*scene.view->viewport(), ratio, k_background);
        b.setText(QStringLiteral("Leave"));
        kyrn::ui::Control::flushPendingLayouts();
        const QImage with = renderAtRatio(*scene.view->viewport(), ratio, k_background);
        return differenceOf(with, without);
    };
    const Difference atOne = captionInk(1);
    ASSERT_GT(atOne.pixels, 30);
    for (const qreal ratio : {1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const Difference scaled = captionInk(ratio);
        // Ink area grows with the square of the ratio, so it is scaled back before comparing. At
        // ratio 2, a count of 240 against 100 at ratio 1 gives 60, which clears the bar of 50.
        EXPECT_GT(scaled.pixels / (ratio * ratio), atOne.pixels * 0.5);
        // A caption drawn at the right size but shifted more than 3 pixels still fails here.
        EXPECT_NEAR(scaled.box.center().x(), atOne.box.center().x(), 3);
        EXPECT_NEAR(scaled.box.center().y(), atOne.box.center().y(), 3);
    }
}

TEST(ImageButtonLook, DisabledGreysBitmapAndCaption)
{
    ButtonScene scene;
    TQ9ImageButton& b = *scene.button;
    b.setBounds(k_x, k_y, k_w, k_h);
    b.setText(QStringLiteral("Open"));
    b.SetBitmap(solidBitmap(k_bitmap, k_bitmap));
    // Scans the button 3 pixels inside its edge and returns the lowest qGray found, normally the
    // caption's darkest ink.
    const auto darkest = [](const QImage& image) {
        int gray = 255;
        for (int y = k_y + 3; y < k_y + k_h - 3; ++y)
            for (int x = k_x + 3; x < k_x + k_w - 3; ++x)
                gray = std::min(gray, qGray(image.pixel(x, y)));
        return gray;
    };
    const QImage enabled = scene.render();
    b.setEnabled(false);
    const QImage disabled = scene.render();

    EXPECT_FALSE(boxOf(enabled, enabled.rect(), isBitmapPixel).isNull());
    // When disabled, no pixel anywhere may still pass isBitmapPixel. The darkest pixel must also
    // be over 40 grey levels lighter than when enabled, e.g. 30 enabled needs above 70 disabled.
    EXPECT_TRUE(boxOf(disabled, disabled.rect(), isBitmapPixel).isNull()) << "bitmap keeps full colour";
    EXPECT_GT(darkest(disabled), darkest(enabled) + 40) << "caption keeps its enabled colour";
}

TEST(ImageButtonLook, OwnFontColourIsUsed)
{
    ButtonScene scene;
    TQ9ImageButton& b = *scene.button;
    b.setBounds(k_x, k_y, k_w, k_h);
    b.setText(QStringLiteral("Open"));
    b.setFontColor(0xFF0000FF); // opaque blue
    const QImage image = scene.render();
    // Blue is recognised loosely, blue over 200 with red and green under 60, because antialiased
    // edges blend with the bevel; a single such pixel is enough.
    const QRect blue = boxOf(image, k_buttonRect, [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; });
    EXPECT_FALSE(blue.isNull());
}

// Records the rectangles the style is asked to draw a push button's bevel in.
class BevelRecordingStyle : public QProxyStyle {
public:
    // Mutable because drawControl is const. It collects every bevel drawn during one repaint.
    mutable std::vector<QRect> bevels;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_PushButtonBevel)
            bevels.push_back(option->rect);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The style draws a button's bevel in a rectangle of a bounded size, however large the button,
// and in the button's own at an ordinary size.
TEST(ImageButtonLook, TheStyleDrawsTheBevelAtABoundedSize)
{
    struct Case {
        const char* name;
        QRectF bounds;
        bool ownRect;
    };
    // In the tall case, y = 100 - 62500 with height 125001 puts the button's middle near y 100,
    // inside the view, while the button reaches far beyond it. The wide case does the same across
    // x, with its middle near x 160.
    const Case cases[] = {
        {"ordinary", QRectF(10, 10, 100, 30), true},
        {"tall", QRectF(10, 100 - 62500, 7, 125001), false},
        {"wide", QRectF(160 - 62500, 10, 125001, 22), false},
    };
    ButtonScene scene;
    scene.button->setText("Caption");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BevelRecordingStyle recording;
        // QWidget::setStyle does not take ownership. The style is removed again below, before the
        // local recording is destroyed at the end of the iteration, so the viewport never keeps a
        // dangling style.
        scene.view->viewport()->setStyle(&recording);
        scene.button->setBounds(float(c.bounds.x()), float(c.bounds.y()), float(c.bounds.width()),
                                float(c.bounds.height()));
        kyrn::ui::Control::flushPendingLayouts();
        // Layouts are flushed and events processed before repaint() paints synchronously, so the
        // recorded bevels come from the new bounds.
        QCoreApplication::processEvents();
        scene.view->viewport()->repaint();
        scene.view->viewport()->setStyle(nullptr);
        ASSERT_FALSE(recording.bevels.empty());
        for (const QRect& bevel : recording.bevels) {
            if (c.ownRect) {
                // In the ordinary case the bevel is the button's own rectangle in local
                // coordinates: origin (0, 0), 100 x 30.
                EXPECT_EQ(bevel, QRect(QPoint(0, 0), c.bounds.size().toSize()));
            }
            EXPECT_LE(bevel.width(), 1024);
            EXPECT_LE(bevel.height(), 1024);
        }
    }
}

} // namespace
