// A control's retirement: it leaves its parent at once into a hidden item of its scene, and
// the scene's retired controls leave it later, level by level, in address order (see
// DeferredDeletion.h).

#include "kyrn_toolkit/Control.h"

#include "ControlMoves.h"
#include "ScenePolish.h"

#include <QtCore/QVariant>
#include <QtWidgets/QGraphicsScene>

#include <algorithm>
#include <functional>
#include <vector>

namespace kyrn::ui {

// The hidden item of a scene that holds its retired controls until they leave it. Made with
// the first one; a scene's owner calls releaseRetired() before the scene goes, which would
// otherwise take the controls along.
class Control::RetiredControls : public QGraphicsItem {
public:
    RetiredControls()
    {
        setFlag(ItemHasNoContents);
        setVisible(false);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    // The scene's holder; null when it has none and `make` is false.
    static RetiredControls* of(QGraphicsScene& scene, bool make)
    {
        const QVariant held = scene.property(k_propertyName);
        if (held.isValid())
            return static_cast<RetiredControls*>(held.value<void*>());
        if (!make)
            return nullptr;
        auto* holder = new RetiredControls;
        scene.addItem(holder);
        scene.setProperty(k_propertyName, QVariant::fromValue(static_cast<void*>(holder)));
        return holder;
    }
    static void forget(QGraphicsScene& scene) { scene.setProperty(k_propertyName, QVariant()); }

private:
    static constexpr const char* k_propertyName = "kyrnRetiredControls";
};

void Control::retire()
{
    QGraphicsScene* s = scene();
    if (!m_parentControl || !s) {
        detach();
        return;
    }
    RetiredControls* holder = RetiredControls::of(*s, true);
    m_parentControl->removeChild(this);
    updateNestingDepth();
    ControlMoveScope moving;
    // Into a hidden item of the same scene: Qt tells the former parent and the control that
    // it moved, it stays in the scene's item list, and it is hidden (the focus leaves it and
    // its OnExit handler runs). The mark, set after, keeps every later scene event from its
    // handlers.
    setParentItem(holder);
    m_retired = true;
}

void Control::leaveRetiredPlace()
{
    if (m_parentControl)
        setParentControl(nullptr);
    ControlMoveScope moving;
    if (scene() && parentItem())
        leaveSceneLevelByLevel(*scene(), *parentItem());
    leaveScene();
    if (parentItem())
        setParentItem(nullptr);
}

void Control::leaveSceneLevelByLevel(QGraphicsScene& scene, QGraphicsItem& holder)
{
    // Qt's removal of an item from its scene walks every item above it, for it and for each
    // item below it, which goes with it: a nest taken out in one piece costs the square of its
    // depth. The controls below this one that have controls inside them move to the holder
    // first, from the top down, each from a parent that moved just before (from its child layer,
    // or from the part of it that shows its rows: a tree's nodes), so that every move walks a few
    // items; they leave the scene one by one, the last moved first, each with its own items and
    // the controls inside it that have none; this one leaves last.
    ++g_controlsLeaving;
    std::vector<Control*> level(m_children.items().begin(), m_children.items().end());
    std::vector<Control*> moved;
    for (std::size_t i = 0; i < level.size(); ++i) {
        Control* control = level[i];
        const std::vector<Control*>& children = control->m_children.items();
        if (children.empty())
            continue;
        level.insert(level.end(), children.begin(), children.end());
        if (control->scene() == &scene && control->m_parentControl && control->parentItem() != &holder) {
            control->setParentItem(&holder);
            moved.push_back(control);
        }
    }
    // The controls without controls inside them leave before, the highest address first, each
    // from a parent item that stays: taken with their parent, they would go in child order, each
    // shifting the items above it (a list's or a tree's many rows).
    std::vector<QGraphicsItem*> leaves;
    for (Control* control : level)
        if (control->m_children.empty() && control->scene() == &scene)
            leaves.push_back(control->itemLeavingScene());
    std::sort(leaves.begin(), leaves.end(), std::greater<>());
    polishPendingItems(scene);
    for (QGraphicsItem* item : leaves)
        if (item->scene() == &scene)
            scene.removeItem(item);
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        if ((*it)->scene() == &scene)
            (*it)->leaveScene();
    --g_controlsLeaving;
}

QGraphicsItem* Control::itemLeavingScene()
{
    return this;
}

void Control::releaseRetired(QGraphicsScene& scene)
{
    RetiredControls* holder = RetiredControls::of(scene, false);
    if (!holder)
        return;
    for (QGraphicsItem* item : holder->childItems())
        if (item->type() == Type)
            static_cast<Control*>(item)->leaveRetiredPlace();
    RetiredControls::forget(scene);
    delete holder;
}

} // namespace kyrn::ui
