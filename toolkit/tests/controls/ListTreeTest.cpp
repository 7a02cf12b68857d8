#include "../TestUtil.h"

#include "kyrn_toolkit/controls/ListBox.h"
#include "kyrn_toolkit/controls/TreeView.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kyrn::ui {
namespace {

// ---------------------------------------------------------------- the sort itself

struct SortCase {
    const char* name;
    std::function<int(int, int)> compare; // may throw SortAborted
    bool expectSorted;
};

TEST(StableMergeSort, KeepsEveryElementWhateverTheComparisonAnswers)
{
    std::mt19937 random(7);
    const SortCase cases[] = {
        {"ascending", [](int a, int b) { return (a / 10) - (b / 10); }, true},
        {"random answers", [&](int, int) { return int(random() % 3) - 1; }, false},
        {"always less", [](int, int) { return -1; }, false},
        {"always more", [](int, int) { return 1; }, false},
    };
    std::vector<int> input(517);
    for (int& v : input)
        v = int(random() % 1000);
    for (const SortCase& c : cases) {
        std::vector<int> items = input;
        stableMergeSort(items, c.compare);
        std::vector<int> a = items, b = input;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << c.name; // a permutation: nothing lost or doubled
        if (c.expectSorted) {
            // Stable: equal keys keep their input order.
            std::vector<int> expected = input;
            std::stable_sort(expected.begin(), expected.end(), [](int x, int y) { return x / 10 < y / 10; });
            EXPECT_EQ(items, expected) << c.name;
        }
    }
}

// Runs already in order are found, not sorted again: a sorted list costs a comparison per
// element, and one with elements added after it little more; shuffled input stays within
// n log2 n. The order is the stable one in every case (keys repeat: a key is a value / 4).
TEST(StableMergeSort, ComparesOnlyWhatTheOrderNeeds)
{
    constexpr int n = 1000;
    std::mt19937 random(11);
    std::vector<int> ascending(n), falling(n), shuffled(n);
    for (int i = 0; i < n; ++i) {
        ascending[i] = i;
        falling[i] = 4 * (n - 1 - i); // no two keys equal: reversed as a whole
    }
    std::vector<int> onePlus = ascending, tenthPlus = ascending;
    onePlus.push_back(int(random() % n));
    for (int i = 0; i < n / 10; ++i)
        tenthPlus.push_back(int(random() % n));
    for (int& v : shuffled)
        v = int(random() % n);
    const struct {
        const char* name;
        const std::vector<int>& input;
        long maxComparisons;
    } cases[] = {
        {"ascending", ascending, n - 1},
        {"falling", falling, n - 1},
        {"one added", onePlus, n + 11},
        {"a tenth added", tenthPlus, 3 * n},
        {"shuffled", shuffled, n * 10},
    };
    for (const auto& c : cases) {
        std::vector<int> items = c.input;
        long comparisons = 0;
        stableMergeSort(items, [&](int a, int b) {
            ++comparisons;
            return a / 4 - b / 4;
        });
        std::vector<int> expected = c.input;
        std::stable_sort(expected.begin(), expected.end(), [](int x, int y) { return x / 4 < y / 4; });
        EXPECT_EQ(items, expected) << c.name;
        EXPECT_LE(comparisons, c.maxComparisons) << c.name;
    }
}

TEST(StableMergeSort, AnAbortLeavesTheInputAsItWas)
{
    std::vector<int> items{5, 3, 9, 1, 7, 2};
    const std::vector<int> before = items;
    int calls = 0;
    EXPECT_THROW(stableMergeSort(items, [&](int a, int b) {
        if (++calls == 4)
            throw SortAborted();
        return a - b;
    }), SortAborted);
    EXPECT_EQ(items, before);
}

// ---------------------------------------------------------------- list box

class ListTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(300, 300);
        view.show();
        processEvents();
    }

    template <typename T>
    T* place(float x, float y, float w, float h)
    {
        auto* c = new T(view.root());
        c->setParentControl(view.root());
        c->setBounds(x, y, w, h);
        c->ensureLayout();
        return c;
    }

    QPoint viewPointOf(const Control& c, QPointF local = {4, 4}) const
    {
        return view.mapFromScene(c.mapToScene(local));
    }

    void mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = {})
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), Qt::LeftButton, held, mods);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void click(QPoint at, Qt::KeyboardModifiers mods = {})
    {
        mouse(QEvent::MouseButtonPress, at, mods);
        mouse(QEvent::MouseButtonRelease, at, mods);
    }
    void key(Control* target, int k, Qt::KeyboardModifiers mods = {})
    {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        view.controlScene()->sendEvent(target, &press);
    }

    static std::vector<QString> texts(const ListBox& list)
    {
        std::vector<QString> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(list.itemText(i));
        return out;
    }

    ControlView view;
};

TEST_F(ListTree, ListBoxOfHundredsScrollsSortsAndClears)
{
    auto* list = place<ListBox>(0, 0, 200, 200);
    std::vector<QPointer<ListBoxItem>> rows;
    for (int i = 0; i < 400; ++i)
        rows.emplace_back(list->addItem(QString::number((i * 7919) % 400).rightJustified(3, '0')));
    ASSERT_EQ(list->count(), 400);
    EXPECT_TRUE(list->scrollBarShown());
    EXPECT_FLOAT_EQ(list->contentHeight(), 400 * ListBox::kDefaultRowHeight);
    EXPECT_EQ(list->itemAt(3)->top(), 3 * ListBox::kDefaultRowHeight);
    EXPECT_LT(list->itemAt(3)->width(), list->width()); // leaves room for the scroll bar

    list->scrollToItem(399);
    EXPECT_FLOAT_EQ(list->scrollOffset(), list->maxScrollOffset());
    EXPECT_EQ(list->itemIndexAt(list->viewportRect().bottomLeft() + QPointF(5, -2)), 399);

    EXPECT_TRUE(list->sort([](ListBoxItem& a, ListBoxItem& b) { return a.text().compare(b.text()); }));
    std::vector<QString> sorted = texts(*list);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_EQ(list->itemAt(0)->top(), 0);

    // A comparison that aborts halfway leaves the rows and their order alone.
    int calls = 0;
    EXPECT_FALSE(list->sort([&](ListBoxItem& a, ListBoxItem& b) {
        if (++calls == 50)
            throw SortAborted();
        return b.text().compare(a.text());
    }));
    EXPECT_EQ(texts(*list), sorted);

    list->setItemIndex(10);
    list->clear();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->itemIndex(), -1);
    EXPECT_EQ(list->controlCount(), 0);
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const auto& r) { return bool(r); })); // destroyed at once
    EXPECT_FALSE(list->scrollBarShown());
}

// A change at the top of a long list moves every row below it: one pass moves the rows in view
// and at most kRowsPlacedPerPass in all, the next turn's pass the rest; a scroll meanwhile moves
// the rows it brings into view.
TEST_F(ListTree, ALongListMovesItsRowsAFewThousandAPass)
{
    auto* list = place<ListBox>(0, 0, 200, 200);
    const int rows = ListBox::kRowsPlacedPerPass + 1000;
    for (int i = 0; i < rows; ++i)
        list->addItem(QString::number(i));
    const auto placedRows = [&] {
        int placed = 0;
        for (int i = 0; i < list->count(); ++i)
            placed += list->itemAt(i)->top() == float(i) * ListBox::kDefaultRowHeight;
        return placed;
    };
    const auto settle = [&] {
        int turns = 0;
        for (; turns < 100 && placedRows() < list->count(); ++turns)
            QCoreApplication::processEvents();
        return turns;
    };
    list->ensureLayout();
    EXPECT_EQ(placedRows(), ListBox::kRowsPlacedPerPass);
    EXPECT_EQ(settle(), 1);
    ASSERT_EQ(placedRows(), rows);

    list->deleteItem(0);
    list->ensureLayout();
    EXPECT_EQ(placedRows(), ListBox::kRowsPlacedPerPass) << "the rows in view and the next ones, no more";
    EXPECT_EQ(list->itemAt(rows - 2)->top(), float(rows - 1) * ListBox::kDefaultRowHeight) << "not yet moved";
    EXPECT_EQ(settle(), 1);
    EXPECT_EQ(placedRows(), rows - 1);
    const QPointF third = list->viewportRect().topLeft() + QPointF(5, 2.5 * ListBox::kDefaultRowHeight);
    EXPECT_EQ(list->itemIndexAt(third), 2);
    EXPECT_EQ(list->itemAt(2)->text(), "3");

    // A scroll to rows not yet moved moves them as they come into view.
    list->deleteItem(0);
    list->ensureLayout();
    const int last = rows - 3;
    ASSERT_NE(list->itemAt(last)->top(), float(last) * ListBox::kDefaultRowHeight);
    list->scrollToItem(last);
    EXPECT_EQ(list->itemAt(last)->top(), float(last) * ListBox::kDefaultRowHeight);
    EXPECT_EQ(list->itemIndexAt(list->viewportRect().bottomLeft() + QPointF(5, -2)), last);
}

// A row that counts Qt's looks at its area (each visit of a painting or a hit test asks for it)
// and its paintings.
class CountedRow : public ListBoxItem {
public:
    using ListBoxItem::ListBoxItem;
    QRectF boundingRect() const override
    {
        ++looks;
        return ListBoxItem::boundingRect();
    }
    static inline int looks = 0;
    static inline int paints = 0;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        ++paints;
        ListBoxItem::paintControl(painter, option, widget);
    }
};

// A painting of a long list, and a click on it, look at the rows in view and a few more, not at
// every row; the rows scrolled into view paint, and a row that leaves the list paints again.
TEST_F(ListTree, ALongListsPaintingAndHitTestsLookOnlyAtTheRowsInView)
{
    auto* list = place<ListBox>(0, 0, 200, 200);
    const int rows = 20000;
    std::vector<CountedRow*> made;
    for (int i = 0; i < rows; ++i) {
        auto* row = new CountedRow(list);
        row->setParentControl(list);
        row->setText(QString::number(i));
        made.push_back(row);
    }
    for (int turn = 0; turn < 10; ++turn)
        processEvents();
    const int inView = static_cast<int>(std::ceil(list->viewportRect().height() / ListBox::kDefaultRowHeight)) + 1;
    const auto paintCounts = [&] {
        CountedRow::looks = 0;
        CountedRow::paints = 0;
        view.renderToImage();
        return std::pair(CountedRow::looks, CountedRow::paints);
    };
    const int fewMore = 4 * ListBox::kRowsPerPage;

    for (const int middle : {0, rows / 2, rows - 1}) {
        SCOPED_TRACE(middle);
        list->scrollToItem(middle);
        const auto [looks, paints] = paintCounts();
        EXPECT_LE(looks, fewMore);
        EXPECT_GT(paints, 0);
        EXPECT_LE(paints, inView);
        const QPoint at = view.mapFromScene(list->mapToScene(list->viewportRect().center()));
        const int under = list->itemIndexAt(list->viewportRect().center());
        ASSERT_GE(under, 0);
        CountedRow::looks = 0;
        click(at);
        EXPECT_LE(CountedRow::looks, fewMore);
        EXPECT_EQ(list->itemIndex(), under) << "the click found its row";
    }

    // After a sort the rows in view come from many pages: still only those pages are visited.
    list->sort([](ListBoxItem& a, ListBoxItem& b) {
        const int x = a.text().toInt() % 97, y = b.text().toInt() % 97;
        return x < y ? -1 : x > y ? 1 : 0;
    });
    for (int turn = 0; turn < 10; ++turn)
        processEvents();
    list->scrollToItem(rows / 2);
    {
        const auto [looks, paints] = paintCounts();
        EXPECT_LE(looks, inView * ListBox::kRowsPerPage);
        EXPECT_LT(looks, rows / 4);
        EXPECT_GT(paints, 0);
    }

    // A row that leaves the list for the view itself paints there.
    CountedRow* leaving = made[rows / 3];
    leaving->setParentControl(view.root());
    leaving->setBounds(210, 10, 50, 20);
    processEvents();
    EXPECT_EQ(list->indexOfItem(leaving), -1);
    const int before = paintCounts().second;
    leaving->hide();
    EXPECT_EQ(paintCounts().second, before - 1) << "the row out of the list painted";
}

TEST_F(ListTree, ListBoxRowsThatLeaveOrDieAreDroppedFromTheList)
{
    auto* list = place<ListBox>(0, 0, 200, 200);
    for (const char* t : {"a", "B", "c", "b"})
        list->addItem(t);
    EXPECT_EQ(list->indexOf("b"), 1); // first match, case-insensitive
    EXPECT_EQ(list->indexOf("x"), -1);
    EXPECT_EQ(list->itemAt(-1), nullptr);
    EXPECT_EQ(list->itemAt(4), nullptr);
    EXPECT_THROW(list->itemText(4), ToolkitError);
    EXPECT_THROW(list->deleteItem(-1), ToolkitError);

    list->itemAt(0)->setParentControl(nullptr); // taken out by someone else
    EXPECT_EQ(texts(*list), (std::vector<QString>{"B", "c", "b"}));
    delete list->itemAt(1);
    EXPECT_EQ(texts(*list), (std::vector<QString>{"B", "b"}));
    list->deleteItem(0);
    EXPECT_EQ(texts(*list), (std::vector<QString>{"b"}));
    EXPECT_EQ(list->itemAt(0)->top(), 0);
}

TEST_F(ListTree, ListBoxSelectionByMouseAndKeyboard)
{
    auto* list = place<ListBox>(10, 10, 200, 150);
    for (int i = 0; i < 30; ++i)
        list->addItem(QString("row %1").arg(i));
    list->ensureLayout();
    int changes = 0;
    list->events().onChange = [&](Control&) { ++changes; };

    click(viewPointOf(*list->itemAt(2)));
    EXPECT_EQ(list->itemIndex(), 2);
    EXPECT_TRUE(list->itemAt(2)->isSelected());
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(changes, 1);
    click(viewPointOf(*list->itemAt(2)));
    EXPECT_EQ(changes, 1); // no change, no event

    struct KeyCase {
        int key;
        int expected;
    };
    // A page is the rows that fit in the view, less one.
    const int page = int(list->viewportRect().height() / ListBox::kDefaultRowHeight) - 1;
    const KeyCase keys[] = {{Qt::Key_Down, 3}, {Qt::Key_Up, 2}, {Qt::Key_End, 29}, {Qt::Key_Home, 0},
                            {Qt::Key_Up, 0},   {Qt::Key_PageDown, page}};
    for (const KeyCase& k : keys) {
        key(list, k.key);
        EXPECT_EQ(list->itemIndex(), k.expected) << k.key;
    }
    EXPECT_EQ(changes, 6); // Up at the first row changed nothing
    key(list, Qt::Key_End);
    EXPECT_GT(list->scrollOffset() + list->viewportRect().height(), list->itemAt(29)->top()); // in view

    // Several rows: Ctrl adds one, Shift takes the range from the anchor.
    list->setMultiSelect(true);
    list->setScrollOffset(0);
    click(viewPointOf(*list->itemAt(1)));
    click(viewPointOf(*list->itemAt(3)), Qt::ControlModifier);
    EXPECT_EQ(list->selectedItems().size(), 2u);
    click(viewPointOf(*list->itemAt(6)), Qt::ShiftModifier);
    EXPECT_EQ(list->selectedItems().size(), 4u); // 3 to 6
    EXPECT_EQ(list->itemIndex(), 6);
    list->setMultiSelect(false);
    EXPECT_EQ(list->selectedItems().size(), 1u);
    list->itemAt(8)->setIsSelected(true);
    EXPECT_EQ(list->itemIndex(), 8);
    EXPECT_FALSE(list->itemAt(6)->isSelected());
}

TEST_F(ListTree, RowsRemovedWhileAHandlerRunsGoAfterIt)
{
    auto* list = place<ListBox>(0, 0, 200, 200);
    for (int i = 0; i < 5; ++i)
        list->addItem(QString::number(i));
    list->ensureLayout();
    QPointer<ListBoxItem> clicked = list->itemAt(1);
    QPointer<ListBoxItem> other = list->itemAt(3);
    bool gone = false;
    list->events().onChange = [&](Control&) {
        list->clear();
        gone = list->count() == 0 && !clicked->scene(); // hidden at once
    };
    bool rowClicked = false;
    clicked->events().onMouseUp = [&](Control&, MouseButton, ShiftState, float, float) { rowClicked = true; };
    click(viewPointOf(*clicked));
    EXPECT_TRUE(gone);
    EXPECT_FALSE(rowClicked); // the row left before its release
    EXPECT_TRUE(clicked);     // still alive: the event that removed it was running
    processEvents();
    EXPECT_FALSE(clicked);
    EXPECT_FALSE(other);

    // A row's own handler that deletes it.
    QPointer<ListBoxItem> self = list->addItem("self");
    list->ensureLayout();
    self->events().onMouseDown = [&](Control&, MouseButton, ShiftState, float, float) { list->deleteItem(0); };
    click(viewPointOf(*self));
    EXPECT_EQ(list->count(), 0);
    processEvents();
    EXPECT_FALSE(self);
}

// ---------------------------------------------------------------- tree view

int byText(TreeViewItem& a, TreeViewItem& b)
{
    return a.text().compare(b.text());
}

std::vector<QString> levelTexts(const TreeViewItem* node, const TreeView* tree)
{
    std::vector<QString> out;
    const int n = node ? node->count() : tree->count();
    for (int i = 0; i < n; ++i)
        out.push_back((node ? node->itemAt(i) : tree->itemAt(i))->text());
    return out;
}

TreeViewItem* addNode(Control* parent, Control* owner, const QString& text)
{
    auto* node = new TreeViewItem(owner);
    node->setParentControl(parent);
    node->setText(text);
    return node;
}

TEST_F(ListTree, TreeOfHundredsSortsExpandsCollapsesAndClears)
{
    auto* tree = place<TreeView>(0, 0, 250, 250);
    std::vector<QPointer<TreeViewItem>> all;
    for (int i = 0; i < 200; ++i) {
        auto* top = addNode(tree, tree, QString::number((i * 37) % 200).rightJustified(3, '0'));
        all.emplace_back(top);
        for (int j = 0; j < 3; ++j) {
            auto* child = addNode(top, tree, QString("c%1").arg(2 - j));
            all.emplace_back(child);
            all.emplace_back(addNode(child, tree, "leaf"));
        }
    }
    ASSERT_EQ(tree->count(), 200);
    EXPECT_EQ(tree->shownItems().size(), 200u);
    EXPECT_EQ(all[1]->parentNode(), all[0]);
    EXPECT_EQ(all[2]->treeView(), tree);
    EXPECT_EQ(all[2]->level(), 2);

    tree->setCompare(byText);
    EXPECT_TRUE(tree->setSorted(true));
    for (int i = 0; i < tree->count(); ++i)
        EXPECT_TRUE(tree->itemAt(i)->sortSubtree(byText));
    std::vector<QString> top = levelTexts(nullptr, tree);
    EXPECT_TRUE(std::is_sorted(top.begin(), top.end()));
    EXPECT_EQ(levelTexts(tree->itemAt(5), tree), (std::vector<QString>{"c0", "c1", "c2"}));

    tree->expandAll();
    EXPECT_EQ(tree->shownItems().size(), all.size());
    EXPECT_FLOAT_EQ(tree->contentHeight(), all.size() * TreeView::kRowHeight);
    TreeViewItem* second = tree->itemAt(1);
    EXPECT_FLOAT_EQ(second->mapToItem(tree->itemAt(0), QPointF()).y(), 7 * TreeView::kRowHeight);
    EXPECT_FLOAT_EQ(second->itemAt(0)->mapToItem(second, QPointF()).x(), TreeView::kIndent);
    EXPECT_TRUE(second->itemAt(0)->isVisible());

    tree->collapseAll();
    EXPECT_EQ(tree->shownItems().size(), 200u);
    tree->ensureLayout();
    EXPECT_FALSE(second->itemAt(0)->isVisible());
    EXPECT_FLOAT_EQ(tree->contentHeight(), 200 * TreeView::kRowHeight);

    tree->setSelected(tree->itemAt(3)->itemAt(1));
    tree->clear();
    EXPECT_EQ(tree->count(), 0);
    EXPECT_EQ(tree->selected(), nullptr);
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const auto& n) { return bool(n); }));
}

TEST_F(ListTree, ATreeExpandedWholePlacesAndShowsOnlyTheRowsInView)
{
    // Four levels of ten: 11,110 nodes, each counting the resizes its placement runs.
    auto* tree = place<TreeView>(0, 0, 250, 250);
    std::vector<TreeViewItem*> all;
    int resizes = 0;
    for (int i = 0; i < 11110; ++i) {
        Control* parent = i < 10 ? static_cast<Control*>(tree) : all[static_cast<std::size_t>((i - 10) / 10)];
        TreeViewItem* node = addNode(parent, tree, QString::number(i));
        node->events().onResize = [&resizes](Control&) { ++resizes; };
        all.push_back(node);
    }
    processEvents();
    const int page = static_cast<int>(tree->viewportRect().height() / TreeView::kRowHeight) + 1;
    const auto showing = [&all] {
        return std::count_if(all.begin(), all.end(), [](const TreeViewItem* node) { return node->isVisible(); });
    };

    // Opened whole: the next turns place the rows in view (and the nodes above them), not all.
    resizes = 0;
    tree->expandAll();
    processEvents();
    processEvents();
    view.viewport()->repaint();
    EXPECT_EQ(tree->shownItems().size(), all.size());
    EXPECT_FLOAT_EQ(tree->contentHeight(), static_cast<float>(all.size()) * TreeView::kRowHeight);
    EXPECT_LE(resizes, page + 4);
    EXPECT_LE(showing(), page + 4);

    // Scrolled far down: the rows there show where their rows are, the ones left go hidden.
    const std::vector<TreeViewItem*> rows = tree->shownItems();
    const std::size_t at = 7000;
    tree->setScrollOffset(static_cast<float>(at) * TreeView::kRowHeight);
    EXPECT_LE(showing(), page + 4);
    for (std::size_t row = at; row < at + 5; ++row) {
        SCOPED_TRACE(row);
        TreeViewItem* node = rows[row];
        ASSERT_TRUE(node->isVisible());
        EXPECT_FLOAT_EQ(node->mapToItem(tree, QPointF()).y() - tree->viewportRect().top(),
                        static_cast<float>(row - at) * TreeView::kRowHeight);
        EXPECT_FLOAT_EQ(node->mapToItem(tree, QPointF()).x() - tree->viewportRect().left(),
                        static_cast<float>(node->level()) * TreeView::kIndent);
    }
    EXPECT_FALSE(rows[3]->isVisible());

    // The keyboard walks the rows as laid out: End selects the last one and scrolls to it.
    tree->setSelected(rows[at]);
    key(tree, Qt::Key_Down);
    EXPECT_EQ(tree->selected(), rows[at + 1]);
    key(tree, Qt::Key_End);
    EXPECT_EQ(tree->selected(), rows.back());
    EXPECT_TRUE(rows.back()->isVisible());
    EXPECT_LE(showing(), page + 4);
    EXPECT_LE(resizes, 4 * (page + 4));

    // Closed again: the top-level rows show, nothing below them.
    tree->collapseAll();
    processEvents();
    EXPECT_EQ(showing(), 10);
}

TEST_F(ListTree, TreeSortSurvivesInconsistentAndFailingComparisons)
{
    auto* tree = place<TreeView>(0, 0, 250, 250);
    for (int i = 0; i < 300; ++i)
        addNode(tree, tree, QString::number(i));
    const std::vector<QString> before = levelTexts(nullptr, tree);
    std::mt19937 random(3);
    struct Case {
        const char* name;
        TreeCompare compare;
        bool completes;
    };
    int calls = 0;
    const Case cases[] = {
        {"random", [&](TreeViewItem&, TreeViewItem&) { return int(random() % 3) - 1; }, true},
        {"aborts", [&](TreeViewItem&, TreeViewItem&) -> int { if (++calls > 20) throw SortAborted(); return 1; }, false},
        // Takes nodes out of the tree while the sort runs.
        {"removes nodes", [&](TreeViewItem& a, TreeViewItem&) { if (a.text() == "7") delete &a; return 0; }, true},
    };
    for (const Case& c : cases) {
        std::vector<QString> was = levelTexts(nullptr, tree);
        tree->setCompare(c.compare);
        tree->setSorted(false);
        EXPECT_EQ(tree->setSorted(true), c.completes) << c.name;
        std::vector<QString> now = levelTexts(nullptr, tree);
        if (!c.completes) {
            EXPECT_EQ(now, was) << c.name;
        }
        std::sort(was.begin(), was.end());
        std::sort(now.begin(), now.end());
        if (std::string(c.name) == "removes nodes")
            was.erase(std::find(was.begin(), was.end(), "7"));
        EXPECT_EQ(now, was) << c.name;
    }
    EXPECT_EQ(tree->count(), 299);
    (void)before;
}

// A comparison that deletes the view it sorts, or the node whose children it sorts (as a script
// does, through deleteWhenIdle): the sort ends as usual and what it deleted goes once the sort
// has returned, not under the code after the comparisons (which the sanitizer build sees).
TEST_F(ListTree, ASortWhoseComparisonDeletesItsViewOrNodeFreesItAfterwards)
{
    struct Case {
        const char* name;
        // Makes the view, sorts it with a comparison that deletes the returned control at its
        // 20th call.
        std::function<QPointer<Control>()> run;
    };
    const Case cases[] = {
        {"list box",
         [this] {
             auto* list = place<ListBox>(0, 0, 200, 200);
             for (int i = 0; i < 100; ++i)
                 list->addItem(QString::number((i * 37) % 100));
             const QPointer<Control> deleted(list);
             int calls = 0;
             list->sort([&](ListBoxItem& a, ListBoxItem& b) {
                 if (++calls == 20)
                     deleteWhenIdle(list);
                 return a.text().compare(b.text());
             });
             return deleted;
         }},
        {"tree view",
         [this] {
             auto* tree = place<TreeView>(0, 0, 200, 200);
             for (int i = 0; i < 100; ++i)
                 addNode(tree, tree, QString::number((i * 37) % 100));
             const QPointer<Control> deleted(tree);
             int calls = 0;
             tree->setCompare([&](TreeViewItem& a, TreeViewItem& b) {
                 if (++calls == 20)
                     deleteWhenIdle(tree);
                 return a.text().compare(b.text());
             });
             tree->setSorted(true);
             return deleted;
         }},
        {"node of a tree",
         [this] {
             auto* tree = place<TreeView>(0, 0, 200, 200);
             auto* top = addNode(tree, tree, "top");
             for (int i = 0; i < 100; ++i)
                 addNode(addNode(top, tree, QString::number((i * 37) % 100)), tree, "leaf");
             const QPointer<Control> deleted(top);
             int calls = 0;
             top->sortSubtree([&](TreeViewItem& a, TreeViewItem& b) {
                 if (++calls == 20)
                     deleteWhenIdle(top);
                 return a.text().compare(b.text());
             });
             return deleted;
         }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run().isNull()) << c.name;
    }
}

TEST_F(ListTree, TreeSelectionExpansionByMouseAndKeyboard)
{
    auto* tree = place<TreeView>(10, 10, 220, 200);
    auto* a = addNode(tree, tree, "a");
    auto* a1 = addNode(a, tree, "a1");
    addNode(a, tree, "a2");
    auto* b = addNode(tree, tree, "b");
    tree->ensureLayout();
    int changes = 0;
    tree->events().onChange = [&](Control&) { ++changes; };

    click(viewPointOf(*a, {TreeView::kIndent / 2, 8})); // the arrow
    EXPECT_TRUE(a->isExpanded());
    EXPECT_EQ(tree->selected(), nullptr);
    tree->ensureLayout();
    click(viewPointOf(*a1, {40, 8}));
    EXPECT_EQ(tree->selected(), a1);
    EXPECT_TRUE(a1->isSelected());
    EXPECT_EQ(changes, 1);

    struct KeyCase {
        int key;
        const char* selected;
        bool aExpanded;
    };
    const KeyCase keys[] = {
        {Qt::Key_Down, "a2", true}, {Qt::Key_Down, "b", true},  {Qt::Key_Up, "a2", true},
        {Qt::Key_Left, "a", true},  {Qt::Key_Left, "a", false}, {Qt::Key_Down, "b", false},
        {Qt::Key_Home, "a", false}, {Qt::Key_Right, "a", true}, {Qt::Key_Right, "a1", true},
    };
    for (const KeyCase& k : keys) {
        key(tree, k.key);
        ASSERT_NE(tree->selected(), nullptr);
        EXPECT_EQ(tree->selected()->text(), k.selected) << k.key;
        EXPECT_EQ(a->isExpanded(), k.aExpanded) << k.key;
    }
    // Taking the selected node's parent out of the tree clears the selection.
    a->setParentControl(nullptr);
    EXPECT_EQ(tree->selected(), nullptr);
    EXPECT_EQ(tree->count(), 1);
    EXPECT_EQ(tree->itemAt(0), b);
    EXPECT_EQ(a1->treeView(), nullptr);
    delete a;
}

} // namespace
} // namespace kyrn::ui
