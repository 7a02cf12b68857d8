#pragma once

// A colour picker: a saturation/brightness field, a hue bar and an alpha bar. Picking (mouse
// press or drag in one of the three parts) or setColor() changes the colour, raises onChange
// and passes the colour to the linked colour box.

#include "kyrn_toolkit/controls/ColorBox.h"

#include <QtCore/QPointer>

namespace kyrn::ui {

class ColorPanel : public Control {
    Q_OBJECT

public:
    explicit ColorPanel(Control* owner = nullptr);

    // The colour exactly as last set or picked.
    Argb color() const { return m_color; }
    void setColor(Argb color);

    ColorBox* colorBox() const { return m_colorBox; }
    // Links a box (null unlinks); the box takes the panel's colour at once.
    void setColorBox(ColorBox* box);

    // The three parts, in the panel's coordinates.
    QRectF fieldRect() const;
    QRectF hueRect() const;
    QRectF alphaRect() const;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    enum class Part { None, Field, Hue, Alpha };

    void pick(const QPointF& at);
    void applyHsv(float hue, float saturation, float value, float alpha);

    Argb m_color = 0xFFFFFFFF;
    float m_hue = 0;        // 0..1, kept while the colour is grey
    float m_saturation = 0; // 0..1
    float m_value = 1;      // 0..1
    Part m_dragging = Part::None;
    QPointer<ColorBox> m_colorBox;
};

} // namespace kyrn::ui
