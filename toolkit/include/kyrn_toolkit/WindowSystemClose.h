#pragma once

// Close requests of the X11 window manager for a window that a modal window blocks. Qt drops
// them (the close button of a blocked window does nothing); a Window that keeps them
// (Window::setKeepsCloseRequestsWhenBlocked) is closed right after one instead, from the event
// loop, as by Window::close. The filter only watches: Qt goes on with every message as before.

#include <QtCore/QAbstractNativeEventFilter>
#include <QtGui/qwindowdefs.h>

#include <cstdint>

namespace kyrn::ui {

class WindowSystemCloseFilter final : public QAbstractNativeEventFilter {
public:
    // The X11 atoms that name the window manager's close request: the message type
    // WM_PROTOCOLS and, as its first value, WM_DELETE_WINDOW.
    WindowSystemCloseFilter(uint32_t protocolsAtom, uint32_t deleteWindowAtom);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    uint32_t protocolsAtom() const { return m_protocolsAtom; }
    uint32_t deleteWindowAtom() const { return m_deleteWindowAtom; }

private:
    uint32_t m_protocolsAtom;
    uint32_t m_deleteWindowAtom;
};

// The application's filter, installed once per application and only on X11.
void installWindowSystemCloseFilter();

// The window manager's close requests for one window (the program's main window), noticed on
// the thread of Qt's that reads the X connection, as soon as they arrive: the window's thread
// may be busy for a while (running a script) before its event loop handles them. From then
// until the window's thread has taken the request (the filter above saw it), closeRequestPending
// is true, on any thread. 0 watches no window. Only on X11; elsewhere nothing is ever pending.
void watchCloseRequestsOf(WId window);
bool closeRequestPending() noexcept;

// The window manager asks the window with the native id `id` to close. When that is a Window
// that keeps such requests and a modal window blocks it now, it is closed from the event loop
// (Qt drops the request); true then.
bool closeBlockedWindow(WId id);

} // namespace kyrn::ui
