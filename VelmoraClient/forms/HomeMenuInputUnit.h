#pragma once
// The start screen's manual-input view: the user types a server address ("kyrn://") or a list
// address ("kyrnlist://") and connects. The view keeps what was typed while it is hidden.

#include <QRectF>
#include <functional>

#include "forms/ScreenForm.h"

class TQ9ImageButton;
namespace kyrn::ui {
class Edit;
class Label;
}  // namespace kyrn::ui

namespace velmora {

// The view's rows inside a width: the hint text across it; the address field from the left
// margin to the Connect button, which keeps its width at the right margin while there is room.
struct TInputRows {
  QRectF Label, Field, Button;
};
// The rows in a view `width` wide, the hint `labelHeight` high (one line or more: it wraps in
// a narrow view or a wordy language).
TInputRows LayoutInputRows(float width, float labelHeight = 20);

class THomeMenuInputForm : public TScreenForm {
 public:
  explicit THomeMenuInputForm(const TTreeLocalizer& localize = {});

  // Moves the view into `host`, sets the button's state and gives the field the keyboard focus.
  void Show(kyrn::ui::Control* host);
  void Hide();

  // A "kyrn://" address (any case) raises OnConnect, a "kyrnlist://" one OnOpenList; anything
  // else is refused with the message "UnknownProtocol".
  void ConnectButtonClick();
  // The button is enabled exactly when the edit holds more than 2 characters.
  void KyrnURLEditChange();

  std::function<void(THomeMenuInputForm& sender, const QString& address)> OnConnect;
  std::function<void(THomeMenuInputForm& sender, const QString& address)> OnOpenList;

  // Lays the rows out for the view's width and the hint's text: on every resize, and after a
  // change of language.
  void PlaceRows();

  kyrn::ui::Label* const InputTitleLabel;
  kyrn::ui::Control* const InnerLayout;
  kyrn::ui::Label* const InputURLLabel;
  kyrn::ui::Edit* const KyrnURLEdit;
  TQ9ImageButton* const ConnectButton;
};

}  // namespace velmora
