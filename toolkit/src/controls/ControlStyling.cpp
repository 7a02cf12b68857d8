/*
 * Supplies the standard controls with their style, palette and style-option state, and trims the
 * rectangle a style paints to what the painter shows. boundedStyleRect() takes the shown part of
 * the control plus a margin, bounds each axis with boundedSpan(), and tells the caller whether the
 * control's middle is kept on both axes.
 */
#include "ControlStyling.h"

#include "PaintBudget.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include <algorithm>

namespace kyrn::ui::styling {

QStyle* styleOf(const Control& control)
{
    QStyle* style = control.style();
    return style ? style : QApplication::style();
}

QPalette paletteOf(const QWidget* widget)
{
    return widget ? widget->palette() : QApplication::palette();
}

void initOption(QStyleOption& option, const Control& control, bool hovered)
{
    option.rect = control.rect().toRect();
    option.palette = control.palette();
    option.direction = control.layoutDirection();
    option.fontMetrics = QFontMetrics(control.font());
    option.state = QStyle::State_None;
    if (control.isEnabled())
        option.state |= QStyle::State_Enabled;
    if (control.hasFocus())
        option.state |= QStyle::State_HasFocus;
    if (control.showsFocusFrame())
        option.state |= QStyle::State_KeyboardFocusChange;
    // Hover counts only on an enabled control, so a disabled one never draws a hovered look.
    if (hovered && control.isEnabled())
        option.state |= QStyle::State_MouseOver;
    if (control.scene() && control.scene()->isActive())
        option.state |= QStyle::State_Active;
}

} // namespace kyrn::ui::styling

namespace kyrn::ui {

namespace {

// What a style draws next to an edge (an arrow, a frame's shade) stays within this of it.
constexpr int k_styleMargin = 64;

// One axis of boundedStyleRect(): [lo, hi) of the control, [shownLo, shownHi) of what shows.
struct StyleSpan {
    qint64 lo;
    qint64 hi;
    bool centreKept;
};

StyleSpan boundedSpan(qint64 lo, qint64 hi, qint64 shownLo, qint64 shownHi)
{
    // An axis no longer than its shown part plus four margins is kept whole: with 200 shown,
    // anything up to 456 long.
    if (hi - lo <= (shownHi - shownLo) + 4 * k_styleMargin)
        return {lo, hi, true};
    const qint64 keptLo = std::max(lo, shownLo - k_styleMargin);
    const qint64 keptHi = std::max(keptLo, std::min(hi, shownHi + k_styleMargin));
    const qint64 centre = (lo + hi) / 2;
    // With lo 0, hi 10000 and shown 0 to 200, the kept part is 0 to 264 and the centre 5000 lies
    // outside it, so only the kept part is returned.
    if (centre < keptLo || centre > keptHi)
        return {keptLo, keptHi, false};
    // The kept part is widened to be symmetric about the centre, so what a style centres stays at
    // the control's middle: shown 4900 to 5100 keeps 4836 to 5164, reach 164.
    const qint64 reach = std::max(centre - keptLo, keptHi - centre);
    return {std::max(lo, centre - reach), std::min(hi, centre + reach), true};
}

} // namespace

QRect boundedStyleRect(const QPainter& painter, const QRect& full, bool& centreShows)
{
    // What shows of the control and round it: the painter may show far more, or everything.
    const QRect around = full.adjusted(-k_styleMargin, -k_styleMargin, k_styleMargin, k_styleMargin);
    // toAlignedRect() rounds outward, so the result is clipped to around once more.
    const QRect shown = (visiblePaintArea(painter) & QRectF(around)).toAlignedRect() & around;
    if (shown.isEmpty()) {
        centreShows = false;
        return {};
    }
    // The ends are taken in qint64 so that left plus width cannot overflow int.
    const StyleSpan x = boundedSpan(full.left(), qint64(full.left()) + full.width(), shown.left(),
                                    qint64(shown.left()) + shown.width());
    const StyleSpan y = boundedSpan(full.top(), qint64(full.top()) + full.height(), shown.top(),
                                    qint64(shown.top()) + shown.height());
    centreShows = x.centreKept && y.centreKept;
    return QRect(static_cast<int>(x.lo), static_cast<int>(y.lo), static_cast<int>(x.hi - x.lo), static_cast<int>(y.hi - y.lo));
}

QRect boundedStyleRect(const QPainter& painter, const QRect& full)
{
    bool centreShows = false;
    return boundedStyleRect(painter, full, centreShows);
}

} // namespace kyrn::ui

