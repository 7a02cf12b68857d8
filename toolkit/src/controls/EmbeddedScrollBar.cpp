/*
 * Holds a scroll bar's range, page step and value in fields, and passes them on to a made
 * QScrollBar. m_setting is raised around changes made in code, so the valueChanged handler updates
 * m_value and repaints but calls m_moved only for the user's moves.
 */
#include "EmbeddedScrollBar.h"

#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <utility>

namespace kyrn::ui {

EmbeddedScrollBar::EmbeddedScrollBar(QGraphicsItem* parent, Qt::Orientation orientation, int singleStep,
                                     std::function<void(int value)> moved)
    : EmbeddedWidget(parent, [this] { return makeBar(); })
    , m_orientation(orientation)
    , m_singleStep(singleStep)
    , m_moved(std::move(moved))
{
}

QWidget* EmbeddedScrollBar::makeBar()
{
    auto* bar = new QScrollBar(m_orientation);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setSingleStep(m_singleStep);
    bar->setRange(0, m_maximum);
    bar->setPageStep(m_pageStep);
    bar->setValue(m_value);
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [this](int value) {
        m_value = value;
        update(); // a dormant bar shows it too
        if (!m_setting && m_moved)
            m_moved(value);
    });
    return bar;
}

QScrollBar* EmbeddedScrollBar::madeBar() const
{
    return static_cast<QScrollBar*>(made());
}

QScrollBar* EmbeddedScrollBar::bar()
{
    return static_cast<QScrollBar*>(pin());
}

void EmbeddedScrollBar::setMaximum(int maximum)
{
    maximum = std::max(0, maximum);
    if (maximum == m_maximum)
        return;
    m_maximum = maximum;
    m_setting = true;
    if (QScrollBar* made = madeBar())
        made->setRange(0, maximum);
    m_setting = false;
    // A shrinking range also clamps the held value: value 80 with maximum 50 becomes 50.
    m_value = std::min(m_value, maximum);
    update();
}

void EmbeddedScrollBar::setPageStep(int step)
{
    if (step == m_pageStep)
        return;
    m_pageStep = step;
    if (QScrollBar* made = madeBar())
        made->setPageStep(step);
    update();
}

void EmbeddedScrollBar::setValue(int value)
{
    // The value is clamped before it is compared, so -5 while already at 0 changes nothing.
    value = std::clamp(value, 0, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    m_setting = true;
    if (QScrollBar* made = madeBar())
        made->setValue(value);
    m_setting = false;
    update();
}

} // namespace kyrn::ui
