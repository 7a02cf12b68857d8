/*
 * A CheckableControl that draws the check-box indicator.
 */
#include "kyrn_toolkit/controls/CheckBox.h"

namespace kyrn::ui {

CheckBox::CheckBox(Control* owner)
    : CheckableControl(owner, Indicator::CheckBox)
{
}

} // namespace kyrn::ui
