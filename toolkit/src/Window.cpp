#include "kyrn_toolkit/Window.h"

#include "kyrn_toolkit/ControlView.h"

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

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
    }

    ControlView* view() const { return m_view; }

protected:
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
}

Window::~Window()
{
    if (m_modalLoop)
        m_modalLoop->exit(m_modalResult);
    content()->m_window = nullptr;
}

Container* Window::content() const { return m_frame->view()->root(); }
ControlView* Window::view() const { return m_frame->view(); }
QWidget* Window::widget() const { return m_frame.get(); }

int Window::left() const { return m_frame->x(); }
int Window::top() const { return m_frame->y(); }
int Window::width() const { return m_frame->width(); }
int Window::height() const { return m_frame->height(); }
void Window::setLeft(int x) { m_frame->move(x, m_frame->y()); }
void Window::setTop(int y) { m_frame->move(m_frame->x(), y); }
void Window::setWidth(int w) { m_frame->resize(w, m_frame->height()); }
void Window::setHeight(int h) { m_frame->resize(m_frame->width(), h); }

void Window::setSize(int w, int h)
{
    setWidth(w);
    setHeight(h);
}

QString Window::caption() const { return m_frame->windowTitle(); }
void Window::setCaption(const QString& caption) { m_frame->setWindowTitle(caption); }

bool Window::isShown() const { return m_frame->isVisible(); }

void Window::show()
{
    m_frame->show();
}

int Window::showModal()
{
    m_frame->setWindowModality(Qt::ApplicationModal);
    m_frame->show();
    QEventLoop loop;
    m_modalLoop = &loop;
    QPointer<Window> self(this);
    const int result = loop.exec();
    if (self) {
        m_modalLoop = nullptr;
        m_frame->setWindowModality(Qt::NonModal);
    }
    return result;
}

void Window::close()
{
    m_frame->close();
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
    if (m_modalLoop)
        m_modalLoop->exit(m_modalResult);
    if (action == CloseAction::Free)
        deleteLater();
    return true;
}

QSize Window::screenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

} // namespace kyrn::ui
