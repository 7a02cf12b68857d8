/*
 * Tests a popup that opens over a host container next to a placement target. The tests check when
 * the popup shows, where it lands, how a press outside or Escape closes it, how its modal run
 * returns, and how it is torn down. SetUp builds the host, the target and the popup. It also makes
 * the popup's open and close callbacks append words to this fixture's `seen`, so each test can
 * check the order of opening and closing. The placement cases run through the same fixture, one
 * parameter each.
 */
#include "FurtherControlsFixture.h"

#include "kyrn_toolkit/controls/Popup.h"
#include "CasePrinting.h"

#include <QtCore/QTimer>

#include <vector>

namespace kyrn::ui {
namespace {

class PopupTest : public FurtherControls {
protected:
    void SetUp() override
    {
        FurtherControls::SetUp();
        // The host sits at the scene origin, so in the placement cases a position relative to it
        // equals its scene position.
        host = add<Container>(view.root(), 0, 0, 300, 300);
        target = add<Control>(host, 20, 30, 40, 20);
        popup = add<Popup>(host, 0, 0, 100, 50);
        popup->setPlacementTarget(target);
        popup->onPopup = [this](Control&) { seen.push_back("popup"); };
        popup->onClosePopup = [this](Control&) { seen.push_back("close"); };
    }

    Container* host = nullptr;
    Control* target = nullptr;
    Popup* popup = nullptr;
    std::vector<std::string> seen;
};

TEST_F(PopupTest, IsClosedAndHiddenUntilOpened)
{
    EXPECT_FALSE(popup->isOpen());
    EXPECT_FALSE(popup->isVisible());
    popup->setOpen(true);
    EXPECT_TRUE(popup->isOpen());
    EXPECT_TRUE(popup->isVisible());
    popup->setOpen(true); // already open: nothing more
    popup->setOpen(false);
    popup->setOpen(false);
    EXPECT_FALSE(popup->isVisible());
    // Calling setOpen twice each way reports only one open and one close.
    EXPECT_EQ(seen, (std::vector<std::string>{"popup", "close"}));
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct PlacementCase {
    Placement placement;
    QPointF expected; // target (20, 30, 40 x 20), popup 100 x 50, offsets (5, 7)
};

class PopupPlacement : public PopupTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PopupPlacement, PlacesRelativeToTheTargetPlusOffsets)
{
    popup->setPlacement(GetParam().placement);
    popup->setHorizontalOffset(5);
    popup->setVerticalOffset(7);
    popup->setLeft(3); // the popup's own position plays no part in where it shows
    popup->setOpen(true);
    // Both the reported position and the scene position where the popup actually maps must match,
    // while the popup's own left stays at 3.
    EXPECT_EQ(popup->placedPosition(), GetParam().expected);
    EXPECT_EQ(popup->mapToScene(QPointF(0, 0)), GetParam().expected);
    EXPECT_EQ(popup->left(), 3);
}

// Bottom gives x = target left 20 + offset 5 = 25 and y = 30 + target height 20 + 7 = 57. Center
// gives x = 20 + (40 - 100) / 2 + 5 = -5 and y = 30 + (20 - 50) / 2 + 7 = 22. Absolute leaves out
// the target and uses the offsets alone.
INSTANTIATE_TEST_SUITE_P(All, PopupPlacement,
                         ::testing::Values(PlacementCase{Placement::Bottom, {25, 57}},
                                           PlacementCase{Placement::Top, {25, -13}},
                                           PlacementCase{Placement::Left, {-75, 37}},
                                           PlacementCase{Placement::Right, {65, 37}},
                                           PlacementCase{Placement::Center, {-5, 22}},
                                           PlacementCase{Placement::BottomCenter, {-5, 57}},
                                           PlacementCase{Placement::TopCenter, {-5, -13}},
                                           PlacementCase{Placement::LeftCenter, {-75, 22}},
                                           PlacementCase{Placement::RightCenter, {65, 22}},
                                           PlacementCase{Placement::Absolute, {5, 7}}));

TEST_F(PopupTest, WithoutTargetPlacesRelativeToItsParent)
{
    popup->setPlacementTarget(nullptr);
    popup->setPlacement(Placement::Top);
    host->setBounds(10, 100, 200, 100);
    popup->setOpen(true);
    // With no target, Top puts the popup its own height of 50 above the host's origin, at (0, -50)
    // relative to the host. With the host at (10, 100), that maps to (10, 50) in the scene.
    EXPECT_EQ(popup->placedPosition(), QPointF(0, -50));
    EXPECT_EQ(popup->mapToScene(QPointF(0, 0)), QPointF(10, 50));
}

TEST_F(PopupTest, ShowsAboveControlsStackedOverIt)
{
    auto* content = add<Container>(popup, 0, 0, 100, 50);
    content->setBackgroundAndBorder(0, 0xFFFF0000, 0, 0);
    auto* cover = add<Container>(view.root(), 0, 0, 300, 300); // above the popup's parent
    cover->setBackgroundAndBorder(0, 0xFF0000FF, 0, 0);
    // The point (40, 70) lies below the target, inside where the open popup shows. While the popup
    // is closed, the blue cover added after the host is on top there.
    EXPECT_TRUE(isBlue(pixel(40, 70)));
    popup->setOpen(true);
    EXPECT_TRUE(isRed(pixel(40, 70)));
    popup->setOpen(false);
    EXPECT_TRUE(isBlue(pixel(40, 70)));
}

TEST_F(PopupTest, PressOutsideClosesAndGoesNowhereElse)
{
    auto* below = add<Control>(host, 200, 200, 50, 50);
    int clicksBelow = 0;
    below->events().onClick = [&](Control&) { ++clicksBelow; };
    auto* inside = add<Control>(popup, 10, 10, 20, 20);
    int clicksInside = 0;
    inside->events().onClick = [&](Control&) { ++clicksInside; };

    popup->setOpen(true);
    click({40, 70}); // on the open popup, on its child
    EXPECT_TRUE(popup->isOpen());
    EXPECT_EQ(clicksInside, 1);

    // The first press outside only closes the popup, so the control below gets no click until the
    // next one.
    click({220, 220});
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(clicksBelow, 0);
    click({220, 220});
    EXPECT_EQ(clicksBelow, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"popup", "close"}));
}

TEST_F(PopupTest, EscapeCloses)
{
    popup->setOpen(true);
    key(Qt::Key_Escape);
    EXPECT_FALSE(popup->isOpen());
}

TEST_F(PopupTest, ModalPopupReturnsOnceClosed)
{
    // The timer fires while popupModal waits, because popupModal returns only once the popup
    // closes. It returns the result set here.
    QTimer::singleShot(0, popup, [this] {
        popup->setModalResult(7);
        popup->setOpen(false);
    });
    EXPECT_EQ(popup->popupModal(), 7);
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(seen, (std::vector<std::string>{"popup", "close"}));
}

TEST_F(PopupTest, DetachedOrDestroyedWhileOpen)
{
    popup->setOpen(true);
    DeferredDeletionQueue queue;
    // Queuing the open popup for deferred deletion closes it and takes it out of the scene at
    // once, before draining the queue deletes it.
    queue.queue(popup);
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(popup->scene(), nullptr);
    queue.drain();
    processEvents();

    auto* second = add<Popup>(host, 0, 0, 50, 50);
    second->setOpen(true);
    // A popup deleted while still open must leave nothing behind that the next press reaches.
    delete second;
    processEvents();
    click({220, 220}); // the scene has no filter of a dead popup left
    SUCCEED();
}

} // namespace
} // namespace kyrn::ui
