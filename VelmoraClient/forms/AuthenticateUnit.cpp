/*
 * Builds the authentication screen and connects its controls to the form's handlers. The
 * constructor lays out a column of logo, captions, edits and buttons inside a centred panel.
 * ShowIn sets the column up for the current Mode and ServerAddress, places the screen, fits the
 * column to the height it has and empties the edits. Return in the user-name edit moves focus to
 * the password, and Return in the password confirms. Each button passes the form to OnAuthenticate
 * or OnCancel when that handler is set. Mode, ServerAddress and the handlers are read when the
 * screen is shown or a button is clicked, so they must be set before then.
 */
#include "AuthenticateUnit.h"

#include <algorithm>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/Rectangle.h>

#include "connection/ServerAddress.h"
#include "forms/Artwork.h"
#include "messages/StartScreenMessages.h"

namespace velmora {

namespace {

using kyrn::ui::Align;
using kyrn::ui::Spacing;

// These are the form's design size, which the background pictures are drawn at, and the column's
// size before FitColumn resizes it.
constexpr float kLoginFormWidth = 657, kLoginFormHeight = 447;
constexpr float kLoginColumnWidth = 245, kLoginColumnHeight = 398;
// The panel reaches this far around the column; less where the window is too small for it.
constexpr float kLoginPanelMargin = 20;
constexpr float kLogoHeight = 137, kLogoMargin = 32;
// The key code that Return has in the key events, the carriage-return character.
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
      Backdrop(Add<kyrn::ui::Image>(MainLayout, "Backdrop", Align::Client)),
      Panel(Add<kyrn::ui::Rectangle>(MainLayout, "Panel", Align::Center)),
      Layout(Add<kyrn::ui::Container>(MainLayout, "Layout", Align::Center)),
      Image(Add<kyrn::ui::Image>(Layout, "Image", Align::Top)),
      PrivateLabel(Add<kyrn::ui::Label>(Layout, "PrivateLabel", Align::Top)),
      ServerLabel(Add<kyrn::ui::Label>(Layout, "ServerLabel", Align::Top)),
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
  // The screen below does not show through: the form's background covers it, and the column
  // stands on a panel.
  Backdrop->setBitmap(DrawBackground(int(kLoginFormWidth), int(kLoginFormHeight)));
  Backdrop->setWrapMode(kyrn::ui::ImageWrapMode::Stretch);
  Panel->setFillColor(0xFFFFFFFF);
  Panel->setStrokeColor(0xFF979797);
  Panel->setXRadius(6);
  Panel->setYRadius(6);
  Panel->setWidth(kLoginColumnWidth + 2 * kLoginPanelMargin);
  // Every resize of the layout refits the column, so a window made lower shrinks the logo at once.
  MainLayout->events().onResize = [this](kyrn::ui::Control&) { FitColumn(); };

  Layout->setWidth(kLoginColumnWidth);
  Layout->setHeight(kLoginColumnHeight);
  // The logo is drawn at the column's width and the logo's full height; FitColumn may later give
  // the image less height than that.
  Image->setBitmap(DrawLogo(245, 137));
  Image->setHeight(kLogoHeight);
  Image->setMargins(Spacing{0, 0, 0, kLogoMargin});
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
  ServerLabel->setHorizontalAlignment(kyrn::ui::TextAlign::Center);
  ServerLabel->setHeight(18);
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

  // Localize runs once every control exists.
  Localize(localize);
  OnAuthenticate = nullptr;
}

void TAuthenticateForm::ShowIn(kyrn::ui::Control* parent) {
  // In password mode the user-name row is hidden, and FitColumn leaves hidden rows out of its sum,
  // so visibility is set before the column is fitted.
  const bool userMode = Mode == UserMode;
  UsernameLabel->setVisible(userMode);
  UsernameEdit->setVisible(userMode);
  const TServerAddress server = ParseServerAddress(ServerAddress);
  const QString name = QString::fromStdString(server.Host) + ":" + QString::number(server.Port);
  const QString format = LocalizedText("AuthenticateServerString");
  // When the text has no "%1", the bare host and port are shown instead, so the label still names
  // the server.
  ServerLabel->setText(format.contains("%1") ? format.arg(name) : name);
  // With no host parsed, the label is hidden rather than showing a lone ":" and port.
  ServerLabel->setVisible(!server.Host.empty());
  // FitColumn runs after the screen is placed, so it reads the height MainLayout has in `parent`.
  // Reset runs last and focuses the edit that is now visible.
  TScreenForm::ShowIn(parent);
  FitColumn();
  Reset();
}

void TAuthenticateForm::FitColumn() {
  // The column is as tall as what it shows; in a window too low for it the logo gives up
  // height (down to a third of it), then the panel's margin.
  float below = 0;
  for (int i = 0; i < Layout->controlCount(); ++i) {
    const kyrn::ui::Control* item = Layout->controlAt(i);
    // The logo is left out because its height is what this sum decides.
    if (item != Image && item->isVisible()) below += item->height() + item->margins().top + item->margins().bottom;
  }
  // A 400-high layout with 180 below gives 400 - 40 - 180 - 32 = 148, clamped to 137. At 250 high
  // the result is -2, clamped up to a third, about 45.67.
  const float logoRoom = MainLayout->height() - 2 * kLoginPanelMargin - below - kLogoMargin;
  Image->setHeight(std::clamp(logoRoom, kLogoHeight / 3, kLogoHeight));
  Layout->setHeight(below + Image->height() + kLogoMargin);
  // The panel is capped at the layout's height, so in a window too low even for the shrunk logo,
  // the panel's margin goes first.
  Panel->setHeight(std::min(Layout->height() + 2 * kLoginPanelMargin, MainLayout->height()));
}

void TAuthenticateForm::Clear() {
  UsernameEdit->setText(QString());
  PasswordEdit->setText(QString());
}

void TAuthenticateForm::Reset() {
  Clear();
  // In password mode the hidden user-name edit is cleared as well, but it never takes focus.
  if (Mode == UserMode) {
    UsernameEdit->setInputFocus();
  } else if (Mode == PasswordMode) {
    PasswordEdit->setInputFocus();
  }
}

QString TAuthenticateForm::GetUsername() const { return UsernameEdit->text(); }

QString TAuthenticateForm::GetPassword() const { return PasswordEdit->text(); }

void TAuthenticateForm::AuthenticateButtonClick() {
  // The handler is copied before the call, so a handler that reassigns OnAuthenticate does not
  // destroy the function while it runs.
  if (const auto handler = OnAuthenticate) handler(*this);
}

void TAuthenticateForm::AuthenticateCancelButtonClick() {
  if (const auto handler = OnCancel) handler(*this);
}

void TAuthenticateForm::UsernameEditKeyDown(const kyrn::ui::KeyInfo& key) {
  if (key.code == kReturnKey) PasswordEdit->setInputFocus();
}

void TAuthenticateForm::PasswordEditKeyDown(const kyrn::ui::KeyInfo& key) {
  // Return confirms through the same path as the button, so OnAuthenticate sees the same form
  // state either way.
  if (key.code == kReturnKey) AuthenticateButtonClick();
}

}  // namespace velmora
