#include "AuthenticateUnit.h"

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Label.h>

#include "forms/Artwork.h"

namespace velmora {

namespace {

using kyrn::ui::Align;
using kyrn::ui::Spacing;

constexpr float kLoginFormWidth = 657, kLoginFormHeight = 447;
constexpr std::uint16_t kReturnKey = 13;

void SetCaption(kyrn::ui::Label* label, const QString& text, float top, float bottom, float glowSoftness) {
  label->setText(text);
  label->setMargins(Spacing{0, top, 0, bottom});
  label->setVisualEffect(GlowEffect(glowSoftness, 0xFFFFFFFF, 0.9f));
}

}  // namespace

TAuthenticateForm::TAuthenticateForm(const TTreeLocalizer& localize)
    : TScreenForm(kLoginFormWidth, kLoginFormHeight),
      Image1(Add<kyrn::ui::Image>(Form(), "Image1", Align::Client)),
      Layout(Add<kyrn::ui::Container>(MainLayout, "Layout", Align::Center)),
      Image(Add<kyrn::ui::Image>(Layout, "Image", Align::Top)),
      PrivateLabel(Add<kyrn::ui::Label>(Layout, "PrivateLabel", Align::Top)),
      UsernameLabel(Add<kyrn::ui::Label>(Layout, "UsernameLabel", Align::Top)),
      UsernameEdit(Add<kyrn::ui::Edit>(Layout, "UsernameEdit", Align::Top)),
      PasswordLabel(Add<kyrn::ui::Label>(Layout, "PasswordLabel", Align::Top)),
      PasswordEdit(Add<kyrn::ui::Edit>(Layout, "PasswordEdit", Align::Top)),
      AuthenticateButton(Add<TQ9ImageButton>(Layout, "AuthenticateButton", Align::Top)),
      AuthenticateCancelButton(Add<TQ9ImageButton>(Layout, "AuthenticateCancelButton", Align::Top)) {
  // The background stays with the form: only MainLayout moves.
  Image1->setBitmap(DrawBackground(int(kLoginFormWidth), int(kLoginFormHeight)));
  Image1->setWrapMode(kyrn::ui::ImageWrapMode::Stretch);
  Image1->sendToBack();
  MainLayout->setVisualEffect(ShadowEffect(10, 30, 0.8f, 0.6f));

  Layout->setWidth(245);
  Layout->setHeight(398);
  Image->setBitmap(DrawLogo(245, 137));
  Image->setHeight(137);
  Image->setMargins(Spacing{0, 0, 0, 32});
  Image->setVisualEffect(GlowEffect(0.4f, 0xFF000000, 1));

  PrivateLabel->setText("Private content");
  PrivateLabel->setFontSize(18);
  kyrn::ui::FontStyle bold;
  bold.set(kyrn::ui::FontStyle::Bold, true);
  PrivateLabel->setFontStyle(bold);
  PrivateLabel->setHorizontalAlignment(kyrn::ui::TextAlign::Center);
  PrivateLabel->setHeight(26);
  PrivateLabel->setMargins(Spacing{0, 8, 0, 8});
  PrivateLabel->setVisualEffect(GlowEffect(0.3f, 0xFFFFFFFF, 0.9f));
  SetCaption(UsernameLabel, "Username:", 12, 4, 0.1f);
  SetCaption(PasswordLabel, "Password:", 12, 4, 0.1f);
  PasswordEdit->setPassword(true);

  AuthenticateButton->setText("AuthenticateButton");
  AuthenticateButton->setMargins(Spacing{0, 32, 0, 0});
  AuthenticateCancelButton->setText("AuthenticateCancelButton");
  AuthenticateCancelButton->setMargins(Spacing{0, 20, 0, 0});

  AuthenticateButton->events().onClick = [this](kyrn::ui::Control&) { AuthenticateButtonClick(); };
  AuthenticateCancelButton->events().onClick = [this](kyrn::ui::Control&) { AuthenticateCancelButtonClick(); };
  UsernameEdit->events().onKeyDown = [this](kyrn::ui::Control&, const kyrn::ui::KeyInfo& key) {
    UsernameEditKeyDown(key);
  };
  PasswordEdit->events().onKeyDown = [this](kyrn::ui::Control&, const kyrn::ui::KeyInfo& key) {
    PasswordEditKeyDown(key);
  };

  Localize(localize);
  OnAuthenticate = nullptr;
}

void TAuthenticateForm::ShowIn(kyrn::ui::Control* parent) {
  const bool userMode = Mode == UserMode;
  UsernameLabel->setVisible(userMode);
  UsernameEdit->setVisible(userMode);
  TScreenForm::ShowIn(parent);
  Reset();
}

void TAuthenticateForm::Clear() {
  UsernameEdit->setText(QString());
  PasswordEdit->setText(QString());
}

void TAuthenticateForm::Reset() {
  Clear();
  if (Mode == UserMode) {
    UsernameEdit->setInputFocus();
  } else if (Mode == PasswordMode) {
    PasswordEdit->setInputFocus();
  }
}

QString TAuthenticateForm::GetUsername() const { return UsernameEdit->text(); }

QString TAuthenticateForm::GetPassword() const { return PasswordEdit->text(); }

void TAuthenticateForm::AuthenticateButtonClick() {
  if (const auto handler = OnAuthenticate) handler(*this);
}

void TAuthenticateForm::AuthenticateCancelButtonClick() {
  if (const auto handler = OnCancel) handler(*this);
}

void TAuthenticateForm::UsernameEditKeyDown(const kyrn::ui::KeyInfo& key) {
  if (key.code == kReturnKey) PasswordEdit->setInputFocus();
}

void TAuthenticateForm::PasswordEditKeyDown(const kyrn::ui::KeyInfo& key) {
  if (key.code == kReturnKey) AuthenticateButtonClick();
}

}  // namespace velmora
