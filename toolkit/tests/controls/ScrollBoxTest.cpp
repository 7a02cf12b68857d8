#include "FurtherControlsFixture.h"

#include "kyrn_toolkit/controls/ScrollBox.h"

#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

namespace kyrn::ui {
namespace {

class ScrollBoxTest : public FurtherControls {
protected:
    void SetUp() override
    {
        FurtherControls::SetUp();
        box = add<ScrollBox>(view.root(), 0, 0, 200, 200);
        far = add<Container>(box, 20, 400, 50, 50);
        far->setBackgroundAndBorder(0, 0xFFFF0000, 0, 0);
    }
    int extent() const { return box->style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

    ScrollBox* box = nullptr;
    Container* far = nullptr;
};

TEST_F(ScrollBoxTest, MeasuresItsContentAndShowsTheBarsItNeeds)
{
    EXPECT_EQ(box->contentSize(), QSizeF(70, 450));
    EXPECT_EQ(box->scrollRange(), QSizeF(0, 250));
    EXPECT_EQ(box->viewportSize(), QSizeF(200 - extent(), 200));

    far->setTop(100); // moving a child re-measures
    EXPECT_EQ(box->scrollRange(), QSizeF(0, 0));
    far->setMargins({0, 0, 10, 0});
    far->setLeft(400);
    EXPECT_EQ(box->contentSize(), QSizeF(460, 150));
    EXPECT_EQ(box->scrollRange(), QSizeF(260, 0));
    far->setVisible(false);
    EXPECT_EQ(box->contentSize(), QSizeF(0, 0));
}

TEST_F(ScrollBoxTest, WheelScrollsAndTheChildKeepsItsPosition)
{
    EXPECT_FALSE(isRed(pixel(40, 190)));
    wheel({100, 100}, -120 * 3); // three notches down
    EXPECT_EQ(box->scrollOffset(), QPointF(0, 3 * ScrollBox::k_wheelStep));
    EXPECT_EQ(far->top(), 400);
    EXPECT_EQ(far->mapToScene(QPointF(0, 0)), QPointF(20, 400 - 3 * ScrollBox::k_wheelStep));
    EXPECT_EQ(box->verticalScrollBar()->value(), 3 * ScrollBox::k_wheelStep);

    wheel({100, 100}, -120 * 20); // clamped at the end of the range
    EXPECT_EQ(box->scrollOffset(), QPointF(0, 250));
    EXPECT_TRUE(isRed(pixel(40, 170)));
    wheel({100, 100}, 120 * 50);
    EXPECT_EQ(box->scrollOffset(), QPointF(0, 0));
}

TEST_F(ScrollBoxTest, ScrollBarMovesTheContentAndClicksFollowIt)
{
    int clicks = 0;
    far->setHitTest(true);
    far->events().onClick = [&](Control&) { ++clicks; };
    box->verticalScrollBar()->setValue(250);
    EXPECT_EQ(box->scrollOffset(), QPointF(0, 250));
    click({40, 160}); // where the child shows now
    EXPECT_EQ(clicks, 1);

    // A press on the bar's track below the handle pages down... from the top again.
    box->setScrollOffset({0, 0});
    const QPointF track(200 - extent() / 2.0, 190 - extent());
    mouse(QEvent::MouseButtonPress, track);
    mouse(QEvent::MouseButtonRelease, track);
    EXPECT_GT(box->scrollOffset().y(), 0);
}

TEST_F(ScrollBoxTest, ChildrenAddedLaterOrMovedAwayAreShiftedRight)
{
    box->setScrollOffset({0, 100});
    auto* late = add<Control>(box, 0, 120, 10, 10);
    EXPECT_EQ(late->mapToScene(QPointF(0, 0)), QPointF(0, 20));
    late->setParentControl(view.root());
    EXPECT_EQ(late->mapToScene(QPointF(0, 0)), QPointF(0, 120));
    delete far; // the last tall child goes: nothing left to scroll
    EXPECT_EQ(box->scrollOffset(), QPointF(0, 0));
    EXPECT_EQ(box->scrollRange(), QSizeF(0, 0));
}

// A child that follows the box's width (a list under a title, say) scrolls vertically only:
// the vertical bar narrows the view but brings no horizontal bar; every change of the offset or
// of the viewport is told.
TEST_F(ScrollBoxTest, ChildrenFollowingTheWidthNeedNoHorizontalBar)
{
    delete far;
    int changes = 0;
    QObject::connect(box, &ScrollBox::viewChanged, [&] { ++changes; });
    for (Align align : {Align::Top, Align::MostTop, Align::Horizontal}) {
        auto* column = add<Container>(box, 0, 0, 200, 100);
        column->setAlign(align);
        column->setHeight(500);
        column->setTop(0);
        processEvents();
        changes = 0;
        column->setHeight(600);
        EXPECT_EQ(box->contentSize().width(), 0) << int(align);
        EXPECT_EQ(box->viewportSize(), QSizeF(200 - extent(), 200)) << int(align);
        EXPECT_EQ(box->scrollRange().width(), 0) << int(align);
        EXPECT_FALSE(box->horizontalBarShown()) << int(align);
        box->setScrollOffset({0, 50});
        EXPECT_EQ(box->verticalScrollBar()->value(), 50) << int(align);
        EXPECT_GE(changes, 1) << int(align);
        changes = 0;
        column->setHeight(100); // the bar goes: the viewport widens, the offset is back at 0
        EXPECT_EQ(box->viewportSize(), QSizeF(200, 200)) << int(align);
        EXPECT_EQ(box->verticalScrollBar()->value(), 0) << int(align);
        EXPECT_GE(changes, 1) << int(align);
        delete column;
    }
}

// The content follows the farthest visible child through every kind of change, also when two
// children reach equally far and only one of them goes.
TEST_F(ScrollBoxTest, ContentFollowsTheFarthestChildThroughChanges)
{
    delete far;
    auto* a = add<Control>(box, 0, 250, 40, 50);  // reaches 40 x 300
    auto* b = add<Control>(box, 0, 250, 40, 50);  // the same
    auto* c = add<Control>(box, 100, 0, 60, 150); // 160 x 150
    EXPECT_EQ(box->contentSize(), QSizeF(160, 300));
    delete a;
    EXPECT_EQ(box->contentSize(), QSizeF(160, 300)) << "b reaches as far";
    b->setVisible(false);
    EXPECT_EQ(box->contentSize(), QSizeF(160, 150));
    b->setVisible(true);
    b->setTop(400);
    EXPECT_EQ(box->contentSize(), QSizeF(160, 450));
    b->setParentControl(view.root());
    EXPECT_EQ(box->contentSize(), QSizeF(160, 150));
    c->setWidth(20);
    EXPECT_EQ(box->contentSize(), QSizeF(120, 150));
    delete c;
    EXPECT_EQ(box->contentSize(), QSizeF(0, 0));
    EXPECT_EQ(box->scrollRange(), QSizeF(0, 0));
}

} // namespace
} // namespace kyrn::ui
