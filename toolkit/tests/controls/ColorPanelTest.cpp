/*
 * Checks a colour panel and a colour box placed side by side in one view. The fixture adds both
 * and counts the panel's change events. One test sets colours directly: they must read back
 * exactly, raise a change only when they differ, and reach a linked box until that box is
 * destroyed. Another test checks that the box paints its colour. A parameterised test clicks a
 * fraction of the way across the panel's field, hue bar or alpha bar and compares the result per
 * channel.
 */
#include "FurtherControlsFixture.h"

#include "kyrn_toolkit/controls/ColorPanel.h"
#include "CasePrinting.h"

#include <QtCore/QPointer>

namespace kyrn::ui {
namespace {

class ColorTest : public FurtherControls {
protected:
    void SetUp() override
    {
        FurtherControls::SetUp();
        panel = add<ColorPanel>(view.root(), 0, 0, 150, 150);
        box = add<ColorBox>(view.root(), 200, 0, 50, 50);
        // Tests read this counter to see how many change events a call raised; the pick test
        // resets it after its own setup.
        panel->events().onChange = [this](Control&) { ++changes; };
    }
    ColorPanel* panel = nullptr;
    ColorBox* box = nullptr;
    int changes = 0;
};

TEST_F(ColorTest, ColourReadsBackExactlyAndReachesTheLinkedBox)
{
    // The list includes a half-transparent colour and a fully clear one, so the alpha byte must
    // survive the round trip as well as the colour channels.
    for (Argb color : {0xFF102030u, 0x80FF0000u, 0x00000000u, 0xFF808080u}) {
        panel->setColor(color);
        EXPECT_EQ(panel->color(), color);
    }
    EXPECT_EQ(changes, 4);
    panel->setColor(0xFF808080u); // the same colour: no change
    EXPECT_EQ(changes, 4);

    panel->setColorBox(box);
    EXPECT_EQ(box->color(), 0xFF808080u);
    panel->setColor(0xFF00FF00u);
    EXPECT_EQ(box->color(), 0xFF00FF00u);
    // Once the box is destroyed the panel must report no box, and the setColor after it must not
    // reach the freed box.
    delete box; // the link does not outlive the box
    EXPECT_EQ(panel->colorBox(), nullptr);
    panel->setColor(0xFF0000FFu);
}

TEST_F(ColorTest, BoxPaintsItsColour)
{
    box->setColor(0xFFFF0000);
    EXPECT_TRUE(isRed(pixel(225, 25)));
    box->setColor(0xFF0000FF);
    EXPECT_TRUE(isBlue(pixel(225, 25)));
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct PickCase {
    const char* name;
    Argb start;
    QPointF at; // fraction of the part clicked
    int part;   // 0 field, 1 hue bar, 2 alpha bar
    Argb expected;
};

class ColorPick : public ColorTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(ColorPick, PickingChangesTheColour)
{
    const PickCase& c = GetParam();
    panel->setColor(c.start);
    panel->setColorBox(box);
    changes = 0;
    const QRectF part = c.part == 0 ? panel->fieldRect() : c.part == 1 ? panel->hueRect() : panel->alphaRect();
    // The fraction is scaled by the size minus one so that 1 lands on the part's last pixel rather
    // than just past it: for a part 100 wide, 1 gives left + 99.
    const QPointF at(part.left() + c.at.x() * (part.width() - 1), part.top() + c.at.y() * (part.height() - 1));
    click(panel->mapToScene(at));
    const QColor got = QColor::fromRgba(panel->color()), want = QColor::fromRgba(c.expected);
    // A tolerance of 6 per channel is allowed because a click lands on a whole pixel, so the
    // picked colour is near the ideal one rather than exactly it.
    EXPECT_NEAR(got.red(), want.red(), 6) << c.name;
    EXPECT_NEAR(got.green(), want.green(), 6) << c.name;
    EXPECT_NEAR(got.blue(), want.blue(), 6) << c.name;
    EXPECT_NEAR(got.alpha(), want.alpha(), 6) << c.name;
    EXPECT_EQ(box->color(), panel->color());
    // A pick that leaves the colour as it was, as in the grey case, must raise no change.
    EXPECT_EQ(changes, panel->color() != c.start ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    All, ColorPick,
    ::testing::Values(PickCase{"FieldTopRightIsFullHue", 0xFF800000, {1, 0}, 0, 0xFFFF0000},
                      PickCase{"FieldTopLeftIsWhite", 0xFFFF0000, {0, 0}, 0, 0xFFFFFFFF},
                      PickCase{"FieldBottomIsBlack", 0xFFFF0000, {0.5, 1}, 0, 0xFF000000},
                      PickCase{"HueAtAThirdIsGreen", 0xFFFF0000, {0.5, 1.0 / 3}, 1, 0xFF00FF00},
                      PickCase{"AlphaBottomIsClear", 0xFF0000FF, {0.5, 1}, 2, 0x000000FF},
                      PickCase{"HueOfGreyKeepsGrey", 0xFF808080, {0.5, 2.0 / 3}, 1, 0xFF808080}),
    kyrn_testing::CaseName());

} // namespace
} // namespace kyrn::ui
