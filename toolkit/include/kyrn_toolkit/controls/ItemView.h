#pragma once

// The common part of the list box and the tree view: a framed, scrolling viewport whose rows
// are child controls, laid out on demand, and a stable sort that stays sound whatever the
// comparison answers.
//
// Rows stay child controls of their list (ownership, names, events, script handles), but are
// drawn inside a clipped viewport item that scrolls as one piece, so scrolling costs the same
// for ten rows as for ten thousand.

#include "kyrn_toolkit/Control.h"
#include "kyrn_toolkit/StableMergeSort.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <unordered_set>
#include <vector>

class QGraphicsItem;

namespace kyrn::ui {

class EmbeddedScrollBar;

// Sorts `order` (rows of one level) with `compare` on a copy. The comparison may change the
// list while it runs: the result keeps only rows for which `stillHere` holds and appends rows
// that came in meanwhile (`current`, read after the sort) in their order. Returns false when
// the comparison aborted the sort (SortAborted); `order` is then unchanged.
template <typename Row, typename Compare, typename StillHere, typename Current>
bool sortRows(std::vector<Row*>& order, Compare&& compare, StillHere&& stillHere, Current&& current)
{
    // The comparisons may remove rows, or the view itself: nothing goes before the sort ends.
    DeletionScope scope;
    std::vector<QPointer<Row>> work(order.begin(), order.end());
    try {
        stableMergeSort(work, [&](const QPointer<Row>& a, const QPointer<Row>& b) {
            // A row destroyed by an earlier comparison compares equal to everything.
            return (a && b) ? compare(*a, *b) : 0;
        });
    } catch (const SortAborted&) {
        return false;
    }
    std::vector<Row*> result;
    result.reserve(work.size());
    for (const QPointer<Row>& row : work)
        if (row && stillHere(row.data()))
            result.push_back(row.data());
    // Looked up in a set, not in `result`: a search of the whole list per row would cost as much
    // as the sort itself many times over on a long list.
    const std::unordered_set<const Row*> kept(result.begin(), result.end());
    for (Row* row : current())
        if (!kept.contains(row))
            result.push_back(row);
    order = std::move(result);
    return true;
}

class ItemView : public Control {
    Q_OBJECT

public:
    explicit ItemView(Control* owner = nullptr);
    ~ItemView() override;

    // Vertical scroll position in pixels (0: first row at the top).
    float scrollOffset() const { return m_scroll; }
    void setScrollOffset(float offset);
    float maxScrollOffset();
    // The area rows are shown in, in this control's coordinates (inside the frame, left of a
    // shown scroll bar).
    QRectF viewportRect();
    bool scrollBarShown();
    // Height of all rows as laid out.
    float contentHeight();

    // Lays the rows out now if something changed since the last pass (also done from the
    // event loop).
    void ensureLayout();
    // Scrolls the least so that the content span [top, bottom) is in view.
    void scrollSpanIntoView(float top, float bottom);

    // Without a painted frame and background (a transparent look); the rows still show.
    bool transparent() const { return m_transparent; }
    void setTransparent(bool on);

protected:
    // The item rows are shown in (their graphics parent), in content coordinates.
    QGraphicsItem* contentItem() const;
    // Places the rows for the given row width and returns the content height.
    virtual float layoutRows(float rowWidth) = 0;
    // The content span [top, bottom) shows now (after a layout pass or a scroll): a view that
    // places only the rows in view places them here. Nothing by default.
    virtual void placeRowsInView(float top, float bottom);
    // Something that moves rows changed: lay out again before the next use.
    void invalidateLayout();
    // Some rows wait for their places: the next turn calls placeRowsInView again (no new pass).
    void requestPlacement();
    bool inLayout() const { return m_inLayout; }
    // Rows removed while an event of this view (or one of its rows) is being handled are
    // destroyed from the event loop; otherwise at once.
    void destroyRow(Control* row);
    // Raises onChange with the view marked busy (rows removed by the handler wait for the
    // event loop).
    void raiseChange();
    // Marks the view busy while it handles an input event (see destroyRow).
    struct BusyScope {
        explicit BusyScope(ItemView& view) : m_view(&view) { ++view.m_busy; }
        ~BusyScope()
        {
            if (m_view)
                --m_view->m_busy;
        }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        QPointer<ItemView> m_view;
    };

    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    class Viewport;
    float frameWidth() const;
    void placeScrollBar(bool shown);
    void applyScroll();
    static std::vector<QPointer<ItemView>>& viewsAwaitingLayout();
    static void layOutWaitingViews();

    Viewport* m_viewport = nullptr;
    QGraphicsItem* m_content = nullptr;
    EmbeddedScrollBar* m_scrollBar = nullptr;
    float m_scroll = 0;
    float m_contentHeight = 0;
    bool m_dirty = true;
    bool m_layoutPosted = false;
    bool m_placementAsked = false; // without a new layout pass (requestPlacement)
    bool m_inLayout = false;
    bool m_transparent = false;
    int m_busy = 0;
};

} // namespace kyrn::ui
