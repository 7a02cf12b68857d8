#include "EmbeddedWidget.h"

#include "PaintBudget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QStyleOptionGraphicsItem>
#include <QtWidgets/QWidget>

#include <utility>

namespace kyrn::ui {

namespace {

// QWidget::destroy() frees a widget's window-system resources and is protected; a widget that
// goes back to dormant gives its window up through it.
struct WindowRelease : QWidget {
    using QWidget::destroy;
};

void releaseWindow(QWidget& widget)
{
    (widget.*&WindowRelease::destroy)(true, true);
}

bool holdsSubWindow(const QGraphicsItem& proxy)
{
    // A window the widget opens (a context menu) is embedded in a proxy below this one.
    for (const QGraphicsItem* child : proxy.childItems())
        if (child->isWidget() && qobject_cast<const QGraphicsProxyWidget*>(static_cast<const QGraphicsWidget*>(child)))
            return true;
    return false;
}

// The events that need the widget itself, live.
bool needsLiveWidget(QEvent::Type type)
{
    switch (type) {
    case QEvent::GraphicsSceneHoverEnter:
    case QEvent::GraphicsSceneHoverMove:
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseDoubleClick:
    case QEvent::GraphicsSceneWheel:
    case QEvent::GraphicsSceneContextMenu:
    case QEvent::GraphicsSceneDragEnter:
    case QEvent::KeyPress:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// The events after which nothing may hold the widget live any more.
bool mayEndLife(QEvent::Type type)
{
    switch (type) {
    case QEvent::GraphicsSceneHoverLeave:
    case QEvent::UngrabMouse:
    case QEvent::GraphicsSceneWheel:
    case QEvent::GraphicsSceneDragLeave:
    case QEvent::GraphicsSceneDrop:
        return true;
    default:
        return false;
    }
}

// The items whose widget is made (all on the UI thread).
QSet<EmbeddedWidget*>& madeItems()
{
    static QSet<EmbeddedWidget*> items;
    return items;
}

bool s_releaseScheduled = false;

} // namespace

EmbeddedWidget::EmbeddedWidget(QGraphicsItem* parent, Maker maker, Keeper keeper)
    : QGraphicsProxyWidget(parent)
    , m_maker(std::move(maker))
    , m_keeper(std::move(keeper))
{
    setAcceptHoverEvents(true);
}

EmbeddedWidget::~EmbeddedWidget()
{
    madeItems().remove(this);
    // A live widget goes with the proxy; a dormant one is this item's own.
    if (!widget() && m_widget) {
        QObject::disconnect(m_widget, nullptr, this, nullptr);
        delete m_widget;
    }
}

QWidget* EmbeddedWidget::ensureMade()
{
    if (!m_widget) {
        m_widget = m_maker();
        m_widget->setAttribute(Qt::WA_DontShowOnScreen);
        m_widget->setAttribute(Qt::WA_QuitOnClose, false);
        madeItems().insert(this);
        applyLook();
    }
    return m_widget;
}

QWidget* EmbeddedWidget::pin()
{
    m_pinned = true;
    return ensureMade();
}

qsizetype EmbeddedWidget::madeCount()
{
    return madeItems().size();
}

void EmbeddedWidget::scheduleRelease()
{
    if (s_releaseScheduled || madeItems().isEmpty() || !QCoreApplication::instance())
        return;
    s_releaseScheduled = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { releaseUnshown(); }, Qt::QueuedConnection);
}

void EmbeddedWidget::releaseUnshown()
{
    s_releaseScheduled = false;
    // A keeper may end up deleting other items (their owners): each is looked up again.
    const QList<EmbeddedWidget*> items = madeItems().values();
    for (EmbeddedWidget* item : items)
        if (madeItems().contains(item))
            item->releaseIfUnshown();
}

bool EmbeddedWidget::isShown() const
{
    const QGraphicsScene* s = scene();
    if (!s || !isVisible())
        return false;
    QRectF area = sceneBoundingRect();
    for (const QGraphicsItem* owner = parentItem(); owner; owner = owner->parentItem())
        if (owner->flags().testFlag(ItemClipsChildrenToShape))
            area &= owner->sceneBoundingRect();
    if (area.isEmpty())
        return false;
    for (const QGraphicsView* view : s->views())
        if (view->isVisible() && view->mapToScene(view->viewport()->rect()).boundingRect().intersects(area))
            return true;
    return false;
}

void EmbeddedWidget::releaseIfUnshown()
{
    if (!m_widget || m_pinned || isLive() || hasFocus() || m_widget->hasFocus() || isShown())
        return;
    QWidget* going = std::exchange(m_widget, nullptr);
    madeItems().remove(this);
    QObject::disconnect(going, nullptr, this, nullptr);
    if (m_keeper)
        m_keeper(*going);
    delete going;
}

void EmbeddedWidget::applyLook()
{
    if (!m_widget || widget())
        return;
    m_widget->setFont(font());
    m_widget->setPalette(palette());
    m_widget->setEnabled(isEnabled());
    m_widget->resize(size().toSize());
}

void EmbeddedWidget::setGeometry(const QRectF& rect)
{
    QGraphicsProxyWidget::setGeometry(rect);
    if (m_widget && !widget())
        m_widget->resize(size().toSize());
}

void EmbeddedWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    if (!admitWidget())
        return;
    if (isLive()) {
        QGraphicsProxyWidget::paint(painter, option, widget);
        return;
    }
    const QRect exposed = (option->exposedRect.isEmpty() ? rect() : option->exposedRect & rect()).toAlignedRect();
    if (exposed.isEmpty())
        return;
    QWidget* dormant = ensureMade();
    painter->setClipRect(exposed, Qt::IntersectClip);
    dormant->render(painter, exposed.topLeft(), exposed);
}

void EmbeddedWidget::goLive()
{
    if (isLive() || !scene() || !isVisible() || !isEnabled())
        return;
    QWidget* live = ensureMade();
    const QRectF place = geometry();
    // Embedded, the widget takes the proxy's font and palette as Qt hands them down.
    live->setFont(QFont());
    live->setPalette(QPalette());
    // Hidden on its way back to dormant, the widget would keep the proxy hidden when embedded
    // again, and the proxy lose the focus it is taking: it is shown as one never hidden is.
    live->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    setWidget(live); // shown: a window of its own, kept off the screen
    // The widget fills its place exactly, smaller than Qt's own least size for it if need be.
    setMinimumSize(0, 0);
    setGeometry(place);
}

void EmbeddedWidget::settle(bool grabEnding)
{
    if (!isLive())
        return;
    const QGraphicsScene* s = scene();
    const bool grabbed = !grabEnding && s && s->mouseGrabberItem() == this;
    const bool held = s && isVisible() && (hasFocus() || m_hovered || grabbed || holdsSubWindow(*this));
    if (!held)
        goDormant();
}

void EmbeddedWidget::goDormant()
{
    QWidget* live = widget();
    if (!live)
        return;
    const QRectF place = geometry();
    // Hidden first, so that it is never a window of its own on the screen once given back; the
    // proxy does not follow it (hiding and showing an item may hand it the scene's focus).
    live->removeEventFilter(this);
    live->hide();
    setWidget(nullptr);
    // Qt lets a proxy go with its widget; given back, the widget no longer takes it along.
    QObject::disconnect(live, nullptr, this, nullptr);
    releaseWindow(*live);
    live->setAttribute(Qt::WA_DontShowOnScreen);
    setAcceptHoverEvents(true);
    setGeometry(place);
    m_hovered = false;
    applyLook();
    update();
    if (!isShown())
        scheduleRelease(); // it was held while no longer shown
}

bool EmbeddedWidget::event(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        applyLook();
    return QGraphicsProxyWidget::event(event);
}

bool EmbeddedWidget::sceneEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::GraphicsSceneHoverEnter || type == QEvent::GraphicsSceneHoverMove)
        m_hovered = true;
    else if (type == QEvent::GraphicsSceneHoverLeave)
        m_hovered = false;
    if (needsLiveWidget(type))
        goLive();
    QPointer<EmbeddedWidget> self(this);
    const bool handled = QGraphicsProxyWidget::sceneEvent(event);
    // The scene tells an item that it loses the mouse before it stops being the grabber.
    if (self && mayEndLife(type))
        settle(type == QEvent::UngrabMouse);
    return handled;
}

void EmbeddedWidget::focusInEvent(QFocusEvent* event)
{
    goLive();
    QGraphicsProxyWidget::focusInEvent(event);
}

void EmbeddedWidget::focusOutEvent(QFocusEvent* event)
{
    QPointer<EmbeddedWidget> self(this);
    QGraphicsProxyWidget::focusOutEvent(event);
    if (self)
        settle(false);
}

QVariant EmbeddedWidget::itemChange(GraphicsItemChange change, const QVariant& value)
{
    const QVariant result = QGraphicsProxyWidget::itemChange(change, value);
    if (change == ItemEnabledHasChanged)
        applyLook();
    if (change == ItemSceneHasChanged && !scene()) {
        m_hovered = false;
        goDormant();
    }
    if (m_widget && ((change == ItemVisibleHasChanged && !value.toBool()) || (change == ItemSceneHasChanged && !scene())))
        scheduleRelease();
    return result;
}

} // namespace kyrn::ui
