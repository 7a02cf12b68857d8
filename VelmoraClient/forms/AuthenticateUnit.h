#pragma once
// The authentication screen: a password, or a user name and a password, with confirm and
// cancel buttons, on a panel that covers the screen below and names the server that asks. The
// main window sets Mode, ServerAddress and both actions before it shows the screen.

#include <functional>

#include "forms/ScreenForm.h"

class TQ9ImageButton;
namespace kyrn::ui {
class Edit;
class Image;
class Label;
class Rectangle;
struct KeyInfo;
}  // namespace kyrn::ui

namespace velmora {

class TAuthenticateForm : public TScreenForm {
 public:
  enum : int { PasswordMode = 0, UserMode = 1 };

  explicit TAuthenticateForm(const TTreeLocalizer& localize = {});

  // Shows the user-name row exactly in user mode, names the server, moves the screen into
  // `parent`, then Reset.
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
  // The "kyrn://" address of the server that asks; its host and port are shown.
  QString ServerAddress;
  std::function<void(TAuthenticateForm& sender)> OnAuthenticate;
  std::function<void(TAuthenticateForm& sender)> OnCancel;

  // Sizes the column to what it shows and the space of the host, and the panel around it.
  void FitColumn();

  kyrn::ui::Image* const Image1;
  // The screen's own background over the whole window, and the panel behind the column.
  kyrn::ui::Image* const Backdrop;
  kyrn::ui::Rectangle* const Panel;
  kyrn::ui::Control* const Layout;
  kyrn::ui::Image* const Image;
  kyrn::ui::Label* const PrivateLabel;
  kyrn::ui::Label* const ServerLabel;  // "AuthenticateServerString" with the server's host and port
  kyrn::ui::Label* const UsernameLabel;
  kyrn::ui::Edit* const UsernameEdit;
  kyrn::ui::Label* const PasswordLabel;
  kyrn::ui::Edit* const PasswordEdit;
  TQ9ImageButton* const AuthenticateButton;
  TQ9ImageButton* const AuthenticateCancelButton;
};

}  // namespace velmora
