#pragma once

// A framed panel painted with the application's style; it takes mouse input itself.

#include "kyrn_toolkit/Control.h"

namespace kyrn::ui {

class Panel : public Control {
    Q_OBJECT

public:
    // A 120 x 100 panel with hit testing on.
    explicit Panel(Control* owner = nullptr);

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

} // namespace kyrn::ui
