#include "kyrn_toolkit/controls/TreeView.h"

#include "ControlStyling.h"
#include "kyrn_toolkit/ControlPart.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>

namespace kyrn::ui {

namespace {

constexpr float k_textGap = 2;

} // namespace

// Carries a node's child nodes, below its row and indented; hidden while it is collapsed.
class TreeViewItem::ChildArea : public QGraphicsItem, public ControlPart {
public:
    explicit ChildArea(QGraphicsItem* parent) : QGraphicsItem(parent)
    {
        setFlag(ItemHasNoContents);
        setAcceptedMouseButtons(Qt::NoButton);
        setVisible(false);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// ---------------------------------------------------------------- node

TreeViewItem::TreeViewItem(Control* owner) : TextControl(owner)
{
    m_childArea = new ChildArea(this);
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
    update();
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
    setParentItem(TreeView::nodeArea(container)); // shown in the tree's rows
    if (TreeView* tree = treeView())
        tree->nodesChanged();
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

TreeView::TreeView(Control* owner) : ItemView(owner) {}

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
        return tree->contentItem();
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
    if (!node || node->treeView() != this || !node->isVisible())
        return;
    const float top = static_cast<float>(node->mapToItem(contentItem(), QPointF(0, 0)).y());
    scrollSpanIntoView(top, top + node->height());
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

float TreeView::layoutLevel(const std::vector<TreeViewItem*>& nodes, float width, float y, unsigned generation,
                            bool* stopped)
{
    float used = y;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        TreeViewItem* node = nodes[i];
        if (!node->isVisibleTo(node->parentItem()))
            continue;
        if (node->left() != 0 || node->top() != used || node->width() != width || node->height() != kRowHeight)
            node->setBounds(0, used, width, kRowHeight); // may run the node's resize handler
        if (generation != m_generation) {
            *stopped = true; // the nodes changed meanwhile: the next pass goes on
            return used;
        }
        used += kRowHeight;
        const bool open = node->m_expanded && !node->m_nodes.empty();
        node->m_childArea->setVisible(open);
        if (open) {
            node->m_childArea->setPos(kIndent, kRowHeight);
            used += layoutLevel(node->m_nodes, std::max(0.0f, width - kIndent), 0, generation, stopped);
            if (*stopped)
                return used;
        }
    }
    return used - y;
}

float TreeView::layoutRows(float rowWidth)
{
    bool stopped = false;
    return layoutLevel(m_nodes, rowWidth, 0, m_generation, &stopped);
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
    const std::vector<TreeViewItem*> shown = shownItems();
    if (shown.empty())
        return;
    const auto it = std::find(shown.begin(), shown.end(), m_selected.data());
    const int current = it == shown.end() ? -1 : static_cast<int>(it - shown.begin());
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
