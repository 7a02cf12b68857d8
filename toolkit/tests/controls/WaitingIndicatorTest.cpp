/*
 * Runs a WaitingIndicator under a manual clock for the Linear and Circular styles. It checks that
 * frames follow the clock only while the indicator is enabled, and that a disabled indicator draws
 * nothing. The manual clock is installed before the base fixture and the indicator are created,
 * and removed in TearDown.
 */
#include "FurtherControlsFixture.h"

#include "kyrn_toolkit/controls/WaitingIndicator.h"
#include "CasePrinting.h"

namespace kyrn::ui {

// In the namespace of the indicator's styles, where the test framework looks for it.
using kyrn_testing::PrintTo;  // the cases show readably in failures

namespace {

class IndicatorTest : public FurtherControls, public ::testing::WithParamInterface<IndicatorStyle> {
protected:
    void SetUp() override
    {
        Clock::setCurrent(&clock);
        FurtherControls::SetUp();
        indicator = add<WaitingIndicator>(view.root(), 0, 0, 60, 60);
        indicator->setIndicatorStyle(GetParam());
    }
    void TearDown() override { Clock::setCurrent(nullptr); }

    // The clock starts at 1000 and moves only when a test calls advance.
    ManualClock clock{1000};
    WaitingIndicator* indicator = nullptr;
};

TEST_P(IndicatorTest, AnimatesOnTheClockOnlyWhileEnabled)
{
    const QImage blank = view.renderToImage();
    EXPECT_FALSE(indicator->isEnabled());
    // While disabled, advancing the clock leaves the phase at 0.
    clock.advance(300);
    EXPECT_EQ(indicator->phase(), 0);
    EXPECT_EQ(view.renderToImage(), blank); // disabled: draws nothing

    indicator->setEnabled(true);
    EXPECT_EQ(indicator->frame(), 0);
    const QImage first = view.renderToImage();
    EXPECT_NE(first, blank);
    // A quarter of the cycle reaches a quarter of the segments.
    clock.advance(WaitingIndicator::k_cycleMs / 4);
    EXPECT_EQ(indicator->frame(), WaitingIndicator::k_segments / 4);
    EXPECT_NE(view.renderToImage(), first);
    // The remaining three quarters complete the cycle, so the frame wraps to 0 and the render
    // matches the first one.
    clock.advance(WaitingIndicator::k_cycleMs * 3 / 4); // one whole cycle
    EXPECT_EQ(indicator->frame(), 0);
    EXPECT_EQ(view.renderToImage(), first);

    indicator->setEnabled(false);
    EXPECT_EQ(view.renderToImage(), blank);
}

INSTANTIATE_TEST_SUITE_P(Styles, IndicatorTest, ::testing::Values(IndicatorStyle::Linear, IndicatorStyle::Circular));

} // namespace
} // namespace kyrn::ui
