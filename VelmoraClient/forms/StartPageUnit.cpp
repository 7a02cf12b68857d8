/*
 * Builds the start page's single centred label and localises it.
 */
#include "StartPageUnit.h"

#include <kyrn_toolkit/controls/Label.h>

namespace velmora {

TStartPageForm::TStartPageForm(const TTreeLocalizer& localize)
    : TScreenForm(657, 447), StartPageLabel(Add<kyrn::ui::Label>(MainLayout, "StartPageLabel", kyrn::ui::Align::Center)) {
  // The text is the label's own name, which Localize replaces through the localiser; an empty
  // localiser leaves this key shown.
  StartPageLabel->setText("StartPageLabel");
  StartPageLabel->setWidth(480);
  StartPageLabel->setHeight(40);
  StartPageLabel->setHorizontalAlignment(kyrn::ui::TextAlign::Center);
  StartPageLabel->setFontSize(16);
  Localize(localize);
}

}  // namespace velmora
