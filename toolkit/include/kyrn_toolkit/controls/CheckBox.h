#pragma once

#include "kyrn_toolkit/controls/CheckableControl.h"

namespace kyrn::ui {

// A check box: a click or the space bar toggles it.
class CheckBox : public CheckableControl {
    Q_OBJECT

public:
    // A 120 x 19 check box, unchecked.
    explicit CheckBox(Control* owner = nullptr);

protected:
    bool clickedState() const override { return !isChecked(); }
};

} // namespace kyrn::ui
