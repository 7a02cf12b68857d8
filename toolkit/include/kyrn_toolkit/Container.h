#pragma once

// A plain layout control that can paint a background: a rounded fill with an outline.

#include "kyrn_toolkit/Control.h"

namespace kyrn::ui {

class Window;

class Container : public Control {
    Q_OBJECT

public:
    explicit Container(Control* owner = nullptr);
    ~Container() override;

    // Both switch background painting on for good; later calls only change the values.
    void setBackground(std::uint8_t radius, Argb fillColor);
    void setBackgroundAndBorder(std::uint8_t radius, Argb fillColor, int borderWidth, Argb borderColor);

    bool paintsBackground() const { return m_paintBackground; }
    std::uint8_t radius() const { return m_radius; }
    Argb fillColor() const { return m_fillColor; }
    int borderWidth() const { return m_borderWidth; }
    Argb borderColor() const { return m_borderColor; }

    // The window whose content this container is; null for every other container.
    Window* ownerWindow() const { return m_window; }

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    friend class Window;

    std::uint8_t m_radius = 0;
    Argb m_fillColor = 0x00FFFFFF;
    int m_borderWidth = 3;
    Argb m_borderColor = 0;
    bool m_paintBackground = false;
    Window* m_window = nullptr;
};

} // namespace kyrn::ui
