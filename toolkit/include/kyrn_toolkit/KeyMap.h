#pragma once

// Translation of Qt input state into the layer's key and shift types.

#include "kyrn_toolkit/Types.h"

#include <QtCore/Qt>

#include <cstdint>

class QKeyEvent;

namespace kyrn::ui {

// Windows virtual-key number of a Qt key; keypad digits and operators give the numpad
// codes when `keypad` is set. Keys without a virtual-key number give 0.
std::uint16_t virtualKeyFromQt(int qtKey, bool keypad = false);

// Modifier keys and held mouse buttons as a shift state.
ShiftState shiftStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);

// The control events' number of a mouse button; buttons other than right and middle count as left.
MouseButton mouseButtonFromQt(Qt::MouseButton button);

// The key, its character and the modifiers of a Qt key event as the control events report them.
KeyInfo keyInfoFromQt(const QKeyEvent& event);

} // namespace kyrn::ui
