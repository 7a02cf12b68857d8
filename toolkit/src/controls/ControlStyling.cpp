#include "ControlStyling.h"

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
    if (hovered && control.isEnabled())
        option.state |= QStyle::State_MouseOver;
    if (control.scene() && control.scene()->isActive())
        option.state |= QStyle::State_Active;
}

} // namespace kyrn::ui::styling
