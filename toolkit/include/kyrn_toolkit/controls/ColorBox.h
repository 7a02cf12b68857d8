#pragma once

// A box filled with one colour (a checkerboard shows through a translucent colour).

#include "kyrn_toolkit/Control.h"

namespace kyrn::ui {

class ColorBox : public Control {
    Q_OBJECT

public:
    explicit ColorBox(Control* owner = nullptr);

    Argb color() const { return m_color; }
    void setColor(Argb color);

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    Argb m_color = 0xFFFFFFFF;
};

} // namespace kyrn::ui
