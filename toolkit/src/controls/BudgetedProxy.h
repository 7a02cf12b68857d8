#pragma once

// A Qt widget shown inside a control (a text field, a scroll bar): drawn as part of its control,
// so not drawn either once the view's painting has spent its budget (PaintBudget.h).

#include "PaintBudget.h"

#include <QtWidgets/QGraphicsProxyWidget>

namespace kyrn::ui {

class BudgetedProxy : public QGraphicsProxyWidget {
public:
    using QGraphicsProxyWidget::QGraphicsProxyWidget;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        if (!paintingSpent())
            QGraphicsProxyWidget::paint(painter, option, widget);
    }
};

} // namespace kyrn::ui
