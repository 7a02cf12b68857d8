#pragma once

// A control whose content is a Qt widget shown through a QGraphicsProxyWidget (text entry:
// typing, selection and clipboard as a Qt text field offers them). The widget always fills
// the control and takes the focus for it; its mouse, wheel, key and focus input is reported
// through the control's own events, before the widget acts on it.

#include "kyrn_toolkit/Control.h"

class QGraphicsProxyWidget;

namespace kyrn::ui {

class ProxiedControl : public Control {
    Q_OBJECT

public:
    ~ProxiedControl() override;

    QWidget* proxiedWidget() const { return m_widget; }
    // True while the widget has the keyboard focus.
    bool isEditing() const;

    void setGeometry(const QRectF& rect) override;

protected:
    // Takes `widget` over (it is destroyed with the control).
    ProxiedControl(Control* owner, QWidget* widget);

    // Also reports the input of `part`, a child widget of the proxied widget (a viewport).
    void watchPart(QWidget* part);
    // The widget gets the focus (before onEnter).
    virtual void editingStarted() {}
    // The focus left the widget (after onExit).
    virtual void editingFinished() {}

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Keys the widget left unused come back here: they were reported already.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool forwardMouse(QWidget* source, QEvent* event);

    QWidget* m_widget;
    QGraphicsProxyWidget* m_proxy;
    bool m_leftDown = false;
};

} // namespace kyrn::ui
