#include "TestUtil.h"

#include "kyrn_toolkit/WindowSystemClose.h"

#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kyrn::ui {
namespace {

// ---- a window tied to an owner ----------------------------------------------------------------

// The distance between two points, the larger of its two coordinates.
int Distance(QPoint a, QPoint b)
{
    return std::max(std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

// An owned window is a dialog transient for its owner and, unless placed, opens centred on it
// (within the owner's screen); a placed one keeps its place.
TEST(OwnedWindow, IsTransientForItsOwnerAndOpensCentredUnlessPlaced)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    enum class Expect { Centred, Placed, AtTheScreensLeft, AtTheScreensRight };
    struct Case {
        const char* name;
        QRect owner;
        QSize size;
        Expect expect;
    };
    const Case cases[] = {
        {"smaller", {100, 80, 600, 400}, {200, 100}, Expect::Centred},
        {"placed by its script", {100, 80, 600, 400}, {200, 100}, Expect::Placed},
        {"wider than the screen", {100, 80, 600, 400}, {screen.width() + 50, 100}, Expect::AtTheScreensLeft},
        {"owner at the screen's edge", {screen.right() - 99, 80, 100, 400}, {300, 100}, Expect::AtTheScreensRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window owner;
        owner.widget()->setGeometry(c.owner);
        owner.show();
        processEvents();
        Window owned;
        owned.setOwner(owner.widget());
        owned.setSize(c.size.width(), c.size.height());
        if (c.expect == Expect::Placed) {
            owned.setLeft(5);
            owned.setTop(7);
        }
        owned.show();
        processEvents();
        EXPECT_EQ(owned.widget()->windowType(), Qt::Dialog);
        ASSERT_NE(owned.widget()->windowHandle(), nullptr);
        EXPECT_EQ(owned.widget()->windowHandle()->transientParent(), owner.widget()->windowHandle());
        const QRect frame = owned.widget()->frameGeometry();
        switch (c.expect) {
        case Expect::Centred:
            EXPECT_LE(Distance(owned.widget()->geometry().center(), owner.widget()->geometry().center()), 1);
            break;
        case Expect::Placed:
            EXPECT_EQ(QPoint(owned.left(), owned.top()), QPoint(5, 7));
            break;
        case Expect::AtTheScreensLeft:
            EXPECT_EQ(frame.left(), screen.left());
            break;
        case Expect::AtTheScreensRight:
            EXPECT_EQ(frame.right(), screen.right());
            break;
        }
        if (c.expect != Expect::Placed) {
            EXPECT_LE(std::abs(owned.widget()->geometry().center().y() - owner.widget()->geometry().center().y()), 1);
        }
    }
}

// Centred again when shown again after the owner moved, until something places it; a window
// without an owner is a plain top-level window.
TEST(OwnedWindow, FollowsItsOwnerUntilPlacedAndAWindowWithoutOwnerStaysPlain)
{
    Window owner;
    owner.widget()->setGeometry(100, 100, 400, 300);
    owner.show();
    processEvents();
    Window owned;
    owned.onClose = [](Window&) { return CloseAction::Hide; };
    owned.setSize(200, 100);
    owned.setOwner(owner.widget());
    EXPECT_LE(Distance(owned.widget()->geometry().center(), owner.widget()->geometry().center()), 4)
        << "about centred as soon as it is tied, before its decoration is known";
    owned.show();
    owned.close();
    owner.widget()->move(150, 120);
    processEvents();
    owned.show();
    processEvents();
    EXPECT_LE(Distance(owned.widget()->geometry().center(), owner.widget()->geometry().center()), 1);
    const int top = owned.top();
    owned.close();
    owned.setLeft(10);
    owned.show();
    EXPECT_EQ(owned.left(), 10);
    EXPECT_EQ(owned.top(), top);

    Window plain;
    plain.show();
    processEvents();
    EXPECT_EQ(plain.widget()->windowType(), Qt::Window);
    EXPECT_EQ(plain.widget()->windowHandle()->transientParent(), nullptr);
}

// ---- the window manager's close request for a blocked window ------------------------------------

constexpr uint32_t kProtocols = 301;
constexpr uint32_t kDeleteWindow = 302;
constexpr uint32_t kTakeFocus = 303;

// The client message the window manager sends to ask a window to close (or, with another first
// value, to take the focus).
xcb_client_message_event_t WindowManagerRequest(const Window& window, uint32_t protocol)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window.widget()->winId());
    message.type = kProtocols;
    message.data.data32[0] = protocol;
    return message;
}

// A request that Qt drops because a modal window blocks the main window still closes a main
// window that keeps such requests, while the modal window is open; nothing else is closed by
// it (another protocol message, a window that does not keep them, one that is not blocked and
// so gets the request from Qt itself).
TEST(WindowManagerClose, ABlockedWindowThatKeepsItsCloseRequestsIsClosed)
{
    struct Case {
        const char* name;
        bool keeps;
        bool modalOpen;
        uint32_t protocol;
        int closesDuringTheModal;
    };
    const Case cases[] = {
        {"blocked and keeping", true, true, kDeleteWindow, 1},
        {"not keeping", false, true, kDeleteWindow, 0},
        {"another protocol", true, true, kTakeFocus, 0},
        {"not blocked", true, false, kDeleteWindow, 0},
    };
    WindowSystemCloseFilter filter(kProtocols, kDeleteWindow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window main;
        main.setKeepsCloseRequestsWhenBlocked(c.keeps);
        main.show();
        auto* modal = new Window;
        modal->setOwner(main.widget());
        QPointer<Window> modalAlive(modal);
        int closes = 0;
        main.onClose = [&](Window&) {
            ++closes;
            return CloseAction::None;
        };
        const auto request = [&] {
            xcb_client_message_event_t message = WindowManagerRequest(main, c.protocol);
            EXPECT_FALSE(filter.nativeEventFilter("xcb_generic_event_t", &message, nullptr)) << "Qt still sees it";
        };
        if (!c.modalOpen) {
            request();
            processEvents();
            EXPECT_EQ(closes, 0);
            delete modal;
            continue;
        }
        int closesDuringTheModal = -1;
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(main.isBlocked());
            request();
            // The close comes from the event loop, not from inside the filter.
            EXPECT_EQ(closes, 0);
            QTimer::singleShot(50, [&] {
                closesDuringTheModal = closes;
                if (modalAlive)
                    modalAlive->close();
            });
        });
        modal->showModal();
        processEvents();
        EXPECT_EQ(closesDuringTheModal, c.closesDuringTheModal);
        EXPECT_FALSE(main.isBlocked());
        EXPECT_FALSE(modalAlive);
    }
}

// Not on X11 (these tests run offscreen): nothing is installed and nothing breaks.
TEST(WindowManagerClose, OtherMessagesAndPlatformsAreLeftAlone)
{
    WindowSystemCloseFilter filter(kProtocols, kDeleteWindow);
    xcb_generic_event_t other {};
    other.response_type = XCB_KEY_PRESS;
    EXPECT_FALSE(filter.nativeEventFilter("xcb_generic_event_t", &other, nullptr));
    EXPECT_FALSE(filter.nativeEventFilter("windows_generic_MSG", &other, nullptr));
    EXPECT_FALSE(closeBlockedWindow(0));
    installWindowSystemCloseFilter();
    Window window;
    window.show();
    EXPECT_FALSE(closeBlockedWindow(window.widget()->winId())) << "not blocked";
}

} // namespace
} // namespace kyrn::ui
