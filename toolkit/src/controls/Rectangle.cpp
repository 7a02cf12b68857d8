/*
 * Draws a filled rectangle with optionally rounded corners and an outline on any chosen set of
 * sides. Each setter stores its value, clamping or masking it where needed, and asks for a
 * repaint. paintControl insets the shape by half the stroke and fills it. It then strokes either
 * the whole rounded rectangle or a path made of the chosen sides plus the corner arcs next to
 * them.
 */
#include "kyrn_toolkit/controls/Rectangle.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace kyrn::ui {

Rectangle::Rectangle(Control* owner)
    : Control(owner)
{
}

void Rectangle::setFillColor(Argb color)
{
    m_fillColor = color;
    update();
}

void Rectangle::setStrokeColor(Argb color)
{
    m_strokeColor = color;
    update();
}

void Rectangle::setStrokeThickness(float thickness)
{
    // A negative thickness becomes 0, which paintControl reads as no outline at all.
    m_strokeThickness = std::max(0.0f, thickness);
    update();
}

void Rectangle::setSides(std::uint8_t sides)
{
    // Bits outside AllSides are dropped, so the m_sides == AllSides test in paintControl still
    // holds for a value with stray bits.
    m_sides = sides & AllSides;
    update();
}

void Rectangle::setXRadius(float radius)
{
    // The radius is not limited here; paintControl clamps it to the current size, so a large
    // radius survives a resize.
    m_xRadius = radius;
    update();
}

void Rectangle::setYRadius(float radius)
{
    m_yRadius = radius;
    update();
}

void Rectangle::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The outline lies inside the bounds: its centre line is half a thickness in.
    const qreal half = m_strokeThickness / 2.0;
    const QRectF shape = rect().adjusted(half, half, -half, -half);
    // A stroke wider than the rectangle leaves nothing to draw, neither fill nor outline: a
    // thickness of 12 on a 10-wide rectangle gives half 6 and a width of 10 - 12 = -2.
    if (shape.width() < 0 || shape.height() < 0)
        return;
    // Each radius is limited to half the inset shape so opposite arcs cannot overlap: a width of
    // 30 with radius 20 gives rx 15.
    const qreal rx = std::clamp<qreal>(m_xRadius, 0, shape.width() / 2);
    const qreal ry = std::clamp<qreal>(m_yRadius, 0, shape.height() / 2);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(m_fillColor));
    painter->drawRoundedRect(shape, rx, ry);

    if (m_strokeThickness > 0 && m_sides != 0) {
        QPen pen(QColor::fromRgba(m_strokeColor), m_strokeThickness);
        // Flat caps end each side segment exactly where its corner arc begins.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        if (m_sides == AllSides) {
            painter->drawRoundedRect(shape, rx, ry);
        } else {
            // Each side on its own, between the ends of the corner arcs; a corner's arc
            // belongs to the outline when either of its sides is drawn.
            QPainterPath path;
            const qreal l = shape.left(), t = shape.top(), r = shape.right(), b = shape.bottom();
            if (hasSide(Top)) {
                path.moveTo(l + rx, t);
                path.lineTo(r - rx, t);
            }
            if (hasSide(Right)) {
                path.moveTo(r, t + ry);
                path.lineTo(r, b - ry);
            }
            if (hasSide(Bottom)) {
                path.moveTo(r - rx, b);
                path.lineTo(l + rx, b);
            }
            if (hasSide(Left)) {
                path.moveTo(l, b - ry);
                path.lineTo(l, t + ry);
            }
            if (rx > 0 && ry > 0) {
                struct Corner {
                    std::uint8_t sides;
                    QRectF box;
                    qreal start;
                };
                // Each box is the 2rx by 2ry ellipse rectangle at one corner. Angles are Qt
                // degrees counter-clockwise from three o'clock, so the top-left arc sweeps from 90
                // to 180.
                const Corner corners[] = {
                    {Top | Left, QRectF(l, t, 2 * rx, 2 * ry), 90},
                    {Top | Right, QRectF(r - 2 * rx, t, 2 * rx, 2 * ry), 0},
                    {Bottom | Right, QRectF(r - 2 * rx, b - 2 * ry, 2 * rx, 2 * ry), 270},
                    {Bottom | Left, QRectF(l, b - 2 * ry, 2 * rx, 2 * ry), 180},
                };
                for (const Corner& c : corners) {
                    // Only Top set draws the top-left and top-right arcs but not the bottom ones.
                    if ((m_sides & c.sides) == 0)
                        continue;
                    // arcMoveTo starts a new subpath, so no straight line joins the arc to the
                    // previous segment.
                    path.arcMoveTo(c.box, c.start);
                    path.arcTo(c.box, c.start, 90);
                }
            }
            painter->drawPath(path);
        }
    }
    painter->restore();
}

} // namespace kyrn::ui
