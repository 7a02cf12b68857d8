#pragma once

// Helpers shared by the standard controls: the style they paint with, the state bits of a
// style option, and the key information of a Qt key event.

#include "kyrn_toolkit/Control.h"

class QKeyEvent;
class QStyle;
class QStyleOption;

namespace kyrn::ui::styling {

// The application's style (the control's own, when one was set on its item).
QStyle* styleOf(const Control& control);

// Fills rect, palette, direction and the enabled, focus, hover and active bits.
void initOption(QStyleOption& option, const Control& control, bool hovered);

// The control events' number of a mouse button.
MouseButton mouseButtonFrom(Qt::MouseButton button);

// The key, its character and the modifiers as the control events report them.
KeyInfo keyInfoFrom(const QKeyEvent& event);

} // namespace kyrn::ui::styling
