#include "kyrn_toolkit/ControlView.h"

#include "PaintBudget.h"
#include "controls/EmbeddedWidget.h"
#include "ScenePolish.h"
#include "TabKey.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsScene>

#include <cmath>
#include <optional>

namespace kyrn::ui {

namespace {

// The view's scene: a Tab key press sent to it, from the view or straight to it, moves the focus
// as the keyboard's (see TabKeyScope).
class ControlScene : public QGraphicsScene {
public:
    using QGraphicsScene::QGraphicsScene;

protected:
    bool event(QEvent* event) override
    {
        TabKeyScope tabKey(event);
        return QGraphicsScene::event(event);
    }
};

// `rect` (scene coordinates) in whole pixels of the view, rounded inwards; none when the view
// turns or shears the scene.
std::optional<QRect> insideViewPixels(const QGraphicsView& view, const QRectF& rect)
{
    const QTransform toView = view.viewportTransform();
    if (toView.type() > QTransform::TxScale)
        return std::nullopt;
    const QRectF mapped = toView.mapRect(rect);
    const QRect inside(QPoint(static_cast<int>(std::ceil(mapped.left())), static_cast<int>(std::ceil(mapped.top()))),
        QPoint(static_cast<int>(std::floor(mapped.right())) - 1, static_cast<int>(std::floor(mapped.bottom())) - 1));
    if (inside.isEmpty())
        return std::nullopt;
    return inside;
}

// What `control` covers with opaque pixels when painted (Control::opaquePaintRect), in the
// scene, cut to what the items above it let show; none when it shows translucent, turned, hidden,
// through an effect or clipped to a shape other than a rectangle.
std::optional<QRectF> opaqueSceneRect(const Control& control)
{
    if (!control.isVisible() || control.effectiveOpacity() < 1.0)
        return std::nullopt;
    QRectF shown = control.opaquePaintRect();
    if (shown.isEmpty())
        return std::nullopt;
    for (const QGraphicsItem* item = &control; item != nullptr; item = item->parentItem()) {
        if (item->sceneTransform().type() > QTransform::TxScale || item->graphicsEffect() != nullptr)
            return std::nullopt;
        if (item == &control)
            shown = item->mapRectToScene(shown);
        const QGraphicsItem::GraphicsItemFlag clips
            = item == &control ? QGraphicsItem::ItemClipsToShape : QGraphicsItem::ItemClipsChildrenToShape;
        if (item->flags() & clips) {
            const QPainterPath shape = item->shape();
            QPainterPath box;
            box.addRect(shape.boundingRect());
            if (shape != box)
                return std::nullopt;
            shown &= item->mapRectToScene(shape.boundingRect());
        }
    }
    if (shown.isEmpty())
        return std::nullopt;
    return shown;
}

// The part of the view that opaque controls of its scene cover when painted, which the view's
// background need not fill. A few of them are looked at: enough for the videos a screen shows.
QRegion opaqueCover(const QGraphicsView& view)
{
    constexpr int k_mostLookedAt = 8;
    QRegion cover;
    int looked = 0;
    for (const Control* control : Control::opaquePainters()) {
        if (control->scene() != view.scene())
            continue;
        if (++looked > k_mostLookedAt)
            break;
        if (const std::optional<QRectF> shown = opaqueSceneRect(*control)) {
            if (const std::optional<QRect> pixels = insideViewPixels(view, *shown))
                cover += *pixels;
        }
    }
    return cover;
}

} // namespace

ControlView::ControlView(QWidget* parent)
    : QGraphicsView(parent)
    , m_scene(new ControlScene(this))
    , m_root(new Container(nullptr))
{
    checkScenePolish();
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex); // controls move and resize often
    m_scene->addItem(m_root);
    setScene(m_scene);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
    // The background is filled in the view's painting, charged to the turn's budget like the
    // controls (see paintEvent), not by Qt before it.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_root->setBounds(0, 0, 0, 0);
}

ControlView::~ControlView()
{
    Control::releaseRetired(*m_scene);
    delete m_root;
}

bool ControlView::event(QEvent* event)
{
    DeletionScope scope;
    TabKeyScope tabKey(event);
    if (event->type() == QEvent::Hide)
        EmbeddedWidget::scheduleRelease(); // the fields of a hidden view go

    return QGraphicsView::event(event);
}

bool ControlView::viewportEvent(QEvent* event)
{
    DeletionScope scope;
    return QGraphicsView::viewportEvent(event);
}

void ControlView::focusInEvent(QFocusEvent* event)
{
    // The scene's own tab walk knows no more than the root (the controls keep their tab order
    // themselves): the control to start at is focused first, and the scene keeps it.
    const Qt::FocusReason reason = event->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !m_scene->focusItem())
        m_root->moveTabFocus(reason == Qt::TabFocusReason);
    QGraphicsView::focusInEvent(event);
}

bool ControlView::focusNextPrevChild(bool next)
{
    if (!m_scene->focusItem() && m_root->moveTabFocus(next))
        return true;
    return QGraphicsView::focusNextPrevChild(next);
}

void ControlView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    const QSize s = viewport()->size();
    m_scene->setSceneRect(0, 0, s.width(), s.height());
    m_root->setBounds(0, 0, static_cast<float>(s.width()), static_cast<float>(s.height()));
    Control::flushPendingLayouts();
}

void ControlView::paintEvent(QPaintEvent* event)
{
    PaintingScope painting(*viewport(), event->region());
    {
        // The whole area painted costs its device pixels, a window's first painting too (its
        // backing store's memory is first touched here): past the turn's budget it waits, with
        // the controls, for the next turn.
        QPainter painter(viewport());
        const QRectF area(event->rect());
        if (!admitPainting(painter, area))
            return;
        // Not under what opaque controls cover, which they paint over whole (or fill themselves
        // when the budget leaves them out).
        m_lastBackground = QRegion(event->rect()) - opaqueCover(*this);
        const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
        for (const QRect& part : m_lastBackground)
            painter.fillRect(part, background);
    }
    QGraphicsView::paintEvent(event);
}

void ControlView::setPaintedFirst(bool first)
{
    if (first)
        setFirstToPaint(viewport());
    else if (paintsFirst(viewport()))
        setFirstToPaint(nullptr);
}

bool ControlView::isPaintedFirst() const
{
    return paintsFirst(viewport());
}

QImage ControlView::renderToImage(const QColor& background) const
{
    PaintingScope painting(PaintingScope::Budget::OwnBudget);
    const QSize s(static_cast<int>(m_root->width()), static_cast<int>(m_root->height()));
    QImage image(s.isEmpty() ? QSize(1, 1) : s, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHints(renderHints());
    m_scene->render(&painter, QRectF(0, 0, s.width(), s.height()), QRectF(0, 0, s.width(), s.height()));
    return image;
}

} // namespace kyrn::ui
