#pragma once

// Helpers shared by the standard controls: the style they paint with and the state bits of a
// style option.

#include "kyrn_toolkit/Control.h"

class QStyle;
class QStyleOption;

namespace kyrn::ui::styling {

// The application's style (the control's own, when one was set on its item).
QStyle* styleOf(const Control& control);

// Fills rect, palette, direction and the enabled, focus, hover and active bits (the keyboard's
// focus bit as Control::showsFocusFrame says).
void initOption(QStyleOption& option, const Control& control, bool hovered);

} // namespace kyrn::ui::styling
