/*
 * Builds the script-error window at a fixed size, fills its client area with a word-wrapping memo
 * inset by 8 on each side, and centres it over the owner window when one is given.
 */
#include "ErrorUnit.h"

#include <kyrn_toolkit/controls/Memo.h>

namespace velmora {

TErrorForm::TErrorForm(const kyrn::ui::Window* owner) : Memo(new kyrn::ui::Memo(content())) {
  setCaption("Script Errors");
  setSize(742, 427);
  Memo->setName("Memo");
  Memo->setParentControl(content());
  Memo->setAlign(kyrn::ui::Align::Client);
  Memo->setMargins(kyrn::ui::Spacing{8, 8, 8, 8});
  Memo->setWordWrap(true);
  if (owner != nullptr) {
    // Halves rounded toward zero, as integer division does.
    setLeft(owner->left() + (owner->width() - width()) / 2);
    setTop(owner->top() + (owner->height() - height()) / 2);
  }
}

}  // namespace velmora
