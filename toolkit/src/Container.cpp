/*
 * A layout control that draws nothing of its own until a background is set. The setters store a
 * corner radius, fill and optional border, then request a repaint. paintControl fills a rounded
 * rectangle and strokes the border inside it.
 */
#include "kyrn_toolkit/Container.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace kyrn::ui {

Container::Container(Control* owner)
    : Control(owner)
{
    setHitTest(false); // a layout lets clicks through its empty parts
}

Container::~Container() = default;

void Container::setBackground(std::uint8_t radius, Argb fillColor)
{
    m_radius = radius;
    m_fillColor = fillColor;
    m_paintBackground = true;
    update();
}

void Container::setBackgroundAndBorder(std::uint8_t radius, Argb fillColor, int borderWidth, Argb borderColor)
{
    m_radius = radius;
    m_fillColor = fillColor;
    m_borderWidth = borderWidth;
    m_borderColor = borderColor;
    m_paintBackground = true;
    update();
}

void Container::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Without a background, paintedNothing reports that this control drew nothing.
    if (!m_paintBackground) {
        paintedNothing();
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // The stroke's centre runs half a border width inside the edge. With radius 4 and border 2,
    // the stroke's outer edge has radius 5, so the fill uses 5 to match it.
    const qreal half = m_borderWidth * 0.5;
    QPainterPath fill;
    fill.addRoundedRect(r, m_radius + half, m_radius + half);
    painter->fillPath(fill, QColor::fromRgba(m_fillColor));
    if (m_borderWidth > 0) {
        QPen pen(QColor::fromRgba(m_borderColor), m_borderWidth);
        pen.setJoinStyle(m_radius > 0 ? Qt::RoundJoin : Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Insetting by half the pen width keeps the whole stroke inside rect().
        painter->drawRoundedRect(r.adjusted(half, half, -half, -half), m_radius, m_radius);
    }
    painter->restore();
}

} // namespace kyrn::ui
