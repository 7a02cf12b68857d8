/*
 * Draws a waiting animation as k_segments dots round a circle or bars in a row, with one segment
 * lit and those behind it fading. A timer repaints it only while it is enabled, visible and in a
 * scene. itemChange calls startOrStop on each change of these, which starts the timer and notes
 * the start time, or stops the timer. phase turns the time since that start into a fraction of
 * k_cycleMs, frame turns that into the lit segment, and paintControl draws from frame.
 */
#include "kyrn_toolkit/controls/WaitingIndicator.h"

#include "kyrn_toolkit/Clock.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kyrn::ui {

namespace {
// One repaint per segment each second; with 8 segments, for example, this is 125 ms.
constexpr int k_repaintIntervalMs = 1000 / WaitingIndicator::k_segments;
} // namespace

WaitingIndicator::WaitingIndicator(Control* owner)
    : Control(owner)
{
    m_repaint.setInterval(k_repaintIntervalMs);
    QObject::connect(&m_repaint, &QTimer::timeout, this, [this] { update(); });
    setEnabled(false);
}

void WaitingIndicator::setIndicatorStyle(IndicatorStyle style)
{
    // Values outside the two known styles change nothing.
    if (style != IndicatorStyle::Linear && style != IndicatorStyle::Circular)
        return;
    m_style = style;
    update();
}

float WaitingIndicator::phase() const
{
    if (!isEnabled())
        return 0;
    const std::uint64_t now = Clock::current().nowMs();
    // A clock reading before the start gives 0 instead of a wrapped unsigned difference.
    const std::uint64_t elapsed = now > m_startMs ? now - m_startMs : 0;
    return static_cast<float>(elapsed % k_cycleMs) / static_cast<float>(k_cycleMs);
}

int WaitingIndicator::frame() const
{
    // The min keeps the index below k_segments if the product rounds up to k_segments.
    return std::min(k_segments - 1, static_cast<int>(phase() * k_segments));
}

void WaitingIndicator::startOrStop()
{
    // Outside a scene (a screen's controls kept aside while another shows) nothing can show it:
    // its timer would wake the thread for nothing.
    if (isEnabled() && isVisible() && scene() != nullptr) {
        // The start time is reset only when the timer was stopped, so repeated calls while it runs
        // keep the animation's place.
        if (!m_repaint.isActive()) {
            m_startMs = Clock::current().nowMs();
            m_repaint.start();
        }
    } else {
        m_repaint.stop();
    }
    update();
}

QVariant WaitingIndicator::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemEnabledHasChanged || change == ItemVisibleHasChanged || change == ItemSceneHasChanged)
        startOrStop();
    return Control::itemChange(change, value);
}

void WaitingIndicator::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!isEnabled())
        return;
    const QColor base = palette().color(QPalette::Highlight);
    const int lit = frame();
    // Segment i fades with its distance behind the lit one.
    const auto colorOf = [&](int i) {
        // Adding k_segments keeps the remainder non-negative. With 8 segments, lit 1 and i 3, this
        // gives (1-3+8)%8 = 6 behind and alpha max(0.15, 1-6/8) = 0.25.
        const int behind = (lit - i + k_segments) % k_segments;
        QColor c = base;
        c.setAlphaF(std::max(0.15f, 1.0f - static_cast<float>(behind) / k_segments));
        return c;
    };
    painter->setPen(Qt::NoPen);
    const QRectF r = rect();
    if (m_style == IndicatorStyle::Circular) {
        const qreal radius = std::min(r.width(), r.height()) / 2;
        const qreal dot = radius / 5;
        const QPointF centre = r.center();
        for (int i = 0; i < k_segments; ++i) {
            // Subtracting pi/2 puts segment 0 at the top, and with y pointing down the segments go
            // clockwise.
            const qreal a = 2 * std::numbers::pi * i / k_segments - std::numbers::pi / 2;
            // Placing dot centres at radius - dot keeps each dot inside the rect.
            const QPointF at = centre + QPointF(std::cos(a), std::sin(a)) * (radius - dot);
            painter->setBrush(colorOf(i));
            painter->drawEllipse(at, dot, dot);
        }
        return;
    }
    const qreal w = r.width() / k_segments;
    const qreal h = std::min<qreal>(r.height(), 6);
    for (int i = 0; i < k_segments; ++i) {
        painter->setBrush(colorOf(i));
        // A gap of 1 on each side separates the bars, and the max keeps the width at 0 or more in
        // very narrow rects.
        painter->drawRect(QRectF(r.left() + i * w + 1, r.center().y() - h / 2, std::max<qreal>(0, w - 2), h));
    }
}

} // namespace kyrn::ui
