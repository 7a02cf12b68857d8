#pragma once

// A Qt widget shown inside a control (a text field, a scroll bar), made when first needed and
// given a window of its own only while the user works with it.
//
// Qt shows a widget in a scene through a proxy, and only a shown top-level widget: each one
// gets a window of the window system, a backing store, and events posted for it that Qt looks
// up in its whole queue of pending events (and again when the widget goes before they ran).
// Made for every control, a script that makes or deletes many in one call pays for each one
// the queue that all the others left, and on X11 a server window each. So:
// - the widget is made when it is first painted, or when the user or the program needs it
//   (until then its owner keeps what it would hold, see the maker);
// - made, it stays hidden and windowless ("dormant"), drawn from where it stands, and is
//   embedded in the proxy ("live") only while the pointer is over it, a button holds it, or
//   it has the focus; when none of these holds any more it goes back and its window goes;
// - no longer shown (hidden with its control or an owner, out of its scene, outside what its
//   view and clipping owners show, or in a view that is hidden), it is given back at the next
//   turn of the event loop after such a change: its owner keeps what it held (the keeper), and
//   the widget is made again when next needed. A widget that went out to code beyond the
//   owner (pinned) stays, as does one that is live.
// Painting it takes its part of the view's painting budget (PaintBudget.h).

#include "kyrn_toolkit/ControlPart.h"

#include <QtWidgets/QGraphicsProxyWidget>

#include <functional>

namespace kyrn::ui {

class EmbeddedWidget : public QGraphicsProxyWidget, public ControlPart {
public:
    // Makes the widget and gives it what the owner kept; called once, when first needed.
    using Maker = std::function<QWidget*()>;
    // Takes what the widget holds before it is given back (deleted).
    using Keeper = std::function<void(QWidget& widget)>;

    EmbeddedWidget(QGraphicsItem* parent, Maker maker, Keeper keeper = {});
    ~EmbeddedWidget() override;

    // The widget, made now if it was not yet.
    QWidget* ensureMade();
    // Null until made.
    QWidget* made() const { return m_widget; }
    bool isLive() const { return widget() != nullptr; }
    // The widget, made if need be, stays as long as this item: code beyond the owner holds it.
    QWidget* pin();

    // Gives back now the widgets no longer shown (see above); the event loop does it at the
    // turn after a change that may hide some.
    static void releaseUnshown();
    // Has releaseUnshown() run at the next turn of the event loop.
    static void scheduleRelease();
    // Widgets made and not given back, of all the items.
    static qsizetype madeCount();

    void setGeometry(const QRectF& rect) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    bool event(QEvent* event) override;
    bool sceneEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    // Embeds the widget, made first if need be, when the proxy is shown and enabled in a scene.
    void goLive();

private:
    // Back to dormant once nothing holds the widget live; `grabEnding`: the mouse grab that
    // held it ends now.
    void settle(bool grabEnding);
    void goDormant();
    // Gives the dormant widget what embedding would: the proxy's font, palette, state, size.
    void applyLook();
    // In a scene, visible, and inside what a shown view and every clipping owner show.
    bool isShown() const;
    // The owner keeps what the widget holds and the widget goes, unless it is held.
    void releaseIfUnshown();

    Maker m_maker;
    Keeper m_keeper;
    QWidget* m_widget = nullptr;
    bool m_hovered = false;
    bool m_pinned = false;
};

} // namespace kyrn::ui
