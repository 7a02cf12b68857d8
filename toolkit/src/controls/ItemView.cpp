/*
 * Base of scrolling views: a content item sits under a clipping viewport, and a vertical scroll
 * bar is shown only when the content is taller than the area inside the frame. Layout is lazy.
 * invalidateLayout marks the view dirty and queues it, and a single zero-delay timer call then
 * lays out every queued view. A subclass measures its rows in layoutRows for a given width and
 * moves them in placeRowsInView. The getters call ensureLayout first, so they always see current
 * geometry. Scrolling moves the content item up by the offset, keeps the scroll bar's value in
 * step and then places the rows in view.
 */
#include "kyrn_toolkit/controls/ItemView.h"

#include "EmbeddedScrollBar.h"
#include "kyrn_toolkit/ControlPart.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneWheelEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include <cmath>
#include <utility>

namespace kyrn::ui {

namespace {

// An item that only carries children: no contents, no events.
class PlainItem : public QGraphicsItem, public ControlPart {
public:
    explicit PlainItem(QGraphicsItem* parent) : QGraphicsItem(parent)
    {
        setFlag(ItemHasNoContents);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// One wheel notch (delta 120) scrolls 120 / 120 * 3 * 20 = 60 pixels, and k_wheelStep is also the
// scroll bar's single step.
constexpr float k_wheelRows = 3;
constexpr float k_wheelStep = 20;

} // namespace

// The clipped window onto the content.
class ItemView::Viewport : public QGraphicsItem, public ControlPart {
public:
    explicit Viewport(QGraphicsItem* parent) : QGraphicsItem(parent)
    {
        setFlag(ItemHasNoContents);
        // The shape defaults to the bounding rect, m_rect, so content scrolled outside the
        // viewport is cut off.
        setFlag(ItemClipsChildrenToShape);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    void setRect(const QRectF& rect)
    {
        if (rect == m_rect)
            return;
        // Qt must be told before the bounding rect changes so its item index and repaint regions
        // stay correct; the early return above spares this call when nothing changed.
        prepareGeometryChange();
        m_rect = rect;
    }
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    QRectF m_rect;
};

ItemView::ItemView(Control* owner) : Control(owner)
{
    setCanFocus(true);
    m_viewport = new Viewport(this);
    m_content = new PlainItem(m_viewport);
    // Moving the scroll bar feeds its value back through setScrollOffset, which clamps it and
    // moves the content.
    m_scrollBar = new EmbeddedScrollBar(this, Qt::Vertical, static_cast<int>(k_wheelStep),
                                        [this](int value) { setScrollOffset(static_cast<float>(value)); });
    // The scroll bar overlaps the right edge of the inner area, so it is drawn above the viewport.
    m_scrollBar->setZValue(1);
    m_scrollBar->setVisible(false);
    invalidateLayout();
}

ItemView::~ItemView() = default;

QGraphicsItem* ItemView::contentItem() const
{
    return m_content;
}

float ItemView::frameWidth() const
{
    // A transparent view draws no frame, so the content starts at the control's edge.
    if (m_transparent)
        return 0;
    return static_cast<float>(QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
}

void ItemView::setTransparent(bool on)
{
    if (on == m_transparent)
        return;
    m_transparent = on;
    invalidateLayout();
    update();
}

void ItemView::invalidateLayout()
{
    m_dirty = true;
    requestPlacement();
}

void ItemView::requestPlacement()
{
    // A dirty view is laid out fully, and that layout applies the scroll anyway, so a separate
    // placement is remembered only for a clean view.
    m_placementAsked = !m_dirty;
    if (m_layoutPosted)
        return;
    m_layoutPosted = true;
    // One call of the event loop lays out every view that waits, so that no view leaves an event
    // of its own behind (Qt looks up an object's pending events when it goes).
    std::vector<QPointer<ItemView>>& waiting = viewsAwaitingLayout();
    waiting.emplace_back(this);
    // The timer is started only when the list goes from empty to one entry; later views ride on
    // the same call. Without an application object nothing is scheduled and the view stays queued.
    if (waiting.size() == 1 && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), &ItemView::layOutWaitingViews);
}

std::vector<QPointer<ItemView>>& ItemView::viewsAwaitingLayout()
{
    static std::vector<QPointer<ItemView>> views;
    return views;
}

void ItemView::layOutWaitingViews()
{
    // Taking the list leaves it empty, so a view queued while this loop runs starts a fresh list
    // and a new timer call. QPointer entries of views deleted meanwhile are null and skipped.
    for (const QPointer<ItemView>& view : std::exchange(viewsAwaitingLayout(), {})) {
        if (!view)
            continue;
        // Cleared before the layout, so a view that is invalidated during its own layout queues
        // itself again.
        view->m_layoutPosted = false;
        if (view->m_dirty)
            view->ensureLayout();
        else if (std::exchange(view->m_placementAsked, false))
            view->applyScroll(); // places the rows in view, and more of those that wait
    }
}

void ItemView::ensureLayout()
{
    // m_inLayout keeps a nested call, such as one made by a row's resize handler, from starting a
    // second pass inside this one.
    if (!m_dirty || m_inLayout)
        return;
    m_inLayout = true;
    // Cleared before the rows are measured, so anything that invalidates during the pass sets the
    // flag again and is noticed below.
    m_dirty = false;
    // Row handlers run inside layoutRows may delete the view; every check of self below returns
    // without touching members once that has happened.
    QPointer<ItemView> self(this);
    const float frame = frameWidth();
    const QRectF inner = rect().adjusted(frame, frame, -frame, -frame);
    const float barWidth = static_cast<float>(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const float innerWidth = std::max(0.0f, static_cast<float>(inner.width()));
    const float innerHeight = std::max(0.0f, static_cast<float>(inner.height()));
    // Rows (and their resize handlers) may change things while they are placed; a pass that
    // notices marks the view dirty again and the next pass finishes the work.
    bool shown = m_scrollBar->isVisible();
    // The first pass assumes the scroll bar keeps its visibility. If the measured height
    // disagrees, the rows are measured again at the other width. For example, with an inner area
    // of 200x100, a bar extent of 16 and the bar hidden, rows 150 high need the bar, so a second
    // pass runs at width 184.
    float height = layoutRows(shown ? std::max(0.0f, innerWidth - barWidth) : innerWidth);
    if (!self)
        return;
    const bool needed = height > innerHeight;
    if (needed != shown) {
        shown = needed;
        height = layoutRows(shown ? std::max(0.0f, innerWidth - barWidth) : innerWidth);
        if (!self)
            return;
    }
    m_contentHeight = height;
    m_viewport->setRect(QRectF(inner.left(), inner.top(), shown ? std::max(0.0f, innerWidth - barWidth) : innerWidth,
                               innerHeight));
    placeScrollBar(shown);
    // setScrollOffset calls ensureLayout, so clearing this first lets that call lay out again at
    // once if rows dirtied the view during the pass.
    m_inLayout = false;
    setScrollOffset(m_scroll); // clamps to the new content
    // Any dirtiness still left after the scroll is applied queues another pass rather than looping
    // here.
    if (m_dirty)
        invalidateLayout();
}

void ItemView::placeScrollBar(bool shown)
{
    const float frame = frameWidth();
    const float barWidth = static_cast<float>(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const QRectF inner = rect().adjusted(frame, frame, -frame, -frame);
    m_scrollBar->setVisible(shown);
    if (shown)
        m_scrollBar->setGeometry(QRectF(inner.right() - barWidth, inner.top(), barWidth, std::max(0.0, inner.height())));
    const float page = std::max(0.0f, static_cast<float>(inner.height()));
    // The range ends where the last page of content fills the inner height: content 530 high in a
    // 200-high area gives a maximum of 330 and a page step of 200.
    m_scrollBar->setMaximum(static_cast<int>(std::ceil(std::max(0.0f, m_contentHeight - page))));
    m_scrollBar->setPageStep(std::max(1, static_cast<int>(page)));
}

float ItemView::maxScrollOffset()
{
    ensureLayout();
    // The viewport's height is the inner height, so this limit matches the scroll bar's maximum
    // apart from rounding.
    return std::max(0.0f, m_contentHeight - static_cast<float>(m_viewport->boundingRect().height()));
}

QRectF ItemView::viewportRect()
{
    ensureLayout();
    return m_viewport->boundingRect();
}

bool ItemView::scrollBarShown()
{
    ensureLayout();
    return m_scrollBar->isVisible();
}

float ItemView::contentHeight()
{
    ensureLayout();
    return m_contentHeight;
}

void ItemView::setScrollOffset(float offset)
{
    ensureLayout();
    const float limit = std::max(0.0f, m_contentHeight - static_cast<float>(m_viewport->boundingRect().height()));
    // A NaN or infinite offset counts as 0, and the result stays within [0, content height −
    // viewport height]. For example, content 300 high in a viewport 100 high turns 500 into 200.
    m_scroll = std::clamp(std::isfinite(offset) ? offset : 0.0f, 0.0f, limit);
    applyScroll();
}

void ItemView::applyScroll()
{
    const QRectF view = m_viewport->boundingRect();
    // The content moves up by the offset, so content position y appears at viewport top + y −
    // offset.
    m_content->setPos(view.left(), view.top() - m_scroll);
    m_scrollBar->setValue(static_cast<int>(std::lround(m_scroll)));
    placeRowsInView(m_scroll, m_scroll + static_cast<float>(view.height()));
}

// The base view places nothing; a subclass overrides this to move its rows into the visible span
// [top, bottom).
void ItemView::placeRowsInView(float, float) {}

void ItemView::scrollSpanIntoView(float top, float bottom)
{
    ensureLayout();
    const float page = static_cast<float>(m_viewport->boundingRect().height());
    // A span above the view is brought to the top of the view. A span below it is brought up to
    // the bottom edge, but its top is never scrolled out of view. With a page of 100 and an offset
    // of 0, the span 150..180 gives min(150, 80) = 80, and the taller span 150..300 gives 150.
    if (top < m_scroll)
        setScrollOffset(top);
    else if (bottom > m_scroll + page)
        setScrollOffset(std::min(top, bottom - page));
}

void ItemView::destroyRow(Control* row)
{
    if (!row)
        return;
    // The row is detached before it is deleted. While m_busy is above zero it is deleted by Qt's
    // deleteLater; otherwise it is handed to deleteWhenIdle.
    row->detach();
    if (m_busy > 0)
        row->deleteLater();
    else
        deleteWhenIdle(row);
}

void ItemView::raiseChange()
{
    BusyScope busy(*this);
    notifyChange();
}

void ItemView::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    if (m_transparent)
        return;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionFrame frame;
    frame.rect = rect().toAlignedRect();
    frame.palette = widget ? widget->palette() : QApplication::palette();
    // The frame is drawn sunken, and enabled or focused as the view is.
    frame.state = QStyle::State_Sunken | (isEnabled() ? QStyle::State_Enabled : QStyle::State_None);
    if (hasFocus())
        frame.state |= QStyle::State_HasFocus;
    frame.lineWidth = static_cast<int>(frameWidth());
    frame.frameShape = QFrame::StyledPanel;
    // The whole rect is filled with the palette's base colour before the style draws the frame
    // over it.
    painter->fillRect(rect(), frame.palette.base());
    style->drawPrimitive(QStyle::PE_Frame, &frame, painter, widget);
}

void ItemView::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    Control::resizeEvent(event);
    invalidateLayout();
}

void ItemView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    QPointer<ItemView> self(this);
    Control::wheelEvent(event); // the script's handler; the event stays ignored
    // The script's handler may delete the view. Only vertical wheels scroll, and only when hitTest
    // allows it.
    if (!self || !hitTest() || event->orientation() != Qt::Vertical)
        return;
    const float before = m_scroll;
    setScrollOffset(m_scroll - static_cast<float>(event->delta()) / 120.0f * k_wheelRows * k_wheelStep);
    // The event is accepted only if the offset moved, so a wheel at either end of the range stays
    // ignored and can go on to other items.
    if (m_scroll != before)
        event->accept();
}

void ItemView::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QPointer<ItemView> self(this);
    // Taking the focus may run handlers that delete the view, so the base press handling runs only
    // if it still exists.
    setInputFocus();
    if (self)
        Control::mousePressEvent(event);
}

} // namespace kyrn::ui
