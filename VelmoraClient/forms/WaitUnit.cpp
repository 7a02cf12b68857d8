#include "WaitUnit.h"

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/WaitingIndicator.h>

#include "forms/Artwork.h"

namespace velmora {

TWaitForm::TWaitForm(const TTreeLocalizer& localize)
    : TScreenForm(657, 493),
      Layout1(Add<kyrn::ui::Container>(MainLayout, "Layout1", kyrn::ui::Align::Center)),
      AniIndicator1(Add<kyrn::ui::WaitingIndicator>(Layout1, "AniIndicator1", kyrn::ui::Align::Bottom)),
      Image(Add<kyrn::ui::Image>(Layout1, "Image", kyrn::ui::Align::Client)),
      WaitCancelButton(Add<TQ9ImageButton>(MainLayout, "WaitCancelButton", kyrn::ui::Align::Bottom)) {
  Layout1->setWidth(480);
  Layout1->setHeight(320);
  AniIndicator1->setHeight(40);
  AniIndicator1->setIndicatorStyle(kyrn::ui::IndicatorStyle::Circular);
  AniIndicator1->setEnabled(true);
  // The logo's glow and shadow are drawn into its picture: live effects would be worked out
  // again at every turn of the indicator, over the whole screen.
  Image->setBitmap(DrawShadowedLogo(480, 280));
  WaitCancelButton->setText("WaitCancelButton");
  WaitCancelButton->setMargins(kyrn::ui::Spacing{240, 0, 240, 24});
  WaitCancelButton->events().onClick = [this](kyrn::ui::Control&) { CancelButtonClick(); };
  WaitCancelButton->setVisible(false);
  Localize(localize);
}

void TWaitForm::SetCancellable(bool cancellable) {
  m_cancellable = cancellable;
  WaitCancelButton->setVisible(cancellable);
}

bool TWaitForm::IsCancellable() const { return m_cancellable; }

void TWaitForm::CancelButtonClick() {
  if (IsCancellable() && OnCancel) OnCancel(*this);
}

}  // namespace velmora
