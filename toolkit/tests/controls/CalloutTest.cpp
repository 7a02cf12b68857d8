#include "PlainControlsFixture.h"

#include "kyrn_toolkit/controls/Callout.h"
#include "CasePrinting.h"

namespace kyrn::ui {
namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct PointerCase {
    CalloutPosition position;
    QPointF tip;      // just inside the pointer's tip
    QPointF outside;  // beside the pointer, where only the body's side would be
};

class CalloutPointer : public PlainControls, public ::testing::WithParamInterface<PointerCase> {};

// A 100 x 60 callout with an 11 long, 23 wide pointer starting 10 along its side.
TEST_P(CalloutPointer, SticksOutOfItsSideAtTheOffset)
{
    const PointerCase& c = GetParam();
    auto* callout = add<Callout>(20, 20, 100, 60);
    callout->setCalloutPosition(c.position);
    callout->setCalloutOffset(10);
    callout->setFillColor(0xFFFF0000);
    const QPainterPath path = callout->outline();
    EXPECT_TRUE(path.contains(c.tip));
    EXPECT_FALSE(path.contains(c.outside));
    const QImage image = view.renderToImage();
    EXPECT_TRUE(isRed(image.pixel((c.tip + QPointF(20, 20)).toPoint())));
    EXPECT_TRUE(isRed(image.pixel(70, 50))); // the body
}

INSTANTIATE_TEST_SUITE_P(
    PlainControls, CalloutPointer,
    ::testing::Values(PointerCase{CalloutPosition::Left, {3, 21.5}, {3, 45}},
                      PointerCase{CalloutPosition::Right, {96, 21.5}, {96, 45}},
                      PointerCase{CalloutPosition::Top, {21.5, 3}, {70, 3}},
                      PointerCase{CalloutPosition::Bottom, {21.5, 56}, {70, 56}}));

TEST_F(PlainControls, CalloutPointerStaysOnItsSide)
{
    // An offset past the side's end keeps the whole pointer on the side.
    auto* callout = add<Callout>(0, 0, 100, 60);
    callout->setCalloutPosition(CalloutPosition::Left);
    callout->setCalloutOffset(500);
    EXPECT_TRUE(callout->outline().contains(QPointF(3, 47)));
    EXPECT_FALSE(callout->outline().contains(QPointF(3, 5)));
}

} // namespace
} // namespace kyrn::ui
