#pragma once
// The wait screen: the logo above a running busy indicator, a line saying what is waited for,
// and a Cancel button while what the screen waits for can be given up (a server list, the
// servers' trials, a session's preparation). The logo scales with the window it is shown in.
// As in a progress dialog, Cancel holds the keyboard with its focus frame shown, and Escape
// cancels wherever on the screen the keyboard is.

#include <QStringList>

#include <functional>

#include "forms/ScreenForm.h"

namespace kyrn::ui {
class Image;
class Label;
class WaitingIndicator;
}  // namespace kyrn::ui

class TQ9ImageButton;

namespace velmora {

class TWaitForm : public TScreenForm {
 public:
  explicit TWaitForm(const TTreeLocalizer& localize = {});

  // Shows or hides the Cancel button (hidden at first); shown on a shown screen, it takes the
  // keyboard.
  void SetCancellable(bool cancellable);
  bool IsCancellable() const;
  // The Cancel button's click (tests call it directly).
  void CancelButtonClick();
  // The status line: the text of the localisation key `key` (an empty key clears it), with
  // `arguments` in place of its %1, %2, ...
  void SetStatus(const QString& key, const QStringList& arguments = {});
  const QString& Status() const { return m_status; }
  // Shows the status line again in the language now in use.
  void Relocalize();

  std::function<void(TWaitForm& sender)> OnCancel;

  // The logo's largest size and the Cancel button's width.
  static constexpr int kLogoWidth = 480, kLogoHeight = 280, kCancelWidth = 140;

  kyrn::ui::Control* const Layout1;
  kyrn::ui::WaitingIndicator* const AniIndicator1;
  kyrn::ui::Image* const Image;
  kyrn::ui::Label* const StatusLabel;
  TQ9ImageButton* const WaitCancelButton;

 protected:
  void Shown() override;

 private:
  // Sizes the logo and places the Cancel button for the space the screen has.
  void FitToSpace();
  // Gives Cancel the keyboard when it shows on a shown screen.
  void FocusCancel();

  bool m_cancellable = false;
  QString m_status;
  QStringList m_statusArguments;
  int m_logoWidth = 0;
};

}  // namespace velmora
