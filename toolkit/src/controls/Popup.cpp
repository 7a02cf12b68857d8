/*
 * Opens a popup by moving it into a PopupLayer, a top-level item with no contents. The layer's
 * transform carries the popup from its own position to the placed point in its parent's
 * coordinates. While open, the popup filters its scene's events and closes on a press outside it
 * or on Escape. setOpen() drives show() and hideLayer() and dispatches onPopup and onClosePopup.
 * popupModal() runs a nested event loop that ends when the popup closes or goes. m_inLayerMove
 * marks the popup's own reparenting, so itemChange() does not take it as leaving the scene.
 */
#include "kyrn_toolkit/controls/Popup.h"

#include <QtCore/QEventLoop>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>

namespace kyrn::ui {

// The top-level item an open popup sits in: above every control of the scene, with the
// transform of the popup's parent moved to the placed position.
class PopupLayer final : public QGraphicsObject {
public:
    explicit PopupLayer(Popup* popup) : m_popup(popup)
    {
        setFlag(ItemHasNoContents);
        setZValue(1e9);
    }
    ~PopupLayer() override
    {
        // Destroyed with the scene while the popup is still open: hand the popup back.
        if (m_popup && m_popup->parentItem() == this) {
            // Clearing m_layer first keeps hideLayer() from deleting this layer a second time. The
            // popup is closed without onClosePopup.
            m_popup->m_layer = nullptr;
            m_popup->m_open = false;
            m_popup->setParentItem(m_popup->parentControl() ? m_popup->parentControl()->childLayer() : nullptr);
        }
    }
    // An empty box and no painting: the layer only carries the transform, and the popup draws
    // itself.
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    QPointer<Popup> m_popup;
};

namespace {

// A press on an item under another popup's layer, such as a nested popup, must not close this one.
bool isInsideOtherPopup(const QGraphicsScene& scene, const QPointF& scenePos, const PopupLayer* own)
{
    for (QGraphicsItem* item : scene.items(scenePos)) {
        QGraphicsItem* top = item->topLevelItem();
        if (top != own && dynamic_cast<PopupLayer*>(top))
            return true;
    }
    return false;
}

} // namespace

Popup::Popup(Control* owner)
    : Control(owner)
{
    setVisible(false);
}

Popup::~Popup()
{
    // Quitting the loop lets popupModal()'s exec() return, and its QPointer then sees the popup
    // gone and returns 0.
    if (m_modalLoop)
        m_modalLoop->quit();
    m_open = false;
    hideLayer();
}

QPointF Popup::computePlacement() const
{
    // The target's place and the popup's own may still wait for a layout pass.
    settleLayout();
    if (m_target)
        m_target->settleLayout();
    // The result is in the parent's coordinates, or the scene's without a parent. A target in
    // another scene falls back to the parent's rect, and with neither the rect is empty at the
    // origin. For example, Bottom with a target at (10, 20), size 50x30, gives (10, 50) before the
    // offsets.
    const Control* parent = parentControl();
    QRectF target;
    if (m_target && m_target->scene() && m_target->scene() == scene())
        target = parent ? m_target->mapRectToItem(parent, m_target->rect()) : m_target->sceneBoundingRect();
    else if (parent)
        target = parent->rect();

    const qreal w = width(), h = height();
    QPointF at;
    switch (m_placement) {
    case Placement::Bottom: at = {target.left(), target.bottom()}; break;
    case Placement::Top: at = {target.left(), target.top() - h}; break;
    case Placement::Left: at = {target.left() - w, target.top()}; break;
    case Placement::Right: at = {target.right(), target.top()}; break;
    case Placement::Center: at = target.center() - QPointF(w / 2, h / 2); break;
    case Placement::BottomCenter: at = {target.center().x() - w / 2, target.bottom()}; break;
    case Placement::TopCenter: at = {target.center().x() - w / 2, target.top() - h}; break;
    case Placement::LeftCenter: at = {target.left() - w, target.center().y() - h / 2}; break;
    case Placement::RightCenter: at = {target.right(), target.center().y() - h / 2}; break;
    case Placement::Absolute: at = {0, 0}; break;
    case Placement::Mouse:
    case Placement::MouseCenter: {
        QPointF pointer;
        if (scene() && !scene()->views().isEmpty()) {
            const QGraphicsView* view = scene()->views().front();
            // Only the scene's first view maps the global cursor position.
            pointer = view->mapToScene(view->mapFromGlobal(QCursor::pos()));
            if (parent)
                pointer = parent->mapFromScene(pointer);
        }
        at = m_placement == Placement::Mouse ? pointer : pointer - QPointF(w / 2, h / 2);
        break;
    }
    }
    return at + QPointF(m_horizontalOffset, m_verticalOffset);
}

void Popup::show()
{
    m_placed = computePlacement();
    QGraphicsScene* s = scene();
    // setOpen() has already set m_open, so the popup counts as open without a layer or an event
    // filter.
    if (!s)
        return; // nothing to show on; the popup still counts as open
    m_layer = new PopupLayer(this);
    s->addItem(m_layer);
    const QTransform parentToScene = parentControl() ? parentControl()->sceneTransform() : QTransform();
    // The translation is the placed point less the popup's own left and top. For a popup at (10,
    // 5) placed at (100, 40), it is (90, 35), which puts the popup at (100, 40) in the parent's
    // coordinates; the parent's scene transform follows.
    m_layer->setTransform(QTransform::fromTranslate(m_placed.x() - left(), m_placed.y() - top()) * parentToScene);
    m_inLayerMove = true;
    setParentItem(m_layer);
    m_inLayerMove = false;
    setVisible(true);
    s->installEventFilter(this);
}

void Popup::hideLayer()
{
    if (QGraphicsScene* s = scene())
        s->removeEventFilter(this);
    if (m_layer) {
        PopupLayer* layer = std::exchange(m_layer, nullptr);
        // The popup moves out before the delete, since deleting a graphics item deletes its
        // children.
        if (parentItem() == layer) {
            m_inLayerMove = true;
            setParentItem(parentControl() ? parentControl()->childLayer() : nullptr);
            m_inLayerMove = false;
        }
        delete layer;
    }
    setVisible(false);
}

void Popup::setOpen(bool open)
{
    // Repeated calls do nothing, so each opening dispatches onPopup once and each closing
    // onClosePopup once.
    if (open == m_open)
        return;
    m_open = open;
    if (open) {
        show();
        dispatch(onPopup);
        return;
    }
    hideLayer();
    if (m_modalLoop)
        m_modalLoop->quit();
    dispatch(onClosePopup);
}

int Popup::popupModal()
{
    // The result is reset on each call; a popup destroyed while open yields 0.
    m_modalResult = 0;
    QPointer<Popup> self(this);
    setOpen(true);
    if (!self)
        return 0;
    // When show() or an onPopup handler has already closed it, no loop runs.
    if (m_open) {
        QEventLoop loop;
        m_modalLoop = &loop;
        loop.exec();
        if (!self)
            return 0;
        m_modalLoop = nullptr;
    }
    return m_modalResult;
}

bool Popup::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_open || watched != scene())
        return Control::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseDoubleClick: {
        const QPointF at = static_cast<QGraphicsSceneMouseEvent*>(event)->scenePos();
        // The press is mapped into the popup's own coordinates; a press inside it or inside
        // another popup passes on.
        if (contains(mapFromScene(at)) || isInsideOtherPopup(*scene(), at, m_layer))
            return false;
        setOpen(false);
        return true; // the press that closes a popup goes nowhere else
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            setOpen(false);
            return true;
        }
        return false;
    default:
        return false;
    }
}

QVariant Popup::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Taken out of its scene while open (detached for deletion): closed without events.
    if (change == ItemSceneHasChanged && !value.value<QGraphicsScene*>() && m_open && !m_inLayerMove) {
        m_open = false;
        if (m_layer) {
            if (QGraphicsScene* s = m_layer->scene())
                s->removeEventFilter(this);
            delete std::exchange(m_layer, nullptr);
        }
        if (m_modalLoop)
            m_modalLoop->quit();
        setVisible(false);
    }
    return Control::itemChange(change, value);
}

} // namespace kyrn::ui
