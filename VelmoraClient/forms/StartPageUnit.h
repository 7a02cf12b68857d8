#pragma once
// The start page the main window shows where the start screen will go: one centred, localised
// label.

#include "forms/ScreenForm.h"

namespace kyrn::ui {
class Label;
}

namespace velmora {

class TStartPageForm : public TScreenForm {
 public:
  explicit TStartPageForm(const TTreeLocalizer& localize = {});

  kyrn::ui::Label* const StartPageLabel;
};

}  // namespace velmora
