/*
 * Renders a 200 x 200 ControlView onto white and samples pixels to check how containers draw their
 * backgrounds and borders, opacity, rotation, child clipping and visual effects. Each test adds
 * red boxes under the view's root through the fixture, then grabs the view. Pixels nothing painted
 * read white. The effect tests also inspect the Qt graphics effect that a control installs, and
 * check that out-of-range parameters still paint. Loops delete their box each pass, so every pass
 * sees only its own box.
 */
#include "TestUtil.h"

#include <QtWidgets/QGraphicsBlurEffect>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include <climits>
#include <cmath>
#include <limits>

namespace kyrn::ui {
namespace {

// Opaque red as ARGB: an alpha of FF, so isRed matches it only where nothing blends over it.
constexpr Argb k_red = 0xFFFF0000;

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(200, 200);
        view.show();
        processEvents();
        // After show and one pass of events, the root must follow the view's size, so that root
        // coordinates are the image's pixel coordinates in every test.
        ASSERT_EQ(view.root()->width(), 200);
    }

    Container* redBox(float x, float y, float w, float h)
    {
        auto* box = new Container(view.root());
        box->setParentControl(view.root());
        box->setBounds(x, y, w, h);
        // Fills the box with k_red and gives it a border width of 0, going by how the border test
        // passes 2 and a colour in the last two places.
        box->setBackgroundAndBorder(0, k_red, 0, 0);
        return box;
    }

    // The white base makes any pixel that no control paints sample as white.
    QImage grab() { return view.renderToImage(Qt::white); }

    ControlView view;
};

TEST_F(Render, FreshContainerPaintsNothing)
{
    auto* box = new Container(view.root());
    box->setParentControl(view.root());
    box->setBounds(10, 10, 50, 50);
    EXPECT_TRUE(isWhite(grab().pixel(35, 35)));
}

TEST_F(Render, BackgroundWithBorderIsInsetByHalfTheBorder)
{
    auto* box = new Container(view.root());
    box->setParentControl(view.root());
    box->setBounds(10, 10, 50, 50);
    // A 2-pixel border is stroked on a line inset by 1 from the edge at x 10, so it covers x 10
    // and 11. The white fill starts at 12, and the test samples it at 13.
    box->setBackgroundAndBorder(0, 0xFFFFFFFF, 2, 0xFF0000FF);
    const QImage img = grab();
    EXPECT_EQ(qBlue(img.pixel(10, 35)), 255);
    EXPECT_LT(qRed(img.pixel(10, 35)), 30) << "2-pixel outline along the left edge";
    EXPECT_LT(qRed(img.pixel(11, 35)), 30);
    EXPECT_TRUE(isWhite(img.pixel(13, 35))) << "fill inside";
}

TEST_F(Render, OpacityBlendsWithWhatIsBelow)
{
    Container* box = redBox(10, 10, 50, 50);
    // Half-opaque red over white: red stays 255, while green and blue come to 255 × 0.5 ≈ 128.
    box->changeOpacity(0.5f, false);
    const QRgb p = grab().pixel(35, 35);
    EXPECT_EQ(qRed(p), 255);
    EXPECT_NEAR(qGreen(p), 128, 3);
    EXPECT_NEAR(qBlue(p), 128, 3);
}

TEST_F(Render, ShadowFallsInItsDirection)
{
    Container* box = redBox(10, 10, 50, 50);
    // Direction 0 points right. The shadow is the box moved 20 to x 30..80, so x 70 shows only
    // shadow, because the box ends at 60.
    box->setVisualEffect({.type = EffectType::Shadow, .color = 0xFF000000, .opacity = 1,
                          .direction = 0, .distance = 20, .softness = 0});
    const QImage img = grab();
    EXPECT_TRUE(isRed(img.pixel(35, 35)));
    EXPECT_LT(qRed(img.pixel(70, 35)), 40) << "shadow right of the box";
    EXPECT_TRUE(isWhite(img.pixel(5, 35))) << "nothing on the other side";
}

TEST_F(Render, ReflectionAndBlurReachBeyondTheControl)
{
    Container* reflected = redBox(10, 10, 40, 40);
    // Length 0.5 of the 40-pixel height reflects from y 50 down to 70: y 52 falls inside it, y 75
    // beyond it.
    reflected->setVisualEffect({.type = EffectType::Reflection, .opacity = 1, .length = 0.5f, .offset = 0});
    Container* blurred = redBox(110, 10, 40, 40);
    blurred->setVisualEffect({.type = EffectType::GaussianBlur, .blurAmount = 0.5f});
    const QImage img = grab();
    EXPECT_GT(qRed(img.pixel(30, 52)) - qGreen(img.pixel(30, 52)), 100) << "reflection below the box";
    EXPECT_TRUE(isWhite(img.pixel(30, 75))) << "reflection ends at half the height";
    const QRgb edge = img.pixel(152, 30);
    // The blurred box ends at x 150. At 152 the spread colour is neither pure red nor the white
    // base.
    EXPECT_TRUE(!isWhite(edge) && !isRed(edge)) << "blurred edge spreads out";
}

TEST_F(Render, EveryEffectTypeRenders)
{
    // Effect types are walked by number. Every parameter is given, so each type has what it reads.
    // The sample (80, 70) is the box's centre.
    for (int type = 1; type <= 9; ++type) {
        Container* box = redBox(50, 50, 60, 40);
        box->setVisualEffect({.type = static_cast<EffectType>(type), .color = 0xFF00FF00, .opacity = 1,
                              .softness = 0.5f, .blurAmount = 0.5f, .amplitude = 0.1f, .aspectRatio = 1.5f,
                              .frequency = 70, .length = 0.5f, .blockCount = 10});
        const QImage img = grab();
        EXPECT_GT(qRed(img.pixel(80, 70)), 150) << "type " << type;
        delete box;
    }
}

// The parameters stay as given; what the effect paints with is held to bounded ranges.
TEST_F(Render, EffectParametersAreHeldToBoundedRanges)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        EffectParams params;
        qreal blurRadius;
        QPointF offset;
    };
    // Expected clamped values: softness 2000 and 1e8 give radius 100. A distance of 1e8 gives
    // offset 200. Direction 450 acts as 90, offset (0, 5). An endless direction acts as 0, offset
    // (5, 0). Negative or NaN softness gives 0.
    const Case cases[] = {
        {"soft shadow", {.type = EffectType::Shadow, .opacity = 1, .distance = 3, .softness = 2000}, 100, {3, 0}},
        {"far shadow", {.type = EffectType::Shadow, .opacity = 1, .distance = 1e8f, .softness = 1}, 10, {200, 0}},
        {"turned shadow", {.type = EffectType::Shadow, .opacity = 1, .direction = 450, .distance = 5}, 0, {0, 5}},
        {"endless direction", {.type = EffectType::Shadow, .direction = inf, .distance = 5}, 0, {5, 0}},
        {"negative softness", {.type = EffectType::Glow, .softness = -4}, 0, {0, 0}},
        {"huge glow", {.type = EffectType::Glow, .softness = 1e8f}, 100, {0, 0}},
        {"no-number glow", {.type = EffectType::Glow, .softness = nan}, 0, {0, 0}},
        {"huge blur", {.type = EffectType::GaussianBlur, .blurAmount = inf}, 100, {}},
    };
    for (const Case& c : cases) {
        Container* box = redBox(50, 50, 60, 40);
        box->setVisualEffect(c.params);
        const float kept = box->visualEffectParams().softness;
        // NaN never equals itself, so a NaN kept as given is matched with isnan on both sides.
        EXPECT_TRUE(kept == c.params.softness || (std::isnan(kept) && std::isnan(c.params.softness)))
            << c.name << ": kept as given";
        // Shadow and glow cases read from a drop-shadow effect, blur from a blur effect. Any other
        // installed effect, or none, fails the case.
        if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(box->graphicsEffect())) {
            EXPECT_EQ(shadow->blurRadius(), c.blurRadius) << c.name;
            EXPECT_NEAR(shadow->offset().x(), c.offset.x(), 1e-3) << c.name;
            EXPECT_NEAR(shadow->offset().y(), c.offset.y(), 1e-3) << c.name;
        } else if (auto* blur = qobject_cast<QGraphicsBlurEffect*>(box->graphicsEffect())) {
            EXPECT_EQ(blur->blurRadius(), c.blurRadius) << c.name;
        } else {
            ADD_FAILURE() << c.name << ": no effect";
        }
        EXPECT_FALSE(grab().isNull()) << c.name;
        delete box;
    }
}

// Every effect with every parameter out of range (huge, negative, endless, not a number)
// paints in bounded time and memory: no overflow, no allocation by the parameter's size.
TEST_F(Render, EveryEffectPaintsWithHostileParameters)
{
    // Each value is huge, negative, endless or not a number. The integer offset takes INT_MAX only
    // for v > 0, so NaN gets INT_MIN.
    const float values[] = {1e8f, -1e8f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int type = 1; type <= 9; ++type) {
        for (const float v : values) {
            Container* box = redBox(50, 50, 60, 40);
            box->setVisualEffect({.type = static_cast<EffectType>(type), .color = 0xFF00FF00, .opacity = v,
                                  .direction = v, .distance = v, .softness = v, .blurAmount = v, .angle = v,
                                  .amplitude = v, .aspectRatio = v, .frequency = v, .phase = v, .length = v,
                                  .offset = v > 0 ? INT_MAX : INT_MIN, .blockCount = v});
            // The type is kept as set whatever the other parameters hold.
            ASSERT_EQ(box->visualEffectType(), static_cast<EffectType>(type));
            EXPECT_FALSE(grab().isNull()) << "type " << type << ", value " << v;
            delete box;
        }
    }
}

// An effect's off-screen copy never follows the control's nominal size: on a control far
// larger than anything visible, every effect still paints what shows (here the control's
// red), without asking for a picture of the whole control (some 40 GB here).
TEST_F(Render, EffectsOnAHugeControlStayBounded)
{
    for (int type = 1; type <= 9; ++type) {
        Container* box = redBox(0, 0, 100000, 100000);
        box->setVisualEffect({.type = static_cast<EffectType>(type), .color = 0xFF00FF00, .opacity = 1,
                              .distance = 5, .softness = 0.5f, .blurAmount = 0.5f, .amplitude = 0.1f,
                              .aspectRatio = 1.5f, .frequency = 70, .length = 0.5f, .blockCount = 10});
        const QImage img = grab();
        // (100, 100) lies well inside the box, so the effect's output there must still show the
        // box's red.
        EXPECT_TRUE(isRed(img.pixel(100, 100))) << "type " << type;
        delete box;
    }
}

// The effects of one painting share one budget of copied pixels: past it, the controls still
// paint, plainly, and the next painting has the whole budget again. Eight large boxes, each
// over the last and each showing its left edge, where an inner glow would be green.
TEST_F(Render, EffectsPastThePaintingsBudgetDrawPlainly)
{
    constexpr int boxes = 8;
    for (int i = 0; i < boxes; ++i) {
        // Each 1100 × 1100 box sits 20 pixels right of the one before, leaving only a 20-pixel
        // strip of each below visible. x 1 is the first box's strip and (boxes − 1) × 20 + 1 = 141
        // the last's.
        Container* box = redBox(static_cast<float>(i * 20), 0, 1100, 1100);
        box->setVisualEffect({.type = EffectType::InnerGlow, .color = 0xFF00FF00, .opacity = 1, .softness = 1});
    }
    // The second pass checks that the budget starts over for a new painting.
    for (int painting = 0; painting < 2; ++painting) {
        const QImage img = grab();
        EXPECT_GT(qGreen(img.pixel(1, 100)), 100) << "the first box has its effect, painting " << painting;
        EXPECT_TRUE(isRed(img.pixel((boxes - 1) * 20 + 1, 100))) << "the last box is plain, painting " << painting;
    }
}

TEST_F(Render, RotationTurnsAboutTheCentre)
{
    // Turned once placed, or turned first and placed and sized after (about its new centre).
    for (const bool turnedFirst : {false, true}) {
        Container* bar = redBox(0, 0, 10, 10);
        if (turnedFirst)
            bar->setAngle(90);
        // Bounds with centre (100, 100). Turned 90 about it, the bar spans x 90..110 and y
        // 60..140, so (100, 65) and (100, 135) are red while (65, 100) and (135, 100) stay white.
        bar->setBounds(60, 90, 80, 20);
        if (!turnedFirst)
            bar->setAngle(90);
        const QImage img = grab();
        EXPECT_TRUE(isRed(img.pixel(100, 65))) << turnedFirst;
        EXPECT_TRUE(isRed(img.pixel(100, 135))) << turnedFirst;
        EXPECT_TRUE(isWhite(img.pixel(65, 100))) << turnedFirst;
        EXPECT_TRUE(isWhite(img.pixel(135, 100))) << turnedFirst;
        delete bar;
    }
}

TEST_F(Render, ChildrenAreClippedOnlyWhenAsked)
{
    Container* parent = redBox(10, 10, 40, 40);
    // An alpha of 0 makes the parent's fill invisible, so only the child's red can show.
    parent->setBackgroundAndBorder(0, 0x00000000, 0, 0);
    auto* child = new Container(parent);
    child->setParentControl(parent);
    // The child sits at view x 40..80 and y 10..30. x 70 lies past the parent's right edge at 50
    // and is clipped once asked, while x 45 stays inside.
    child->setBounds(30, 0, 40, 20);
    child->setBackgroundAndBorder(0, k_red, 0, 0);
    EXPECT_TRUE(isRed(grab().pixel(70, 15)));
    parent->setClipChildren(true);
    EXPECT_TRUE(isWhite(grab().pixel(70, 15)));
    EXPECT_TRUE(isRed(grab().pixel(45, 15)));
}

} // namespace
} // namespace kyrn::ui
