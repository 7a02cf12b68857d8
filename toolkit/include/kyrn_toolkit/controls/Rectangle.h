#pragma once

// A filled rectangle with an outline on a chosen set of sides and rounded corners.

#include "kyrn_toolkit/Control.h"

namespace kyrn::ui {

class Rectangle : public Control {
    Q_OBJECT

public:
    // The sides the outline is drawn on; bits as the toolkit numbers them.
    enum Side : std::uint8_t { Top = 1, Left = 2, Bottom = 4, Right = 8, AllSides = 15 };

    // A 50 x 50 rectangle filled light grey with a black outline 1 pixel wide on every side.
    explicit Rectangle(Control* owner = nullptr);

    Argb fillColor() const { return m_fillColor; }
    void setFillColor(Argb color);
    Argb strokeColor() const { return m_strokeColor; }
    void setStrokeColor(Argb color);
    float strokeThickness() const { return m_strokeThickness; }
    void setStrokeThickness(float thickness); // negative counts as 0

    std::uint8_t sides() const { return m_sides; }
    void setSides(std::uint8_t sides);
    bool hasSide(Side side) const { return (m_sides & side) != 0; }

    float xRadius() const { return m_xRadius; }
    float yRadius() const { return m_yRadius; }
    void setXRadius(float radius);
    void setYRadius(float radius);

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    Argb m_fillColor = 0xFFE0E0E0;
    Argb m_strokeColor = 0xFF000000;
    float m_strokeThickness = 1.0f;
    std::uint8_t m_sides = AllSides;
    float m_xRadius = 0;
    float m_yRadius = 0;
};

} // namespace kyrn::ui
