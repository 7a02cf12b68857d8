#pragma once
// The error form: a window with a memo of the program's messages, shown modally when a session
// in debug mode could not be prepared.

#include <kyrn_toolkit/Window.h>

namespace kyrn::ui {
class Memo;
}

namespace velmora {

class TErrorForm : public kyrn::ui::Window {
 public:
  // Centred over `owner` when one is given.
  explicit TErrorForm(const kyrn::ui::Window* owner);

  kyrn::ui::Memo* const Memo;
};

}  // namespace velmora
