/*
 * A focusable text control with a check-box or radio-button indicator, painted through the
 * control's QStyle. A left click within the control, or the space key, leads to userClick().
 * userClick() stores clickedState(), notifies the change, and then dispatches onClick. m_leftDown
 * and m_hovered carry the press and the hover between events and set the painted state.
 * storeChecked changes the state without notifying; setChecked notifies only when the state really
 * changed.
 */
#include "kyrn_toolkit/controls/CheckableControl.h"

#include "ControlStyling.h"
#include "kyrn_toolkit/KeyMap.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

namespace kyrn::ui {

CheckableControl::CheckableControl(Control* owner, Indicator indicator)
    : TextControl(owner)
    , m_indicator(indicator)
{
    // Takes focus so that the space key can reach keyPressEvent.
    setCanFocus(true);
    setBounds(0, 0, 120, 19);
}

// Returns whether the state changed, so setChecked(true) twice in a row notifies only once.
bool CheckableControl::storeChecked(bool checked)
{
    if (checked == m_checked)
        return false;
    m_checked = checked;
    update();
    return true;
}

void CheckableControl::setChecked(bool checked)
{
    if (storeChecked(checked))
        notifyChange();
}

bool CheckableControl::userClick()
{
    // If the control is gone or has left its scene after the change notification, no onClick is
    // dispatched and false is returned.
    QPointer<CheckableControl> self(this);
    setChecked(clickedState());
    if (!self || !scene())
        return false;
    return dispatch(events().onClick);
}

void CheckableControl::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    QStyle* style = styling::styleOf(*this);
    const bool radio = m_indicator == Indicator::RadioButton;

    QStyleOptionButton option;
    styling::initOption(option, *this, m_hovered);
    // The painted state comes from m_checked, and shows as sunken while the left button is held on
    // the control.
    option.state |= m_checked ? QStyle::State_On : QStyle::State_Off;
    if (m_leftDown)
        option.state |= QStyle::State_Sunken;
    const int indicatorWidth = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, &option);
    const int indicatorHeight = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight, &option);
    const int spacing = style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, &option);

    const QRect bounds = rect().toRect();
    // The indicator is vertically centred at the left edge: a height of 19 and an indicator of 13
    // put it 3 pixels down.
    option.rect = QRect(bounds.left(), bounds.top() + (bounds.height() - indicatorHeight) / 2, indicatorWidth, indicatorHeight);
    style->drawPrimitive(radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &option, painter, widget);

    if (!text().isEmpty()) {
        // The text starts past the indicator and the style's label spacing.
        const QRectF textArea = rect().adjusted(indicatorWidth + spacing, 0, 0, 0);
        painter->save();
        // Enabled text takes the control's effective colour; disabled text takes the palette's
        // disabled window-text colour.
        painter->setPen(isEnabled() ? QColor::fromRgba(effectiveColor()) : palette().color(QPalette::Disabled, QPalette::WindowText));
        drawText(*painter, textArea);
        painter->restore();
    }
    if (showsFocusFrame()) {
        QStyleOptionFocusRect focus;
        styling::initOption(focus, *this, false);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

void CheckableControl::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Only a left press arms a click; a press of any other button clears m_leftDown.
    m_leftDown = event->button() == Qt::LeftButton;
    if (m_leftDown && canFocus())
        setInputFocus();
    update();
    TextControl::mousePressEvent(event);
}

void CheckableControl::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    // A click needs a left press and a left release inside the rect, so moving off the control
    // before releasing cancels it.
    const bool clicked = m_leftDown && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_leftDown = false;
    update();
    const QPointF p = event->pos();
    // onMouseUp is dispatched before the click; when that dispatch returns false, the click is
    // dropped. Adding button() to buttons() puts the released button into the reported shift
    // state.
    if (!dispatch(events().onMouseUp, mouseButtonFromQt(event->button()), shiftStateFromQt(event->modifiers(), event->buttons() | event->button()),
                  static_cast<float>(p.x()), static_cast<float>(p.y())))
        return;
    if (clicked)
        userClick();
}

void CheckableControl::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    // Hover changes the painted state, so each change of hover repaints.
    m_hovered = true;
    update();
    TextControl::hoverEnterEvent(event);
}

void CheckableControl::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = false;
    update();
    TextControl::hoverLeaveEvent(event);
}

void CheckableControl::keyPressEvent(QKeyEvent* event)
{
    QPointer<CheckableControl> self(this);
    TextControl::keyPressEvent(event); // onKeyDown first
    // The key handler can leave the control deleted or outside its scene, so nothing more happens
    // in that case.
    if (!self || !scene())
        return;
    // Auto-repeat is ignored, so holding space down clicks only once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        event->accept();
        userClick();
    }
}

} // namespace kyrn::ui
