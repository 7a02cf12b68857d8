/*
 * Fills its bounds with one ARGB colour, and lays the grey checkerboard under colours that are not
 * opaque so that their alpha shows. paintCheckerboard is defined here for every user of
 * Checkerboard.h. It draws only the cells inside visiblePaintArea, so its cost does not grow with
 * the rectangle.
 */
#include "kyrn_toolkit/controls/ColorBox.h"

#include "Checkerboard.h"
#include "PaintBudget.h"

#include <QtGui/QPainter>

#include <cmath>

namespace kyrn::ui {

void paintCheckerboard(QPainter& painter, const QRectF& rect, qreal cell)
{
    // Only the cells that show are drawn, however large the rectangle: they stand where they
    // would in a board drawn whole.
    const QRectF shown = rect & visiblePaintArea(painter);
    if (shown.isEmpty() || cell <= 0)
        return;
    painter.save();
    // The clip cuts off cells at the right and bottom edges that reach past the rectangle.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(shown, QColor(255, 255, 255));
    // Cell indices count from the rectangle's top-left. first rounds down and last rounds up, so
    // cells that are only partly shown are drawn too: with cell 4 and x shown from 6 to 13,
    // columns 1 to 3 are drawn.
    const auto first = [cell](qreal from, qreal start) { return static_cast<qint64>(std::floor((from - start) / cell)); };
    const auto last = [cell](qreal to, qreal start) { return static_cast<qint64>(std::ceil((to - start) / cell)); };
    const qint64 rows = last(shown.bottom(), rect.top());
    const qint64 columns = last(shown.right(), rect.left());
    for (qint64 row = first(shown.top(), rect.top()); row < rows; ++row) {
        const qint64 startColumn = first(shown.left(), rect.left());
        // Starting one column later on odd rows makes grey the cells whose row plus column is
        // even; the white fill beneath gives the rest.
        for (qint64 column = startColumn + ((row + startColumn) % 2 != 0 ? 1 : 0); column < columns; column += 2)
            painter.fillRect(QRectF(rect.left() + static_cast<qreal>(column) * cell, rect.top() + static_cast<qreal>(row) * cell,
                                    cell, cell),
                             QColor(204, 204, 204));
    }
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
    // An opaque colour hides the board completely, so the board is skipped.
    if (qAlpha(m_color) < 255)
        paintCheckerboard(*painter, r);
    painter->fillRect(r, QColor::fromRgba(m_color));
}

} // namespace kyrn::ui
