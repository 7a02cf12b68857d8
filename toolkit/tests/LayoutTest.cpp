/*
 * Tests the layout engine: alignment values placing a child inside the parent's padding and the
 * child's margins, docking order among siblings, nested containers, anchors, proportional scaling,
 * visibility and resize events, placement cost and fractional geometry. Each test builds a
 * Container and Controls, attaches them with setParentControl, sets geometry and then runs the
 * pending work through realign, settleLayout, processEvents or Control::flushPendingLayouts before
 * comparing boundsOf against expected rectangles. Geometry setters only schedule a pass, so the
 * order matters: expected values hold only after one of those calls.
 */
#include "TestUtil.h"
#include "CasePrinting.h"

namespace kyrn::ui {
namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One child alone in a 200 x 100 parent with padding 10, 5, 10, 5 (client area 10,5 180x90);
// the child starts at (7, 8), 40 x 20, with margins 2, 3, 4, 5.
struct AlignCase {
    const char* name;
    Align align;
    QRectF expected;
};

// Gives each AlignCase its own test instance, named from the case through kyrn_testing::CaseName.
class AlignEachValue : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignEachValue, PlacesChildInClientAreaWithMargins)
{
    const AlignCase& c = GetParam();
    Container parent;
    parent.setBounds(0, 0, 200, 100);
    parent.setPadding({10, 5, 10, 5});
    Control child(&parent);
    child.setParentControl(&parent);
    child.setBounds(7, 8, 40, 20);
    child.setMargins({2, 3, 4, 5});
    child.setAlign(c.align);
    // realign runs the parent's pass here, so the expected rectangle reflects the alignment rather
    // than the raw setBounds values.
    child.realign();
    EXPECT_EQ(boundsOf(child), c.expected) << c.name;
}

// Worked example for Center: the free width is 180 - 2 - 4 - 40 = 134, so x = 10 + 2 + 67 = 79.
// The free height is 90 - 3 - 5 - 20 = 62, so y = 5 + 3 + 31 = 39. Fit keeps the 2:1 aspect inside
// the 174 x 82 space, which gives a width of 82 * 2 = 164. It is then centred at 12 + 5 = 17,
// pinned left at 12, or pinned right at 22.
INSTANTIATE_TEST_SUITE_P(
    Layout, AlignEachValue,
    ::testing::Values(
        AlignCase{"None", Align::None, {7, 8, 40, 20}},
        AlignCase{"Top", Align::Top, {12, 8, 174, 20}},
        AlignCase{"MostTop", Align::MostTop, {12, 8, 174, 20}},
        AlignCase{"Bottom", Align::Bottom, {12, 70, 174, 20}},
        AlignCase{"MostBottom", Align::MostBottom, {12, 70, 174, 20}},
        AlignCase{"Left", Align::Left, {12, 8, 40, 82}},
        AlignCase{"MostLeft", Align::MostLeft, {12, 8, 40, 82}},
        AlignCase{"Right", Align::Right, {146, 8, 40, 82}},
        AlignCase{"MostRight", Align::MostRight, {146, 8, 40, 82}},
        AlignCase{"Client", Align::Client, {12, 8, 174, 82}},
        AlignCase{"Contents", Align::Contents, {12, 8, 174, 82}},
        AlignCase{"Center", Align::Center, {79, 39, 40, 20}},
        AlignCase{"VertCenter", Align::VertCenter, {12, 39, 174, 20}},
        AlignCase{"HorzCenter", Align::HorzCenter, {79, 8, 40, 82}},
        AlignCase{"Horizontal", Align::Horizontal, {12, 8, 174, 20}},
        AlignCase{"Vertical", Align::Vertical, {7, 8, 40, 82}},
        AlignCase{"Fit", Align::Fit, {17, 8, 164, 82}},
        AlignCase{"FitLeft", Align::FitLeft, {12, 8, 164, 82}},
        AlignCase{"FitRight", Align::FitRight, {22, 8, 164, 82}},
        AlignCase{"Scale", Align::Scale, {7, 8, 40, 20}}),
    kyrn_testing::CaseName());

TEST(Layout, DockedControlsShareTheParentInOrder)
{
    Container parent;
    parent.setBounds(0, 0, 200, 100);
    struct Item {
        Align align;
        QSizeF size;
        QRectF expected;
    };
    // MostTop takes rows 0 to 5 and Top takes 5 to 25. Bottom takes 90 to 100, which leaves Left
    // and Right the band from 25 to 90, 65 high. Client fills the rest, 30 to 175, for a width of
    // 145. Contents ignores the siblings and fills the whole parent. Center centres in the Client
    // space: 30 + (145 - 20) / 2 = 92.5 and 25 + (65 - 10) / 2 = 52.5.
    const Item items[] = {
        {Align::Top, {10, 20}, {0, 5, 200, 20}},
        {Align::Bottom, {10, 10}, {0, 90, 200, 10}},
        {Align::Left, {30, 10}, {0, 25, 30, 65}},
        {Align::Right, {25, 10}, {175, 25, 25, 65}},
        {Align::Client, {10, 10}, {30, 25, 145, 65}},
        {Align::Contents, {10, 10}, {0, 0, 200, 100}},
        {Align::MostTop, {10, 5}, {0, 0, 200, 5}}, // added last, docked first
        {Align::Center, {20, 10}, {92.5, 52.5, 20, 10}},
    };
    std::vector<std::unique_ptr<Control>> children;
    for (const Item& item : items) {
        auto child = std::make_unique<Control>(&parent);
        child->setParentControl(&parent);
        child->setBounds(0, 0, static_cast<float>(item.size.width()), static_cast<float>(item.size.height()));
        child->setAlign(item.align);
        children.push_back(std::move(child));
    }
    // Realigning a single child lays out all the siblings, as the loop below checks for every
    // item.
    children.back()->realign();
    for (std::size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(boundsOf(*children[i]), items[i].expected) << "item " << i;
}

TEST(Layout, NestedContainersFollowTheirParents)
{
    Container outer;
    outer.setBounds(0, 0, 300, 200);
    outer.setPadding({4, 4, 4, 4});
    Container middle(&outer);
    middle.setParentControl(&outer);
    middle.setMargins({6, 6, 6, 6});
    middle.setPadding({5, 5, 5, 5});
    middle.setAlign(Align::Client);
    Control inner(&middle);
    inner.setParentControl(&middle);
    inner.setBounds(0, 0, 10, 30);
    inner.setAlign(Align::Bottom);
    middle.realign();
    // Outer padding 4 plus middle margin 6 gives an origin of 10, and 300 - 20 = 280 by 200 - 20 =
    // 180. The inner control docks bottom inside middle's padding of 5: its width is 280 - 10 =
    // 270 and its y is 180 - 5 - 30 = 145.
    EXPECT_EQ(boundsOf(middle), QRectF(10, 10, 280, 180));
    EXPECT_EQ(boundsOf(inner), QRectF(5, 145, 270, 30));

    // Resizing the outer one re-runs both levels from the event loop.
    outer.setBounds(0, 0, 400, 300);
    // The outer setBounds only schedules work; processEvents runs the outer pass and then the
    // middle one.
    processEvents();
    EXPECT_EQ(boundsOf(middle), QRectF(10, 10, 380, 280));
    EXPECT_EQ(boundsOf(inner), QRectF(5, 245, 370, 30));
}

// Margins and padding only schedule a pass; settling a control runs the passes pending above
// it (outermost first), so its geometry reads as laid out before the event loop runs.
TEST(Layout, SettlingRunsThePassesPendingForTheAncestors)
{
    Container outer;
    outer.setBounds(0, 0, 1024, 600);
    Container bar(&outer);
    bar.setParentControl(&outer);
    bar.setBounds(0, 0, 50, 56);
    bar.setAlign(Align::Top);
    Control inner(&bar);
    inner.setParentControl(&bar);
    inner.setAlign(Align::Client);
    bar.realign();
    // The Top-docked bar takes the outer's full width of 1024 and keeps its own height of 56; the
    // Client child fills it.
    ASSERT_EQ(boundsOf(inner), QRectF(0, 0, 1024, 56));

    bar.setMargins({12, 12, 12, 12});
    outer.setPadding({4, 0, 4, 0});
    bar.setPadding({2, 2, 2, 2});
    inner.settleLayout();
    // The bar's x is the outer padding 4 plus its margin 12, which is 16. Its width is 1024 - 8 -
    // 24 = 992. The inner control sits inside the bar's padding of 2, giving 988 by 52.
    EXPECT_EQ(boundsOf(bar), QRectF(16, 12, 992, 56));
    EXPECT_EQ(boundsOf(inner), QRectF(2, 2, 988, 52));

    outer.setPadding({});
    // With the outer padding cleared, the bar's x drops to 12 and its width grows to 1000. The
    // inner width follows as 1000 - 4 = 996.
    bar.settleLayout(); // only the parent's pass is needed for the bar itself
    EXPECT_EQ(boundsOf(bar), QRectF(12, 12, 1000, 56));
    EXPECT_EQ(boundsOf(inner), QRectF(2, 2, 996, 52)) << "the resize lays out the bar's children too";
}

// A resize handler that reads geometry settles the parent's pending pass inside the setter:
// the anchors must already refer to the new rectangle, or the pass puts the old one back.
TEST(Layout, ResizeHandlerThatSettlesKeepsTheNewSize)
{
    Container parent;
    parent.setBounds(0, 0, 200, 100);
    Control child(&parent);
    child.setParentControl(&parent); // leaves the parent's pass pending
    child.setBounds(0, 0, 50, 50);
    float seen = 0;
    // The handler runs inside setWidth and settles the parent's pending pass there. The
    // expectations below require that this pass leaves the width at 70.
    child.events().onResize = [&](Control& sender) {
        sender.settleLayout();
        seen = sender.width();
    };
    child.setWidth(70);
    EXPECT_EQ(seen, 70);
    EXPECT_EQ(boundsOf(child), QRectF(0, 0, 70, 50));
}

struct AnchorCase {
    const char* name;
    std::uint8_t anchors;
    QRectF expected;
};

class AnchorsOnParentResize : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(AnchorsOnParentResize, KeepAnchoredDistances)
{
    const AnchorCase& c = GetParam();
    Container parent;
    parent.setBounds(0, 0, 200, 100);
    Control child(&parent);
    child.setParentControl(&parent);
    child.setBounds(10, 10, 50, 20);
    // The case stores the anchor flags as a raw byte, combined with | in the instantiation, and
    // wraps it back into Anchors here.
    child.setAnchors(Anchors{c.anchors});
    parent.setBounds(0, 0, 300, 150);
    EXPECT_EQ(boundsOf(child), QRectF(10, 10, 50, 20)) << "layout runs later, not inside the setter";
    processEvents();
    EXPECT_EQ(boundsOf(child), c.expected) << c.name;
    // Back to the first size gives back the first rectangle (no drift).
    parent.setBounds(0, 0, 200, 100);
    // flushPendingLayouts runs the same pending passes that processEvents ran above, with no event
    // loop turn.
    Control::flushPendingLayouts();
    EXPECT_EQ(boundsOf(child), QRectF(10, 10, 50, 20)) << c.name;
}

// The parent grows by 100 by 50. A right anchor alone shifts x by 100, and left plus right widens
// the child by 100. With no anchors the child moves by half the growth: 10 + 50 = 60 and 10 + 25 =
// 35.
INSTANTIATE_TEST_SUITE_P(
    Layout, AnchorsOnParentResize,
    ::testing::Values(
        AnchorCase{"LeftTop", Anchors::Left | Anchors::Top, {10, 10, 50, 20}},
        AnchorCase{"LeftTopRight", Anchors::Left | Anchors::Top | Anchors::Right, {10, 10, 150, 20}},
        AnchorCase{"RightBottom", Anchors::Right | Anchors::Bottom, {110, 60, 50, 20}},
        AnchorCase{"NoneCentred", 0, {60, 35, 50, 20}},
        AnchorCase{"AllFour", Anchors::Left | Anchors::Top | Anchors::Right | Anchors::Bottom, {10, 10, 150, 70}}),
    kyrn_testing::CaseName());

TEST(Layout, ScaleFollowsParentProportionally)
{
    Container parent;
    parent.setBounds(0, 0, 200, 100);
    Control child(&parent);
    child.setParentControl(&parent);
    child.setBounds(10, 10, 50, 20);
    child.setAlign(Align::Scale);
    parent.setBounds(0, 0, 300, 150);
    Control::flushPendingLayouts();
    // The parent scaled by 1.5 on both axes, so every edge of the child scales with it: 10 → 15,
    // 50 → 75 and 20 → 30.
    EXPECT_EQ(boundsOf(child), QRectF(15, 15, 75, 30));
}

TEST(Layout, VisibilityChangeRealignsSiblings)
{
    Container parent;
    parent.setBounds(0, 0, 200, 100);
    Control header(&parent);
    header.setParentControl(&parent);
    header.setBounds(0, 0, 10, 20);
    header.setAlign(Align::Top);
    Control body(&parent);
    body.setParentControl(&parent);
    body.setAlign(Align::Client);
    body.realign();
    ASSERT_EQ(boundsOf(body), QRectF(0, 20, 200, 80));

    header.setVisible(false);
    processEvents();
    // While the header is hidden it gives its 20 rows back to the Client body.
    EXPECT_EQ(boundsOf(body), QRectF(0, 0, 200, 100));
    header.setVisible(true);
    processEvents();
    EXPECT_EQ(boundsOf(body), QRectF(0, 20, 200, 80));
}

TEST(Layout, ExplicitSizeOfDockedControlMovesItsNeighbours)
{
    Container parent;
    parent.setBounds(0, 0, 200, 100);
    Control header(&parent);
    header.setParentControl(&parent);
    header.setAlign(Align::Top);
    Control body(&parent);
    body.setParentControl(&parent);
    body.setAlign(Align::Client);
    header.setHeight(30);
    header.realign();
    EXPECT_EQ(boundsOf(header), QRectF(0, 0, 200, 30));
    // The height set before the first pass becomes the docked height, and the body takes the
    // remaining 70 below it.
    EXPECT_EQ(boundsOf(body), QRectF(0, 30, 200, 70));
    header.setWidth(10); // a docked control keeps the parent's width
    header.realign();
    EXPECT_EQ(header.width(), 200);
}

TEST(Layout, ResizeEventReportsEveryChangeOfSize)
{
    Container parent;
    parent.setBounds(0, 0, 200, 100);
    Control child(&parent);
    child.setParentControl(&parent);
    int resizes = 0;
    child.events().onResize = [&](Control&) { ++resizes; };
    child.setAlign(Align::Client);
    child.realign();
    // The first pass changes the child's size from its default to the client area, which counts as
    // one resize.
    EXPECT_EQ(resizes, 1);
    child.setLeft(5); // a move is no resize
    EXPECT_EQ(resizes, 1);
    parent.setBounds(0, 0, 100, 100);
    Control::flushPendingLayouts();
    // Shrinking the parent narrows the Client child, which is the second resize.
    EXPECT_EQ(resizes, 2);
}

// A script builds a large interface by adding children and reading back what it placed. An
// unaligned child's arrival or move needs no pass over its siblings, and the aligned ones
// added between two turns of the event loop are placed by one pass: the work stays linear in
// the children.
TEST(Layout, BuildingManyChildrenPlacesEachAFewTimes)
{
    // The budget below is 4 * n placements. Placing each child once per pass of its parent would
    // instead grow quadratically in n.
    constexpr int n = 2000;
    Container parent;
    parent.setBounds(0, 0, 400, 300);
    Control header(&parent);
    header.setParentControl(&parent);
    header.setAlign(Align::Top);
    header.setHeight(20);
    Control::flushPendingLayouts();

    std::uint64_t before = Control::layoutPlacementCount();
    std::vector<Control*> placed;
    for (int i = 0; i < n; ++i) {
        auto* child = new Control(&parent);
        child->setParentControl(&parent);
        child->setBounds(static_cast<float>(i % 97), static_cast<float>(20 + i % 89), 20, 10);
        // Settling an unaligned child must not cost a pass over all its siblings.
        child->settleLayout(); // what a script's read does
        placed.push_back(child);
    }
    Control::flushPendingLayouts();
    EXPECT_LE(Control::layoutPlacementCount() - before, std::uint64_t(4 * n));
    for (int i = 0; i < n; i += 101)
        EXPECT_EQ(boundsOf(*placed[static_cast<std::size_t>(i)]), QRectF(i % 97, 20 + i % 89, 20, 10));

    Container column;
    // The column is 10000 high, so all 2000 rows of height 2 fit and stack at y = 2 * i.
    column.setBounds(0, 0, 100, 10000);
    before = Control::layoutPlacementCount();
    std::vector<Control*> rows;
    for (int i = 0; i < n; ++i) {
        auto* row = new Control(&column);
        row->setParentControl(&column);
        row->setAlign(Align::Top);
        row->setHeight(2);
        rows.push_back(row);
    }
    Control::flushPendingLayouts();
    EXPECT_LE(Control::layoutPlacementCount() - before, std::uint64_t(4 * n));
    for (int i = 0; i < n; i += 101)
        EXPECT_EQ(boundsOf(*rows[static_cast<std::size_t>(i)]), QRectF(0, 2 * i, 100, 2));
}

TEST(Layout, GeometryKeepsFractions)
{
    Control c;
    // Fractional and negative values are stored without rounding.
    c.setBounds(10.7f, -3.5f, 20.25f, 0.5f);
    EXPECT_FLOAT_EQ(c.left(), 10.7f);
    EXPECT_FLOAT_EQ(c.top(), -3.5f);
    EXPECT_FLOAT_EQ(c.width(), 20.25f);
    EXPECT_FLOAT_EQ(c.height(), 0.5f);
}

} // namespace
} // namespace kyrn::ui
