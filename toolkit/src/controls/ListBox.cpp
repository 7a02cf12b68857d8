/*
 * A list box whose rows are ListBoxItem controls, kept in list order in m_rows. The rows are
 * grouped, up to kRowsPerPage each, under ListRowPage items inside the scrolling content. Layout
 * works out only each row's top and height. placeRowsInView then paints only the rows in view,
 * gives each page the area of its rows in view so Qt passes over the other pages, and moves a
 * limited number of rows per pass, going on at later turns. Each row holds its own selected flag;
 * the list holds the current row and the anchor of shift ranges. Rows join and leave the list as
 * their parent changes, and m_generation counts row changes so a pass can tell that handlers
 * changed the rows.
 */
#include "kyrn_toolkit/controls/ListBox.h"

#include "ControlStyling.h"
#include "kyrn_toolkit/ControlPart.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>
#include <QtWidgets/QStyleOptionViewItem>

#include <cmath>
#include <unordered_set>

namespace kyrn::ui {

namespace {

// Space kept clear on each side of a row's text, in pixels.
constexpr float k_textInset = 3;

} // namespace

// ---------------------------------------------------------------- page

// Holds up to kRowsPerPage rows of a list, and covers those of them in view: a page without
// rows in view has no area, and Qt passes over its rows when it paints or looks for an item
// under a point (the rows are only contained in its shape, not clipped to it).
class ListRowPage : public QGraphicsItem, public ControlPart {
public:
    explicit ListRowPage(QGraphicsItem* parent) : QGraphicsItem(parent)
    {
        // Qt may skip a page whose area misses the region being painted or hit-tested, without
        // looking at its rows.
        setFlag(ItemContainsChildrenInShape);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    // No rows in view: Qt still takes an empty area for a point, so it is put where no view of
    // the list reaches, far above the rows.
    static constexpr QRectF k_noArea{0, -1e9, 0, 0};

    void setArea(const QRectF& area)
    {
        if (area == m_area)
            return;
        prepareGeometryChange();
        m_area = area;
    }
    QRectF boundingRect() const override { return m_area; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    // The number of rows whose m_page points here, compared with kRowsPerPage. A released row may
    // still be a child without being counted.
    int rows = 0;
    // The area of its rows in view, while a placement gathers it.
    bool gathering = false;
    QRectF gathered;

private:
    QRectF m_area = k_noArea;
};

// ---------------------------------------------------------------- row

ListBoxItem::ListBoxItem(Control* owner) : TextControl(owner)
{
    // A new row keeps its current width and takes the list's default row height.
    setBounds(0, 0, width(), ListBox::kDefaultRowHeight);
}

ListBoxItem::~ListBoxItem()
{
    // Dropping the row keeps m_rows, the current row and the anchor from pointing at a deleted
    // row.
    if (m_list)
        m_list->dropRow(this);
}

int ListBoxItem::index() const
{
    return m_list ? m_list->indexOfItem(this) : -1;
}

void ListBoxItem::setIsSelected(bool on)
{
    // Outside a list, only the flag changes.
    if (!m_list) {
        m_selected = on;
        update();
        return;
    }
    ListBox& list = *m_list;
    // In multi-select the new selection starts from the present one. In single-select it starts
    // empty, so selecting a row drops every other row.
    std::vector<ListBoxItem*> selected = list.multiSelect() ? list.selectedItems() : std::vector<ListBoxItem*>{};
    selected.erase(std::remove(selected.begin(), selected.end(), this), selected.end());
    ListBoxItem* current = list.m_current;
    // A selected row becomes current in single-select, or when nothing is current. Deselecting the
    // current row moves current to the first row still selected, or to none. For example, with {A,
    // B} selected and A current, deselecting A leaves {B} with B current.
    if (on) {
        selected.push_back(this);
        if (!list.multiSelect() || !current)
            current = this;
    } else if (current == this) {
        current = selected.empty() ? nullptr : selected.front();
    }
    if (list.setSelection(selected, current))
        list.raiseChange();
}

void ListBoxItem::setPainted(bool on)
{
    if (on == m_painted)
        return;
    m_painted = on;
    // A row without contents is not painted by Qt, which is how rows out of view cost nothing to
    // draw.
    setFlag(ItemHasNoContents, !on);
    if (on)
        update(); // Qt repaints nothing for a row that had no contents
}

QVariant ListBoxItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    const QVariant result = TextControl::itemChange(change, value);
    // A new parent control moves the row from its old list, if any, to the new one, if that is a
    // ListBox.
    if (change == ItemParentHasChanged) {
        ListBox* now = qobject_cast<ListBox*>(parentControl());
        if (now != m_list) {
            if (m_list)
                m_list->dropRow(this);
            if (now)
                now->adoptRow(this);
        }
    }
    return result;
}

void ListBoxItem::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    TextControl::resizeEvent(event);
    // Only when the row's own height is used (item height 0 or less) does its resize change the
    // layout. Resizes made by the list's own layout or placement are ignored, since the list
    // caused them.
    if (m_list && !m_list->inLayout() && m_list->m_placing == 0 && m_list->itemHeight() <= 0)
        m_list->invalidateLayout();
}

void ListBoxItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QPointer<ListBoxItem> self(this);
    const QPointer<ListBox> list(m_list);
    TextControl::mousePressEvent(event); // the row's own handlers first
    // The row's handlers may delete the row or the list, remove the row from its scene or move it
    // to another list; selection follows only if none of that happened, and only for the left
    // button.
    if (self && list && m_list == list && scene() && event->button() == Qt::LeftButton)
        list->rowPressed(this, event->modifiers());
}

void ListBoxItem::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionViewItem option;
    option.rect = rect().toAlignedRect();
    option.palette = styling::paletteOf(widget);
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (m_selected)
        option.state |= QStyle::State_Selected;
    // Focus is shown on the current row only while the list has focus, which is why the focus
    // handlers repaint it.
    if (m_list && m_list->hasFocus() && m_list->m_current == this)
        option.state |= QStyle::State_HasFocus;
    option.showDecorationSelected = true;
    option.viewItemPosition = QStyleOptionViewItem::OnlyOne;
    if (m_selected)
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);

    const bool styledColor = (styledSettings() & TextSettings::FontColor) != 0;
    // A selected row takes the highlighted text colour only when its font colour comes from the
    // style; otherwise it keeps its own colour.
    const QColor color = m_selected && styledColor ? option.palette.color(QPalette::HighlightedText)
                                                   : QColor::fromRgba(effectiveColor());
    painter->setPen(color);
    drawText(*painter, rect().adjusted(k_textInset, 0, -k_textInset, 0));
    if (m_list && m_list->m_current == this && m_list->showsFocusFrame()) {
        QStyleOptionFocusRect focus;
        // The focus option starts from the base fields already set for the row: rect, palette and
        // state.
        focus.QStyleOption::operator=(option);
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.backgroundColor = option.palette.color(m_selected ? QPalette::Highlight : QPalette::Base);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

// ---------------------------------------------------------------- list box

void ListBox::focusInEvent(QFocusEvent* event)
{
    // The current row is repainted after the focus change, since its focus look depends on the
    // list having focus.
    const QPointer<ListBox> self(this); // the enter and exit handlers run first
    ItemView::focusInEvent(event);
    if (self && m_current)
        m_current->update();
}

void ListBox::focusOutEvent(QFocusEvent* event)
{
    const QPointer<ListBox> self(this); // the enter and exit handlers run first
    ItemView::focusOutEvent(event);
    if (self && m_current)
        m_current->update();
}

ListBox::ListBox(Control* owner) : ItemView(owner) {}

ListBox::~ListBox()
{
    // The rows go with the control's children and owned components; they must no longer
    // report to this half-destroyed list.
    for (ListBoxItem* row : m_rows) {
        // Cleared links keep the rows' destructors and parent changes from calling dropRow on this
        // list. Marking each row painted removes the no-contents flag placement gave it.
        row->m_list = nullptr;
        row->m_page = nullptr;
        row->setPainted(true);
    }
    m_rows.clear();
    m_paintedRows.clear();
}

ListBoxItem* ListBox::itemAt(int index) const
{
    // An out-of-range index gives null here, while itemText and deleteItem throw.
    if (index < 0 || index >= count())
        return nullptr;
    return m_rows[static_cast<std::size_t>(index)];
}

QString ListBox::itemText(int index) const
{
    const ListBoxItem* row = itemAt(index);
    if (!row)
        throw ToolkitError("List index out of bounds (" + std::to_string(index) + ")");
    return row->text();
}

int ListBox::indexOf(const QString& text) const
{
    // The first row whose text matches, ignoring case; -1 when none does.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->text().compare(text, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

int ListBox::indexOfItem(const ListBoxItem* row) const
{
    const auto it = std::find(m_rows.begin(), m_rows.end(), row);
    return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

ListBoxItem* ListBox::addItem(const QString& text)
{
    auto* row = new ListBoxItem(this);
    row->setParentControl(this);
    row->setText(text);
    return row;
}

void ListBox::adoptRow(ListBoxItem* row)
{
    // The row is appended at the end, unselected, and stays unpainted until a placement pass finds
    // it in view.
    row->m_list = this;
    row->m_selected = false;
    m_rows.push_back(row);
    // The generation changes with the rows, which makes any placement pass in progress stop.
    ++m_generation;
    row->setPainted(false); // until it comes into view
    row->m_page = pageWithRoom();
    ++row->m_page->rows;
    // Reparenting under the page changes only the graphics parent; the row keeps this list as its
    // list.
    row->setParentItem(row->m_page); // shown in the scrolling content
    invalidateLayout();
}

void ListBox::releaseRow(ListBoxItem* row)
{
    row->m_list = nullptr;
    // Everything the list gave the row is undone, but the row is not removed from m_rows here;
    // dropRow and removeRows do that.
    row->m_selected = false;
    row->setPainted(true);
    std::erase(m_paintedRows, row);
    if (ListRowPage* page = std::exchange(row->m_page, nullptr)) {
        // The page keeps the row as a child until it goes elsewhere.
        if (page->rows-- == kRowsPerPage)
            m_pagesWithRoom.push_back(page);
    }
}

ListRowPage* ListBox::pageWithRoom()
{
    // Pages that filled up are dropped from the stack only when they come to the top. When no page
    // has room, a new page is made under the content item.
    while (!m_pagesWithRoom.empty()) {
        ListRowPage* page = m_pagesWithRoom.back();
        if (page->rows < kRowsPerPage)
            return page;
        m_pagesWithRoom.pop_back();
    }
    auto* page = new ListRowPage(contentItem());
    m_pages.push_back(page);
    m_pagesWithRoom.push_back(page);
    return page;
}

void ListBox::dropRow(ListBoxItem* row)
{
    releaseRow(row);
    // Unlike releaseRow, this also removes the row from m_rows and clears the current row and
    // anchor if they were this row.
    m_rows.erase(std::remove(m_rows.begin(), m_rows.end(), row), m_rows.end());
    if (m_current == row)
        m_current = nullptr;
    if (m_anchor == row)
        m_anchor = nullptr;
    ++m_generation;
    invalidateLayout();
}

void ListBox::removeRows(int from, int to)
{
    // The range is [from, to) and must lie within 0..count(); it is not checked here.
    const auto first = m_rows.begin() + from;
    const auto last = m_rows.begin() + to;
    // Guarded pointers let the loops below skip rows already deleted by the time they are reached.
    std::vector<QPointer<ListBoxItem>> gone(first, last);
    m_rows.erase(first, last);
    ++m_generation;
    for (const QPointer<ListBoxItem>& row : gone)
        releaseRow(row.data());
    // Released rows have no list any more, which is how a current row or anchor among them is
    // found.
    if (m_current && !m_current->m_list)
        m_current = nullptr;
    if (m_anchor && !m_anchor->m_list)
        m_anchor = nullptr;
    // Rows are destroyed only after the list is consistent again, since their deletion may run
    // code that reads it.
    for (const QPointer<ListBoxItem>& row : gone)
        if (row)
            destroyRow(row.data());
    invalidateLayout();
}

void ListBox::deleteItem(int index)
{
    if (index < 0 || index >= count())
        throw ToolkitError("List index out of bounds (" + std::to_string(index) + ")");
    removeRows(index, index + 1);
}

void ListBox::clear()
{
    removeRows(0, count());
    // With no rows the offset clamps to 0 anyway; this also puts the scroll bar back to its start.
    setScrollOffset(0);
}

int ListBox::itemIndex() const
{
    return m_current ? indexOfItem(m_current) : -1;
}

void ListBox::setItemIndex(int index)
{
    // A valid index selects only that row, makes it current and the anchor, and scrolls it into
    // view. Any other index, such as -1, clears the selection.
    ListBoxItem* row = itemAt(index);
    bool changed;
    if (row) {
        m_anchor = row;
        changed = setSelection({row}, row);
        scrollToItem(index);
    } else {
        changed = setSelection({}, nullptr);
    }
    if (changed)
        raiseChange();
}

void ListBox::setItemHeight(float height)
{
    // NaN, infinite and negative heights become 0, which means each row keeps its own height.
    height = std::isfinite(height) ? std::max(0.0f, height) : 0.0f;
    if (height == m_itemHeight)
        return;
    m_itemHeight = height;
    invalidateLayout();
}

void ListBox::setMultiSelect(bool on)
{
    if (on == m_multiSelect)
        return;
    m_multiSelect = on;
    // Leaving multi-select keeps one row: the current row, or else the first selected one.
    if (!on) {
        ListBoxItem* keep = m_current;
        if (!keep) {
            const std::vector<ListBoxItem*> selected = selectedItems();
            keep = selected.empty() ? nullptr : selected.front();
        }
        if (setSelection(keep ? std::vector<ListBoxItem*>{keep} : std::vector<ListBoxItem*>{}, keep))
            raiseChange();
    }
}

std::vector<ListBoxItem*> ListBox::selectedItems() const
{
    std::vector<ListBoxItem*> result;
    for (ListBoxItem* row : m_rows)
        if (row->m_selected)
            result.push_back(row);
    return result;
}

bool ListBox::setSelection(const std::vector<ListBoxItem*>& selected, ListBoxItem* current)
{
    // Rows that are not in m_rows are ignored. The return is true if any row's flag changed or the
    // current row changed, and callers raise the change event only then.
    const std::unordered_set<const ListBoxItem*> wanted(selected.begin(), selected.end());
    bool changed = m_current != current;
    for (ListBoxItem* row : m_rows) {
        const bool on = wanted.count(row) != 0;
        if (row->m_selected != on) {
            row->m_selected = on;
            row->update();
            changed = true;
        }
    }
    if (m_current != current) {
        // The old current row is repainted because it no longer draws the focus frame.
        if (m_current)
            m_current->update();
        m_current = current;
    }
    return changed;
}

void ListBox::selectRow(ListBoxItem* row, bool extend, bool toggle)
{
    if (!row || row->m_list != this)
        return;
    std::vector<ListBoxItem*> selected;
    // A shift range covers every row between the anchor and the clicked row, both included, and
    // leaves the anchor where it is. For example, an anchor at index 5 and a click on row 2 select
    // rows 2 to 5.
    if (extend && m_anchor && m_anchor->m_list == this) {
        int a = indexOfItem(m_anchor);
        int b = indexOfItem(row);
        if (a > b)
            std::swap(a, b);
        selected.assign(m_rows.begin() + a, m_rows.begin() + b + 1);
    } else if (toggle) {
        selected = selectedItems();
        const auto it = std::find(selected.begin(), selected.end(), row);
        if (it != selected.end())
            selected.erase(it);
        else
            selected.push_back(row);
        m_anchor = row;
    } else {
        selected = {row};
        m_anchor = row;
    }
    // The row becomes current in every case and is scrolled into view.
    const bool changed = setSelection(selected, row);
    scrollToItem(indexOfItem(row));
    if (changed)
        raiseChange();
}

void ListBox::rowPressed(ListBoxItem* row, Qt::KeyboardModifiers modifiers)
{
    BusyScope busy(*this);
    QPointer<ListBox> self(this);
    QPointer<ListBoxItem> pressed(row);
    // Taking the focus may run handlers that delete the list or the row.
    setInputFocus();
    if (!self || !pressed)
        return;
    // Shift and Ctrl act only in multi-select; otherwise every press selects the one row.
    selectRow(row, m_multiSelect && (modifiers & Qt::ShiftModifier), m_multiSelect && (modifiers & Qt::ControlModifier));
}

bool ListBox::sort(const Compare& compare)
{
    // Without a comparison nothing is sorted, and this counts as success.
    if (!compare)
        return true;
    // What the comparisons delete (the list too) goes once this is done with it.
    DeletionScope scope;
    const bool sorted = sortRows(
        m_rows, compare, [this](ListBoxItem* row) { return row->m_list == this; }, [this] { return m_rows; });
    // The new order needs a new layout, and the generation change stops any placement pass in
    // progress.
    ++m_generation;
    invalidateLayout();
    return sorted;
}

void ListBox::scrollToItem(int index)
{
    ensureLayout();
    // The tops come from the last layout, so an index past them is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= m_rowTops.size())
        return;
    const float top = m_rowTops[static_cast<std::size_t>(index)];
    scrollSpanIntoView(top, top + m_rowHeights[static_cast<std::size_t>(index)]);
}

int ListBox::itemIndexAt(QPointF point)
{
    ensureLayout();
    if (!viewportRect().contains(point))
        return -1;
    // The point is in the view's coordinates; it is turned into a content position. For example, a
    // viewport top of 2, an offset of 40 and a point at y 22 give y 60.
    const float y = static_cast<float>(point.y() - viewportRect().top()) + scrollOffset();
    // The last row that starts at or above y: the places grow down the rows.
    const auto after = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), y);
    if (after == m_rowTops.begin())
        return -1;
    const std::size_t at = static_cast<std::size_t>(after - m_rowTops.begin()) - 1;
    // With tops [0, 20, 40, 60] and heights of 20, y 60 finds index 3, because 60 < 80. A hidden
    // row has height 0 and shares its top with the next row, so upper_bound passes over it.
    return y < m_rowTops[at] + m_rowHeights[at] && at < m_rows.size() ? static_cast<int>(at) : -1;
}

float ListBox::layoutRows(float rowWidth)
{
    // Only where each row goes: the rows are moved by placeRowsInView, which follows each pass.
    m_rowWidth = rowWidth;
    m_rowTops.resize(m_rows.size());
    m_rowHeights.resize(m_rows.size());
    float y = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const ListBoxItem* row = m_rows[i];
        const bool shown = row->isVisibleTo(row->parentItem());
        // A row hidden within its page takes no height. A fixed item height above 0 overrides
        // every row's own height.
        const float h = !shown ? 0.0f : m_itemHeight > 0 ? m_itemHeight : row->height();
        m_rowTops[i] = y;
        m_rowHeights[i] = h;
        y += h;
    }
    // Each layout makes every row due to be moved again and restarts the placement cursor at the
    // first row.
    m_rowsUnplaced = true;
    m_placedUpTo = 0;
    return y;
}

std::size_t ListBox::firstRowEndingBelow(float y) const
{
    // Binary search for the first row whose bottom is below y; tops only grow, since heights are
    // never negative. For example, tops [0, 20, 40], heights of 20 and y 25 give 1. The result is
    // the row count when no row reaches below y.
    std::size_t low = 0;
    std::size_t high = m_rowTops.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (m_rowTops[middle] + m_rowHeights[middle] > y)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void ListBox::paintOnlyRows(std::size_t first, std::size_t end)
{
    std::vector<ListBoxItem*> painted;
    for (std::size_t i = first; i < end; ++i)
        if (m_rowHeights[i] > 0) // a hidden row paints nothing anyway
            painted.push_back(m_rows[i]);
    for (ListBoxItem* row : painted)
        row->setPainted(true);
    // A copy sorted by address allows binary search when turning off rows painted last time that
    // are no longer in view.
    std::vector<ListBoxItem*> byAddress = painted;
    std::sort(byAddress.begin(), byAddress.end());
    for (ListBoxItem* row : m_paintedRows)
        if (!std::binary_search(byAddress.begin(), byAddress.end(), row))
            row->setPainted(false);
    m_paintedRows = std::move(painted);

    // Each page covers its rows in view, where the pass puts them.
    std::vector<ListRowPage*> pages;
    for (std::size_t i = first; i < end; ++i) {
        ListRowPage* page = m_rows[i]->m_page;
        if (m_rowHeights[i] <= 0 || !page)
            continue;
        const QRectF place(0, m_rowTops[i], m_rowWidth, m_rowHeights[i]);
        // The flag marks pages already in this pass's list; their row areas are united into one.
        if (!std::exchange(page->gathering, true)) {
            page->gathered = place;
            pages.push_back(page);
        } else {
            page->gathered |= place;
        }
    }
    // Pages of the last pass with no rows in view now are given no area. The flags are still set
    // here, so they tell which pages this pass uses.
    for (ListRowPage* page : m_pagesPainted)
        if (!page->gathering)
            page->setArea(ListRowPage::k_noArea);
    for (ListRowPage* page : pages) {
        page->setArea(page->gathered);
        page->gathering = false;
    }
    m_pagesPainted = std::move(pages);
}

bool ListBox::rowInPlace(std::size_t index) const
{
    const ListBoxItem* row = m_rows[index];
    // A hidden row counts as placed, since it takes no space.
    return !row->isVisibleTo(row->parentItem())
        || (row->left() == 0 && row->top() == m_rowTops[index] && row->width() == m_rowWidth
            && row->height() == m_rowHeights[index]);
}

void ListBox::placeRowsInView(float top, float bottom)
{
    // Tops that do not match the rows come from a layout done before the rows changed. That change
    // invalidated the layout, and the next layout places the rows.
    if (m_rowTops.size() != m_rows.size())
        return;
    const std::size_t first = firstRowEndingBelow(top);
    std::size_t end = first;
    while (end < m_rowTops.size() && m_rowTops[end] < bottom)
        ++end;
    // Painting follows the view at every scroll, even once every row is in place.
    paintOnlyRows(first, end);
    if (!m_rowsUnplaced)
        return;
    // A resize handler that scrolled during a pass asks only for another turn, not a nested pass.
    if (m_placing > 0) {
        m_placeAgain = true; // a resize handler scrolled: the next turn places again
        return;
    }
    const QPointer<ListBox> self(this);
    ++m_placing;
    m_placeAgain = false;
    const unsigned generation = m_generation;
    // Rows already in place cost nothing; only moves count against the limit.
    int moves = kRowsPlacedPerPass;
    // Moves the row at `index` to its place, while the pass may move more; false once the rows
    // changed (or the list went).
    const auto place = [&](std::size_t index) {
        if (moves == 0 || rowInPlace(index))
            return true;
        --moves;
        ListBoxItem* row = m_rows[index];
        row->setBounds(0, m_rowTops[index], m_rowWidth, m_rowHeights[index]); // may run its resize handler
        // False when the list was deleted or its rows changed while the row's handler ran.
        return self && generation == m_generation;
    };
    // The rows in view, then those that still show there from where they were, then the rest
    // in order from where the last pass stopped: the rows before it are in place.
    bool same = true;
    for (std::size_t i = first; same && i < end; ++i)
        same = place(i);
    for (std::size_t i = m_placedUpTo; same && i < m_rows.size(); ++i) {
        const ListBoxItem* row = m_rows[i];
        // Rows outside the view by index whose old bounds still overlap the visible span would
        // show there at stale places, so they are moved next. Rows before m_placedUpTo are already
        // in place, so the scan starts there.
        if ((i < first || i >= end) && row->top() < bottom && row->top() + row->height() > top)
            same = place(i);
    }
    for (; same && m_placedUpTo < m_rows.size(); ++m_placedUpTo) {
        same = place(m_placedUpTo);
        // The cursor stops at the first row it could not move, so the next pass starts there. Rows
        // in place are passed over for free.
        if (moves == 0 && !rowInPlace(m_placedUpTo))
            break;
    }
    // If the list went away, none of its members may be touched, not even the counter.
    if (!self)
        return;
    --m_placing;
    // If the pass stopped because the rows changed, that change already invalidated the layout;
    // otherwise the rest is placed at the next turn.
    if (same && m_placedUpTo == m_rows.size())
        m_rowsUnplaced = false;
    else if (same || m_placeAgain)
        requestPlacement(); // the rest in the next turn
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    BusyScope busy(*this);
    QPointer<ListBox> self(this);
    ItemView::keyPressEvent(event); // the script's key handler first
    // The script's key handler may delete the list or remove it from the scene, and an empty list
    // handles no keys.
    if (!self || !scene() || m_rows.empty())
        return;
    const int last = count() - 1;
    const int current = itemIndex();
    const float rowHeight = m_itemHeight > 0 ? m_itemHeight : kDefaultRowHeight;
    // A page is one fewer than the whole rows in view, and at least 1. For example, a viewport 170
    // high with rows of 17 gives 9. Lists with rows of their own heights count with the default
    // row height.
    const int page = std::max(1, static_cast<int>(viewportRect().height() / rowHeight) - 1);
    int target = -1;
    switch (event->key()) {
    // With no current row, every movement key except End goes to the first row.
    case Qt::Key_Up: target = current < 0 ? 0 : std::max(0, current - 1); break;
    case Qt::Key_Down: target = current < 0 ? 0 : std::min(last, current + 1); break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = last; break;
    case Qt::Key_PageUp: target = current < 0 ? 0 : std::max(0, current - page); break;
    case Qt::Key_PageDown: target = current < 0 ? 0 : std::min(last, current + page); break;
    case Qt::Key_Space:
        if (m_multiSelect && current >= 0) {
            event->accept();
            // In multi-select Space flips the current row without moving the anchor or extending
            // the range; in single-select the key is left unhandled.
            selectRow(itemAt(current), false, true);
        }
        return;
    default: return;
    }
    event->accept();
    // Shift with a movement key extends from the anchor in multi-select; otherwise the target
    // becomes the only selected row.
    selectRow(itemAt(target), m_multiSelect && (event->modifiers() & Qt::ShiftModifier), false);
}

} // namespace kyrn::ui
