#pragma once

// Controls that fill their whole rectangle, for the tests of the paint budget.

#include "TestUtil.h"

#include "PaintBudget.h"

#include <QtGui/QPainter>

#include <cstdint>
#include <vector>

namespace kyrn::ui {

// A half-transparent layer over its whole rectangle that counts its paintings; one that
// `costsMs` moves the manual clock on as it paints.
class Layer : public Control {
public:
    explicit Layer(Control* owner, ManualClock* clock = nullptr, std::uint64_t costsMs = 0)
        : Control(owner), m_clock(clock), m_costsMs(costsMs)
    {
    }
    int paintings = 0;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        ++paintings;
        painter->fillRect(rect(), QColor(255, 0, 0, 8));
        if (m_clock)
            m_clock->advance(m_costsMs);
    }

private:
    ManualClock* m_clock;
    std::uint64_t m_costsMs;
};

inline int painted(const std::vector<Layer*>& layers)
{
    int count = 0;
    for (const Layer* layer : layers)
        count += layer->paintings;
    return count;
}

// How many full-view layers of `pixels` device pixels each a budget (a turn's, unless given)
// draws, after the root container's own cost.
inline int layersInABudget(double pixels, double budget = PaintWork::k_perTurn)
{
    return static_cast<int>((budget - PaintWork::k_perControl) / (pixels + PaintWork::k_perControl));
}

} // namespace kyrn::ui
