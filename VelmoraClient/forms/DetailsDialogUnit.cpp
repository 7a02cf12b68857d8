#include "forms/DetailsDialogUnit.h"

#include <QFontMetricsF>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/KeyMap.h>
#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/Rectangle.h>
#include <kyrn_toolkit/controls/ScrollBox.h>

#include "binding/Kyrn_playlist.h"
#include "forms/DisplayText.h"
#include "messages/StartScreenMessages.h"

namespace velmora {

namespace {

// The picture at the top right, beside the text.
constexpr float kImageWidth = 257, kImageHeight = 193, kImageGap = 16;
// The text column's width unless the text needs more to fit the window's height; the panel's
// inner space and its distance from the window's edges.
constexpr float kTextWidth = 360, kPanelPadding = 24, kPanelMargin = 8;

// The list cuts a description to its field, less the terminator (and one unit less where the
// cut would split a surrogate pair): a description that long was cut.
constexpr qsizetype kCutDescriptionLength = KYRN_PLAYLIST_DESCRIPTION_SIZE - 2;

void MakeLine(kyrn::ui::Rectangle* line) {
  line->setHeight(1);
  line->setFillColor(0xFFB8C4D2);
  line->setStrokeThickness(0);
  line->setMargins({0, 6, 0, 6});
}

// The height a top- or bottom-aligned control takes in its parent, its margins included.
float SpaceOf(const kyrn::ui::Control* control) {
  return control->height() + control->margins().top + control->margins().bottom;
}

}  // namespace

TDetailsDialogForm::TDetailsDialogForm(const TTreeLocalizer& localize)
    : TScreenForm(640, 480),
      MainPanel(Add<kyrn::ui::Container>(MainLayout, "MainPanel", kyrn::ui::Align::Center)),
      TitleLabel(Add<kyrn::ui::Label>(MainPanel, "TitleLabel", kyrn::ui::Align::Top)),
      TopLine(Add<kyrn::ui::Rectangle>(MainPanel, "TopLine", kyrn::ui::Align::Top)),
      ButtonLayout(Add<kyrn::ui::Container>(MainPanel, "ButtonLayout", kyrn::ui::Align::Bottom)),
      CancelButton(Add<TQ9ImageButton>(ButtonLayout, "CancelButton", kyrn::ui::Align::Left)),
      ConnectButton(Add<TQ9ImageButton>(ButtonLayout, "ConnectButton", kyrn::ui::Align::Right)),
      BottomLine(Add<kyrn::ui::Rectangle>(MainPanel, "BottomLine", kyrn::ui::Align::Bottom)),
      VertScrollBox(Add<kyrn::ui::ScrollBox>(MainPanel, "VertScrollBox", kyrn::ui::Align::Client)),
      Image(Add<kyrn::ui::Image>(VertScrollBox, "Image", kyrn::ui::Align::None)),
      TextLayout(Add<kyrn::ui::Container>(VertScrollBox, "TextLayout", kyrn::ui::Align::None)),
      MainTextLabel(Add<kyrn::ui::Label>(TextLayout, "MainTextLabel", kyrn::ui::Align::Top)) {
  MainLayout->setVisualEffect(ShadowEffect(10, 90, 0.8f, 0.6f));
  MainPanel->setPadding({kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding});
  static_cast<kyrn::ui::Container*>(MainPanel)->setBackgroundAndBorder(6, 0xFFFFFFFF, 1, 0xFF979797);
  MainPanel->setVisualEffect(GlowEffect(0.4f, 0xFF000000, 1));
  TitleLabel->setText("TitleLabel");
  TitleLabel->setFontSize(16);
  TitleLabel->setWordWrap(false);
  TitleLabel->setHeight(float(std::ceil(QFontMetricsF(TitleLabel->effectiveFont()).height())));
  // One line across the dialog: a title longer than that ends in an ellipsis.
  TitleLabel->events().onResize = [this](kyrn::ui::Control&) { ElideTitle(); };
  MakeLine(TopLine);
  MakeLine(BottomLine);
  CancelButton->setText("CancelButton");
  CancelButton->setWidth(120);
  ConnectButton->setText("ConnectButton");
  ConnectButton->setWidth(120);
  ButtonLayout->setHeight(ConnectButton->GetStyleHeight());
  Image->setBounds(0, 0, kImageWidth, kImageHeight);
  Image->setHitTest(false);
  TextLayout->setAnchors({kyrn::ui::Anchors::Left | kyrn::ui::Anchors::Top | kyrn::ui::Anchors::Right});
  MainTextLabel->setText("MainTextLabel");
  MainTextLabel->setVerticalAlignment(kyrn::ui::TextAlign::Leading);
  MainTextLabel->setWordWrap(true);
  MainTextLabel->setAutoSize(true);

  ConnectButton->events().onClick = [this](kyrn::ui::Control&) {
    if (OnConnect) OnConnect(*this);
  };
  CancelButton->events().onClick = [this](kyrn::ui::Control&) {
    if (OnCancel) OnCancel(*this);
  };
  // Escape on either button cancels, as the Cancel button does.
  for (TQ9ImageButton* button : {ConnectButton, CancelButton}) {
    button->events().onKeyDown = [this](kyrn::ui::Control&, const kyrn::ui::KeyInfo& key) {
      if (key.code == kyrn::ui::virtualKeyFromQt(Qt::Key_Escape) && OnCancel) OnCancel(*this);
    };
  }
  // The text follows the width of the area beside the picture; the label measures its
  // height there, and the layout takes that height so the box scrolls the whole text.
  VertScrollBox->events().onResize = [this](kyrn::ui::Control&) { TextLayoutResize(); };
  MainTextLabel->events().onResize = [this](kyrn::ui::Control&) { TextLayout->setHeight(MainTextLabel->height()); };
  // The panel fits its content into the space the dialog has.
  MainLayout->events().onResize = [this](kyrn::ui::Control&) { FitToContent(); };
  Localize(localize);
  FitToContent();
}

void TDetailsDialogForm::Show(kyrn::ui::Control* host) {
  ShowIn(host);
  ConnectButton->setInputFocus();
}

void TDetailsDialogForm::Hide() { HideLayout(); }

void TDetailsDialogForm::SetTitle(const QString& text) {
  m_title = text;
  ElideTitle();
}

void TDetailsDialogForm::ElideTitle() {
  // A cut title can still be read whole where the pointer rests on it.
  TitleLabel->setToolTip(ShowElided(TitleLabel, m_title) ? m_title : QString());
}

void TDetailsDialogForm::SetDescription(const QString& text) {
  m_description = text;
  ComposeText();
}

void TDetailsDialogForm::SetCopyright(const QString& text) {
  m_copyright = text;
  ComposeText();
}

void TDetailsDialogForm::SetDate(const QString& text) {
  m_date = text;
  ComposeText();
}

void TDetailsDialogForm::SetBitmap(const QImage& bitmap) { Image->setBitmap(bitmap); }

QString TDetailsDialogForm::ComposeMainText() const {
  return DescriptionForDetails(m_description, kCutDescriptionLength) + "\n\n" + LocalizedText("PublishedDateString") +
         " " + m_date + "\n\n" + LocalizedText("CopyrightString") + " " + m_copyright;
}

void TDetailsDialogForm::ComposeText() {
  ShowMainText();
  FitToContent();
}

void TDetailsDialogForm::ShowMainText() {
  MainTextLabel->setText(QString());
  MainTextLabel->setText(ComposeMainText());
  MainTextLabel->setAutoSize(true);
}

void TDetailsDialogForm::FitToContent() {
  // Room for the box's scroll bar too: a text measured without it, shown narrower beside it,
  // would no longer fit and keep the bar.
  const float scrollBar = float(VertScrollBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  const float horizontal = 2 * kPanelPadding + kImageGap + kImageWidth + scrollBar;
  const float vertical = 2 * kPanelPadding + SpaceOf(TitleLabel) + SpaceOf(TopLine) + SpaceOf(BottomLine) +
                         SpaceOf(ButtonLayout);
  const float roomWidth = std::max(0.0f, MainLayout->width() - 2 * kPanelMargin);
  const float roomHeight = std::max(0.0f, MainLayout->height() - 2 * kPanelMargin);
  const float widest = std::max(0.0f, roomWidth - horizontal);
  const float contentRoom = roomHeight - vertical;
  const auto contentHeight = [this](float textWidth) {
    return std::max(kImageHeight, float(std::ceil(MainTextLabel->measureText(textWidth).height())));
  };
  // The narrowest text column, from its usual width up to the widest the window allows, whose
  // text fits the window's height; the widest when none does (the box then scrolls).
  float textWidth = std::min(kTextWidth, widest);
  if (contentHeight(textWidth) > contentRoom && widest > textWidth) {
    float low = textWidth, high = widest;
    if (contentHeight(high) > contentRoom) {
      textWidth = high;
    } else {
      while (high - low > 8) {
        const float middle = (low + high) / 2;
        (contentHeight(middle) > contentRoom ? low : high) = middle;
      }
      textWidth = high;
    }
  }
  MainPanel->setWidth(std::min(roomWidth, std::ceil(textWidth + horizontal)));
  MainPanel->setHeight(std::min(roomHeight, vertical + contentHeight(textWidth)));
}

void TDetailsDialogForm::TextLayoutResize() {
  const float viewport = float(VertScrollBox->viewportSize().width());
  Image->setLeft(std::max(0.0f, viewport - kImageWidth));
  const float width = std::max(0.0f, viewport - kImageWidth - kImageGap);
  if (width == m_textWidth) return;
  m_textWidth = width;
  TextLayout->setBounds(0, 0, width, TextLayout->height());
  ShowMainText();
}

}  // namespace velmora
