#pragma once

// A list box: a scrolling column of text rows with single or multiple selection by mouse and
// keyboard. Each row is a text control of its own (ListBoxItem), a child of the list box,
// so it carries its own font, events and effect.
//
// A layout pass works out where each row goes without touching the rows; then the rows in view
// (and those still showing there from before) are moved first, and the rest at most
// kRowsPlacedPerPass a pass, the others in the passes of the next turns: moving a row is a
// control's geometry change, and a change at the top of a long list (a row deleted or shown, a
// new row height) moves every row below it.
//
// Only the rows in view paint, and a painting visits only a few more: the rows are held in
// pages of kRowsPerPage (in the order they came, whatever their places), and a page whose rows
// are all out of view has no area, which Qt's painting and hit testing pass over without
// visiting its rows; the rows out of view in a page that is visited are marked as having no
// contents. So a painting costs the rows in view and the number of pages, however long the list.
// A row that leaves the list paints again.

#include "kyrn_toolkit/TextControl.h"
#include "kyrn_toolkit/controls/ItemView.h"

#include <functional>
#include <vector>

namespace kyrn::ui {

class ListBox;
class ListRowPage;

class ListBoxItem : public TextControl {
    Q_OBJECT

public:
    // A row shows in the list box that becomes its parent (setParentControl), as the last row.
    explicit ListBoxItem(Control* owner = nullptr);
    ~ListBoxItem() override;

    // The list box the row is shown in; null while it has no list box as parent.
    ListBox* listBox() const { return m_list; }
    // Position among the list box's rows; -1 without a list box.
    int index() const;

    bool isSelected() const { return m_selected; }
    void setIsSelected(bool on);

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    friend class ListBox;
    void setPainted(bool on);
    QPointer<ListBox> m_list;
    bool m_selected = false;
    bool m_painted = true; // the row paints (false: in a list, out of view)
    ListRowPage* m_page = nullptr; // the page of the list that holds it
};

class ListBox : public ItemView {
    Q_OBJECT

public:
    // Height of a row when no fixed row height is set.
    static constexpr float kDefaultRowHeight = 19;
    // The rows a layout pass moves at most (the rows in view first); the others wait for the
    // next turn's pass. Some 20 ms of the UI thread's work.
    static constexpr int kRowsPlacedPerPass = 8192;
    // The rows a page holds at most.
    static constexpr int kRowsPerPage = 128;

    explicit ListBox(Control* owner = nullptr);
    ~ListBox() override;

    int count() const { return static_cast<int>(m_rows.size()); }
    // The row at index; null outside 0 .. count() - 1.
    ListBoxItem* itemAt(int index) const;
    // The text of the row at index; ToolkitError outside 0 .. count() - 1.
    QString itemText(int index) const;
    // Index of the first row whose text equals `text` (case-insensitive, as string lists
    // compare); -1 if none.
    int indexOf(const QString& text) const;
    int indexOfItem(const ListBoxItem* row) const;

    // Appends a row with the text and returns it (owned by and shown in this list box).
    ListBoxItem* addItem(const QString& text);
    // Destroys the row at index; ToolkitError outside 0 .. count() - 1. While one of the
    // list's events is being handled the row is hidden at once and destroyed from the
    // event loop.
    void deleteItem(int index);
    // Destroys every row (as deleteItem).
    virtual void clear();

    // The current row, -1 for none. Setting it selects that row alone (any index outside the
    // rows clears the selection) and raises onChange when the selection changed.
    int itemIndex() const;
    virtual void setItemIndex(int index);
    // Fixed row height; 0 lets each row keep its own height.
    float itemHeight() const { return m_itemHeight; }
    void setItemHeight(float height);
    bool multiSelect() const { return m_multiSelect; }
    void setMultiSelect(bool on);
    std::vector<ListBoxItem*> selectedItems() const;

    // Sorts the rows with a three-way comparison (stable; see stableMergeSort). False when the
    // comparison aborted the sort (SortAborted): the order is then unchanged.
    using Compare = std::function<int(ListBoxItem& a, ListBoxItem& b)>;
    bool sort(const Compare& compare);

    // Scrolls the least so that the row at index is in view.
    void scrollToItem(int index);
    // Index of the row at a point of this control's coordinates; -1 for none.
    int itemIndexAt(QPointF point);

protected:
    float layoutRows(float rowWidth) override;
    void placeRowsInView(float top, float bottom) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The current row shows the list's focus.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class ListBoxItem;
    void adoptRow(ListBoxItem* row);
    void dropRow(ListBoxItem* row);
    void rowPressed(ListBoxItem* row, Qt::KeyboardModifiers modifiers);
    // Makes `row` current; `extend` selects from the anchor to it, `toggle` flips it, neither
    // selects it alone. Raises onChange when anything changed.
    void selectRow(ListBoxItem* row, bool extend, bool toggle);
    bool setSelection(const std::vector<ListBoxItem*>& selected, ListBoxItem* current);
    void removeRows(int from, int to);
    // Whether the row at `index` is where the last layout pass put it (or hidden).
    bool rowInPlace(std::size_t index) const;
    // The index of the first row whose place ends below `y`.
    std::size_t firstRowEndingBelow(float y) const;
    // The shown rows from `first` to `end` paint; those that did before and are not among them
    // no longer.
    void paintOnlyRows(std::size_t first, std::size_t end);
    // The row leaves the list: it paints again, wherever it goes.
    void releaseRow(ListBoxItem* row);
    // A page with room for one more row (a new one if none has room).
    ListRowPage* pageWithRoom();

    std::vector<ListBoxItem*> m_rows;
    QPointer<ListBoxItem> m_current;
    QPointer<ListBoxItem> m_anchor;
    float m_itemHeight = 0;
    bool m_multiSelect = false;
    unsigned m_generation = 0;
    // Where the last layout pass put each row (a hidden row: no height, at the next row's top),
    // and the width it gave them.
    std::vector<float> m_rowTops;
    std::vector<float> m_rowHeights;
    float m_rowWidth = 0;
    bool m_rowsUnplaced = false; // some rows are not yet where the last pass put them
    std::size_t m_placedUpTo = 0; // the rows before it are
    int m_placing = 0;
    bool m_placeAgain = false;
    std::vector<ListBoxItem*> m_paintedRows; // the rows in view at the last placement
    std::vector<ListRowPage*> m_pages; // owned by the scrolling content
    std::vector<ListRowPage*> m_pagesWithRoom; // may name a page again, or one since filled
    std::vector<ListRowPage*> m_pagesPainted; // the pages of the rows in view
};

} // namespace kyrn::ui
