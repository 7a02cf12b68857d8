#include "ControlStyling.h"

#include "kyrn_toolkit/KeyMap.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

namespace kyrn::ui::styling {

QStyle* styleOf(const Control& control)
{
    QStyle* style = control.style();
    return style ? style : QApplication::style();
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
        option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    if (hovered && control.isEnabled())
        option.state |= QStyle::State_MouseOver;
    if (control.scene() && control.scene()->isActive())
        option.state |= QStyle::State_Active;
}

MouseButton mouseButtonFrom(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton:
        return MouseButton::Right;
    case Qt::MiddleButton:
        return MouseButton::Middle;
    default:
        return MouseButton::Left;
    }
}

KeyInfo keyInfoFrom(const QKeyEvent& event)
{
    const QString text = event.text();
    return KeyInfo{virtualKeyFromQt(event.key(), event.modifiers().testFlag(Qt::KeypadModifier)),
                   text.isEmpty() ? char16_t(0) : char16_t(text.front().unicode()),
                   shiftStateFromQt(event.modifiers())};
}

} // namespace kyrn::ui::styling
