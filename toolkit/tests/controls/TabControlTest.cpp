/*
 * TabControl treats its TabItem children as tabs, in child order, and shows only the selected one
 * in the page area below a header strip. It raises onChange when the selection moves to another
 * tab. The fixture builds a 300×200 tab control with 30-pixel headers and counts onChange calls in
 * changes. The tests cover indexing, out-of-range setters, removal through a DeferredDeletionQueue
 * or by delete, reordering, clicks on headers, and a tab removed from inside its own child's click
 * handler.
 */
#include "FurtherControlsFixture.h"

#include "kyrn_toolkit/controls/TabControl.h"
#include "CasePrinting.h"

#include <QtCore/QPointer>

namespace kyrn::ui {
namespace {

class TabControlTest : public FurtherControls {
protected:
    void SetUp() override
    {
        FurtherControls::SetUp();
        tabs = add<TabControl>(view.root(), 0, 0, 300, 200);
        tabs->setTabHeight(30);
        // Tests reset changes to 0 after their setup steps, so only the change under test is
        // counted.
        tabs->events().onChange = [this](Control&) { ++changes; };
    }
    // The item becomes a tab by being made a child control of tabs; each one lands at the end of
    // the tab order.
    TabItem* append(const QString& caption)
    {
        auto* item = new TabItem(tabs);
        item->setParentControl(tabs);
        item->setText(caption);
        return item;
    }

    TabControl* tabs = nullptr;
    int changes = 0;
};

TEST_F(TabControlTest, ChildTabItemsAreTheTabsAndOnlyTheSelectedOneShows)
{
    EXPECT_EQ(tabs->tabCount(), 0);
    EXPECT_EQ(tabs->tabIndex(), -1);
    TabItem* a = append("A");
    // The first tab added is selected at once, and that counts as a change.
    EXPECT_EQ(tabs->tabIndex(), 0);
    EXPECT_EQ(changes, 1);
    // A plain child control is not a tab and doesn't shift tab indexes.
    add<Control>(tabs, 0, 0, 10, 10); // not a tab
    TabItem* b = append("B");
    EXPECT_EQ(tabs->tabCount(), 2);
    EXPECT_EQ(tabs->tab(0), a);
    EXPECT_EQ(tabs->tab(1), b);
    EXPECT_EQ(tabs->tab(2), nullptr);
    EXPECT_EQ(tabs->tab(-1), nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    // Every page fills the control below the header: 200 - 30 = 170 high.
    EXPECT_EQ(boundsOf(*a), QRectF(0, 30, 300, 170));
    EXPECT_EQ(boundsOf(*b), QRectF(0, 30, 300, 170));

    tabs->setTabIndex(1);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(changes, 2);
    tabs->setBounds(0, 0, 250, 150);
    // After a resize to 250×150 the page follows: 150 - 30 = 120.
    EXPECT_EQ(boundsOf(*b), QRectF(0, 30, 250, 120));
}

TEST_F(TabControlTest, OutOfRangeValuesAreIgnored)
{
    append("A");
    append("B");
    tabs->setTabIndex(1);
    for (int index : {-1, 2, 100})
        tabs->setTabIndex(index);
    EXPECT_EQ(tabs->tabIndex(), 1);
    // A negative height is ignored; 0 selects an automatic height, whose effective value is
    // positive and is where the page starts.
    tabs->setTabHeight(-1);
    EXPECT_EQ(tabs->tabHeight(), 30);
    tabs->setTabHeight(0); // automatic
    EXPECT_GT(tabs->effectiveTabHeight(), 0);
    EXPECT_EQ(tabs->pageRect().top(), tabs->effectiveTabHeight());
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One removal from tabs A, B, C, given by index before and after; expectChange says whether
// onChange must fire.
struct RemovalCase {
    const char* name;
    int selected;
    int removed;
    const char* expectedActive; // caption of the selected tab afterwards, "" for none
    int expectedIndex;
    bool expectChange;
};

class TabRemoval : public TabControlTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(TabRemoval, KeepsOrMovesTheSelection)
{
    const RemovalCase& c = GetParam();
    for (const char* caption : {"A", "B", "C"})
        append(caption);
    tabs->setTabIndex(c.selected);
    changes = 0;
    DeferredDeletionQueue queue;
    QPointer<TabItem> removed = tabs->tab(c.removed);
    // Queuing detaches the tab at once. SelectedMiddle: B at 1 is removed, C slides into index 1
    // and becomes active, so the selection moves. BeforeSelected: removing A moves C from 2 to 1,
    // but C is still the active tab, so no change is raised.
    queue.queue(removed);
    // Gone from the tabs at once, destroyed only when the queue drains.
    EXPECT_EQ(tabs->tabCount(), 2);
    EXPECT_TRUE(removed);
    EXPECT_EQ(tabs->tabIndex(), c.expectedIndex);
    EXPECT_EQ(tabs->activeTab()->text(), QString(c.expectedActive));
    EXPECT_TRUE(tabs->activeTab()->isVisible());
    EXPECT_EQ(changes, c.expectChange ? 1 : 0);
    queue.drain();
    EXPECT_FALSE(removed);
    EXPECT_EQ(tabs->tabCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(All, TabRemoval,
                         ::testing::Values(RemovalCase{"SelectedMiddle", 1, 1, "C", 1, true},
                                           RemovalCase{"SelectedLast", 2, 2, "B", 1, true},
                                           RemovalCase{"BeforeSelected", 2, 0, "C", 1, false},
                                           RemovalCase{"AfterSelected", 0, 2, "A", 0, false}),
                         kyrn_testing::CaseName());

TEST_F(TabControlTest, DestroyingTabsDirectlyAndTheLastOne)
{
    TabItem* a = append("A");
    TabItem* b = append("B");
    // A plain delete also removes the tab; the selection passes to b at index 0, and once the last
    // tab is gone the index is -1 with no active tab.
    delete a;
    EXPECT_EQ(tabs->tabCount(), 1);
    EXPECT_EQ(tabs->tabIndex(), 0);
    EXPECT_EQ(tabs->activeTab(), b);
    delete b;
    EXPECT_EQ(tabs->tabCount(), 0);
    EXPECT_EQ(tabs->tabIndex(), -1);
    EXPECT_EQ(tabs->activeTab(), nullptr);
}

// The tabs follow the child order when a child is brought to the front or sent to the back; the
// selected tab stays selected.
TEST_F(TabControlTest, TabsFollowTheChildOrder)
{
    TabItem* a = append("A");
    TabItem* b = append("B");
    TabItem* c = append("C");
    tabs->setTabIndex(1);
    changes = 0;
    // bringToFront moves a to the end of the tab order. b stays selected while its index drops
    // from 1 to 0, and this doesn't count as a change.
    a->bringToFront();
    EXPECT_EQ(tabs->tab(0), b);
    EXPECT_EQ(tabs->tab(1), c);
    EXPECT_EQ(tabs->tab(2), a);
    EXPECT_EQ(tabs->activeTab(), b);
    EXPECT_EQ(tabs->tabIndex(), 0);
    c->sendToBack();
    EXPECT_EQ(tabs->tab(0), c);
    EXPECT_EQ(tabs->indexOfTab(b), 1);
    EXPECT_EQ(tabs->tabIndex(), 1);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible() || c->isVisible());
}

// Tabs added and removed from the front, many of them: the selection goes to the tab that takes
// the removed one's place, and every index stays right.
TEST_F(TabControlTest, ManyTabsRemovedFromTheFront)
{
    std::vector<TabItem*> all;
    for (int i = 0; i < 50; ++i)
        all.push_back(append(QString::number(i)));
    tabs->setTabIndex(0);
    // Each round removes the selected tab at index 0, so the next one in line takes index 0 and
    // the selection; round i leaves 49 - i tabs.
    for (int i = 0; i < 49; ++i) {
        DeferredDeletionQueue queue;
        queue.queue(tabs->tab(0));
        ASSERT_EQ(tabs->tabCount(), 49 - i);
        EXPECT_EQ(tabs->activeTab(), all[static_cast<std::size_t>(i) + 1]);
        EXPECT_EQ(tabs->tabIndex(), 0);
        EXPECT_EQ(tabs->tab(tabs->tabCount() - 1), all.back());
        EXPECT_EQ(tabs->indexOfTab(all.back()), tabs->tabCount() - 1);
    }
    EXPECT_TRUE(all.back()->isVisible());
}

TEST_F(TabControlTest, ClickOnAHeaderSelectsItsTab)
{
    append("First");
    append("Second");
    const QRectF second = tabs->headerRect(1);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_GT(second.left(), tabs->headerRect(0).left());
    click(second.center());
    EXPECT_EQ(tabs->tabIndex(), 1);
    // (5,100) is inside the page, below the 30-pixel headers.
    click({5, 100}); // the page: no change
    EXPECT_EQ(tabs->tabIndex(), 1);

    tabs->setFullSize(true);
    // Full size splits the width equally: 300 / 2 = 150 per header.
    EXPECT_EQ(tabs->headerRect(1), QRectF(150, 0, 150, 30));
}

TEST_F(TabControlTest, TabRemovedByItsOwnClickHandlerLivesUntilTheHandlerEnds)
{
    append("A");
    TabItem* b = append("B");
    tabs->setTabIndex(1);
    auto* button = add<Control>(b, 10, 10, 50, 30);
    DeferredDeletionQueue queue;
    bool aliveInHandler = false;
    button->events().onClick = [&](Control& sender) {
        queue.queue(b);
        aliveInHandler = sender.parentControl() == b && b->text() == "B";
        // The click is still being dispatched, so draining hands the deletion to the event loop.
        // The tab leaves the tabs at once, but it and its button survive until processEvents.
        queue.drain(); // still dispatching: handed to the event loop
    };
    QPointer<TabItem> watch = b;
    click({20, 50});
    EXPECT_TRUE(aliveInHandler);
    EXPECT_EQ(tabs->tabCount(), 1);
    processEvents();
    EXPECT_FALSE(watch);
}

} // namespace
} // namespace kyrn::ui
