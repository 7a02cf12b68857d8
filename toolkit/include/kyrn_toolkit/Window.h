#pragma once

// A top-level window: a caption, a position and size, show/hide/modal, and one content
// container that fills it. Closing asks onClose what to do; CloseAction::Free destroys the
// window (later, from the event loop).

#include "kyrn_toolkit/Container.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>

class QEventLoop;
class QWidget;

namespace kyrn::ui {

class ControlView;
class WindowFrame;

class Window : public QObject {
    Q_OBJECT

public:
    Window();
    ~Window() override;

    Container* content() const;
    ControlView* view() const;
    QWidget* widget() const; // the top-level widget

    int left() const;
    int top() const;
    int width() const;
    int height() const;
    void setLeft(int x);
    void setTop(int y);
    void setWidth(int w);
    void setHeight(int h);
    void setSize(int w, int h);

    QString caption() const;
    void setCaption(const QString& caption); // plain text

    bool isShown() const;
    void show();
    // Shows the window modally and returns its modal result once it has closed.
    int showModal();
    // Asks onClose for the action (Free without a handler) and acts on it.
    void close();
    int modalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }

    std::function<void(Window&)> onShow;
    std::function<CloseAction(Window&)> onClose;

    // The screen's available size, or an empty size without a screen.
    static QSize screenSize();

private:
    friend class WindowFrame;
    bool handleCloseRequest(); // true: let the widget close

    std::unique_ptr<WindowFrame> m_frame;
    QEventLoop* m_modalLoop = nullptr;
    int m_modalResult = 0;
    bool m_closing = false;
};

} // namespace kyrn::ui
