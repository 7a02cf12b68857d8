#pragma once

// A scroll bar drawn inside a control (EmbeddedWidget.h): until its QScrollBar is made (when
// first painted, or when the user reaches it) and once it is given back, it keeps the range,
// page and value itself.
// Values set in code move the bar without calling `moved`; the user's moves call it.

#include "EmbeddedWidget.h"

#include <functional>

class QScrollBar;

namespace kyrn::ui {

class EmbeddedScrollBar : public EmbeddedWidget {
public:
    EmbeddedScrollBar(QGraphicsItem* parent, Qt::Orientation orientation, int singleStep,
                      std::function<void(int value)> moved);

    // From 0 to `maximum` (not below 0); the value is held inside it.
    void setMaximum(int maximum);
    int maximum() const { return m_maximum; }
    void setPageStep(int step);
    // Held inside the range.
    void setValue(int value);
    int value() const { return m_value; }

    // The bar itself, made now if it was not yet; it stays as long as this item.
    QScrollBar* bar();

private:
    QWidget* makeBar();
    QScrollBar* madeBar() const;

    Qt::Orientation m_orientation;
    int m_singleStep;
    int m_maximum = 0;
    int m_pageStep = 10;
    int m_value = 0;
    bool m_setting = false; // a value set in code is on its way to the bar
    std::function<void(int)> m_moved;
};

} // namespace kyrn::ui
