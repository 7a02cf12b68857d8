#include "kyrn_toolkit/WindowSystemClose.h"

#include "kyrn_toolkit/Window.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kyrn::ui {

namespace {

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
    if (request->format == 32 && request->type == m_protocolsAtom && request->data.data32[0] == m_deleteWindowAtom)
        closeBlockedWindow(WId(request->window));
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
    application->installNativeEventFilter(filter);
    QObject::connect(application, &QObject::destroyed, [filter] { delete filter; });
}

} // namespace kyrn::ui
