#pragma once

// A filled shape with a triangular pointer (the callout) on one of its sides: the body is the
// control's bounds less the pointer's length on that side. Used as a speech-bubble panel that
// points at another control, and as an arrow-shaped marker.

#include "kyrn_toolkit/Control.h"

#include <QtGui/QPainterPath>

namespace kyrn::ui {

// The side the pointer sticks out of; the numbers are the toolkit's.
enum class CalloutPosition : int { Top = 0, Left = 1, Bottom = 2, Right = 3 };

class Callout : public Control {
    Q_OBJECT

public:
    // A 100 x 60 callout pointing up, 11 long and 23 wide at its base, filled white with a grey
    // outline 1 pixel wide and corners of radius 3.
    explicit Callout(Control* owner = nullptr);

    CalloutPosition calloutPosition() const { return m_position; }
    void setCalloutPosition(CalloutPosition position);
    // Width of the pointer's base along its side.
    float calloutWidth() const { return m_calloutWidth; }
    void setCalloutWidth(float width);
    // How far the pointer sticks out of the body.
    float calloutLength() const { return m_calloutLength; }
    void setCalloutLength(float length);
    // Where the pointer's base starts along its side, from the side's top or left end.
    float calloutOffset() const { return m_calloutOffset; }
    void setCalloutOffset(float offset);

    Argb fillColor() const { return m_fillColor; }
    void setFillColor(Argb color);
    Argb strokeColor() const { return m_strokeColor; }
    void setStrokeColor(Argb color);
    float cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(float radius);

    // The outline as painted, in the control's own coordinates.
    QPainterPath outline() const;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    CalloutPosition m_position = CalloutPosition::Top;
    float m_calloutWidth = 23;
    float m_calloutLength = 11;
    float m_calloutOffset = 0;
    Argb m_fillColor = 0xFFFFFFFF;
    Argb m_strokeColor = 0xFF808080;
    float m_cornerRadius = 3;
};

} // namespace kyrn::ui
