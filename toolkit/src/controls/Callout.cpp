/*
 * Draws a filled, outlined box with rounded corners and a triangular pointer on one of its sides.
 * Each setter stores its value and asks for a repaint. Widths, lengths and the radius are clamped
 * to zero or more as they are stored. paintControl calls outline() on every paint, so the shape
 * always follows the current bounds and fields. outline() takes the pointer's length off the
 * chosen side, rounds what is left as the body, and unites a triangle whose base lies on that
 * side.
 */
#include "kyrn_toolkit/controls/Callout.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace kyrn::ui {

Callout::Callout(Control* owner)
    : Control(owner)
{
    // Default size until the owner sets bounds.
    setBounds(0, 0, 100, 60);
}

void Callout::setCalloutPosition(CalloutPosition position)
{
    m_position = position;
    update();
}

void Callout::setCalloutWidth(float width)
{
    // Zero is allowed and means no pointer: outline() adds the triangle only when its base is
    // above zero.
    m_calloutWidth = std::max(0.0f, width);
    update();
}

void Callout::setCalloutLength(float length)
{
    m_calloutLength = std::max(0.0f, length);
    update();
}

void Callout::setCalloutOffset(float offset)
{
    // Not clamped here; outline() clamps the offset against each shape's side, so it can go
    // negative or past the side.
    m_calloutOffset = offset;
    update();
}

void Callout::setFillColor(Argb color)
{
    m_fillColor = color;
    update();
}

void Callout::setStrokeColor(Argb color)
{
    m_strokeColor = color;
    update();
}

void Callout::setCornerRadius(float radius)
{
    m_cornerRadius = std::max(0.0f, radius);
    update();
}

QPainterPath Callout::outline() const
{
    // Half a pixel in, so that a 1-pixel outline lies inside the bounds.
    const QRectF all = rect().adjusted(0.5, 0.5, -0.5, -0.5);
    const bool horizontalSide = m_position == CalloutPosition::Top || m_position == CalloutPosition::Bottom;
    // The pointer can be no longer than the box is deep: a Top pointer of 80 in a 60-high control
    // is cut to 59, the inset height, which leaves the body with no height and an empty path.
    const qreal length = std::min<qreal>(m_calloutLength, horizontalSide ? all.height() : all.width());
    QRectF body = all;
    switch (m_position) {
    case CalloutPosition::Top: body.setTop(all.top() + length); break;
    case CalloutPosition::Left: body.setLeft(all.left() + length); break;
    case CalloutPosition::Bottom: body.setBottom(all.bottom() - length); break;
    case CalloutPosition::Right: body.setRight(all.right() - length); break;
    }
    QPainterPath path;
    if (body.width() <= 0 || body.height() <= 0)
        return path;
    // The radius is at most half the body's smaller side, so the corners never overlap: a 100x20
    // body with radius 30 uses 10.
    const qreal radius = std::clamp<qreal>(m_cornerRadius, 0, std::min(body.width(), body.height()) / 2);
    path.addRoundedRect(body, radius, radius);

    // The pointer: a triangle on the side, its base kept on the body's side.
    const qreal sideLength = horizontalSide ? body.width() : body.height();
    // The base fits the side, and the start keeps the whole base on the side: side 100, width 30,
    // offset 90 gives a start of 70.
    const qreal base = std::min<qreal>(m_calloutWidth, sideLength);
    const qreal start = std::clamp<qreal>(m_calloutOffset, 0, sideLength - base);
    QPolygonF triangle;
    switch (m_position) {
    case CalloutPosition::Top:
        // The base points sit one radius inside the body, so the triangle overlaps the filled body
        // rather than meeting it at a rounded corner.
        triangle << QPointF(body.left() + start, body.top() + radius)
                 << QPointF(body.left() + start + base / 2, all.top())
                 << QPointF(body.left() + start + base, body.top() + radius);
        break;
    case CalloutPosition::Bottom:
        triangle << QPointF(body.left() + start, body.bottom() - radius)
                 << QPointF(body.left() + start + base / 2, all.bottom())
                 << QPointF(body.left() + start + base, body.bottom() - radius);
        break;
    case CalloutPosition::Left:
        triangle << QPointF(body.left() + radius, body.top() + start)
                 << QPointF(all.left(), body.top() + start + base / 2)
                 << QPointF(body.left() + radius, body.top() + start + base);
        break;
    case CalloutPosition::Right:
        triangle << QPointF(body.right() - radius, body.top() + start)
                 << QPointF(all.right(), body.top() + start + base / 2)
                 << QPointF(body.right() - radius, body.top() + start + base);
        break;
    }
    // The triangle is built for every position but is only added when it has both a length and a
    // width.
    if (length > 0 && base > 0) {
        QPainterPath pointer;
        pointer.addPolygon(triangle);
        pointer.closeSubpath();
        // The union gives one outline, so the stroke does not cross the pointer's base.
        path = path.united(pointer);
    }
    return path;
}

void Callout::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QPainterPath path = outline();
    // An empty path, from a body with no area, draws nothing at all.
    if (path.isEmpty())
        return;
    // save/restore keep the antialiasing, brush and pen from reaching later painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(QColor::fromRgba(m_fillColor));
    // A 1-pixel pen, matching the half-pixel inset in outline(), so the stroke stays inside the
    // bounds.
    painter->setPen(QPen(QColor::fromRgba(m_strokeColor), 1.0));
    painter->drawPath(path);
    painter->restore();
}

} // namespace kyrn::ui
