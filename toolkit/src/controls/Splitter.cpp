/*
 * Provides a bar the user drags to resize the sibling docked on the same side just before it. The
 * side comes from the splitter's align. neighbour() picks the nearest visible sibling with that
 * side whose edge touches or precedes the splitter. A press records the neighbour, the start point
 * and its extent. Move and release events call dragTo, which clamps the new extent between
 * m_minSize and the room left in the parent's client area. It then resizes and realigns the
 * neighbour and dispatches onMoved.
 */
#include "kyrn_toolkit/controls/Splitter.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <limits>

namespace kyrn::ui {

namespace {

// None covers alignments that do not dock to an edge; such a splitter finds no neighbour and drags
// nothing.
enum class Side { None, Left, Top, Right, Bottom };

Side sideOf(Align align)
{
    switch (align) {
    case Align::Left:
    case Align::MostLeft:
        return Side::Left;
    case Align::Top:
    case Align::MostTop:
        return Side::Top;
    case Align::Right:
    case Align::MostRight:
        return Side::Right;
    case Align::Bottom:
    case Align::MostBottom:
        return Side::Bottom;
    default:
        return Side::None;
    }
}

// Left or Right means the panes sit side by side, so a drag changes a width rather than a height.
bool horizontalSide(Side side)
{
    return side == Side::Left || side == Side::Right;
}

// How far the sibling's facing edge lies before the splitter's near edge (negative: after).
qreal gapTo(const Control& splitter, const Control& sibling, Side side)
{
    switch (side) {
    case Side::Left:
        return splitter.left() - (sibling.left() + sibling.width());
    case Side::Right:
        return sibling.left() - (splitter.left() + splitter.width());
    case Side::Top:
        return splitter.top() - (sibling.top() + sibling.height());
    case Side::Bottom:
        return sibling.top() - (splitter.top() + splitter.height());
    case Side::None:
        break;
    }
    // -1 lies below the -0.5 tolerance neighbour() accepts.
    return -1;
}

} // namespace

Splitter::Splitter(Control* owner)
    : Control(owner)
{
    // The defaults fit a vertical bar: 5 wide and 50 tall with a horizontal-split cursor.
    setCursorShape(CursorShape::HSplit);
    setBounds(0, 0, 5, 50);
}

void Splitter::setShowGrip(bool on)
{
    if (on == m_showGrip)
        return;
    m_showGrip = on;
    update();
}

bool Splitter::isVerticalBar() const
{
    const Side side = sideOf(align());
    // An undocked splitter takes its orientation from its shape: 5×50 is vertical, and a square
    // also counts as vertical.
    return side == Side::None ? height() >= width() : horizontalSide(side);
}

Control* Splitter::neighbour() const
{
    const Control* parent = parentControl();
    const Side side = sideOf(align());
    if (!parent || side == Side::None)
        return nullptr;
    Control* best = nullptr;
    qreal bestGap = std::numeric_limits<qreal>::max();
    for (int i = 0; i < parent->controlCount(); ++i) {
        Control* sibling = parent->controlAt(i);
        if (sibling == this || !sibling->isVisible() || sideOf(sibling->align()) != side)
            continue;
        const qreal gap = gapTo(*this, *sibling, side);
        // The -0.5 tolerance absorbs rounding overlap. Siblings beyond the splitter give large
        // negative gaps and are skipped. With gaps 0 and 30 the first wins; on a tie the earlier
        // child is kept.
        if (gap >= -0.5 && gap < bestGap) {
            best = sibling;
            bestGap = gap;
        }
    }
    return best;
}

void Splitter::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The base handler may run a script handler that destroys the splitter; the QPointer detects
    // this.
    QPointer<Splitter> self(this);
    Control::mousePressEvent(event);
    if (!self || event->button() != Qt::LeftButton)
        return;
    // The neighbour is chosen once at press time and kept for the whole drag.
    m_dragged = neighbour();
    if (!m_dragged)
        return;
    m_dragStart = event->scenePos();
    m_startExtent = horizontalSide(sideOf(align())) ? m_dragged->width() : m_dragged->height();
}

void Splitter::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QPointer<Splitter> self(this);
    Control::mouseMoveEvent(event);
    if (self && m_dragged && (event->buttons() & Qt::LeftButton))
        dragTo(event->scenePos());
}

void Splitter::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_dragged && event->button() == Qt::LeftButton) {
        // dragTo may dispatch onMoved, whose handler can delete the splitter before m_dragged is
        // cleared.
        QPointer<Splitter> self(this);
        dragTo(event->scenePos());
        if (!self)
            return;
        m_dragged = nullptr;
    }
    Control::mouseReleaseEvent(event);
}

void Splitter::dragTo(const QPointF& scenePos)
{
    Control* parent = parentControl();
    if (!parent || !m_dragged)
        return;
    const Side side = sideOf(align());
    // The distance in the parent's coordinates, so a scaled or rotated parent still works.
    const QPointF moved = parent->mapFromScene(scenePos) - parent->mapFromScene(m_dragStart);
    qreal extent = m_startExtent;
    switch (side) {
    // A left-docked neighbour lies before the splitter, so moving right grows it: a start width of
    // 100 moved +20 gives 120, while a right-docked one gives 80.
    case Side::Left: extent += moved.x(); break;
    case Side::Right: extent -= moved.x(); break;
    case Side::Top: extent += moved.y(); break;
    case Side::Bottom: extent -= moved.y(); break;
    case Side::None: return;
    }
    // The neighbour may grow only into the room between it and the far side of the parent
    // that the splitter itself does not need.
    const bool sideways = horizontalSide(side);
    const qreal current = sideways ? m_dragged->width() : m_dragged->height();
    const qreal own = sideways ? width() : height();
    const QRectF area = parent->clientArea();
    qreal room = 0;
    switch (side) {
    // With a client area right edge of 400 and the splitter at left 150, width 5, room is 245.
    case Side::Left: room = area.right() - (left() + own); break;
    case Side::Right: room = left() - area.left(); break;
    case Side::Top: room = area.bottom() - (top() + own); break;
    case Side::Bottom: room = top() - area.top(); break;
    case Side::None: break;
    }
    const qreal maximum = current + std::max<qreal>(0, room);
    // The lower bound drops to maximum when m_minSize exceeds it, keeping std::clamp's low at or
    // below its high. With current 100 and room 245, maximum is 345, so 500 becomes 345 and -10
    // with m_minSize 20 becomes 20.
    extent = std::clamp<qreal>(extent, std::min<qreal>(m_minSize, maximum), maximum);
    // An unchanged extent neither resizes nor fires onMoved, so moves past a limit stay silent.
    if (extent == current)
        return;
    if (sideways)
        m_dragged->setWidth(static_cast<float>(extent));
    else
        m_dragged->setHeight(static_cast<float>(extent));
    m_dragged->realign();
    dispatch(onMoved);
}

void Splitter::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    QStyleOption option;
    if (widget)
        option.initFrom(widget);
    option.rect = rect().toAlignedRect();
    option.state = QStyle::State_Enabled;
    if (isVerticalBar())
        option.state |= QStyle::State_Horizontal; // side-by-side panes
    if (!m_showGrip) {
        // Without a grip the bar is only filled with the Window colour, from the widget's palette
        // when one is given.
        painter->fillRect(rect(), option.palette.color(QPalette::Window));
        return;
    }
    style()->drawControl(QStyle::CE_Splitter, &option, painter, widget);
}

} // namespace kyrn::ui
