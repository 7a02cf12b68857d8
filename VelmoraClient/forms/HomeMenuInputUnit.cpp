/*
 * Lays out and runs the manual-input view. The constructor creates the title, the hint, the
 * address edit and the Connect button, then wires resizes to PlaceRows, typing to
 * KyrnURLEditChange, and both Return and the button to ConnectButtonClick. PlaceRows measures the
 * wrapped hint at the label's width and then lays out again with that height, so the field and
 * button sit below the hint. ConnectButtonClick picks a callback from the address's scheme.
 */
#include "forms/HomeMenuInputUnit.h"

#include <QLineEdit>
#include <algorithm>
#include <cmath>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Label.h>

#include "messages/StartScreenMessages.h"

namespace velmora {

// Example: width 400 and labelHeight 20 give inner 384 and button 120, so the label is
// (8,16,384,20), fieldTop is 16+20+8 = 44, the field is (8,44,256,24) and the button is
// (272,44,120,24). Below width 136 the button takes the whole inner width and the field shrinks to
// 0.
TInputRows LayoutInputRows(float width, float labelHeight) {
  constexpr float kMargin = 8, kGap = 8, kButtonWidth = 120, kRowHeight = 24;
  const float inner = std::max(0.0f, width - 2 * kMargin);
  const float button = std::min(kButtonWidth, inner);
  // The label row is never under 20 high, so the field never starts above 44.
  const float fieldTop = 16 + std::max(20.0f, labelHeight) + kGap;
  TInputRows rows;
  rows.Label = QRectF(kMargin, 16, inner, std::max(20.0f, labelHeight));
  rows.Field = QRectF(kMargin, fieldTop, std::max(0.0f, inner - button - kGap), kRowHeight);
  rows.Button = QRectF(kMargin + inner - button, fieldTop, button, kRowHeight);
  return rows;
}

THomeMenuInputForm::THomeMenuInputForm(const TTreeLocalizer& localize)
    : TScreenForm(640, 400),
      InputTitleLabel(Add<kyrn::ui::Label>(MainLayout, "InputTitleLabel", kyrn::ui::Align::Top)),
      InnerLayout(Add<kyrn::ui::Container>(MainLayout, "InnerLayout", kyrn::ui::Align::Client)),
      InputURLLabel(Add<kyrn::ui::Label>(InnerLayout, "InputURLLabel", kyrn::ui::Align::None)),
      KyrnURLEdit(Add<kyrn::ui::Edit>(InnerLayout, "KyrnURLEdit", kyrn::ui::Align::None)),
      ConnectButton(Add<TQ9ImageButton>(InnerLayout, "ConnectButton", kyrn::ui::Align::None)) {
  InputTitleLabel->setText("InputTitleLabel");
  InputTitleLabel->setFontSize(16);
  InputTitleLabel->setWordWrap(false);
  InputTitleLabel->setHeight(32);
  InputURLLabel->setText("Please select the type of content to connect.");
  // A hint wider than the view goes on over more lines, and the field moves down for them.
  InputURLLabel->setWordWrap(true);
  // The rows follow the width of the view: placed on every resize, not by anchors (the view's
  // width is not known before it is shown in the start screen).
  InnerLayout->events().onResize = [this](kyrn::ui::Control&) { PlaceRows(); };
  // This first placement uses the layout's width before it is shown; the resize handler places the
  // rows again once the width is known.
  PlaceRows();
  ConnectButton->setText("Connect");

  // With the edit as context object, the connection ends when the edit is destroyed.
  QObject::connect(KyrnURLEdit->lineEdit(), &QLineEdit::textChanged, KyrnURLEdit, [this] { KyrnURLEditChange(); });
  // Return acts like the button, also while the button is disabled.
  QObject::connect(KyrnURLEdit->lineEdit(), &QLineEdit::returnPressed, KyrnURLEdit, [this] { ConnectButtonClick(); });
  ConnectButton->events().onClick = [this](kyrn::ui::Control&) { ConnectButtonClick(); };
  // Sets the initial button state: disabled while the edit is empty.
  KyrnURLEditChange();
  Localize(localize);
}

void THomeMenuInputForm::Show(kyrn::ui::Control* host) {
  ShowIn(host);
  // Re-evaluates the button from whatever text the field kept while hidden.
  KyrnURLEditChange();
  KyrnURLEdit->setInputFocus();
}

void THomeMenuInputForm::PlaceRows() {
  // The label's width does not depend on its height, so a first layout with the default height
  // gives it. The 1e6 height lets the hint wrap freely, and ceil rounds the measured height up to
  // whole pixels.
  const float labelWidth = LayoutInputRows(InnerLayout->width()).Label.width();
  const float labelHeight = float(std::ceil(InputURLLabel->textBounds(QRectF(0, 0, labelWidth, 1e6)).height()));
  const TInputRows rows = LayoutInputRows(InnerLayout->width(), labelHeight);
  InputURLLabel->setBounds(rows.Label.x(), rows.Label.y(), rows.Label.width(), rows.Label.height());
  KyrnURLEdit->setBounds(rows.Field.x(), rows.Field.y(), rows.Field.width(), rows.Field.height());
  ConnectButton->setBounds(rows.Button.x(), rows.Button.y(), rows.Button.width(), rows.Button.height());
}

void THomeMenuInputForm::Hide() { HideLayout(); }

void THomeMenuInputForm::ConnectButtonClick() {
  const QString address = KyrnURLEdit->text();
  if (address.startsWith("kyrn://", Qt::CaseInsensitive) && OnConnect) {
    OnConnect(*this, address);
  } else if (address.startsWith("kyrnlist://", Qt::CaseInsensitive) && OnOpenList) {
    OnOpenList(*this, address);
  } else {
    ShowLocalizedMessage("UnknownProtocol");
  }
}

// Length is counted in UTF-16 code units: "ab" disables the button and "abc" enables it.
void THomeMenuInputForm::KyrnURLEditChange() { ConnectButton->setEnabled(KyrnURLEdit->text().size() > 2); }

}  // namespace velmora
