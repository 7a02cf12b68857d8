#pragma once

// A top-level window: a caption, a position and size, show/hide/modal, and one content
// container that fills it. Closing asks onClose what to do; CloseAction::Free destroys the
// window later, from the event loop, once no native frame of it can be running
// (deleteWindowWhenIdle). A window may belong to an owner window: it then stays above its
// owner and opens centred on it.

#include "kyrn_toolkit/Container.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <vector>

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
    void setCaption(const QString& caption); // plain text, cut as a control's (TextCap.h)

    bool isShown() const;
    void show();
    // Shows the window modally and returns its modal result once it has closed.
    int showModal();
    // Asks onClose for the action (Free without a handler) and acts on it.
    void close();
    // Closes as CloseAction::Free without asking onClose, also while a close of the window is
    // asking it (a handler that shows the window modally again cannot keep it): a modal wait on
    // the window ends, the window hides and is destroyed once no deletion scope is open.
    void closeWithoutAsking();
    int modalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }

    std::function<void(Window&)> onShow;
    std::function<CloseAction(Window&)> onClose;

    // Ties the window to `owner` (another top-level widget, the application's main window): the
    // window becomes a dialog transient for the owner, so it stays above it and takes no taskbar
    // entry of its own, and until it is placed (setLeft, setTop) it is centred on the owner, now
    // and whenever it is shown, within the owner's screen. Before the window is first shown.
    void setOwner(QWidget* owner);
    QWidget* owner() const;

    // Whether a close request of the window system (the window manager's close button) reaches
    // the window also while a modal window blocks it. Qt drops such requests; a window that keeps
    // them is closed right after one, as by close(), so that the request is not lost to a modal
    // wait. Off unless set (the application's main window sets it).
    void setKeepsCloseRequestsWhenBlocked(bool keep) { m_keepsBlockedCloseRequests = keep; }
    bool keepsCloseRequestsWhenBlocked() const { return m_keepsBlockedCloseRequests; }
    // Whether a modal window blocks this one now.
    bool isBlocked() const { return m_blocked; }

    // The window whose top-level widget `widget` is; null for any other widget.
    static Window* ofWidget(const QWidget* widget);

    // The screen's available size, or an empty size without a screen.
    static QSize screenSize();

private:
    friend class WindowFrame;
    bool handleCloseRequest(); // true: let the widget close
    // Before the window shows: tied to its owner and, unless placed, centred on it.
    void prepareShow();
    void centreOnOwner();

    std::unique_ptr<WindowFrame> m_frame;
    std::vector<QEventLoop*> m_modalLoops; // of showModal calls on the stack, innermost last
    QPointer<QWidget> m_owner;
    int m_modalResult = 0;
    bool m_closing = false;
    bool m_placed = false;
    bool m_blocked = false;
    bool m_keepsBlockedCloseRequests = false;
};

} // namespace kyrn::ui
