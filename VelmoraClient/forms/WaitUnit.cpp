#include "WaitUnit.h"

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/KeyMap.h>
#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/WaitingIndicator.h>

#include <algorithm>

#include "forms/Artwork.h"
#include "messages/StartScreenMessages.h"

namespace velmora {

namespace {

constexpr float kIndicatorHeight = 40, kStatusHeight = 28, kCancelBottom = 24;

}  // namespace

TWaitForm::TWaitForm(const TTreeLocalizer& localize)
    : TScreenForm(657, 493),
      Layout1(Add<kyrn::ui::Container>(MainLayout, "Layout1", kyrn::ui::Align::Center)),
      AniIndicator1(Add<kyrn::ui::WaitingIndicator>(Layout1, "AniIndicator1", kyrn::ui::Align::Bottom)),
      Image(Add<kyrn::ui::Image>(Layout1, "Image", kyrn::ui::Align::Client)),
      StatusLabel(Add<kyrn::ui::Label>(Layout1, "StatusLabel", kyrn::ui::Align::MostBottom)),
      WaitCancelButton(Add<TQ9ImageButton>(MainLayout, "WaitCancelButton", kyrn::ui::Align::Bottom)) {
  AniIndicator1->setHeight(kIndicatorHeight);
  AniIndicator1->setIndicatorStyle(kyrn::ui::IndicatorStyle::Circular);
  AniIndicator1->setEnabled(true);
  Image->setWrapMode(kyrn::ui::ImageWrapMode::Fit);
  StatusLabel->setHeight(kStatusHeight);
  StatusLabel->setWordWrap(false);
  StatusLabel->setHorizontalAlignment(kyrn::ui::TextAlign::Center);
  StatusLabel->setText({});
  WaitCancelButton->setText("WaitCancelButton");
  WaitCancelButton->events().onClick = [this](kyrn::ui::Control&) { CancelButtonClick(); };
  WaitCancelButton->setVisible(false);
  // The keyboard's place on the screen when Cancel does not have it (a click elsewhere on the
  // screen gives it here): Escape reaches the screen from either.
  MainLayout->setCanFocus(true);
  MainLayout->setTabStop(false);
  MainLayout->events().onKeyDown = [this](kyrn::ui::Control&, const kyrn::ui::KeyInfo& key) {
    if (key.code == kyrn::ui::virtualKeyFromQt(Qt::Key_Escape)) CancelButtonClick();
  };
  MainLayout->events().onResize = [this](kyrn::ui::Control&) { FitToSpace(); };
  FitToSpace();
  Localize(localize);
}

void TWaitForm::FitToSpace() {
  // The logo takes at most two fifths of the width and leaves room above and below it; its
  // glow and shadow are drawn into its picture (live effects would be worked out again at
  // every turn of the indicator, over the whole screen), so it is drawn again only when its
  // size changes.
  const float width = MainLayout->width(), height = MainLayout->height();
  const float byHeight = (height * 0.6f - kIndicatorHeight - kStatusHeight) * kLogoWidth / kLogoHeight;
  const int logoWidth = int(std::clamp(std::min(width * 0.4f, byHeight), 120.0f, float(kLogoWidth)));
  const int logoHeight = logoWidth * kLogoHeight / kLogoWidth;
  Layout1->setWidth(std::max(float(logoWidth), std::min(width, float(kLogoWidth))));
  Layout1->setHeight(float(logoHeight) + kIndicatorHeight + kStatusHeight);
  if (logoWidth != m_logoWidth) {
    m_logoWidth = logoWidth;
    Image->setBitmap(DrawShadowedLogo(logoWidth, logoHeight));
  }
  // A button of ordinary width, centred at the bottom.
  const float side = std::max(0.0f, (width - kCancelWidth) / 2);
  WaitCancelButton->setMargins(kyrn::ui::Spacing{side, 0, side, kCancelBottom});
}

void TWaitForm::SetCancellable(bool cancellable) {
  m_cancellable = cancellable;
  WaitCancelButton->setVisible(cancellable);
  FocusCancel();
}

void TWaitForm::Shown() { FocusCancel(); }

void TWaitForm::FocusCancel() {
  if (m_cancellable && IsShown() && MainLayout->scene() != nullptr) WaitCancelButton->setInputFocusWithFrame();
}

bool TWaitForm::IsCancellable() const { return m_cancellable; }

void TWaitForm::CancelButtonClick() {
  if (IsCancellable() && OnCancel) OnCancel(*this);
}

void TWaitForm::SetStatus(const QString& key, const QStringList& arguments) {
  m_status = key;
  m_statusArguments = arguments;
  QString text = key.isEmpty() ? QString() : LocalizedText(key);
  for (const QString& argument : arguments) text = text.arg(argument);
  StatusLabel->setText(text);
}

void TWaitForm::Relocalize() { SetStatus(m_status, m_statusArguments); }

}  // namespace velmora
