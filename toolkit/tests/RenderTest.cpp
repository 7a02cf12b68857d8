#include "TestUtil.h"

namespace kyrn::ui {
namespace {

constexpr Argb k_red = 0xFFFF0000;

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(200, 200);
        view.show();
        processEvents();
        ASSERT_EQ(view.root()->width(), 200);
    }

    Container* redBox(float x, float y, float w, float h)
    {
        auto* box = new Container(view.root());
        box->setParentControl(view.root());
        box->setBounds(x, y, w, h);
        box->setBackgroundAndBorder(0, k_red, 0, 0);
        return box;
    }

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
    box->changeOpacity(0.5f, false);
    const QRgb p = grab().pixel(35, 35);
    EXPECT_EQ(qRed(p), 255);
    EXPECT_NEAR(qGreen(p), 128, 3);
    EXPECT_NEAR(qBlue(p), 128, 3);
}

TEST_F(Render, ShadowFallsInItsDirection)
{
    Container* box = redBox(10, 10, 50, 50);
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
    reflected->setVisualEffect({.type = EffectType::Reflection, .opacity = 1, .length = 0.5f, .offset = 0});
    Container* blurred = redBox(110, 10, 40, 40);
    blurred->setVisualEffect({.type = EffectType::GaussianBlur, .blurAmount = 0.5f});
    const QImage img = grab();
    EXPECT_GT(qRed(img.pixel(30, 52)) - qGreen(img.pixel(30, 52)), 100) << "reflection below the box";
    EXPECT_TRUE(isWhite(img.pixel(30, 75))) << "reflection ends at half the height";
    const QRgb edge = img.pixel(152, 30);
    EXPECT_TRUE(!isWhite(edge) && !isRed(edge)) << "blurred edge spreads out";
}

TEST_F(Render, EveryEffectTypeRenders)
{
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

TEST_F(Render, RotationTurnsAboutTheCentre)
{
    Container* bar = redBox(60, 90, 80, 20);
    bar->setAngle(90);
    const QImage img = grab();
    EXPECT_TRUE(isRed(img.pixel(100, 65)));
    EXPECT_TRUE(isRed(img.pixel(100, 135)));
    EXPECT_TRUE(isWhite(img.pixel(65, 100)));
    EXPECT_TRUE(isWhite(img.pixel(135, 100)));
}

TEST_F(Render, ChildrenAreClippedOnlyWhenAsked)
{
    Container* parent = redBox(10, 10, 40, 40);
    parent->setBackgroundAndBorder(0, 0x00000000, 0, 0);
    auto* child = new Container(parent);
    child->setParentControl(parent);
    child->setBounds(30, 0, 40, 20);
    child->setBackgroundAndBorder(0, k_red, 0, 0);
    EXPECT_TRUE(isRed(grab().pixel(70, 15)));
    parent->setClipChildren(true);
    EXPECT_TRUE(isWhite(grab().pixel(70, 15)));
    EXPECT_TRUE(isRed(grab().pixel(45, 15)));
}

} // namespace
} // namespace kyrn::ui
