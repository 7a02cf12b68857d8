#pragma once
// The wait screen: the logo above a running busy indicator.

#include "forms/ScreenForm.h"

namespace kyrn::ui {
class Image;
class WaitingIndicator;
}  // namespace kyrn::ui

namespace velmora {

class TWaitForm : public TScreenForm {
 public:
  explicit TWaitForm(const TTreeLocalizer& localize = {});

  kyrn::ui::Control* const Layout1;
  kyrn::ui::WaitingIndicator* const AniIndicator1;
  kyrn::ui::Image* const Image;
};

}  // namespace velmora
