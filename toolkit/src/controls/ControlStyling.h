#pragma once

// Helpers shared by the standard controls: the style they paint with and the state bits of a
// style option.

#include "kyrn_toolkit/Control.h"

class QPainter;
class QPalette;
class QRect;
class QStyle;
class QStyleOption;
class QWidget;

namespace kyrn::ui::styling {

// The application's style (the control's own, when one was set on its item).
QStyle* styleOf(const Control& control);

// Fills rect, palette, direction and the enabled, focus, hover and active bits (the keyboard's
// focus bit as Control::showsFocusFrame says).
void initOption(QStyleOption& option, const Control& control, bool hovered);

// The rectangle to have the style draw a control's frame in, `full` being the control's: `full`
// itself while the control is not much larger than what shows of it; else, along each side that
// passes what shows, what shows with a margin, and round `full`'s centre when that shows, so
// that the frame's edges and what the style centres stand where they would, and a style that
// draws the whole frame (into a pixmap of its size, as some do) works only for what shows.
// `centreShows` tells whether the centre is kept: if not, what the style centres is out of view.
QRect boundedStyleRect(const QPainter& painter, const QRect& full, bool& centreShows);

// The palette an item paints with: the widget's, or the application's without a widget.
QPalette paletteOf(const QWidget* widget);

} // namespace kyrn::ui::styling
