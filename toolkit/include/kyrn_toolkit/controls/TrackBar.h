#pragma once

// A slider over a float range, painted with the application's style; dragged or clicked
// with the mouse, moved with the arrow, page, Home and End keys. A change of the value
// raises onChange.

#include "kyrn_toolkit/Control.h"

namespace kyrn::ui {

enum class Orientation : int { Horizontal = 0, Vertical = 1 };

class TrackBar : public Control {
    Q_OBJECT

public:
    // A horizontal 100 x 20 track bar over 0 .. 10 at 0, frequency 0 (no steps).
    explicit TrackBar(Control* owner = nullptr);

    float minimum() const { return m_min; }
    float maximum() const { return m_max; }
    float value() const { return m_value; }
    float frequency() const { return m_frequency; }
    Orientation orientation() const { return m_orientation; }

    // A new minimum above the maximum raises the maximum to it (and the reverse).
    void setMinimum(float min);
    void setMaximum(float max);
    // Clamped to the range; with a frequency above 0 moved to the nearest step from the
    // minimum. Raises onChange when the value changed.
    void setValue(float value);
    void setFrequency(float frequency); // negative counts as 0
    void setOrientation(Orientation orientation);

    // The value at a point of the control (its own coordinates), before clamping to steps.
    float valueAt(QPointF point) const;
    // The thumb's rectangle in the control's coordinates.
    QRectF thumbRect() const;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    float snapped(float value) const;
    float smallStep() const;

    float m_min = 0;
    float m_max = 10;
    float m_value = 0;
    float m_frequency = 0;
    Orientation m_orientation = Orientation::Horizontal;
    bool m_dragging = false;
};

} // namespace kyrn::ui
