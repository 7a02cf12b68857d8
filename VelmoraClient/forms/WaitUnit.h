#pragma once
// The wait screen: the logo above a running busy indicator, and a Cancel button while what the
// screen waits for can be given up (a server list, the servers' trials, a session's preparation).

#include <functional>

#include "forms/ScreenForm.h"

namespace kyrn::ui {
class Image;
class WaitingIndicator;
}  // namespace kyrn::ui

class TQ9ImageButton;

namespace velmora {

class TWaitForm : public TScreenForm {
 public:
  explicit TWaitForm(const TTreeLocalizer& localize = {});

  // Shows or hides the Cancel button (hidden at first).
  void SetCancellable(bool cancellable);
  bool IsCancellable() const;
  // The Cancel button's click (tests call it directly).
  void CancelButtonClick();

  std::function<void(TWaitForm& sender)> OnCancel;

  kyrn::ui::Control* const Layout1;
  kyrn::ui::WaitingIndicator* const AniIndicator1;
  kyrn::ui::Image* const Image;
  TQ9ImageButton* const WaitCancelButton;

 private:
  bool m_cancellable = false;
};

}  // namespace velmora
