#pragma once

// A bar that resizes its neighbour when dragged. An aligned splitter (Left, Right, Top,
// Bottom, or their Most variants) works on the sibling aligned to the same side just before
// it: the sibling whose facing edge is nearest the splitter's near edge. Dragging changes
// that sibling's width (or height) by the distance moved, kept between minSize and what the
// parent leaves room for; the parent's layout then moves the splitter along.

#include "kyrn_toolkit/Control.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace kyrn::ui {

class Splitter : public Control {
    Q_OBJECT

public:
    explicit Splitter(Control* owner = nullptr);

    bool showGrip() const { return m_showGrip; }
    void setShowGrip(bool on);
    float minSize() const { return m_minSize; }
    void setMinSize(float size) { m_minSize = std::max(0.0f, size); }

    // The sibling a drag would resize now; null when there is none.
    Control* neighbour() const;
    // True while the splitter's edge runs vertically (it is dragged sideways).
    bool isVerticalBar() const;

    NotifyHandler onMoved; // after a drag step resized the neighbour

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void dragTo(const QPointF& scenePos);

    bool m_showGrip = true;
    float m_minSize = 0;
    QPointer<Control> m_dragged;
    QPointF m_dragStart;
    float m_startExtent = 0;
};

} // namespace kyrn::ui
