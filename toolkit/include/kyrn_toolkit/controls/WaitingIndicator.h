#pragma once

// A busy indicator. While it is enabled it animates (a turning ring of dots, or a light
// running along a bar) by the layer's clock; disabled, it draws nothing. New indicators are
// disabled.

#include "kyrn_toolkit/Control.h"

#include <QtCore/QTimer>

namespace kyrn::ui {

enum class IndicatorStyle : int { Linear = 0, Circular = 1 };

class WaitingIndicator : public Control {
    Q_OBJECT

public:
    static constexpr std::uint64_t k_cycleMs = 1000; // one turn or one run along the bar
    static constexpr int k_segments = 12;

    explicit WaitingIndicator(Control* owner = nullptr);

    IndicatorStyle indicatorStyle() const { return m_style; }
    void setIndicatorStyle(IndicatorStyle style);

    bool isAnimating() const { return isEnabled(); }
    // Position in the cycle, 0 to 1, by the clock; 0 while disabled.
    float phase() const;
    // The segment that is lit, 0 to k_segments - 1.
    int frame() const;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void startOrStop();

    IndicatorStyle m_style = IndicatorStyle::Circular;
    std::uint64_t m_startMs = 0;
    QTimer m_repaint;
};

} // namespace kyrn::ui
