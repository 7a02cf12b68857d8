#pragma once

// A tree view: nodes with text, nested to any depth, expanded and collapsed with the branch
// arrows, the mouse or the keyboard, one node selected at a time, optionally kept sorted by
// a comparison of the owner's choosing.
//
// A node is a text control (TreeViewItem). A top-level node is a child control of the tree
// view, a nested node a child control of its parent node. Nodes keep their own order per
// level; the view lays the shown nodes out one per row, indented by depth.
//
// Only the rows in view (and the nodes above them) are placed and shown: the others wait,
// hidden, in a holder of their own, so that a layout pass, a painting, a hit test and a scroll
// step cost what shows, however many nodes an expansion opens. A node's rectangle is its row's
// once it has been in view.

#include "kyrn_toolkit/TextControl.h"
#include "kyrn_toolkit/controls/ItemView.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kyrn::ui {

class TreeView;
class TreeViewItem;

using TreeCompare = std::function<int(TreeViewItem& a, TreeViewItem& b)>;

class TreeViewItem : public TextControl {
    Q_OBJECT

public:
    // A node shows in the tree view or under the node that becomes its parent
    // (setParentControl), as the last node of that level.
    explicit TreeViewItem(Control* owner = nullptr);
    ~TreeViewItem() override;

    // The tree view the node is shown in (through its parent nodes); null when detached.
    TreeView* treeView() const;
    // The node it is nested in; null at the top level or when detached.
    TreeViewItem* parentNode() const;
    // Depth below the top level (0 for a top-level node).
    int level() const;

    // Direct child nodes, in their order.
    int count() const { return static_cast<int>(m_nodes.size()); }
    TreeViewItem* itemAt(int index) const; // null outside 0 .. count() - 1
    int indexOfItem(const TreeViewItem* node) const;

    bool isExpanded() const { return m_expanded; }
    void setIsExpanded(bool on);
    bool isSelected() const;
    void setIsSelected(bool on);

    // Sorts the direct children with `compare` (stable). False when the comparison aborted.
    bool sortChildren(const TreeCompare& compare);
    // Sorts the children and then each child's subtree, level by level, the deepest last.
    // Stops at the first aborted comparison and answers false.
    bool sortSubtree(const TreeCompare& compare);

    // The square at the start of the row that toggles the node, in node coordinates.
    QRectF arrowRect() const;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    QGraphicsItem* itemLeavingScene() override;

private:
    friend class TreeView;
    class ChildArea;
    class RowHolder;
    // The list a node belongs to: a tree view's top level or a node's children.
    void attachTo(Control* container);
    void detachFromContainer();
    // Gives up the holder as the node leaves its tree or goes.
    void releaseHolder();

    std::vector<TreeViewItem*> m_nodes;
    QGraphicsItem* m_childArea = nullptr; // graphics parent of the child nodes' holders
    RowHolder* m_holder = nullptr;        // graphics parent of the node while it is in a tree
    QPointer<Control> m_container;        // TreeView or TreeViewItem listing this node
    bool m_expanded = false;
    // Where the tree's last layout pass found the node (valid while the stamp is the pass's).
    unsigned m_rowStamp = 0;
    int m_row = 0;
    int m_level = 0;
    unsigned m_placedStamp = 0; // the last placement that showed the node
};

class TreeView : public ItemView {
    Q_OBJECT

public:
    static constexpr float kRowHeight = 20;
    static constexpr float kIndent = 16;

    explicit TreeView(Control* owner = nullptr);
    ~TreeView() override;

    // Top-level nodes.
    int count() const { return static_cast<int>(m_nodes.size()); }
    TreeViewItem* itemAt(int index) const; // null outside 0 .. count() - 1
    int indexOfItem(const TreeViewItem* node) const;

    // The one selected node; setting it raises onChange when it changed.
    TreeViewItem* selected() const { return m_selected; }
    void setSelected(TreeViewItem* node);

    void expandAll();
    void collapseAll();

    // The comparison that keeps the tree sorted (negative: a first). Without one every pair
    // compares equal.
    const TreeCompare& compare() const { return m_compare; }
    void setCompare(TreeCompare compare) { m_compare = std::move(compare); }
    bool sorted() const { return m_sorted; }
    // Switching sorting on sorts the top level; switching it off keeps the order. False when
    // the comparison aborted that sort.
    bool setSorted(bool on);
    bool sortTopLevel();

    // The shown nodes (parents expanded, not hidden), top to bottom.
    std::vector<TreeViewItem*> shownItems() const;
    // Scrolls the least so that the node's row is in view.
    void scrollToItem(TreeViewItem* node);
    // Destroys every node (while one of the tree's events is handled, from the event loop).
    void clear();

    // Rows placed in view since the program started (for tests that bound the work a change
    // costs).
    static std::uint64_t rowPlacementCount();

protected:
    float layoutRows(float rowWidth) override;
    void placeRowsInView(float top, float bottom) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TreeViewItem;
    // The node list of a container (a tree view's top level or a node's children) and the
    // graphics item its nodes are shown in; null for any other control.
    static std::vector<TreeViewItem*>* nodeList(Control* container);
    static QGraphicsItem* nodeArea(Control* container);
    void nodesChanged() { ++m_generation; invalidateLayout(); }
    void nodePressed(TreeViewItem* node, QPointF pos, bool toggle);
    void forgetSelection(const TreeViewItem* node);
    // The row of a node the last layout pass found shown; -1 for none.
    int rowOf(const TreeViewItem* node) const;
    // Places one row of the rows in view; false when the nodes changed meanwhile.
    bool placeRow(TreeViewItem& node, unsigned generation);

    std::vector<TreeViewItem*> m_nodes;
    QGraphicsItem* m_topArea; // graphics parent of the top-level nodes' holders
    QPointer<TreeViewItem> m_selected;
    TreeCompare m_compare;
    bool m_sorted = false;
    unsigned m_generation = 0;
    // The shown nodes top to bottom as the last layout pass found them, and its stamp.
    std::vector<TreeViewItem*> m_rows;
    unsigned m_rowStamp = 0;
    float m_rowWidth = 0;
    // The nodes the last placement showed, and its stamp.
    std::vector<QPointer<TreeViewItem>> m_placed;
    unsigned m_placeStamp = 0;
    int m_placing = 0;
    bool m_placeAgain = false;
};

} // namespace kyrn::ui
