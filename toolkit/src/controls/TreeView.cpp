#include "kyrn_toolkit/controls/TreeView.h"

#include "ControlStyling.h"
#include "kyrn_toolkit/ControlPart.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace kyrn::ui {

namespace {

constexpr float k_textGap = 2;

std::uint64_t g_rowPlacements = 0;

} // namespace

// Carries a node's child nodes (or the tree's top-level ones), each in its holder, below its row
// and indented; hidden while it is collapsed.
class TreeViewItem::ChildArea : public QGraphicsItem, public ControlPart {
public:
    explicit ChildArea(QGraphicsItem* parent, bool visible = false) : QGraphicsItem(parent)
    {
        setFlag(ItemHasNoContents);
        setAcceptedMouseButtons(Qt::NoButton);
        setVisible(visible);
    }
    // The holders left, empty once their nodes went, leave the scene the highest first (Qt
    // would take them in child order, each shifting the items above it).
    ~ChildArea() override
    {
        QList<QGraphicsItem*> holders = childItems();
        std::sort(holders.begin(), holders.end(), std::greater<>());
        for (QGraphicsItem* holder : holders)
            if (holder->childItems().isEmpty())
                delete holder;
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// Holds a node in its container's area, shown while the node's row is in view (or the row of a
// node below it is): Qt's paintings, hit tests and updates pass a hidden holder at the cost of
// one item, whatever it holds, and the node's own visibility stays the script's. A node that
// goes while inside its holder leaves it behind, empty once the node is gone: such holders are
// deleted from the event loop, the highest address first (see DeferredDeletion.h).
class TreeViewItem::RowHolder : public QGraphicsItem, public ControlPart {
public:
    explicit RowHolder(QGraphicsItem* parent) : QGraphicsItem(parent)
    {
        setFlag(ItemHasNoContents);
        setAcceptedMouseButtons(Qt::NoButton);
        setVisible(false);
    }
    ~RowHolder() override { unlist(); }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    void leaveBehind()
    {
        std::vector<RowHolder*>& left = leftBehind();
        m_leftIndex = left.size();
        left.push_back(this);
        if (left.size() == 1 && QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), &RowHolder::deleteLeftBehind);
    }

private:
    static constexpr std::size_t k_notLeft = static_cast<std::size_t>(-1);

    static std::vector<RowHolder*>& leftBehind()
    {
        static std::vector<RowHolder*> holders; // the UI thread's
        return holders;
    }
    // Out of the list in constant time (its area may delete it first).
    void unlist()
    {
        if (m_leftIndex == k_notLeft)
            return;
        std::vector<RowHolder*>& left = leftBehind();
        RowHolder* last = left.back();
        left[m_leftIndex] = last;
        last->m_leftIndex = m_leftIndex;
        left.pop_back();
        m_leftIndex = k_notLeft;
    }
    static void deleteLeftBehind()
    {
        std::vector<RowHolder*> holders = leftBehind();
        for (RowHolder* holder : holders)
            holder->unlist();
        std::sort(holders.begin(), holders.end(), std::greater<>());
        for (RowHolder* holder : holders) {
            if (holder->childItems().isEmpty())
                delete holder;
            else
                holder->leaveBehind(); // still holding its node: another turn
        }
    }

    std::size_t m_leftIndex = k_notLeft;
};

// ---------------------------------------------------------------- node

TreeViewItem::TreeViewItem(Control* owner) : TextControl(owner)
{
    m_childArea = new ChildArea(this);
    m_holder = new RowHolder(nullptr); // taken into a tree's area as the node arrives there
    setBounds(0, 0, width(), TreeView::kRowHeight);
}

TreeViewItem::~TreeViewItem()
{
    // The child nodes go with this control; they must no longer report to it.
    for (TreeViewItem* child : m_nodes)
        child->m_container = nullptr;
    m_nodes.clear();
    if (m_container)
        detachFromContainer();
    releaseHolder();
}

TreeView* TreeViewItem::treeView() const
{
    Control* container = m_container;
    while (auto* node = qobject_cast<TreeViewItem*>(container))
        container = node->m_container;
    return qobject_cast<TreeView*>(container);
}

TreeViewItem* TreeViewItem::parentNode() const
{
    return qobject_cast<TreeViewItem*>(m_container.data());
}

int TreeViewItem::level() const
{
    int depth = 0;
    for (const TreeViewItem* node = parentNode(); node; node = node->parentNode())
        ++depth;
    return depth;
}

TreeViewItem* TreeViewItem::itemAt(int index) const
{
    return index < 0 || index >= count() ? nullptr : m_nodes[static_cast<std::size_t>(index)];
}

int TreeViewItem::indexOfItem(const TreeViewItem* node) const
{
    const auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
    return it == m_nodes.end() ? -1 : static_cast<int>(it - m_nodes.begin());
}

void TreeViewItem::setIsExpanded(bool on)
{
    if (on == m_expanded)
        return;
    m_expanded = on;
    if (isVisible())
        update(); // a node out of view is drawn afresh as it comes in
    if (TreeView* tree = treeView())
        tree->nodesChanged();
}

bool TreeViewItem::isSelected() const
{
    const TreeView* tree = treeView();
    return tree && tree->selected() == this;
}

void TreeViewItem::setIsSelected(bool on)
{
    TreeView* tree = treeView();
    if (!tree)
        return;
    if (on)
        tree->setSelected(this);
    else if (tree->selected() == this)
        tree->setSelected(nullptr);
}

bool TreeViewItem::sortChildren(const TreeCompare& compare)
{
    if (!compare || m_nodes.size() < 2)
        return true;
    // What the comparisons delete (this node, its tree) goes once this is done with it.
    DeletionScope scope;
    const bool sorted = sortRows(
        m_nodes, compare, [this](TreeViewItem* node) { return node->m_container == this; },
        [this] { return m_nodes; });
    if (TreeView* tree = treeView())
        tree->nodesChanged();
    return sorted;
}

bool TreeViewItem::sortSubtree(const TreeCompare& compare)
{
    DeletionScope scope; // what the comparisons delete goes once the whole subtree is done
    if (!sortChildren(compare))
        return false;
    const std::vector<QPointer<TreeViewItem>> children(m_nodes.begin(), m_nodes.end());
    for (const QPointer<TreeViewItem>& child : children)
        if (child && child->m_container == this && !child->sortSubtree(compare))
            return false;
    return true;
}

QRectF TreeViewItem::arrowRect() const
{
    return QRectF(0, 0, TreeView::kIndent, height());
}

void TreeViewItem::attachTo(Control* container)
{
    std::vector<TreeViewItem*>* list = TreeView::nodeList(container);
    if (!list)
        return;
    m_container = container;
    list->push_back(this);
    // Shown in the tree's rows once a placement finds it in view.
    QGraphicsItem* area = TreeView::nodeArea(container);
    if (!m_holder)
        m_holder = new RowHolder(area);
    else if (m_holder->parentItem() != area)
        m_holder->setParentItem(area);
    m_holder->setVisible(false);
    if (parentItem() != m_holder)
        setParentItem(m_holder);
    if (TreeView* tree = treeView())
        tree->nodesChanged();
}

QGraphicsItem* TreeViewItem::itemLeavingScene()
{
    return m_holder && parentItem() == m_holder ? static_cast<QGraphicsItem*>(m_holder) : this;
}

void TreeViewItem::releaseHolder()
{
    if (!m_holder)
        return;
    // A holder still in its scene goes with the others left, the highest address first, as the
    // retired controls leave (DeferredDeletion.h); one the node is going from inside goes once
    // the node is gone.
    RowHolder* holder = std::exchange(m_holder, nullptr);
    if (parentItem() == holder || holder->scene())
        holder->leaveBehind();
    else
        delete holder;
}

void TreeViewItem::detachFromContainer()
{
    TreeView* tree = treeView();
    if (std::vector<TreeViewItem*>* list = TreeView::nodeList(m_container))
        list->erase(std::remove(list->begin(), list->end(), this), list->end());
    m_container = nullptr;
    if (tree) {
        tree->forgetSelection(this);
        tree->nodesChanged();
    }
}

QVariant TreeViewItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    const QVariant result = TextControl::itemChange(change, value);
    if (change == ItemParentHasChanged) {
        Control* now = parentControl();
        if (!TreeView::nodeList(now))
            now = nullptr;
        if (now != m_container) {
            if (m_container)
                detachFromContainer();
            if (now)
                attachTo(now);
        }
        if (m_holder && parentItem() != m_holder && !m_container)
            releaseHolder(); // out of the tree (or retired): a new one if it comes back
    }
    return result;
}

void TreeViewItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QPointer<TreeViewItem> self(this);
    TextControl::mousePressEvent(event); // the node's own handlers first
    if (!self || !scene() || event->button() != Qt::LeftButton)
        return;
    if (TreeView* tree = treeView())
        tree->nodePressed(this, event->pos(), true);
}

void TreeViewItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    QPointer<TreeViewItem> self(this);
    TextControl::mouseDoubleClickEvent(event);
    if (self && scene() && event->button() == Qt::LeftButton && !m_nodes.empty()
        && !arrowRect().contains(event->pos()))
        setIsExpanded(!m_expanded);
}

void TreeViewItem::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QPalette palette = styling::paletteOf(widget);
    const bool selected = isSelected();
    if (selected) {
        QStyleOptionViewItem row;
        row.rect = rect().toAlignedRect();
        row.palette = palette;
        row.state = QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected;
        row.showDecorationSelected = true;
        row.viewItemPosition = QStyleOptionViewItem::OnlyOne;
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &row, painter, widget);
    }
    if (!m_nodes.empty()) {
        QStyleOption branch;
        branch.rect = arrowRect().toAlignedRect();
        branch.palette = palette;
        branch.state = QStyle::State_Enabled | QStyle::State_Children | QStyle::State_Item;
        if (m_expanded)
            branch.state |= QStyle::State_Open;
        style->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, widget);
    }
    const bool styledColor = (styledSettings() & TextSettings::FontColor) != 0;
    const QColor color = selected && styledColor ? palette.color(QPalette::HighlightedText)
                                                 : QColor::fromRgba(effectiveColor());
    painter->setPen(color);
    drawText(*painter, rect().adjusted(TreeView::kIndent + k_textGap, 0, -k_textGap, 0));
}

// ---------------------------------------------------------------- tree view

TreeView::TreeView(Control* owner) : ItemView(owner), m_topArea(new TreeViewItem::ChildArea(contentItem(), true)) {}

TreeView::~TreeView()
{
    // The nodes go with the control's children and owned components; they must no longer
    // report to this half-destroyed tree.
    for (TreeViewItem* node : m_nodes)
        node->m_container = nullptr;
    m_nodes.clear();
}

std::vector<TreeViewItem*>* TreeView::nodeList(Control* container)
{
    if (auto* node = qobject_cast<TreeViewItem*>(container))
        return &node->m_nodes;
    if (auto* tree = qobject_cast<TreeView*>(container))
        return &tree->m_nodes;
    return nullptr;
}

QGraphicsItem* TreeView::nodeArea(Control* container)
{
    if (auto* node = qobject_cast<TreeViewItem*>(container))
        return node->m_childArea;
    if (auto* tree = qobject_cast<TreeView*>(container))
        return tree->m_topArea;
    return nullptr;
}

TreeViewItem* TreeView::itemAt(int index) const
{
    return index < 0 || index >= count() ? nullptr : m_nodes[static_cast<std::size_t>(index)];
}

int TreeView::indexOfItem(const TreeViewItem* node) const
{
    const auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
    return it == m_nodes.end() ? -1 : static_cast<int>(it - m_nodes.begin());
}

void TreeView::setSelected(TreeViewItem* node)
{
    if (node && node->treeView() != this)
        return;
    if (node == m_selected)
        return;
    if (m_selected)
        m_selected->update();
    m_selected = node;
    if (node) {
        node->update();
        scrollToItem(node);
    }
    raiseChange();
}

void TreeView::forgetSelection(const TreeViewItem* node)
{
    for (const TreeViewItem* n = m_selected; n; n = n->parentNode())
        if (n == node) {
            m_selected = nullptr;
            return;
        }
}

namespace {

template <typename Visit>
void forEachNode(const std::vector<TreeViewItem*>& top, Visit&& visit)
{
    std::vector<TreeViewItem*> stack(top.rbegin(), top.rend());
    while (!stack.empty()) {
        TreeViewItem* node = stack.back();
        stack.pop_back();
        visit(*node);
        for (int i = node->count() - 1; i >= 0; --i)
            stack.push_back(node->itemAt(i));
    }
}

} // namespace

void TreeView::expandAll()
{
    forEachNode(m_nodes, [](TreeViewItem& node) { node.setIsExpanded(true); });
}

void TreeView::collapseAll()
{
    forEachNode(m_nodes, [](TreeViewItem& node) { node.setIsExpanded(false); });
}

bool TreeView::setSorted(bool on)
{
    const bool switchedOn = on && !m_sorted;
    m_sorted = on;
    return switchedOn ? sortTopLevel() : true;
}

bool TreeView::sortTopLevel()
{
    if (!m_compare || m_nodes.size() < 2)
        return true;
    const TreeCompare compare = m_compare; // the comparison may replace itself
    DeletionScope scope;                   // or delete the tree
    const bool sorted = sortRows(
        m_nodes, compare, [this](TreeViewItem* node) { return node->m_container == this; },
        [this] { return m_nodes; });
    nodesChanged();
    return sorted;
}

std::vector<TreeViewItem*> TreeView::shownItems() const
{
    std::vector<TreeViewItem*> result;
    std::vector<TreeViewItem*> stack(m_nodes.rbegin(), m_nodes.rend());
    while (!stack.empty()) {
        TreeViewItem* node = stack.back();
        stack.pop_back();
        if (!node->isVisibleTo(node->parentItem()))
            continue;
        result.push_back(node);
        if (node->isExpanded())
            for (int i = node->count() - 1; i >= 0; --i)
                stack.push_back(node->itemAt(i));
    }
    return result;
}

void TreeView::scrollToItem(TreeViewItem* node)
{
    ensureLayout();
    const int row = rowOf(node);
    if (row < 0)
        return;
    const float top = static_cast<float>(row) * kRowHeight;
    scrollSpanIntoView(top, top + kRowHeight);
}

void TreeView::clear()
{
    m_selected = nullptr;
    std::vector<QPointer<TreeViewItem>> gone(m_nodes.begin(), m_nodes.end());
    for (TreeViewItem* node : m_nodes)
        node->m_container = nullptr;
    m_nodes.clear();
    nodesChanged();
    for (const QPointer<TreeViewItem>& node : gone)
        if (node)
            destroyRow(node.data());
    setScrollOffset(0);
}

float TreeView::layoutRows(float rowWidth)
{
    // The shown nodes in order, each with its row and depth: no control is touched here, so
    // that the pass costs a few pointer reads a node, and the rows in view are placed after.
    m_rowWidth = rowWidth;
    m_rows.clear();
    const unsigned stamp = ++m_rowStamp;
    std::vector<std::pair<TreeViewItem*, int>> stack;
    stack.reserve(m_nodes.size());
    for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it)
        stack.emplace_back(*it, 0);
    while (!stack.empty()) {
        const auto [node, level] = stack.back();
        stack.pop_back();
        if (!node->isVisibleTo(node->parentItem()))
            continue;
        node->m_rowStamp = stamp;
        node->m_row = static_cast<int>(m_rows.size());
        node->m_level = level;
        m_rows.push_back(node);
        if (node->m_expanded)
            for (auto it = node->m_nodes.rbegin(); it != node->m_nodes.rend(); ++it)
                stack.emplace_back(*it, level + 1);
    }
    return static_cast<float>(m_rows.size()) * kRowHeight;
}

int TreeView::rowOf(const TreeViewItem* node) const
{
    return node && node->m_rowStamp == m_rowStamp && node->treeView() == this ? node->m_row : -1;
}

bool TreeView::placeRow(TreeViewItem& node, unsigned generation)
{
    ++g_rowPlacements;
    // In its container's area: below its parent's row, or from the top of the content.
    const TreeViewItem* parent = node.parentNode();
    const float areaTop = parent ? static_cast<float>(parent->m_row + 1) * kRowHeight : 0.0f;
    const float y = static_cast<float>(node.m_row) * kRowHeight - areaTop;
    const float width = std::max(0.0f, m_rowWidth - static_cast<float>(node.m_level) * kIndent);
    QPointer<TreeView> self(this);
    node.m_placedStamp = m_placeStamp;
    if (node.left() != 0 || node.top() != y || node.width() != width || node.height() != kRowHeight)
        node.setBounds(0, y, width, kRowHeight); // may run the node's resize handler
    if (!self || generation != m_generation || node.m_rowStamp != m_rowStamp)
        return false; // the nodes changed meanwhile: the next pass goes on
    const bool open = node.m_expanded && !node.m_nodes.empty();
    node.m_childArea->setPos(kIndent, kRowHeight);
    node.m_childArea->setVisible(open);
    if (node.m_holder)
        node.m_holder->setVisible(true);
    return true;
}

void TreeView::placeRowsInView(float top, float bottom)
{
    if (m_placing > 0) {
        m_placeAgain = true; // a resize handler scrolled: the outer placement places again
        return;
    }
    QPointer<TreeView> self(this);
    ++m_placing;
    for (int round = 0; round < 4; ++round) {
        m_placeAgain = false;
        const unsigned generation = m_generation;
        const unsigned stamp = ++m_placeStamp;
        const auto rowAt = [this](float y) {
            return std::clamp(static_cast<qsizetype>(std::floor(y / kRowHeight)), qsizetype(0),
                              static_cast<qsizetype>(m_rows.size()));
        };
        const qsizetype first = rowAt(top);
        const qsizetype end = std::max(first, std::min(rowAt(bottom) + 1, static_cast<qsizetype>(m_rows.size())));
        // The nodes above the first row in view carry it: they show too, outermost first.
        std::vector<QPointer<TreeViewItem>> shown;
        if (first < end)
            for (TreeViewItem* node = m_rows[static_cast<std::size_t>(first)]->parentNode(); node; node = node->parentNode())
                shown.emplace_back(node);
        std::reverse(shown.begin(), shown.end());
        for (qsizetype row = first; row < end; ++row)
            shown.emplace_back(m_rows[static_cast<std::size_t>(row)]);
        bool complete = true;
        for (const QPointer<TreeViewItem>& node : shown) {
            if (node && !placeRow(*node, generation)) {
                complete = false;
                break;
            }
        }
        if (!self)
            return;
        if (!complete) {
            // Cut short: the rows shown so far stay so until a pass gets through.
            for (const QPointer<TreeViewItem>& node : m_placed)
                if (node && node->m_placedStamp != stamp)
                    shown.push_back(node);
            std::erase_if(shown, [](const QPointer<TreeViewItem>& node) { return node.isNull(); });
            const auto byAddress = [](const QPointer<TreeViewItem>& a, const QPointer<TreeViewItem>& b) {
                return a.data() < b.data();
            };
            std::sort(shown.begin(), shown.end(), byAddress);
            shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
            m_placed = std::move(shown);
            break;
        }
        // The rows that left the view wait hidden.
        for (const QPointer<TreeViewItem>& node : m_placed)
            if (node && node->m_holder && node->m_placedStamp != stamp)
                node->m_holder->setVisible(false);
        m_placed = std::move(shown);
        if (!m_placeAgain)
            break;
        top = scrollOffset();
        bottom = top + static_cast<float>(viewportRect().height());
    }
    --m_placing;
}

std::uint64_t TreeView::rowPlacementCount()
{
    return g_rowPlacements;
}

void TreeView::nodePressed(TreeViewItem* node, QPointF pos, bool toggle)
{
    BusyScope busy(*this);
    QPointer<TreeView> self(this);
    QPointer<TreeViewItem> pressed(node);
    setInputFocus();
    if (!self || !pressed)
        return;
    if (toggle && node->count() > 0 && node->arrowRect().contains(pos))
        node->setIsExpanded(!node->isExpanded());
    else
        setSelected(node);
}

void TreeView::keyPressEvent(QKeyEvent* event)
{
    BusyScope busy(*this);
    QPointer<TreeView> self(this);
    ItemView::keyPressEvent(event); // the script's key handler first
    if (!self || !scene() || m_nodes.empty())
        return;
    ensureLayout();
    if (!self)
        return;
    // Read before any handler runs below (the selection's comes last).
    const std::vector<TreeViewItem*>& shown = m_rows;
    if (shown.empty())
        return;
    const int current = rowOf(m_selected);
    const int last = static_cast<int>(shown.size()) - 1;
    const int page = std::max(1, static_cast<int>(viewportRect().height() / kRowHeight) - 1);
    TreeViewItem* node = current >= 0 ? shown[static_cast<std::size_t>(current)] : nullptr;
    TreeViewItem* target = nullptr;
    switch (event->key()) {
    case Qt::Key_Up: target = shown[static_cast<std::size_t>(current < 0 ? 0 : std::max(0, current - 1))]; break;
    case Qt::Key_Down: target = shown[static_cast<std::size_t>(current < 0 ? 0 : std::min(last, current + 1))]; break;
    case Qt::Key_Home: target = shown.front(); break;
    case Qt::Key_End: target = shown.back(); break;
    case Qt::Key_PageUp: target = shown[static_cast<std::size_t>(current < 0 ? 0 : std::max(0, current - page))]; break;
    case Qt::Key_PageDown:
        target = shown[static_cast<std::size_t>(current < 0 ? 0 : std::min(last, current + page))];
        break;
    case Qt::Key_Right:
    case Qt::Key_Plus:
        if (!node)
            return;
        if (node->count() > 0 && !node->isExpanded())
            node->setIsExpanded(true);
        else if (event->key() == Qt::Key_Right && node->count() > 0)
            target = node->itemAt(0);
        break;
    case Qt::Key_Left:
    case Qt::Key_Minus:
        if (!node)
            return;
        if (node->count() > 0 && node->isExpanded())
            node->setIsExpanded(false);
        else if (event->key() == Qt::Key_Left)
            target = node->parentNode();
        break;
    default: return;
    }
    event->accept();
    if (target)
        setSelected(target);
}

} // namespace kyrn::ui
