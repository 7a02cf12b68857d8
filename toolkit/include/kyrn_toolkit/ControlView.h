#pragma once

// A QGraphicsView with its own scene whose root container always fills the view. Every
// window has one; the client can place one in its own main window.

#include "kyrn_toolkit/Container.h"

#include <QtGui/QRegion>
#include <QtWidgets/QGraphicsView>

namespace kyrn::ui {

class ControlView : public QGraphicsView {
    Q_OBJECT

public:
    explicit ControlView(QWidget* parent = nullptr);
    ~ControlView() override;

    // Aligned to the whole view; destroyed with the view.
    Container* root() const { return m_root; }
    QGraphicsScene* controlScene() const { return m_scene; }
    // The scene's look as one image (the whole root area), for checks and snapshots; painted
    // with a budget of its own as large as a turn's (see below).
    QImage renderToImage(const QColor& background = Qt::white) const;
    // Whether the view's paintings come first in each turn of the event loop: a share of the
    // turn's budget is kept for them, and when other views' paintings left the view without
    // budget it is painted again before the others in the next turn. One view at a time (the
    // application's own window): setting it takes it from the view that had it.
    void setPaintedFirst(bool first);
    bool isPaintedFirst() const;
    // What the view's latest painting filled with its background (viewport coordinates): what
    // it repainted, less what opaque controls cover (Control::opaquePaintRect). For checks.
    QRegion lastBackground() const { return m_lastBackground; }

protected:
    // Input reaches the controls through these, each inside a DeletionScope: controls that
    // the handlers remove go once the view has done with the event.
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The paintings of all the views in one turn of the event loop share one budget for the
    // controls and the effects they paint; what other views' paintings left the view without
    // is painted in the next turn.
    void paintEvent(QPaintEvent* event) override;
    // Tabbing into the view focuses the first (or, backwards, the last) control that takes it.
    void focusInEvent(QFocusEvent* event) override;
    // A Tab that the scene passes on because no control has the focus (the one that had it went,
    // or a click on an empty place took it) focuses the first (or, backwards, the last) control
    // that takes it; past the controls the window's own focus chain goes on.
    bool focusNextPrevChild(bool next) override;

private:
    QGraphicsScene* m_scene;
    Container* m_root;
    QRegion m_lastBackground;
};

} // namespace kyrn::ui
