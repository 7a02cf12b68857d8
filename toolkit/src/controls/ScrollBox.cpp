#include "kyrn_toolkit/controls/ScrollBox.h"

#include "EmbeddedScrollBar.h"
#include "kyrn_toolkit/ControlPart.h"

#include <QtWidgets/QGraphicsSceneWheelEvent>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

namespace kyrn::ui {

namespace {

constexpr int k_singleStep = 16;

// Holds the box's child layer and moves it by the scroll offset. Qt's move of an item looks
// at each of its children (whether they take the item's opacity), so the layer that holds the
// child controls is not moved itself: the moved item has this one child whatever the count.
class ScrollBoxOffsetItem : public QGraphicsItem, public ControlPart {
public:
    explicit ScrollBoxOffsetItem(QGraphicsItem* parent)
        : QGraphicsItem(parent)
    {
        setFlag(ItemHasNoContents);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

bool isLiveControl(const QGraphicsItem* item)
{
    // A control being destroyed has lost its own type by the time Qt unlinks it.
    return item && item->type() == Control::Type;
}

// A child whose width the layout sets from the box's own.
bool followsBoxWidth(Align align)
{
    switch (align) {
    case Align::Top:
    case Align::Bottom:
    case Align::MostTop:
    case Align::MostBottom:
    case Align::Client:
    case Align::Contents:
    case Align::VertCenter:
    case Align::Horizontal:
        return true;
    default:
        return false;
    }
}

} // namespace

ScrollBox::ScrollBox(Control* owner)
    : Control(owner)
    , m_updating(true) // until the bars exist
    , m_hBar(addBar(Qt::Horizontal))
    , m_vBar(addBar(Qt::Vertical))
    , m_offsetItem(new ScrollBoxOffsetItem(this))
{
    childLayer()->setParentItem(m_offsetItem);
    setClipChildren(true);
    m_updating = false;
    setBounds(0, 0, 200, 200);
}

EmbeddedScrollBar* ScrollBox::addBar(Qt::Orientation orientation)
{
    const bool horizontal = orientation == Qt::Horizontal;
    auto* bar = new EmbeddedScrollBar(this, orientation, k_singleStep, [this, horizontal](int value) {
        setScrollOffset(horizontal ? QPointF(value, m_offset.y()) : QPointF(m_offset.x(), value));
    });
    bar->setZValue(1); // above every child control
    bar->setVisible(false);
    return bar;
}

ScrollBox::~ScrollBox()
{
    // The bars go before the child controls, so nothing re-measures a half-destroyed box.
    m_updating = true;
    for (int i = 0; i < controlCount(); ++i)
        QObject::disconnect(controlAt(i), nullptr, this, nullptr);
    delete m_hBar;
    delete m_vBar;
    m_hBar = m_vBar = nullptr;
}

QScrollBar* ScrollBox::horizontalScrollBar() const
{
    return m_hBar->bar();
}

QScrollBar* ScrollBox::verticalScrollBar() const
{
    return m_vBar->bar();
}

QSizeF ScrollBox::viewportSize() const
{
    const qreal extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return QSizeF(std::max<qreal>(0, width() - (m_vBarShown ? extent : 0)),
                  std::max<qreal>(0, height() - (m_hBarShown ? extent : 0)));
}

QSizeF ScrollBox::scrollRange() const
{
    const QSizeF view = viewportSize();
    return QSizeF(std::max<qreal>(0, m_content.width() - view.width()),
                  std::max<qreal>(0, m_content.height() - view.height()));
}

void ScrollBox::setShowScrollBars(bool on)
{
    if (on == m_showScrollBars)
        return;
    m_showScrollBars = on;
    refreshView();
}

void ScrollBox::updateContent()
{
    for (int i = 0; i < controlCount(); ++i)
        measureChild(controlAt(i));
    refreshView();
}

void ScrollBox::forgetChild(const QGraphicsItem* child)
{
    const auto it = m_reaches.constFind(child);
    if (it == m_reaches.cend())
        return;
    if (it->right)
        m_rights.erase(m_rights.find(*it->right));
    m_bottoms.erase(m_bottoms.find(it->bottom));
    m_reaches.erase(it);
}

void ScrollBox::measureChild(const Control* child)
{
    forgetChild(child);
    if (!child->isVisibleTo(this))
        return;
    Reach reach;
    if (!followsBoxWidth(child->align()))
        reach.right = child->left() + child->width() + child->margins().right;
    reach.bottom = child->top() + child->height() + child->margins().bottom;
    if (reach.right)
        m_rights.insert(*reach.right);
    m_bottoms.insert(reach.bottom);
    m_reaches.insert(child, reach);
}

void ScrollBox::childChanged()
{
    if (const auto* child = qobject_cast<const Control*>(sender()); child && child->parentControl() == this)
        measureChild(child);
    refreshView();
}

void ScrollBox::refreshView()
{
    if (m_updating || !m_hBar)
        return;
    m_updating = true;
    const qreal right = m_rights.empty() ? 0 : std::max<qreal>(0, *m_rights.rbegin());
    const qreal bottom = m_bottoms.empty() ? 0 : std::max<qreal>(0, *m_bottoms.rbegin());
    m_content = QSizeF(right + padding().right, bottom + padding().bottom);

    // Showing one bar narrows the view the other one depends on: settle both.
    const QSizeF viewBefore = viewportSize();
    m_hBarShown = m_vBarShown = false;
    if (m_showScrollBars) {
        for (int pass = 0; pass < 2; ++pass) {
            const QSizeF range = scrollRange();
            m_hBarShown = range.width() > 0;
            m_vBarShown = range.height() > 0;
        }
    }
    placeScrollBars();
    m_updating = false;
    const QPointF offsetBefore = m_offset;
    setScrollOffset(m_offset); // clamps to the new range
    if (viewportSize() != viewBefore && m_offset == offsetBefore)
        emit viewChanged();
}

void ScrollBox::placeScrollBars()
{
    const qreal extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSizeF view = viewportSize();
    const QSizeF range = scrollRange();
    m_hBar->setMaximum(static_cast<int>(std::ceil(range.width())));
    m_hBar->setPageStep(std::max(1, static_cast<int>(view.width())));
    m_vBar->setMaximum(static_cast<int>(std::ceil(range.height())));
    m_vBar->setPageStep(std::max(1, static_cast<int>(view.height())));
    m_hBar->setVisible(m_hBarShown);
    m_vBar->setVisible(m_vBarShown);
    if (m_hBarShown)
        m_hBar->setGeometry(QRectF(0, height() - extent, view.width(), extent));
    if (m_vBarShown)
        m_vBar->setGeometry(QRectF(width() - extent, 0, extent, view.height()));
}

void ScrollBox::setScrollOffset(const QPointF& offset)
{
    if (!m_hBar)
        return;
    const QSizeF range = scrollRange();
    const QPointF clamped(std::clamp<qreal>(offset.x(), 0, range.width()),
                          std::clamp<qreal>(offset.y(), 0, range.height()));
    const bool changed = clamped != m_offset;
    m_offset = clamped;
    m_hBar->setValue(static_cast<int>(m_offset.x()));
    m_vBar->setValue(static_cast<int>(m_offset.y()));
    if (changed) {
        applyOffset();
        EmbeddedWidget::scheduleRelease(); // the fields scrolled out go
        emit viewChanged();
    }
}

void ScrollBox::applyOffset()
{
    // The children are shown in the child layer: moving it moves them all in one step.
    m_offsetItem->setPos(-m_offset);
}

void ScrollBox::setGeometry(const QRectF& rect)
{
    Control::setGeometry(rect);
    refreshView();
}

QVariant ScrollBox::itemChange(GraphicsItemChange change, const QVariant& value)
{
    auto* child = value.value<QGraphicsItem*>();
    if (change == ItemChildAddedChange && isLiveControl(child)) {
        auto* control = static_cast<Control*>(child);
        QObject::connect(control, &QGraphicsWidget::geometryChanged, this, &ScrollBox::childChanged,
                         Qt::UniqueConnection);
        QObject::connect(control, &QGraphicsObject::visibleChanged, this, &ScrollBox::childChanged,
                         Qt::UniqueConnection);
        measureChild(control);
    } else if (change == ItemChildRemovedChange) {
        // Moving out of the box: measured no more. A child being destroyed is only forgotten.
        if (isLiveControl(child))
            QObject::disconnect(static_cast<Control*>(child), nullptr, this, nullptr);
        forgetChild(child);
    }
    const QVariant result = Control::itemChange(change, value);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
        refreshView();
    return result;
}

void ScrollBox::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    Control::wheelEvent(event); // the script's handler first; it leaves the event unaccepted
    const bool sideways = event->orientation() == Qt::Horizontal || (event->modifiers() & Qt::ShiftModifier);
    const qreal step = -static_cast<qreal>(event->delta()) / 120.0 * k_wheelStep;
    const QPointF before = m_offset;
    setScrollOffset(sideways ? m_offset + QPointF(step, 0) : m_offset + QPointF(0, step));
    // A wheel that moved nothing goes on to an outer scroll box.
    if (m_offset != before)
        event->accept();
}

} // namespace kyrn::ui
