#pragma once

// The base of every control: a QGraphicsWidget with float geometry, alignment, anchors,
// margins and padding, opacity with its animation, rotation about the centre, one visual
// effect, hit testing, owner and parent links, unique component names and input events
// reported through plain callbacks.

#include "kyrn_toolkit/ControlList.h"
#include "kyrn_toolkit/DeletionScope.h"
#include "kyrn_toolkit/Types.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtWidgets/QGraphicsWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kyrn::ui {

class Control;
class OpacityAnimation;

using NotifyHandler = std::function<void(Control& sender)>;
using MouseHandler = std::function<void(Control& sender, MouseButton button, ShiftState shift, float x, float y)>;
using MouseMoveHandler = std::function<void(Control& sender, ShiftState shift, float x, float y)>;
using MouseWheelHandler = std::function<void(Control& sender, ShiftState shift, int delta)>;
using KeyHandler = std::function<void(Control& sender, const KeyInfo& key)>;

// The events a control raises. Positions are in the control's own coordinates.
struct ControlEvents {
    NotifyHandler onClick;        // press and release of the left button inside the control
    NotifyHandler onDoubleClick;
    MouseHandler onMouseDown;
    MouseHandler onMouseUp;
    MouseMoveHandler onMouseMove; // every move (hover or drag); throttling is the caller's
    MouseWheelHandler onMouseWheel; // delta in eighths of a degree, 120 per notch
    NotifyHandler onMouseEnter;
    NotifyHandler onMouseLeave;
    KeyHandler onKeyDown;
    KeyHandler onKeyUp;
    NotifyHandler onEnter;        // focus gained
    NotifyHandler onExit;         // focus lost
    NotifyHandler onResize;       // size changed
    NotifyHandler onChange;       // the control's value changed (controls with a value)
};

class Control : public QGraphicsWidget {
    Q_OBJECT

public:
    // `owner` (may be null) destroys this control with itself and keeps its name unique.
    // The control has no parent yet: setParentControl() shows it inside one.
    explicit Control(Control* owner = nullptr);
    ~Control() override;

    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // --- geometry (floats; the parent's coordinates) ---
    // The getters read the geometry as it stands. A reader outside the layer (a script)
    // calls settleLayout() first, so that alignment still pending after a change of
    // margins, padding or alignment is applied before it reads.
    float left() const { return static_cast<float>(pos().x()); }
    float top() const { return static_cast<float>(pos().y()); }
    float width() const { return static_cast<float>(size().width()); }
    float height() const { return static_cast<float>(size().height()); }
    void setLeft(float x);
    void setTop(float y);
    void setWidth(float w);
    void setHeight(float h);
    void setBounds(float x, float y, float w, float h);
    void setGeometry(const QRectF& rect) override;

    // --- layout ---
    Align align() const { return m_align; }
    void setAlign(Align align);
    Spacing margins() const { return m_margins; }
    void setMargins(const Spacing& margins);
    Spacing padding() const { return m_padding; }
    void setPadding(const Spacing& padding);
    Anchors anchors() const { return m_anchors; }
    void setAnchors(Anchors anchors);
    // Lays out the parent's children (this one among them) and then this control's own
    // children, now. Inside a running layout pass it is queued instead.
    void realign();
    // The rectangle children are aligned in: the control's bounds less its padding.
    QRectF clientArea() const;

    // --- look ---
    float angle() const { return static_cast<float>(rotation()); }
    void setAngle(float degrees); // rotation about the centre
    // Opacity now, or animated from the current value over 0.2 s (linear); returns at once.
    void changeOpacity(float value, bool animate);
    bool isOpacityAnimating() const;
    bool hitTest() const { return m_hitTest; }
    void setHitTest(bool on);
    bool clipChildren() const;
    void setClipChildren(bool on);
    CursorShape cursorShape() const { return m_cursor; }
    void setCursorShape(CursorShape shape);
    bool canFocus() const;
    void setCanFocus(bool on);
    // Whether Tab and Backtab stop at the control when it can focus (on by default). Off, the
    // control still takes the focus from a click or from setInputFocus.
    bool tabStop() const { return m_tabStop; }
    void setTabStop(bool on);
    // Whether Tab visits the children of this control, and those of every control inside it,
    // by their place rather than in child order: top to bottom, and left to right among
    // those whose tops are level (child order between those at the same place). Off by default.
    bool tabOrderByPlace() const { return m_tabOrderByPlace; }
    void setTabOrderByPlace(bool on) { m_tabOrderByPlace = on; }
    void setInputFocus();
    // Gives the control the focus with its focus frame shown at once, as a dialog shows the
    // button it opens on: for the one control a screen hands the keyboard to. The frame stays
    // while the control keeps the focus (also across a deactivation of its window).
    void setInputFocusWithFrame();
    // The control of this control's tree (itself or one below it) that has the focus, or holds
    // the item that has it (an edit's widget); null when the focus is elsewhere or nowhere.
    Control* focusedControl() const;
    // Moves the focus as Tab (next) or Backtab does from the control that has it in this
    // control's tree (see focusNextPrevChild), past either end of the tree round to its other
    // end; with none, to the tree's first or last control that takes it. False when no control
    // of the tree takes it.
    bool moveTabFocus(bool next);
    // Whether the control draws its focus frame: it has the focus, and the keyboard (Tab,
    // Backtab or a shortcut) has moved the focus in its window before, as Qt's widgets do, or
    // it was given the focus with its frame. A control focused by a click or by the program
    // alone in a window where no key has moved the focus yet draws none.
    bool showsFocusFrame() const;
    bool autoCapture() const { return m_autoCapture; }
    void setAutoCapture(bool on) { m_autoCapture = on; }

    // One visual effect; EffectType::None removes it. Replacing always makes a new effect.
    // The parameters are kept as given; the effect paints them held to bounded ranges.
    void setVisualEffect(const EffectParams& params);
    EffectType visualEffectType() const { return m_effectParams.type; }
    const EffectParams& visualEffectParams() const { return m_effectParams; }

    // Re-applies the control's look (subclasses refresh cached style data here).
    virtual void updateStyle();

    // --- ownership, parent, children ---
    Control* owner() const { return m_owner; }
    const std::vector<Control*>& ownedComponents() const { return m_owned.items(); }
    Control* parentControl() const { return m_parentControl; }
    // The controls from this one up to the outermost one of its tree (1 without a parent),
    // kept as the control moves, so that reading it costs the same at every depth.
    int nestingDepth() const { return m_depth; }
    // Shows this control inside `parent` as its last child; nullptr detaches it (it stays
    // alive and owned). A control can be given a parent again later.
    void setParentControl(Control* parent);
    int controlCount() const { return static_cast<int>(m_children.size()); }
    // Child control by index, in child order; ToolkitError when out of range.
    Control* controlAt(int index) const;
    int indexOfControl(const Control* child) const;
    bool isChild(const Control* control) const; // direct child
    // The child controls as they are now, guarded: a loop that may run an event handler
    // walks this and skips the entries that died or moved away meanwhile.
    std::vector<QPointer<Control>> childSnapshot() const;
    // Child controls plus the non-control children the toolkit keeps (the effect, a running
    // opacity animation).
    int childObjectCount() const;
    void bringToFront();
    void sendToBack();
    // The item the child controls are shown in: a plain item inside this control, so that Qt
    // keeps each control out of its parent's widget focus chain (whose upkeep walks every
    // sibling on each arrival). Tab order is the control tree's own (focusNextPrevChild).
    QGraphicsItem* childLayer();

    // Removes the control from its parent and its scene at once: it disappears and gets no
    // more events. Owner and name stay until it is destroyed.
    void detach();
    // For a control about to be destroyed: it leaves its parent at once, for the tree and for
    // Qt, into a hidden item of its scene, so that it takes no more events and is not painted,
    // but it stays in the scene until leaveRetiredPlace() or its destruction, so that the
    // removals can be gathered and made in address order (see DeferredDeletion.h). A control
    // without a parent is detached instead.
    void retire();
    // Takes a retired control out of its scene (detach()).
    void leaveRetiredPlace();
    bool isRetired() const { return m_retired; }
    // Takes the scene's retired controls out of it; the scene's owner calls it before the
    // scene goes, which would otherwise destroy them with itself.
    static void releaseRetired(QGraphicsScene& scene);
    // True while one of this control's event handlers, or one of its descendants', runs.
    bool isDispatching() const;

    // --- naming ---
    const QString& name() const { return m_name; }
    // Empty or an identifier (letter or '_' first, then letters, digits, '_'), unique among
    // the owner's components regardless of case. ToolkitError otherwise. Checking and finding
    // a name take constant time: each owner keeps its components' names in an index.
    void setName(const QString& name);
    Control* findOwnedComponent(const QString& name) const;

    // --- free slots for the binding ---
    void* tagObject() const { return m_tagObject; }
    void setTagObject(void* object) { m_tagObject = object; }

    ControlEvents& events() { return m_events; }

    // QGraphicsItem type id of every control.
    enum { Type = UserType + 0x4b59 };
    int type() const override { return Type; }

    // Controls whose layout is pending run it now (also done by the event loop).
    static void flushPendingLayouts();
    // Runs the layout pending for this control's ancestors, so that its geometry is the one
    // they will give it. Does nothing inside a running layout pass.
    void settleLayout() const;
    // Children placed by layout passes since the program started (for tests that bound the
    // work a change costs).
    static std::uint64_t layoutPlacementCount();

    // Painting goes through here: the control charges what it covers to the budget of the view's
    // painting, and is not drawn once that is spent (see PaintBudget.h); else paintControl().
    // A control that paints opaque (below) and is left out fills what it would cover with the
    // view's background instead, which the view left to it.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) final;

    // What the control's painting covers with opaque pixels whenever it is painted, in its own
    // coordinates: its view leaves its background unfilled there (ControlView::paintEvent).
    // Empty (the default) when that is not sure. Only controls that said setPaintsOpaque(true)
    // are asked.
    virtual QRectF opaquePaintRect() const { return {}; }
    // The controls that said they may paint opaque, in no particular order (UI thread).
    static const std::vector<Control*>& opaquePainters();

protected:
    // Draws the control's own look (its children draw themselves). The plain control draws
    // nothing; a control that draws nothing calls paintedNothing().
    virtual void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget);
    // This painting of the control drew nothing: what it was charged goes back to the budget.
    static void paintedNothing();
    // Whether the views ask the control for opaquePaintRect().
    void setPaintsOpaque(bool on);
    bool event(QEvent* event) override;
    // Qt tells a widget that arrives in a parent or a scene that its palette and font may have
    // changed, and its base class then repaints it, which costs a walk over every item above
    // it. The controls arriving or leaving are repainted by the move itself: while the toolkit
    // moves controls those two changes ask for no repaint.
    void changeEvent(QEvent* event) override;
    // Tab and Backtab move the focus through the control tree, depth first in child order (a
    // control before its children; by place under a control with tabOrderByPlace), to the next
    // control that is a tab stop, can focus and is enabled and shown, from the last one round
    // to the first (see moveTabFocus). Handled here: Qt's scene takes the Tab of its focus item
    // before the view sees it, and would keep the focus on the last control.
    bool focusNextPrevChild(bool next) override;
    // Every scene event reaches the control here, inside a DeletionScope and with the
    // dispatch mark set: whatever its handlers remove is destroyed only after it.
    bool sceneEvent(QEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // The order of the child controls changed (bringToFront, sendToBack).
    virtual void childOrderChanged() {}
    // The item a retired control without children leaves its scene with: itself, or a part of
    // its parent's that holds it alone (a tree's node in its row's holder), which goes with it.
    virtual QGraphicsItem* itemLeavingScene();
    // Raises onChange (for subclasses with a value).
    void notifyChange();
    // Runs `handler` with the dispatch mark set, inside a DeletionScope; false when the
    // control was detached or destroyed by the handler, so the caller must stop touching the
    // event.
    template <typename Handler, typename... Args>
    bool dispatch(const Handler& handler, Args&&... args);

private:
    friend class LayoutEngine;
    friend class OpacityAnimation;
    class ChildLayer;
    class RetiredControls;

    struct AnchorReference {
        QRectF rect;
        QSizeF parentSize;
        bool valid = false;
    };

    void setGeometryFromLayout(const QRectF& rect);
    void captureAnchorReference();
    void requestParentLayout();
    void requestOwnLayout();
    void addOwned(Control* child);
    void removeOwned(Control* child);
    void attachChild(Control* child);
    void removeChild(Control* child);
    void applyHitTest();
    // Sets the nesting depth from the parent's, and that of every control below that changed.
    void updateNestingDepth();
    // Takes the control, with the items below it, out of its scene (see polishPendingItems).
    void leaveScene();
    // Takes the controls below this retired one out of `scene`, where they hang below `holder`.
    void leaveSceneLevelByLevel(QGraphicsScene& scene, QGraphicsItem& holder);
    // True when the parent's layout places this control (it is aligned), so that its arrival,
    // departure or visibility change needs the parent laid out. An unaligned or scaled control
    // keeps the rectangle it was given until the parent changes size.
    bool placedByParent() const;

    Control* m_owner = nullptr;
    Control* m_parentControl = nullptr;
    int m_depth = 1;
    std::size_t m_ownedSlot = 0;
    std::size_t m_childSlot = 0;
    ControlList m_owned{&Control::m_ownedSlot};
    ControlList m_children{&Control::m_childSlot};
    // Made with the first child, a child item of this one. It lives inside the control, at the
    // control's place in the scene's address order (see DeferredDeletion.h).
    ChildLayer* m_childLayer = nullptr;
    alignas(void*) unsigned char m_childLayerStorage[3 * sizeof(void*)];
    // The owned components' names, case-folded.
    QHash<QString, Control*> m_ownedNames;
    QString m_name;
    void* m_tagObject = nullptr;

    Align m_align = Align::None;
    Spacing m_margins;
    Spacing m_padding;
    Anchors m_anchors;
    AnchorReference m_anchorRef;
    bool m_inLayoutSet = false;
    bool m_layoutPending = false; // in the layout engine's pending list

    bool m_hitTest = true;
    bool m_autoCapture = false;
    bool m_tabStop = true;
    bool m_framedFocus = false; // given the focus with its frame (setInputFocusWithFrame)
    bool m_tabOrderByPlace = false;
    CursorShape m_cursor = CursorShape::Default;
    EffectParams m_effectParams;
    std::unique_ptr<OpacityAnimation> m_opacityAnimation;

    ControlEvents m_events;
    int m_dispatchDepth = 0;
    mutable std::uint64_t m_walkMark = 0; // isDispatching() reached this control in that walk
    bool m_pressed = false;
    bool m_destroying = false;
    bool m_paintsOpaque = false; // in opaquePainters(), at m_opaquePainterIndex
    std::size_t m_opaquePainterIndex = 0;
    bool m_retired = false;
};

template <typename Handler, typename... Args>
bool Control::dispatch(const Handler& handler, Args&&... args)
{
    if (!handler)
        return true;
    const Handler call = handler; // the handler may replace itself
    QPointer<Control> self(this);
    ++m_dispatchDepth;
    {
        // Closed while the mark is still set: if this scope is the outermost, controls the
        // handler removed go now, and this control, should it be one of them, by the event
        // loop.
        DeletionScope scope;
        call(*this, std::forward<Args>(args)...);
    }
    if (!self)
        return false;
    --m_dispatchDepth;
    return scene() != nullptr;
}

} // namespace kyrn::ui
