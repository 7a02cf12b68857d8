#include "kyrn_toolkit/ControlView.h"

#include "PaintBudget.h"
#include "controls/EmbeddedWidget.h"
#include "ScenePolish.h"
#include "TabKey.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QGraphicsScene>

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
        painter.fillRect(area, viewport()->palette().brush(viewport()->backgroundRole()));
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
