/*
 * Runs a slider control over a float range with optional snapping to multiples of a frequency
 * above the minimum. It maps the value onto a 0 to 10000 integer range so that the QStyle's slider
 * does all geometry and drawing. initSlider builds the style option shared by painting, thumbRect
 * and valueAt. Every change of value goes through setValue, which snaps, clamps and notifies only
 * when the value actually changes. Mouse presses and drags turn the pointer position back into a
 * value, and keys step by smallStep, by a page, or jump to either end.
 */
#include "kyrn_toolkit/controls/TrackBar.h"

#include "ControlStyling.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <cmath>

namespace kyrn::ui {

namespace {

// The style works in integers: the range is drawn at this resolution.
constexpr int k_resolution = 10000;

void initSlider(QStyleOptionSlider& option, const TrackBar& bar, float min, float max, float value)
{
    styling::initOption(option, bar, false);
    option.orientation = bar.orientation() == Orientation::Vertical ? Qt::Vertical : Qt::Horizontal;
    option.minimum = 0;
    option.maximum = k_resolution;
    const float span = max - min;
    // Min 0, max 50 and value 20 give 20/50*10000 = 4000; a zero span puts the handle at 0.
    const int position = span > 0 ? static_cast<int>(std::lround((value - min) / span * k_resolution)) : 0;
    // The clamp keeps values outside the range at the groove's ends.
    option.sliderPosition = option.sliderValue = std::clamp(position, 0, k_resolution);
    option.singleStep = 1;
    option.pageStep = k_resolution / 10;
    option.tickPosition = QSlider::NoTicks;
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    option.upsideDown = bar.orientation() == Orientation::Vertical; // the minimum at the top
}

// `full` as the style draws it at a bounded size (boundedStyleRect): the handle where it is in
// `full`, or past the end of the bounded groove it is out of view beyond.
QStyleOptionSlider boundedSlider(const QPainter& painter, const QStyle& style, const QStyleOptionSlider& full,
                                 const QWidget* widget)
{
    QStyleOptionSlider bounded = full;
    bounded.rect = boundedStyleRect(painter, full.rect);
    // Nothing to move when the rect was not reduced, or nothing shows.
    if (bounded.rect == full.rect || bounded.rect.isEmpty())
        return bounded;
    // The handle is measured in the full layout and the groove in the reduced one, so the handle
    // keeps its place on screen.
    const QRect handle = style.subControlRect(QStyle::CC_Slider, &full, QStyle::SC_SliderHandle, widget);
    const QRect groove = style.subControlRect(QStyle::CC_Slider, &bounded, QStyle::SC_SliderGroove, widget);
    const bool horizontal = full.orientation == Qt::Horizontal;
    const int at = horizontal ? handle.x() - groove.x() : handle.y() - groove.y();
    const int span = horizontal ? groove.width() - handle.width() : groove.height() - handle.height();
    bounded.sliderPosition = bounded.sliderValue
        = QStyle::sliderValueFromPosition(0, k_resolution, at, std::max(1, span), full.upsideDown);
    return bounded;
}

} // namespace

TrackBar::TrackBar(Control* owner)
    : Control(owner)
{
    setCanFocus(true);
    setBounds(0, 0, 100, 20);
}

void TrackBar::setMinimum(float min)
{
    m_min = min;
    // A minimum above the maximum drags the maximum along; setValue then re-snaps the value into
    // the range and notifies only if the value moved.
    if (m_max < m_min)
        m_max = m_min;
    update();
    setValue(m_value);
}

void TrackBar::setMaximum(float max)
{
    m_max = max;
    // A maximum below the minimum drags the minimum along, as in setMinimum.
    if (m_min > m_max)
        m_min = m_max;
    update();
    setValue(m_value);
}

void TrackBar::setFrequency(float frequency)
{
    // A negative frequency counts as 0, meaning no snapping.
    m_frequency = std::max(0.0f, frequency);
    setValue(m_value);
}

void TrackBar::setOrientation(Orientation orientation)
{
    m_orientation = orientation;
    update();
}

float TrackBar::snapped(float value) const
{
    value = std::clamp(value, m_min, m_max);
    if (m_frequency > 0) {
        // Min 0, frequency 5: 12 gives round(2.4)*5 = 10. With max 13, a value of 13 rounds to 15,
        // and the second clamp brings it back to 13.
        value = m_min + std::round((value - m_min) / m_frequency) * m_frequency;
        value = std::clamp(value, m_min, m_max);
    }
    return value;
}

void TrackBar::setValue(float value)
{
    const float next = snapped(value);
    // Equal results return early, so repeated sets do not notify.
    if (next == m_value)
        return;
    m_value = next;
    update();
    notifyChange();
}

float TrackBar::smallStep() const
{
    if (m_frequency > 0)
        return m_frequency;
    // Without snapping, one hundredth of the range: 0 to 50 gives 0.5.
    return (m_max - m_min) / 100.0f;
}

QRectF TrackBar::thumbRect() const
{
    QStyleOptionSlider option;
    initSlider(option, *this, m_min, m_max, m_value);
    return styling::styleOf(*this)->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, nullptr);
}

float TrackBar::valueAt(QPointF point) const
{
    QStyleOptionSlider option;
    initSlider(option, *this, m_min, m_max, m_value);
    QStyle* style = styling::styleOf(*this);
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, nullptr);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, nullptr);
    int start, span, at;
    if (option.orientation == Qt::Horizontal) {
        // Positions are measured from the handle's centre at its first position. With a groove at
        // x 0 that is 100 wide and a handle 10 wide, x 50 gives 45/90*10000 = 5000, the middle
        // value.
        start = groove.x() + handle.width() / 2;
        span = groove.width() - handle.width();
        at = static_cast<int>(point.x());
    } else {
        start = groove.y() + handle.height() / 2;
        span = groove.height() - handle.height();
        at = static_cast<int>(point.y());
    }
    const int position = QStyle::sliderValueFromPosition(0, k_resolution, at - start, std::max(1, span), option.upsideDown);
    // The result is not snapped here; setValue snaps it.
    return m_min + (m_max - m_min) * static_cast<float>(position) / k_resolution;
}

void TrackBar::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    QStyleOptionSlider option;
    initSlider(option, *this, m_min, m_max, m_value);
    // While dragging, the handle is drawn pressed.
    if (m_dragging) {
        option.activeSubControls = QStyle::SC_SliderHandle;
        option.state |= QStyle::State_Sunken;
    }
    QStyle* style = styling::styleOf(*this);
    // Drawn with the option boundedSlider returns, which may shrink the rect and repositions the
    // handle to match.
    const QStyleOptionSlider drawn = boundedSlider(*painter, *style, option, widget);
    style->drawComplexControl(QStyle::CC_Slider, &drawn, painter, widget);
    // Styles mark a focused slider only by a tint of its handle: the keyboard's focus is framed
    // as on the other controls.
    if (showsFocusFrame()) {
        QStyleOptionFocusRect focus;
        styling::initOption(focus, *this, false);
        // The focus frame is bounded the same way as the slider.
        focus.rect = boundedStyleRect(*painter, focus.rect);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

void TrackBar::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The base handler may run handlers that delete the control or take it out of the scene.
    QPointer<TrackBar> self(this);
    Control::mousePressEvent(event);
    if (!self || !scene() || event->button() != Qt::LeftButton)
        return;
    // Takes keyboard focus, then jumps the value to the pointer, snapped.
    setInputFocus();
    m_dragging = true;
    setValue(valueAt(event->pos()));
}

void TrackBar::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QPointer<TrackBar> self(this);
    Control::mouseMoveEvent(event);
    // Only moves during a drag started by a left press change the value.
    if (self && scene() && m_dragging)
        setValue(valueAt(event->pos()));
}

void TrackBar::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // Only the left button ends a drag; the repaint drops the pressed look.
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        update();
    }
    Control::mouseReleaseEvent(event);
}

void TrackBar::keyPressEvent(QKeyEvent* event)
{
    QPointer<TrackBar> self(this);
    Control::keyPressEvent(event); // onKeyDown first
    if (!self || !scene())
        return;
    // A page is a tenth of the range, but at least one snapping step: 0 to 100 with frequency 25
    // gives 25, and with no frequency gives 10.
    const float page = m_frequency > 0 ? std::max(m_frequency, (m_max - m_min) / 10.0f) : (m_max - m_min) / 10.0f;
    // Up moves towards the minimum on a vertical bar (its top), as Left does on a horizontal one.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // setValue clamps and snaps, so steps past either end stop at that end.
        setValue(m_value - smallStep());
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setValue(m_value + smallStep());
        break;
    case Qt::Key_PageUp:
        setValue(m_value - page);
        break;
    case Qt::Key_PageDown:
        setValue(m_value + page);
        break;
    case Qt::Key_Home:
        setValue(m_min);
        break;
    case Qt::Key_End:
        setValue(m_max);
        break;
    default:
        // Other keys stay unaccepted for the rest of the chain.
        return;
    }
    event->accept();
}

} // namespace kyrn::ui
