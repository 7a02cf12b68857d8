/*
 * Drags a splitter in a 300×300 container and checks what happens to the control aligned on the
 * same side, which is its neighbour. That neighbour grows or shrinks with the drag, but never
 * below zero and never past the far side less the splitter. A control aligned across the other
 * axis keeps its size, and the splitter stays on the neighbour's edge. Layouts are flushed after
 * alignment and after the drag, before any size is read. A second test shows that a splitter with
 * no neighbour ignores drags.
 */
#include "FurtherControlsFixture.h"

#include "kyrn_toolkit/controls/Splitter.h"
#include "CasePrinting.h"

namespace kyrn::ui {
namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One row of the drag table: the alignment shared by the neighbour and the splitter, the drag
// vector, and the extent expected along the drag axis.
struct DragCase {
    const char* name;
    Align align;
    QPointF move;         // how far the splitter is dragged
    float expectedExtent; // the neighbour's width or height afterwards (it starts at 100)
};

class SplitterDrag : public FurtherControls, public ::testing::WithParamInterface<DragCase> {};

TEST_P(SplitterDrag, ResizesTheNeighbourOnItsSide)
{
    const DragCase& c = GetParam();
    auto* host = add<Container>(view.root(), 0, 0, 300, 300);
    auto* other = add<Control>(host, 0, 0, 100, 100); // aligned elsewhere: never touched
    // Left and Right cases put this control at Top, the others at Left, so it is never aligned the
    // splitter's way and can't become its neighbour.
    other->setAlign(c.align == Align::Left || c.align == Align::Right ? Align::Top : Align::Left);
    auto* neighbour = add<Control>(host, 0, 0, 100, 100);
    neighbour->setAlign(c.align);
    // The splitter is added after the neighbour with the same alignment, which is what lets it
    // take that control as its neighbour.
    auto* splitter = add<Splitter>(host, 0, 0, 6, 6);
    splitter->setAlign(c.align);
    auto* rest = add<Control>(host, 0, 0, 10, 10);
    rest->setAlign(Align::Client);
    Control::flushPendingLayouts();
    ASSERT_EQ(splitter->neighbour(), neighbour);

    const bool sideways = c.align == Align::Left || c.align == Align::Right;
    // (3,3) is the middle of the 6×6 splitter, mapped to scene coordinates for the simulated drag.
    const QPointF grip = splitter->mapToScene(QPointF(3, 3));
    drag(grip, grip + c.move);
    Control::flushPendingLayouts();
    // Only the drag component along the axis counts: LeftShrinks moves (-40, 5) and gives 100 - 40
    // = 60. RightGrows moves -30 and gives 130, because a right neighbour grows leftwards.
    EXPECT_EQ(sideways ? neighbour->width() : neighbour->height(), c.expectedExtent);
    EXPECT_EQ(sideways ? other->height() : other->width(), 100);
    // The splitter follows the neighbour's edge.
    const QRectF n = boundsOf(*neighbour), s = boundsOf(*splitter);
    switch (c.align) {
    case Align::Left: EXPECT_EQ(s.left(), n.right()); break;
    case Align::Right: EXPECT_EQ(s.right(), n.left()); break;
    case Align::Top: EXPECT_EQ(s.top(), n.bottom()); break;
    // Bottom: the splitter sits above its neighbour.
    default: EXPECT_EQ(s.bottom(), n.top()); break;
    }
}

// NotBelowZero: 100 - 500 is clamped to 0.
INSTANTIATE_TEST_SUITE_P(
    All, SplitterDrag,
    ::testing::Values(DragCase{"LeftGrows", Align::Left, {30, 0}, 130}, DragCase{"LeftShrinks", Align::Left, {-40, 5}, 60},
                      DragCase{"RightGrows", Align::Right, {-30, 0}, 130}, DragCase{"TopGrows", Align::Top, {0, 25}, 125},
                      DragCase{"BottomShrinks", Align::Bottom, {0, 20}, 80},
                      DragCase{"NotBelowZero", Align::Left, {-500, 0}, 0},
                      // no further than the far side less the splitter: 300 - 6
                      DragCase{"NotPastTheFarSide", Align::Top, {0, 500}, 294}),
    kyrn_testing::CaseName());

TEST_F(FurtherControls, UnalignedSplitterOrOneWithoutNeighbourDoesNothing)
{
    auto* host = add<Container>(view.root(), 0, 0, 300, 300);
    auto* pane = add<Control>(host, 0, 0, 100, 300);
    // Neither control is aligned, so the splitter finds no neighbour and the drag leaves the pane
    // at 100.
    auto* splitter = add<Splitter>(host, 100, 0, 6, 300);
    EXPECT_EQ(splitter->neighbour(), nullptr);
    drag({103, 50}, {150, 50});
    EXPECT_EQ(pane->width(), 100);

    splitter->setAlign(Align::Right); // nothing aligned right before it
    Control::flushPendingLayouts();
    EXPECT_EQ(splitter->neighbour(), nullptr);
    // With no neighbour it still shows the horizontal split cursor for a right-aligned splitter.
    EXPECT_EQ(splitter->cursorShape(), CursorShape::HSplit);
}

} // namespace
} // namespace kyrn::ui
