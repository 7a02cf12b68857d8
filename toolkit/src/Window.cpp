#include "kyrn_toolkit/Window.h"

#include "kyrn_toolkit/ControlView.h"
#include "kyrn_toolkit/DeletionScope.h"
#include "kyrn_toolkit/TextCap.h"
#include "kyrn_toolkit/WindowSystemClose.h"

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace kyrn::ui {

// The top-level widget of a window: its view fills it; close and show go to the Window.
class WindowFrame : public QWidget {
public:
    explicit WindowFrame(Window& window)
        : m_window(window)
        , m_view(new ControlView(this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        // The view covers the frame and paints its background within the turn's paint budget:
        // the frame fills none of its own.
        setAttribute(Qt::WA_NoSystemBackground);
    }

    ControlView* view() const { return m_view; }
    Window& window() const { return m_window; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            m_window.m_blocked = true;
        else if (event->type() == QEvent::WindowUnblocked)
            m_window.m_blocked = false;
        return QWidget::event(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (m_window.handleCloseRequest())
            event->accept();
        else
            event->ignore();
    }

    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (m_window.onShow) {
            const auto handler = m_window.onShow;
            handler(m_window);
        }
    }

private:
    Window& m_window;
    ControlView* m_view;
};

Window::Window()
    : m_frame(std::make_unique<WindowFrame>(*this))
{
    m_frame->resize(720, 480);
    content()->m_window = this;
    installWindowSystemCloseFilter();
}

Window::~Window()
{
    for (QEventLoop* loop : m_modalLoops)
        loop->exit(m_modalResult);
    content()->m_window = nullptr;
}

Container* Window::content() const { return m_frame->view()->root(); }
ControlView* Window::view() const { return m_frame->view(); }
QWidget* Window::widget() const { return m_frame.get(); }

int Window::left() const { return m_frame->x(); }
int Window::top() const { return m_frame->y(); }
int Window::width() const { return m_frame->width(); }
int Window::height() const { return m_frame->height(); }
void Window::setLeft(int x)
{
    m_placed = true;
    m_frame->move(x, m_frame->y());
}

void Window::setTop(int y)
{
    m_placed = true;
    m_frame->move(m_frame->x(), y);
}
void Window::setWidth(int w) { m_frame->resize(w, m_frame->height()); }
void Window::setHeight(int h) { m_frame->resize(m_frame->width(), h); }

void Window::setSize(int w, int h)
{
    setWidth(w);
    setHeight(h);
}

QString Window::caption() const { return m_frame->windowTitle(); }
void Window::setCaption(const QString& caption) { m_frame->setWindowTitle(cappedText(caption)); }

bool Window::isShown() const { return m_frame->isVisible(); }

void Window::show()
{
    prepareShow();
    m_frame->show();
}

int Window::showModal()
{
    prepareShow();
    m_frame->setWindowModality(Qt::ApplicationModal);
    m_frame->show();
    QEventLoop loop;
    m_modalLoops.push_back(&loop);
    QPointer<Window> self(this);
    const int result = loop.exec();
    if (self) {
        std::erase(m_modalLoops, &loop);
        if (m_modalLoops.empty())
            m_frame->setWindowModality(Qt::NonModal);
    }
    return result;
}

void Window::close()
{
    m_frame->close();
}

void Window::closeWithoutAsking()
{
    for (QEventLoop* loop : m_modalLoops)
        loop->exit(m_modalResult);
    m_frame->hide();
    deleteWindowWhenIdle(this);
}

bool Window::handleCloseRequest()
{
    if (m_closing)
        return false;
    CloseAction action = CloseAction::Free;
    if (onClose) {
        m_closing = true;
        const auto handler = onClose;
        QPointer<Window> self(this);
        action = handler(*this);
        if (!self)
            return true;
        m_closing = false;
    }
    if (action != CloseAction::Hide && action != CloseAction::Free)
        return false;
    if (!m_modalLoops.empty())
        m_modalLoops.back()->exit(m_modalResult);
    if (action == CloseAction::Free)
        deleteWindowWhenIdle(this);
    return true;
}

void Window::setOwner(QWidget* owner)
{
    m_owner = owner;
    // A dialog: the window system keeps a transient dialog above its owner, and task bars list
    // only the owner.
    Qt::WindowFlags flags = owner != nullptr
        ? Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
            | Qt::WindowCloseButtonHint
        : Qt::Window;
    if (m_frame->windowFlags() != flags)
        m_frame->setWindowFlags(flags);
    if (!m_placed)
        centreOnOwner();
}

QWidget* Window::owner() const { return m_owner.data(); }

void Window::prepareShow()
{
    QWidget* owner = m_owner ? m_owner->window() : nullptr;
    if (owner == nullptr)
        return;
    if (!m_placed)
        centreOnOwner();
    // The native window must exist to name its transient parent; the owner's too.
    m_frame->winId();
    QWindow* ownerHandle = owner->windowHandle();
    if (ownerHandle == nullptr && owner->isVisible()) {
        owner->winId();
        ownerHandle = owner->windowHandle();
    }
    if (QWindow* handle = m_frame->windowHandle())
        handle->setTransientParent(ownerHandle);
}

namespace {

// The window system's decoration around a top-level widget's client area; none until the window
// system has told it.
QMargins decorationOf(const QWidget& widget)
{
    const QRect client = widget.geometry();
    const QRect frame = widget.frameGeometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

} // namespace

void Window::centreOnOwner()
{
    const QWidget* owner = m_owner ? m_owner->window() : nullptr;
    if (owner == nullptr)
        return;
    // The client areas share their centre. A move places the frame, around the client area by
    // the decoration; until the window system has told this window's, it is taken to be the
    // owner's.
    QMargins decoration = decorationOf(*m_frame);
    if (decoration.isNull())
        decoration = decorationOf(*owner);
    const QRect area = owner->geometry();
    int x = area.x() + (area.width() - width()) / 2 - decoration.left();
    int y = area.y() + (area.height() - height()) / 2 - decoration.top();
    // The whole frame within the owner's screen, its top-left corner first when it is larger.
    if (const QScreen* screen = owner->screen()) {
        const QRect available = screen->availableGeometry();
        const int frameWidth = width() + decoration.left() + decoration.right();
        const int frameHeight = height() + decoration.top() + decoration.bottom();
        x = std::max(available.left(), std::min(x, available.right() + 1 - frameWidth));
        y = std::max(available.top(), std::min(y, available.bottom() + 1 - frameHeight));
    }
    m_frame->move(x, y);
}

Window* Window::ofWidget(const QWidget* widget)
{
    const auto* frame = dynamic_cast<const WindowFrame*>(widget);
    return frame != nullptr ? &frame->window() : nullptr;
}

QSize Window::screenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

} // namespace kyrn::ui
