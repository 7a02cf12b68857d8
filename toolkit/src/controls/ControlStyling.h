#pragma once

// Helpers shared by the standard controls: the style they paint with and the state bits of a
// style option.

#include "kyrn_toolkit/Control.h"
#include "kyrn_toolkit/StyleBounds.h"

class QPalette;
class QStyle;
class QStyleOption;
class QWidget;

namespace kyrn::ui::styling {

// The application's style (the control's own, when one was set on its item).
QStyle* styleOf(const Control& control);

// Fills rect, palette, direction and the enabled, focus, hover and active bits (the keyboard's
// focus bit as Control::showsFocusFrame says).
void initOption(QStyleOption& option, const Control& control, bool hovered);

// The palette an item paints with: the widget's, or the application's without a widget.
QPalette paletteOf(const QWidget* widget);

} // namespace kyrn::ui::styling
