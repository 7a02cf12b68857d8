#include "forms/HomeMenuInputUnit.h"

#include <QLineEdit>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Label.h>

#include "forms/StartScreenMessages.h"

namespace velmora {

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
  InputURLLabel->setBounds(8, 16, 600, 20);
  InputURLLabel->setAnchors({kyrn::ui::Anchors::Left | kyrn::ui::Anchors::Top | kyrn::ui::Anchors::Right});
  KyrnURLEdit->setBounds(8, 44, 488, 24);
  KyrnURLEdit->setAnchors({kyrn::ui::Anchors::Left | kyrn::ui::Anchors::Top | kyrn::ui::Anchors::Right});
  ConnectButton->setText("Connect");
  ConnectButton->setBounds(504, 44, 120, 24);
  ConnectButton->setAnchors({kyrn::ui::Anchors::Top | kyrn::ui::Anchors::Right});

  QObject::connect(KyrnURLEdit->lineEdit(), &QLineEdit::textChanged, KyrnURLEdit, [this] { KyrnURLEditChange(); });
  // Return acts like the button, also while the button is disabled.
  QObject::connect(KyrnURLEdit->lineEdit(), &QLineEdit::returnPressed, KyrnURLEdit, [this] { ConnectButtonClick(); });
  ConnectButton->events().onClick = [this](kyrn::ui::Control&) { ConnectButtonClick(); };
  KyrnURLEditChange();
  Localize(localize);
}

void THomeMenuInputForm::Show(kyrn::ui::Control* host) {
  ShowIn(host);
  KyrnURLEditChange();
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

void THomeMenuInputForm::KyrnURLEditChange() { ConnectButton->setEnabled(KyrnURLEdit->text().size() > 2); }

}  // namespace velmora
