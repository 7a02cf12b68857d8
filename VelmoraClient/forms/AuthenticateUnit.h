#pragma once
// The authentication screen: a password, or a user name and a password, with confirm and
// cancel buttons. The main window sets Mode and both actions before it shows the screen.

#include <functional>

#include "forms/ScreenForm.h"

class TQ9ImageButton;
namespace kyrn::ui {
class Edit;
class Image;
class Label;
struct KeyInfo;
}  // namespace kyrn::ui

namespace velmora {

class TAuthenticateForm : public TScreenForm {
 public:
  enum : int { PasswordMode = 0, UserMode = 1 };

  explicit TAuthenticateForm(const TTreeLocalizer& localize = {});

  // Shows the user-name row exactly in user mode, moves the screen into `parent`, then Reset.
  void ShowIn(kyrn::ui::Control* parent);
  // Empties both edits and focuses the first edit of the mode.
  void Reset();
  // Empties both edits.
  void Clear();
  QString GetUsername() const;
  QString GetPassword() const;

  void AuthenticateButtonClick();
  void AuthenticateCancelButtonClick();
  void UsernameEditKeyDown(const kyrn::ui::KeyInfo& key);
  void PasswordEditKeyDown(const kyrn::ui::KeyInfo& key);

  int Mode = PasswordMode;
  std::function<void(TAuthenticateForm& sender)> OnAuthenticate;
  std::function<void(TAuthenticateForm& sender)> OnCancel;

  kyrn::ui::Image* const Image1;
  kyrn::ui::Control* const Layout;
  kyrn::ui::Image* const Image;
  kyrn::ui::Label* const PrivateLabel;
  kyrn::ui::Label* const UsernameLabel;
  kyrn::ui::Edit* const UsernameEdit;
  kyrn::ui::Label* const PasswordLabel;
  kyrn::ui::Edit* const PasswordEdit;
  TQ9ImageButton* const AuthenticateButton;
  TQ9ImageButton* const AuthenticateCancelButton;
};

}  // namespace velmora
