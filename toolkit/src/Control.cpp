#include "kyrn_toolkit/Control.h"

#include "ControlMoves.h"
#include "Effects.h"
#include "LayoutEngine.h"
#include "OpacityAnimation.h"
#include "PaintBudget.h"
#include "ScenePolish.h"
#include "TabKey.h"
#include "kyrn_toolkit/KeyMap.h"

#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsSceneWheelEvent>
#include <QtWidgets/QGraphicsView>

#include <algorithm>
#include <utility>
#include <vector>

namespace kyrn::ui {

int g_controlsMoving = 0;
int g_controlsLeaving = 0;

namespace {

constexpr std::uint64_t k_opacityAnimationMs = 200;
constexpr float k_defaultSize = 50.0f;
constexpr Qt::MouseButtons k_mouseButtons = Qt::LeftButton | Qt::RightButton | Qt::MiddleButton;

bool isIdentifier(const QString& name)
{
    if (name.isEmpty())
        return true;
    auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    if (!isLetter(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [&](QChar c) { return isLetter(c) || (c >= u'0' && c <= u'9'); });
}

struct CursorPair {
    CursorShape shape;
    Qt::CursorShape qt;
};

constexpr CursorPair k_cursorTable[] = {
    {CursorShape::None, Qt::BlankCursor},
    {CursorShape::Arrow, Qt::ArrowCursor},
    {CursorShape::Cross, Qt::CrossCursor},
    {CursorShape::IBeam, Qt::IBeamCursor},
    {CursorShape::SizeNESW, Qt::SizeBDiagCursor},
    {CursorShape::SizeNS, Qt::SizeVerCursor},
    {CursorShape::SizeNWSE, Qt::SizeFDiagCursor},
    {CursorShape::SizeWE, Qt::SizeHorCursor},
    {CursorShape::UpArrow, Qt::UpArrowCursor},
    {CursorShape::HourGlass, Qt::WaitCursor},
    {CursorShape::Drag, Qt::DragMoveCursor},
    {CursorShape::HSplit, Qt::SplitHCursor},
    {CursorShape::VSplit, Qt::SplitVCursor},
    {CursorShape::No, Qt::ForbiddenCursor},
    {CursorShape::AppStart, Qt::BusyCursor},
    {CursorShape::Help, Qt::WhatsThisCursor},
    {CursorShape::HandPoint, Qt::PointingHandCursor},
    {CursorShape::SizeAll, Qt::SizeAllCursor},
};

// The controls of the tree under `control` in tab order, appended to `order`: depth first, a
// control before its children; the children in child order, or by place (top, then left, then
// child order) under a control that asks for it, and so below it.
void appendInTabOrder(Control* control, bool byPlace, std::vector<Control*>& order)
{
    order.push_back(control);
    byPlace = byPlace || control->tabOrderByPlace();
    const int count = control->controlCount();
    if (!byPlace) {
        for (int i = 0; i < count; ++i)
            appendInTabOrder(control->controlAt(i), false, order);
        return;
    }
    // Each child's place is read once, beside it: a sort that read the places from the controls
    // took a cache miss or two per comparison (a third of a second for 125,000 controls).
    struct TabPlace {
        qreal y;
        qreal x;
        Control* control;
    };
    std::vector<TabPlace> children;
    children.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Control* child = control->controlAt(i);
        children.push_back({child->y(), child->x(), child});
    }
    std::stable_sort(children.begin(), children.end(), [](const TabPlace& a, const TabPlace& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    for (const TabPlace& child : children)
        appendInTabOrder(child.control, true, order);
}

// The control that has the focus of `scene`, or holds the item that has it (an edit's widget).
Control* controlHoldingFocus(const QGraphicsScene& scene)
{
    for (QGraphicsItem* item = scene.focusItem(); item; item = item->parentItem())
        if (item->type() == Control::Type)
            return static_cast<Control*>(item);
    return nullptr;
}

bool takesTabFocus(const Control& control)
{
    return control.canFocus() && (control.focusPolicy() & Qt::TabFocus) && control.isEnabled()
        && control.isVisibleTo(nullptr) && control.scene() != nullptr;
}

} // namespace

// Holds the child controls. Qt tells a parent item when children come and go: the layer passes
// that on to its control, as if the children were the control's own items.
class Control::ChildLayer : public QGraphicsItem {
public:
    // The layer of `owner`, inside `parent` (the owner, or null until the owner takes it).
    ChildLayer(Control& owner, QGraphicsItem* parent)
        : QGraphicsItem(parent)
        , m_owner(owner)
    {
        setFlag(ItemHasNoContents);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override
    {
        if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
            return m_owner.itemChange(change, value);
        return QGraphicsItem::itemChange(change, value);
    }

private:
    Control& m_owner;
};

Control::Control(Control* owner)
{
    setFocusPolicy(Qt::NoFocus);
    setFlag(ItemIsFocusable, false);
    applyHitTest();
    QGraphicsWidget::setGeometry(QRectF(0, 0, k_defaultSize, k_defaultSize));
    if (owner)
        owner->addOwned(this);
}

Control::~Control()
{
    m_destroying = true;
    setPaintsOpaque(false);
    m_opacityAnimation.reset();
    // Qt takes the controls it destroys out of their scene one by one.
    if (QGraphicsScene* s = scene())
        polishPendingItems(*s);
    // Qt marks every item above one that leaves its parent, and each control below goes from a
    // parent still in place: out of a scene, this control leaves its own parent first, so that
    // each one below leaves a tree that ends two items above it, at any depth. (In a scene,
    // leaving the parent would make it a top-level item of the scene for a moment.)
    if (!scene() && parentItem()) {
        ControlMoveScope moving;
        setParentItem(nullptr);
    }
    // Owned components go first, newest first; then children that others own (a control
    // takes its children along); then the links to the owner and parent.
    while (!m_owned.empty())
        delete m_owned.last();
    while (!m_children.empty())
        delete m_children.last();
    if (m_parentControl)
        m_parentControl->removeChild(this);
    if (m_owner)
        m_owner->removeOwned(this);
    // Empty now; it leaves this control before Qt would delete it as one of its child items.
    if (m_childLayer)
        m_childLayer->~ChildLayer();
}

// ---------------------------------------------------------------- geometry

void Control::setLeft(float x) { setBounds(x, top(), width(), height()); }
void Control::setTop(float y) { setBounds(left(), y, width(), height()); }
void Control::setWidth(float w) { setBounds(left(), top(), w, height()); }
void Control::setHeight(float h) { setBounds(left(), top(), width(), h); }

void Control::setBounds(float x, float y, float w, float h)
{
    const QRectF rect(x, y, std::max(0.0f, w), std::max(0.0f, h));
    // The anchors refer to the new rectangle before the resize handler runs: a handler that
    // reads or sets geometry lays out the parent at once. Then to the rectangle as it came out.
    captureAnchorReference();
    m_anchorRef.rect = rect;
    setGeometry(rect);
    captureAnchorReference();
}

void Control::setGeometry(const QRectF& rect)
{
    const QSizeF oldSize = size();
    const QPointF oldPos = pos();
    QGraphicsWidget::setGeometry(rect);
    const bool resized = size() != oldSize;
    if (resized) {
        // The centre matters to a rotated control only; Qt keeps the point in transform data
        // it makes on first use, and each change of it walks every item above.
        if (rotation() != 0)
            setTransformOriginPoint(size().width() / 2, size().height() / 2);
        if (LayoutEngine::inPass())
            LayoutEngine::layoutChildren(*this);
        else
            requestOwnLayout();
    }
    if (!m_inLayoutSet && m_align != Align::None && (resized || pos() != oldPos))
        requestParentLayout();
    if (resized)
        dispatch(m_events.onResize);
}

void Control::setGeometryFromLayout(const QRectF& rect)
{
    m_inLayoutSet = true;
    setGeometry(rect);
    m_inLayoutSet = false;
}

QRectF Control::clientArea() const
{
    return QRectF(m_padding.left, m_padding.top,
                  std::max<qreal>(0, size().width() - m_padding.left - m_padding.right),
                  std::max<qreal>(0, size().height() - m_padding.top - m_padding.bottom));
}

// ---------------------------------------------------------------- layout

void Control::setAlign(Align align)
{
    if (align == m_align)
        return;
    m_align = align;
    if (align == Align::None || align == Align::Scale)
        captureAnchorReference();
    requestParentLayout();
}

void Control::setMargins(const Spacing& margins)
{
    m_margins = margins;
    requestParentLayout();
}

void Control::setPadding(const Spacing& padding)
{
    m_padding = padding;
    requestOwnLayout();
}

void Control::setAnchors(Anchors anchors)
{
    m_anchors = anchors;
    captureAnchorReference();
}

void Control::captureAnchorReference()
{
    m_anchorRef.rect = geometry();
    m_anchorRef.parentSize = m_parentControl ? m_parentControl->size() : QSizeF();
    m_anchorRef.valid = m_parentControl != nullptr;
}

void Control::realign()
{
    if (LayoutEngine::inPass()) {
        requestParentLayout();
        requestOwnLayout();
        return;
    }
    if (m_parentControl)
        LayoutEngine::layoutChildren(*m_parentControl);
    LayoutEngine::layoutChildren(*this);
}

void Control::requestParentLayout()
{
    if (m_parentControl)
        LayoutEngine::schedule(m_parentControl);
}

bool Control::placedByParent() const
{
    return m_align != Align::None && m_align != Align::Scale;
}

void Control::requestOwnLayout()
{
    if (!m_children.empty())
        LayoutEngine::schedule(this);
}

void Control::flushPendingLayouts()
{
    LayoutEngine::flush();
}

void Control::settleLayout() const
{
    LayoutEngine::settle(*this);
}

std::uint64_t Control::layoutPlacementCount()
{
    return LayoutEngine::placementCount();
}

// ---------------------------------------------------------------- look

void Control::setAngle(float degrees)
{
    setTransformOriginPoint(size().width() / 2, size().height() / 2);
    setRotation(degrees);
}

void Control::changeOpacity(float value, bool animate)
{
    if (!animate) {
        if (m_opacityAnimation)
            m_opacityAnimation->stop();
        setOpacity(value);
        return;
    }
    if (!m_opacityAnimation)
        m_opacityAnimation = std::make_unique<OpacityAnimation>(*this);
    m_opacityAnimation->start(std::clamp(value, 0.0f, 1.0f), k_opacityAnimationMs);
}

bool Control::isOpacityAnimating() const
{
    return m_opacityAnimation && m_opacityAnimation->isRunning();
}

void Control::setHitTest(bool on)
{
    m_hitTest = on;
    applyHitTest();
}

void Control::applyHitTest()
{
    setAcceptedMouseButtons(m_hitTest ? k_mouseButtons : Qt::NoButton);
    setAcceptHoverEvents(m_hitTest);
}

bool Control::clipChildren() const
{
    return flags().testFlag(ItemClipsChildrenToShape);
}

void Control::setClipChildren(bool on)
{
    setFlag(ItemClipsChildrenToShape, on);
}

void Control::setCursorShape(CursorShape shape)
{
    m_cursor = shape;
    const auto it = std::find_if(std::begin(k_cursorTable), std::end(k_cursorTable),
                                 [shape](const CursorPair& p) { return p.shape == shape; });
    if (it == std::end(k_cursorTable))
        unsetCursor();
    else
        setCursor(it->qt);
}

bool Control::canFocus() const
{
    return flags().testFlag(ItemIsFocusable);
}

void Control::setCanFocus(bool on)
{
    setFlag(ItemIsFocusable, on);
    setFocusPolicy(on ? (m_tabStop ? Qt::StrongFocus : Qt::ClickFocus) : Qt::NoFocus);
}

void Control::setTabStop(bool on)
{
    m_tabStop = on;
    if (canFocus())
        setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

void Control::setInputFocus()
{
    setFocus(Qt::OtherFocusReason);
}

void Control::setInputFocusWithFrame()
{
    // Kept until the focus leaves (a scene not active yet gives it once it is).
    m_framedFocus = true;
    setFocus(Qt::OtherFocusReason);
    update();
}

void Control::setVisualEffect(const EffectParams& params)
{
    const int type = static_cast<int>(params.type);
    if (type < static_cast<int>(EffectType::None) || type > static_cast<int>(EffectType::Pixelate))
        return;
    setGraphicsEffect(nullptr); // frees the current one
    m_effectParams = EffectParams{};
    if (QGraphicsEffect* effect = createEffect(params)) {
        setGraphicsEffect(effect);
        m_effectParams = params;
    }
}

void Control::updateStyle()
{
    update();
}

void Control::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    if (admitPainting(*painter, boundingRect())) {
        paintControl(painter, option, widget);
        return;
    }
    // Left out: the view's background goes where the view left it to this control, already
    // charged with the view's painting.
    if (m_paintsOpaque && widget != nullptr && painter->device() == widget) {
        const QRectF covered = opaquePaintRect();
        if (!covered.isEmpty())
            painter->fillRect(covered, widget->palette().brush(widget->backgroundRole()));
    }
}

namespace {

std::vector<Control*>& opaquePainterList()
{
    static std::vector<Control*> painters;
    return painters;
}

} // namespace

const std::vector<Control*>& Control::opaquePainters()
{
    return opaquePainterList();
}

void Control::setPaintsOpaque(bool on)
{
    if (on == m_paintsOpaque)
        return;
    m_paintsOpaque = on;
    std::vector<Control*>& painters = opaquePainterList();
    if (on) {
        m_opaquePainterIndex = painters.size();
        painters.push_back(this);
        return;
    }
    // The last one takes its place: a script's many displays go in linear time.
    Control* last = painters.back();
    painters[m_opaquePainterIndex] = last;
    last->m_opaquePainterIndex = m_opaquePainterIndex;
    painters.pop_back();
}

void Control::paintControl(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
    paintedNothing(); // a plain control draws nothing of its own
}

void Control::paintedNothing()
{
    refundPainting();
}

// ---------------------------------------------------------------- ownership and children

void Control::addOwned(Control* child)
{
    child->m_owner = this;
    m_owned.append(child);
}

void Control::removeOwned(Control* child)
{
    m_owned.remove(child);
    if (!child->m_name.isEmpty()) {
        const auto it = m_ownedNames.constFind(child->m_name.toCaseFolded());
        if (it != m_ownedNames.cend() && it.value() == child)
            m_ownedNames.erase(it);
    }
    child->m_owner = nullptr;
}

void Control::attachChild(Control* child)
{
    m_children.append(child);
    child->m_parentControl = this;
    ControlMoveScope moving;
    if (!m_childLayer && !child->scene()) {
        // Qt walks every item above one that gets a parent: a new layer takes its first child
        // before it goes into this control, so that the pair arrives with one walk.
        m_childLayer = new (m_childLayerStorage) ChildLayer(*this, nullptr);
        child->setParentItem(m_childLayer);
        m_childLayer->setParentItem(this);
        return;
    }
    child->setParentItem(childLayer());
}

QGraphicsItem* Control::childLayer()
{
    static_assert(sizeof(ChildLayer) <= sizeof(m_childLayerStorage) && alignof(ChildLayer) <= alignof(void*));
    if (!m_childLayer)
        m_childLayer = new (m_childLayerStorage) ChildLayer(*this, this);
    return m_childLayer;
}

void Control::removeChild(Control* child)
{
    m_children.remove(child);
    child->m_parentControl = nullptr;
    if (!m_destroying && child->placedByParent())
        LayoutEngine::schedule(this);
}

void Control::setParentControl(Control* parent)
{
    if (parent == m_parentControl)
        return;
    // Only a control with children can be above its new parent (a new one has none), save the
    // control itself: one of its own parent would be a tree without a top.
    if (parent == this || !m_children.empty())
        for (const Control* p = parent; p; p = p->m_parentControl)
            if (p == this)
                throw ToolkitError("A control cannot be placed inside itself");
    if (m_parentControl)
        m_parentControl->removeChild(this);
    ControlMoveScope moving;
    if (parent) {
        // Qt cannot take a widget item straight into another scene (another window): it
        // leaves its scene first.
        if (scene() && scene() != parent->scene()) {
            setParentItem(nullptr);
            leaveScene();
        }
        parent->attachChild(this);
        updateNestingDepth();
        captureAnchorReference();
        if (placedByParent())
            LayoutEngine::schedule(parent);
    } else {
        updateNestingDepth();
        setParentItem(nullptr);
        leaveScene();
    }
}

void Control::leaveScene()
{
    if (QGraphicsScene* s = scene()) {
        polishPendingItems(*s);
        s->removeItem(this);
    }
}

void Control::updateNestingDepth()
{
    // From a list, not on the native stack; below a control whose depth stays, all stay.
    std::vector<Control*> due{this};
    while (!due.empty()) {
        Control* control = due.back();
        due.pop_back();
        const int depth = control->m_parentControl ? control->m_parentControl->m_depth + 1 : 1;
        if (control->m_depth == depth)
            continue;
        control->m_depth = depth;
        const std::vector<Control*>& children = control->m_children.items();
        due.insert(due.end(), children.begin(), children.end());
    }
}

Control* Control::controlAt(int index) const
{
    if (index < 0 || index >= controlCount())
        throw ToolkitError("List index out of bounds (" + std::to_string(index) + ")");
    return m_children.at(static_cast<std::size_t>(index));
}

int Control::indexOfControl(const Control* child) const
{
    return m_children.indexOf(child);
}

bool Control::isChild(const Control* control) const
{
    return control && control->m_parentControl == this;
}

std::vector<QPointer<Control>> Control::childSnapshot() const
{
    const std::vector<Control*>& children = m_children.items();
    return std::vector<QPointer<Control>>(children.begin(), children.end());
}

int Control::childObjectCount() const
{
    return controlCount() + (graphicsEffect() ? 1 : 0) + (isOpacityAnimating() ? 1 : 0);
}

void Control::bringToFront()
{
    if (!m_parentControl)
        return;
    // The siblings stack in child order: only those after this one go below it.
    ControlList& list = m_parentControl->m_children;
    const std::vector<Control*>& items = list.items();
    const auto after = items.begin() + (list.indexOf(this) + 1);
    const std::vector<Control*> above(after, items.end());
    list.moveToEnd(this);
    for (Control* sibling : above)
        sibling->stackBefore(this);
    m_parentControl->requestOwnLayout();
    m_parentControl->childOrderChanged();
}

void Control::sendToBack()
{
    if (!m_parentControl)
        return;
    ControlList& list = m_parentControl->m_children;
    list.moveToFront(this);
    if (list.size() > 1)
        stackBefore(list.items()[1]);
    m_parentControl->requestOwnLayout();
    m_parentControl->childOrderChanged();
}

void Control::detach()
{
    if (m_parentControl)
        setParentControl(nullptr);
    else
        leaveScene();
}

bool Control::isDispatching() const
{
    // The controls that go with this one: its children and its owned components, and theirs.
    // A control is often both child and component of the one above it, so both lists lead to
    // it: each control is marked when first reached and walked once, from a list rather than
    // on the native stack, so a nest of any depth costs one visit per control.
    static std::uint64_t walk = 0;
    const std::uint64_t mark = ++walk;
    std::vector<const Control*> due{this};
    m_walkMark = mark;
    while (!due.empty()) {
        const Control* c = due.back();
        due.pop_back();
        if (c->m_dispatchDepth > 0)
            return true;
        for (const ControlList* list : {&c->m_children, &c->m_owned}) {
            for (const Control* next : list->items()) {
                if (next->m_walkMark != mark) {
                    next->m_walkMark = mark;
                    due.push_back(next);
                }
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------- naming

void Control::setName(const QString& name)
{
    if (name == m_name)
        return;
    if (!isIdentifier(name))
        throw ToolkitError("'" + name.toStdString() + "' is not a valid component name");
    if (m_owner && !name.isEmpty()) {
        const Control* other = m_owner->findOwnedComponent(name);
        if (other && other != this)
            throw ToolkitError("A component named " + name.toStdString() + " already exists");
    }
    if (m_owner) {
        auto& index = m_owner->m_ownedNames;
        if (!m_name.isEmpty())
            index.remove(m_name.toCaseFolded());
        if (!name.isEmpty())
            index.insert(name.toCaseFolded(), this);
    }
    m_name = name;
    setObjectName(name);
}

Control* Control::findOwnedComponent(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    return m_ownedNames.value(name.toCaseFolded(), nullptr);
}

// ---------------------------------------------------------------- events

QVariant Control::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // A control being destroyed, or a retired one leaving its scene, leaves its parent before
    // the controls below it go (see the destructor and leaveSceneLevelByLevel). Its base class
    // would resolve its palette and font anew from the new parent, and those of every control
    // below it, which then go too.
    if (change == ItemParentHasChanged && (m_destroying || g_controlsLeaving > 0))
        return value;
    if (change == ItemVisibleHasChanged && m_parentControl && !m_parentControl->m_destroying && placedByParent()
        && g_controlsLeaving == 0)
        requestParentLayout();
    return QGraphicsWidget::itemChange(change, value);
}

bool Control::event(QEvent* event)
{
    // Tab moves the focus, but the key handler sees it first.
    if (event->type() == QEvent::KeyPress && m_events.onKeyDown) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (!dispatch(m_events.onKeyDown, keyInfoFromQt(*key)))
                return true;
        }
    }
    return QGraphicsWidget::event(event);
}

void Control::changeEvent(QEvent* event)
{
    if (g_controlsMoving > 0 && (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange))
        return;
    QGraphicsWidget::changeEvent(event);
}

bool Control::focusNextPrevChild(bool next)
{
    return moveTabFocus(next);
}

Control* Control::focusedControl() const
{
    Control* holder = scene() ? controlHoldingFocus(*scene()) : nullptr;
    return holder && (holder == this || isAncestorOf(holder)) ? holder : nullptr;
}

bool Control::moveTabFocus(bool next)
{
    QGraphicsScene* s = scene();
    if (!s)
        return false;
    Control* from = controlHoldingFocus(*s);
    Control* root = from ? from : this;
    while (root->m_parentControl)
        root = root->m_parentControl;
    std::vector<Control*> order;
    appendInTabOrder(root, false, order);
    // The walk goes once round the tree: from the control after the focused one past the end
    // of the tree to its start, as the focus chain of a window does. Without a focus it starts
    // at the first control of the tree, or at its last one.
    const auto at = from ? std::find(order.begin(), order.end(), from) : order.end();
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(order.size());
    const std::ptrdiff_t step = next ? 1 : -1;
    const std::ptrdiff_t start = at == order.end() ? (next ? 0 : size - 1) : (at - order.begin()) + step;
    for (std::ptrdiff_t n = 0; n < size; ++n) {
        Control* candidate = order[static_cast<size_t>(((start + n * step) % size + size) % size)];
        if (takesTabFocus(*candidate)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool Control::sceneEvent(QEvent* event)
{
    if (m_retired)
        return false;
    QPointer<Control> self(this);
    ++m_dispatchDepth;
    bool handled = false;
    {
        DeletionScope scope;
        handled = QGraphicsWidget::sceneEvent(event);
    }
    if (self)
        --m_dispatchDepth;
    return handled;
}

void Control::notifyChange()
{
    dispatch(m_events.onChange);
}

void Control::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    m_pressed = event->button() == Qt::LeftButton;
    const QPointF p = event->pos();
    dispatch(m_events.onMouseDown, mouseButtonFromQt(event->button()),
             shiftStateFromQt(event->modifiers(), event->buttons() | event->button()),
             static_cast<float>(p.x()), static_cast<float>(p.y()));
}

void Control::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    const bool wasPressed = std::exchange(m_pressed, false);
    const QPointF p = event->pos();
    if (!dispatch(m_events.onMouseUp, mouseButtonFromQt(event->button()),
                  shiftStateFromQt(event->modifiers(), event->buttons() | event->button()),
                  static_cast<float>(p.x()), static_cast<float>(p.y())))
        return;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(p))
        dispatch(m_events.onClick);
}

void Control::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    const QPointF p = event->pos();
    dispatch(m_events.onMouseMove, shiftStateFromQt(event->modifiers(), event->buttons()),
             static_cast<float>(p.x()), static_cast<float>(p.y()));
}

void Control::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    m_pressed = false;
    const QPointF p = event->pos();
    ShiftState shift = shiftStateFromQt(event->modifiers(), event->buttons() | event->button());
    shift.bits |= ShiftState::Double;
    if (!dispatch(m_events.onMouseDown, mouseButtonFromQt(event->button()), shift,
                  static_cast<float>(p.x()), static_cast<float>(p.y())))
        return;
    dispatch(m_events.onDoubleClick);
}

void Control::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    dispatch(m_events.onMouseEnter);
}

void Control::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    dispatch(m_events.onMouseLeave);
}

void Control::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const QPointF p = event->pos();
    dispatch(m_events.onMouseMove, shiftStateFromQt(event->modifiers()),
             static_cast<float>(p.x()), static_cast<float>(p.y()));
}

void Control::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    // The wheel goes on to whatever handles it below (a scroll box), handler or not.
    event->ignore();
    if (!m_hitTest)
        return;
    dispatch(m_events.onMouseWheel, shiftStateFromQt(event->modifiers(), event->buttons()), event->delta());
}

void Control::keyPressEvent(QKeyEvent* event)
{
    if (!m_events.onKeyDown) {
        QGraphicsWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    dispatch(m_events.onKeyDown, keyInfoFromQt(*event));
}

void Control::keyReleaseEvent(QKeyEvent* event)
{
    if (!m_events.onKeyUp) {
        QGraphicsWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    dispatch(m_events.onKeyUp, keyInfoFromQt(*event));
}

// Qt's widgets keep the mark on their window (Qt::WA_KeyboardFocusChange, set by the
// application when Tab moves the focus between widgets). The controls of a window are items of
// one scene inside one widget, whose own focus does not move, so the mark is kept on the scene
// as well, and either one counts.
static const char* const k_keyboardFocusMark = "kyrnKeyboardFocusChange";

static bool keyboardMovedFocus(const QGraphicsScene& scene)
{
    if (scene.property(k_keyboardFocusMark).toBool())
        return true;
    for (const QGraphicsView* view : scene.views())
        if (view->window()->testAttribute(Qt::WA_KeyboardFocusChange))
            return true;
    return false;
}

bool Control::showsFocusFrame() const
{
    return hasFocus() && scene() && (m_framedFocus || keyboardMovedFocus(*scene()));
}

void Control::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::MouseFocusReason)
        m_framedFocus = false;
    const bool byTab = (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && TabKeyScope::isOpen();
    if (scene() && (byTab || reason == Qt::ShortcutFocusReason))
        scene()->setProperty(k_keyboardFocusMark, true);
    QGraphicsWidget::focusInEvent(event);
    dispatch(m_events.onEnter);
}

void Control::focusOutEvent(QFocusEvent* event)
{
    // A window that goes inactive gives the focus back as it was; anything else ends the focus
    // that showed its frame.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_framedFocus = false;
    QGraphicsWidget::focusOutEvent(event);
    dispatch(m_events.onExit);
}

} // namespace kyrn::ui
