/*
 * Edits a TVelmoraSettings in place. Show fills the controls while m_filling is set, so the change
 * handlers ignore those programmatic fills. After that, each handler writes its one setting back,
 * and Hide saves them all. A language choice is applied to the localization at once. PlaceRows
 * sets the three label/field rows beside each other or stacked, depending on the width, followed
 * by the restore button.
 */
#include "forms/HomeMenuSettingsUnit.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/controls/ComboBox.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Label.h>

#include "contentsite/ContentSite.h"
#include "localization/LocalizationUnit.h"
#include "settings/SettingsUnit.h"

namespace velmora {

namespace {

// kFieldWidth caps a field's width; a row goes side by side only when at least kMinFieldWidth is
// left for its field.
constexpr float kMargin = 8, kGap = 8, kRowHeight = 24, kRowGap = 12, kFieldWidth = 300, kMinFieldWidth = 160;

// The width a label's text takes on one line.
float TextWidth(const kyrn::ui::Label* label) {
  // The 1e6 width keeps the text from wrapping, so the width is that of one line, rounded up.
  return float(std::ceil(label->textBounds(QRectF(0, 0, 1e6, kRowHeight)).width()));
}

void OnTextEdited(kyrn::ui::Edit* edit, const std::function<void()>& handler) {
  // The handler is copied into the lambda; the edit as context object ends the connection with the
  // edit.
  QObject::connect(edit->lineEdit(), &QLineEdit::textChanged, edit, [handler] { handler(); });
}

}  // namespace

THomeMenuSettingsForm::THomeMenuSettingsForm(TVelmoraSettings& settings, TLocalization& localization,
                                             const TTreeLocalizer& localize)
    : TScreenForm(640, 400),
      SettingsTitleLabel(Add<kyrn::ui::Label>(MainLayout, "SettingsTitleLabel", kyrn::ui::Align::Top)),
      InnerLayout(Add<kyrn::ui::Container>(MainLayout, "InnerLayout", kyrn::ui::Align::Client)),
      LanguageLabel(Add<kyrn::ui::Label>(InnerLayout, "LanguageLabel", kyrn::ui::Align::None)),
      LanguageComboBox(Add<kyrn::ui::ComboBox>(InnerLayout, "LanguageComboBox", kyrn::ui::Align::None)),
      AuthornameLabel(Add<kyrn::ui::Label>(InnerLayout, "AuthornameLabel", kyrn::ui::Align::None)),
      AuthorNameEdit(Add<kyrn::ui::Edit>(InnerLayout, "AuthorNameEdit", kyrn::ui::Align::None)),
      ContentListLabel(Add<kyrn::ui::Label>(InnerLayout, "ContentListLabel", kyrn::ui::Align::None)),
      ContentsListEdit(Add<kyrn::ui::Edit>(InnerLayout, "ContentsListEdit", kyrn::ui::Align::None)),
      SpeedTestLabel(Add<kyrn::ui::Label>(InnerLayout, "SpeedTestLabel", kyrn::ui::Align::None)),
      SpeedTestComboBox(Add<kyrn::ui::ComboBox>(InnerLayout, "SpeedTestComboBox", kyrn::ui::Align::None)),
      DefaultSettingsButton(Add<TQ9ImageButton>(InnerLayout, "DefaultSettingsButton", kyrn::ui::Align::None)),
      m_settings(settings),
      m_localization(localization) {
  SettingsTitleLabel->setText("SettingsTitleLabel");
  SettingsTitleLabel->setFontSize(16);
  SettingsTitleLabel->setWordWrap(false);
  SettingsTitleLabel->setHeight(32);
  LanguageLabel->setText(QString::fromUtf8("Language / 言語 / Langue:"));
  AuthornameLabel->setText("Default author name:");
  ContentListLabel->setText("Default contents list:");
  SpeedTestLabel->setText("Connection speed test:");
  SpeedTestComboBox->addItem("Always run when application starts");
  SpeedTestComboBox->addItem("Run manually");
  DefaultSettingsButton->setText("Restore default settings");
  // The labels stay on one line, so TextWidth measures what they show.
  for (kyrn::ui::Label* label : {LanguageLabel, AuthornameLabel, ContentListLabel, SpeedTestLabel})
    label->setWordWrap(false);
  AuthorNameEdit->setMaxLength(int(TVelmoraSettings::kMaxAuthorNameLength));
  // The speed-test row stays hidden, and PlaceRows gives it no place.
  SpeedTestLabel->setVisible(false);
  SpeedTestComboBox->setVisible(false);
  InnerLayout->events().onResize = [this](kyrn::ui::Control&) { PlaceRows(); };
  PlaceRows();

  OnTextEdited(AuthorNameEdit, [this] { AuthorNameEditChange(); });
  OnTextEdited(ContentsListEdit, [this] { ContentsListEditChange(); });
  LanguageComboBox->events().onChange = [this](kyrn::ui::Control&) { LanguageComboBoxChange(); };
  SpeedTestComboBox->events().onChange = [this](kyrn::ui::Control&) { SpeedTestComboBoxChange(); };
  DefaultSettingsButton->events().onClick = [this](kyrn::ui::Control&) { DefaultSettingsButtonClick(); };
  Localize(localize);
}

void THomeMenuSettingsForm::PlaceRows() {
  const std::pair<kyrn::ui::Label*, kyrn::ui::Control*> rows[] = {
      {LanguageLabel, LanguageComboBox}, {AuthornameLabel, AuthorNameEdit}, {ContentListLabel, ContentsListEdit}};
  const float inner = std::max(0.0f, InnerLayout->width() - 2 * kMargin);
  float labelWidth = 0;
  for (const auto& [label, field] : rows) labelWidth = std::max(labelWidth, TextWidth(label));
  // Example: widest label 150 and inner 400 give 400 >= 150+8+160, so the rows sit beside,
  // fieldLeft is 166, the field width is min(300, 242) = 242, and the rows start at 16, 52 and 88.
  // Inner 300 stacks them: label at 16, field at 40, next label at 76.
  const bool beside = inner >= labelWidth + kGap + kMinFieldWidth;
  const float fieldLeft = beside ? kMargin + labelWidth + kGap : kMargin;
  const float fieldWidth = std::min(kFieldWidth, std::max(0.0f, inner - (fieldLeft - kMargin)));
  float top = 16;
  for (const auto& [label, field] : rows) {
    label->setBounds(kMargin, top, beside ? labelWidth : inner, kRowHeight);
    if (!beside) top += kRowHeight;
    field->setBounds(fieldLeft, top, fieldWidth, kRowHeight);
    top += kRowHeight + kRowGap;
  }
  // The button under the fields, with room round its text: in the fields' column where it
  // fits there, else from the labels' edge.
  const float buttonText = float(std::ceil(QFontMetricsF(DefaultSettingsButton->effectiveFont())
                                               .horizontalAdvance(DefaultSettingsButton->text())));
  // Continuing the example: a button text 200 wide gives width max(242, 232) = 242, and 158+242 <=
  // 400 puts it at 166 with top 124. When it does not fit there, it starts at the margin, clipped
  // to the inner width.
  const float buttonWidth = std::max(fieldWidth, buttonText + 32);
  const float buttonLeft = fieldLeft - kMargin + buttonWidth <= inner ? fieldLeft : kMargin;
  DefaultSettingsButton->setBounds(buttonLeft, top, std::max(0.0f, std::min(buttonWidth, inner)), kRowHeight);
}

void THomeMenuSettingsForm::Show(kyrn::ui::Control* host) {
  // Setting the edits' text and refilling the combo box fire the change handlers; the flag keeps
  // them from writing back or changing the language.
  m_filling = true;
  AuthorNameEdit->setText(m_settings.AuthorName);
  ContentsListEdit->setText(m_settings.ContentsListURL);
  // Index 0 is the "always run" item.
  SpeedTestComboBox->setItemIndex(m_settings.PerformSpeedTest ? 0 : 1);
  LanguageComboBox->clear();
  // The stored language; without one (on first start) or with an unknown one, the language in use.
  int selected = -1, inUse = -1;
  for (int i = 0; i < m_localization.LanguageCount(); ++i) {
    const TLanguage& language = m_localization.LanguageAt(i);
    LanguageComboBox->addItem(language.Name);
    // The codes are compared without case; with duplicate codes, the last match wins.
    if (language.Code.compare(m_settings.Language, Qt::CaseInsensitive) == 0) selected = i;
    if (language.Code.compare(m_localization.CurrentCode(), Qt::CaseInsensitive) == 0) inUse = i;
  }
  if (selected < 0) selected = inUse;
  LanguageComboBox->setItemIndex(selected);
  m_filling = false;
  // The view is moved into the host only after every control is filled.
  ShowIn(host);
}

void THomeMenuSettingsForm::Hide() {
  HideLayout();
  // Every hide saves. The handlers only change the settings in memory.
  m_settings.Save();
}

void THomeMenuSettingsForm::AuthorNameEditChange() {
  // Written back on every keystroke.
  if (!m_filling) m_settings.AuthorName = AuthorNameEdit->text();
}

void THomeMenuSettingsForm::ContentsListEditChange() {
  if (m_filling) return;
  const QString text = ContentsListEdit->text();
  // Under 4 characters clears the setting ("abc" stores nothing). Text that already starts with
  // the scheme, in any case, is kept as typed; other text gets the scheme prefixed.
  if (text.size() < 4) {
    m_settings.ContentsListURL.clear();
  } else if (text.startsWith(kListScheme, Qt::CaseInsensitive)) {
    m_settings.ContentsListURL = text;
  } else {
    m_settings.ContentsListURL = kListScheme + text;
  }
}

void THomeMenuSettingsForm::SpeedTestComboBoxChange() {
  // Index 0 means run at every start.
  if (!m_filling) m_settings.PerformSpeedTest = SpeedTestComboBox->itemIndex() == 0;
}

void THomeMenuSettingsForm::DefaultSettingsButtonClick() {
  m_settings.RestoreDefaults();
  // Refills the controls from the restored values, in the host the view already sits in.
  Show(MainLayout->parentControl());
}

void THomeMenuSettingsForm::LanguageComboBoxChange() {
  if (m_filling || LanguageComboBox->itemIndex() < 0) return;
  // The language is found by its displayed name, without case. Each language with that name is
  // applied in turn, so with duplicate names the last one's code stays. The settings are saved
  // only at Hide.
  const QString name = LanguageComboBox->selectedText();
  for (int i = 0; i < m_localization.LanguageCount(); ++i) {
    const QString code = m_localization.LanguageAt(i).Code;
    if (m_localization.LanguageAt(i).Name.compare(name, Qt::CaseInsensitive) != 0) continue;
    m_localization.SetLanguage(code);
    m_settings.Language = code;
  }
}

}  // namespace velmora
