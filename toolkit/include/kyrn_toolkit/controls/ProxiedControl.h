#pragma once

// A control whose content is a Qt widget (text entry: typing, selection and clipboard as a Qt
// text field offers them). The widget is made when first needed, and shown through a proxy
// that gives it a window of its own only while the user works with it; until it is made, the
// control keeps what it would hold. Once the control is no longer shown, the widget is given
// back and the control keeps again what the widget held (keepWidgetState), unless the widget
// went out through proxiedWidget(). The widget always fills the control and takes the focus
// for it; its mouse, wheel, key and focus input is reported through the control's own events,
// before the widget acts on it.

#include "kyrn_toolkit/Control.h"

namespace kyrn::ui {

class EmbeddedWidget;

class ProxiedControl : public Control {
    Q_OBJECT

public:
    ~ProxiedControl() override;

    // The widget, made now if it was not yet; it stays as long as the control, since the caller
    // may keep it.
    QWidget* proxiedWidget() const;
    // True while the widget has the keyboard focus.
    bool isEditing() const;

    void setGeometry(const QRectF& rect) override;

protected:
    explicit ProxiedControl(Control* owner);

    // Makes the widget and gives it what the control kept until then; called once, when the
    // widget is first needed (never from a constructor).
    virtual QWidget* makeWidget() = 0;
    // Keeps what the widget holds that the control shows or reports (its text, caret), just
    // before the widget is given back; makeWidget() gives it to the next widget.
    virtual void keepWidgetState(QWidget& widget) = 0;
    // The widget if it is made, else null.
    QWidget* madeWidget() const;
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

    EmbeddedWidget* m_proxy;
    bool m_leftDown = false;
};

} // namespace kyrn::ui
