#include "kyrn_toolkit/WindowSystemClose.h"

#include "kyrn_toolkit/Window.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kyrn::ui {

namespace {

// What the reading thread needs to recognise a close request of the watched window; set on the
// UI thread, read on Qt's reading thread.
std::atomic<uint32_t> g_protocolsAtom{0};
std::atomic<uint32_t> g_deleteWindowAtom{0};
std::atomic<uint32_t> g_watchedWindow{0};
// Close requests of the watched window read from the connection, and taken by the UI thread.
std::atomic<unsigned long long> g_noticedRequests{0};
std::atomic<unsigned long long> g_takenRequests{0};

bool isDeleteRequest(const xcb_client_message_event_t& request, uint32_t protocolsAtom, uint32_t deleteWindowAtom)
{
    return protocolsAtom != 0 && request.format == 32 && request.type == protocolsAtom
        && request.data.data32[0] == deleteWindowAtom;
}

// A close request of the watched window, on whichever thread reads it.
bool isWatchedCloseRequest(const xcb_generic_event_t* event)
{
    if (event == nullptr || (event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    const uint32_t watched = g_watchedWindow.load(std::memory_order_relaxed);
    const auto* request = reinterpret_cast<const xcb_client_message_event_t*>(event);
    return watched != 0 && request->window == watched
        && isDeleteRequest(*request, g_protocolsAtom.load(std::memory_order_relaxed),
                           g_deleteWindowAtom.load(std::memory_order_relaxed));
}

void noticeOnReadingThread(const xcb_generic_event_t* event)
{
    if (isWatchedCloseRequest(event))
        g_noticedRequests.fetch_add(1, std::memory_order_relaxed);
}

template <class Function>
Function nextDefinition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

uint32_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const uint32_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

} // namespace

WindowSystemCloseFilter::WindowSystemCloseFilter(uint32_t protocolsAtom, uint32_t deleteWindowAtom)
    : m_protocolsAtom(protocolsAtom)
    , m_deleteWindowAtom(deleteWindowAtom)
{
}

bool WindowSystemCloseFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || message == nullptr || m_protocolsAtom == 0)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    if (isDeleteRequest(*request, m_protocolsAtom, m_deleteWindowAtom)) {
        if (isWatchedCloseRequest(event))
            g_takenRequests.fetch_add(1, std::memory_order_relaxed);
        closeBlockedWindow(WId(request->window));
    }
    return false;
}

bool closeBlockedWindow(WId id)
{
    if (id == 0)
        return false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->internalWinId() != id)
            continue;
        Window* window = Window::ofWidget(widget);
        if (window == nullptr || !window->keepsCloseRequestsWhenBlocked() || !window->isBlocked())
            return false;
        QPointer<Window> target(window);
        QMetaObject::invokeMethod(
            window, [target] { if (target) target->close(); }, Qt::QueuedConnection);
        return true;
    }
    return false;
}

void installWindowSystemCloseFilter()
{
    static QPointer<QCoreApplication> installedFor;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr || installedFor == application)
        return;
    installedFor = application;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    auto* filter = new WindowSystemCloseFilter(internAtom(connection, "WM_PROTOCOLS"),
                                               internAtom(connection, "WM_DELETE_WINDOW"));
    g_protocolsAtom = filter->protocolsAtom();
    g_deleteWindowAtom = filter->deleteWindowAtom();
    application->installNativeEventFilter(filter);
    QObject::connect(application, &QObject::destroyed, [filter] { delete filter; });
}

} // namespace kyrn::ui

namespace kyrn::ui {

void watchCloseRequestsOf(WId window)
{
    g_watchedWindow = uint32_t(window);
    g_takenRequests = g_noticedRequests.load();
}

bool closeRequestPending() noexcept
{
    return g_noticedRequests.load(std::memory_order_relaxed) != g_takenRequests.load(std::memory_order_relaxed);
}

} // namespace kyrn::ui

// Qt reads the X connection on a thread of its own, through these two functions of libxcb, and
// hands what it read to the UI thread's event loop. Defined here, ahead of libxcb in the
// program's symbol lookup, they pass every event on unchanged and count the watched window's
// close requests as they are read: a UI thread that is busy (a script call running) learns of a
// close before its event loop would.
extern "C" {

xcb_generic_event_t* xcb_wait_for_event(xcb_connection_t* connection)
{
    using Function = xcb_generic_event_t* (*)(xcb_connection_t*);
    static const Function next = kyrn::ui::nextDefinition<Function>("xcb_wait_for_event");
    xcb_generic_event_t* event = next != nullptr ? next(connection) : nullptr;
    kyrn::ui::noticeOnReadingThread(event);
    return event;
}

xcb_generic_event_t* xcb_poll_for_queued_event(xcb_connection_t* connection)
{
    using Function = xcb_generic_event_t* (*)(xcb_connection_t*);
    static const Function next = kyrn::ui::nextDefinition<Function>("xcb_poll_for_queued_event");
    xcb_generic_event_t* event = next != nullptr ? next(connection) : nullptr;
    kyrn::ui::noticeOnReadingThread(event);
    return event;
}

} // extern "C"
