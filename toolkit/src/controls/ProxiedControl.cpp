#include "kyrn_toolkit/controls/ProxiedControl.h"

#include "EmbeddedWidget.h"
#include "kyrn_toolkit/KeyMap.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QGraphicsProxyWidget>
#include <QtWidgets/QWidget>

namespace kyrn::ui {

namespace {

// Gives the widget the keyboard focus whenever the proxy gets it. The plain proxy only
// restores a focus the widget had before, so a widget that never had one stayed without.
class FocusingProxy : public EmbeddedWidget {
public:
    using EmbeddedWidget::EmbeddedWidget;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        goLive();
        if (widget() && !widget()->focusWidget()) {
            widget()->setFocus(event->reason());
            return;
        }
        EmbeddedWidget::focusInEvent(event);
    }

    // A scene that loses an item forgets it as the focus proxy of its parent: a control taken
    // out of its scene and shown again would keep the focus itself and its widget none. The
    // proxy becomes the control's focus proxy again whenever it enters a scene.
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override
    {
        const QVariant result = EmbeddedWidget::itemChange(change, value);
        if (change == ItemSceneHasChanged && scene() != nullptr && parentItem() != nullptr
            && parentItem()->scene() == scene())
            parentItem()->setFocusProxy(this);
        return result;
    }
};

} // namespace

ProxiedControl::ProxiedControl(Control* owner)
    : Control(owner)
    , m_proxy(new FocusingProxy(this, [this] {
        QWidget* widget = makeWidget();
        widget->setAttribute(Qt::WA_NoSystemBackground, false);
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
        return widget;
    }, [this](QWidget& widget) { keepWidgetState(widget); }))
{
    m_proxy->setPos(0, 0);
    setFlag(ItemIsFocusable, true);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_proxy);
}

ProxiedControl::~ProxiedControl()
{
    // The widget may still report input (a focus change) while it goes: not to us.
    if (QWidget* widget = m_proxy->made()) {
        widget->removeEventFilter(this);
        for (QObject* child : widget->findChildren<QWidget*>())
            child->removeEventFilter(this);
    }
    setFocusProxy(nullptr);
    delete m_proxy; // deletes the widget
}

QWidget* ProxiedControl::proxiedWidget() const
{
    return m_proxy->pin();
}

QWidget* ProxiedControl::madeWidget() const
{
    return m_proxy->made();
}

void ProxiedControl::watchPart(QWidget* part)
{
    part->setMouseTracking(true);
    part->installEventFilter(this);
}

bool ProxiedControl::isEditing() const
{
    return m_proxy->isLive() && m_proxy->made()->hasFocus();
}

void ProxiedControl::setGeometry(const QRectF& rect)
{
    Control::setGeometry(rect);
    m_proxy->setGeometry(QRectF(QPointF(0, 0), size()));
}

void ProxiedControl::keyPressEvent(QKeyEvent* event)
{
    event->ignore();
}

void ProxiedControl::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
}

bool ProxiedControl::forwardMouse(QWidget* source, QEvent* event)
{
    if (!hitTest())
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    QWidget* widget = m_proxy->made();
    const QPointF local = source == widget ? mouse->position() : QPointF(source->mapTo(widget, mouse->position().toPoint()));
    const auto x = static_cast<float>(local.x());
    const auto y = static_cast<float>(local.y());
    const MouseButton button = mouseButtonFromQt(mouse->button());
    ShiftState shift = shiftStateFromQt(mouse->modifiers(), mouse->buttons() | mouse->button());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_leftDown = mouse->button() == Qt::LeftButton;
        return !dispatch(events().onMouseDown, button, shift, x, y);
    case QEvent::MouseButtonDblClick:
        m_leftDown = false;
        shift.bits |= ShiftState::Double;
        if (!dispatch(events().onMouseDown, button, shift, x, y))
            return true;
        return !dispatch(events().onDoubleClick);
    case QEvent::MouseButtonRelease: {
        const bool click = m_leftDown && mouse->button() == Qt::LeftButton && rect().contains(local);
        m_leftDown = false;
        if (!dispatch(events().onMouseUp, button, shift, x, y))
            return true;
        return click && !dispatch(events().onClick);
    }
    case QEvent::MouseMove:
        return !dispatch(events().onMouseMove, shiftStateFromQt(mouse->modifiers(), mouse->buttons()), x, y);
    default:
        return false;
    }
}

bool ProxiedControl::eventFilter(QObject* watched, QEvent* event)
{
    auto* source = qobject_cast<QWidget*>(watched);
    if (!source)
        return false;
    const QWidget* widget = m_proxy->made();
    // true: the control was destroyed or detached by a handler; the widget must not act.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return forwardMouse(source, event);
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!hitTest())
            return false;
        return !dispatch(events().onMouseWheel, shiftStateFromQt(wheel->modifiers(), wheel->buttons()), wheel->angleDelta().y());
    }
    case QEvent::KeyPress:
        if (source != widget)
            return false;
        return !dispatch(events().onKeyDown, keyInfoFromQt(*static_cast<QKeyEvent*>(event)));
    case QEvent::KeyRelease:
        if (source != widget)
            return false;
        return !dispatch(events().onKeyUp, keyInfoFromQt(*static_cast<QKeyEvent*>(event)));
    case QEvent::FocusIn:
        if (source != widget)
            return false;
        editingStarted();
        return !dispatch(events().onEnter);
    case QEvent::FocusOut: {
        if (source != widget)
            return false;
        QPointer<ProxiedControl> self(this);
        if (!dispatch(events().onExit))
            return !self;
        editingFinished();
        return false;
    }
    default:
        return false;
    }
}

} // namespace kyrn::ui
