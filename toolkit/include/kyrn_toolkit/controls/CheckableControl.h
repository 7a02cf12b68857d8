#pragma once

// The common part of check boxes and radio buttons: a text with a check indicator in front,
// painted with the application's style, toggled by a click or the space bar. A change of
// the checked state raises onChange.

#include "kyrn_toolkit/TextControl.h"

namespace kyrn::ui {

class CheckableControl : public TextControl {
    Q_OBJECT

public:
    bool isChecked() const { return m_checked; }
    // Raises onChange when the state changes.
    virtual void setChecked(bool checked);

    // What a user's click (or space bar) does: toggles a check box, checks a radio button.
    // Then raises onClick. False when a handler destroyed or detached the control.
    bool userClick();

protected:
    enum class Indicator { CheckBox, RadioButton };
    CheckableControl(Control* owner, Indicator indicator);

    // The state a user's click gives.
    virtual bool clickedState() const = 0;
    // Applies the new state without raising anything; true when it changed.
    bool storeChecked(bool checked);

    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Indicator m_indicator;
    bool m_checked = false;
    bool m_leftDown = false;
    bool m_hovered = false;
};

} // namespace kyrn::ui
