#include "kyrn_toolkit/controls/ColorBox.h"

#include "Checkerboard.h"

#include <QtGui/QPainter>

#include <cmath>

namespace kyrn::ui {

void paintCheckerboard(QPainter& painter, const QRectF& rect, qreal cell)
{
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, QColor(255, 255, 255));
    const int columns = static_cast<int>(std::ceil(rect.width() / cell));
    const int rows = static_cast<int>(std::ceil(rect.height() / cell));
    for (int row = 0; row < rows; ++row)
        for (int column = row % 2; column < columns; column += 2)
            painter.fillRect(QRectF(rect.left() + column * cell, rect.top() + row * cell, cell, cell),
                             QColor(204, 204, 204));
    painter.restore();
}

ColorBox::ColorBox(Control* owner)
    : Control(owner)
{
}

void ColorBox::setColor(Argb color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ColorBox::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF r = rect();
    if (qAlpha(m_color) < 255)
        paintCheckerboard(*painter, r);
    painter->fillRect(r, QColor::fromRgba(m_color));
}

} // namespace kyrn::ui
