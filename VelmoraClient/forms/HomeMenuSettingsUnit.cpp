#include "forms/HomeMenuSettingsUnit.h"

#include <QLineEdit>
#include <functional>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/controls/ComboBox.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Label.h>

#include "contentsite/ContentSite.h"
#include "localization/LocalizationUnit.h"
#include "settings/SettingsUnit.h"

namespace velmora {

namespace {

constexpr float kLabelWidth = 200, kRowHeight = 24, kRowStep = 36, kFieldLeft = 216, kFieldWidth = 300;

// One row of the view: a label and its field, `row` rows down.
void PlaceRow(kyrn::ui::Label* label, kyrn::ui::Control* field, int row) {
  const float top = 16 + row * kRowStep;
  label->setBounds(8, top, kLabelWidth, kRowHeight);
  label->setWordWrap(false);
  field->setBounds(kFieldLeft, top, kFieldWidth, kRowHeight);
}

void OnTextEdited(kyrn::ui::Edit* edit, const std::function<void()>& handler) {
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
  PlaceRow(LanguageLabel, LanguageComboBox, 0);
  PlaceRow(AuthornameLabel, AuthorNameEdit, 1);
  AuthorNameEdit->setMaxLength(int(TVelmoraSettings::kMaxAuthorNameLength));
  PlaceRow(ContentListLabel, ContentsListEdit, 2);
  PlaceRow(SpeedTestLabel, SpeedTestComboBox, 3);
  DefaultSettingsButton->setBounds(kFieldLeft, 16 + 3 * kRowStep, kFieldWidth, kRowHeight);
  SpeedTestLabel->setVisible(false);
  SpeedTestComboBox->setVisible(false);

  OnTextEdited(AuthorNameEdit, [this] { AuthorNameEditChange(); });
  OnTextEdited(ContentsListEdit, [this] { ContentsListEditChange(); });
  LanguageComboBox->events().onChange = [this](kyrn::ui::Control&) { LanguageComboBoxChange(); };
  SpeedTestComboBox->events().onChange = [this](kyrn::ui::Control&) { SpeedTestComboBoxChange(); };
  DefaultSettingsButton->events().onClick = [this](kyrn::ui::Control&) { DefaultSettingsButtonClick(); };
  Localize(localize);
}

void THomeMenuSettingsForm::Show(kyrn::ui::Control* host) {
  m_filling = true;
  AuthorNameEdit->setText(m_settings.AuthorName);
  ContentsListEdit->setText(m_settings.ContentsListURL);
  SpeedTestComboBox->setItemIndex(m_settings.PerformSpeedTest ? 0 : 1);
  LanguageComboBox->clear();
  // The stored language; without one (on first start) or with an unknown one, the language in use.
  int selected = -1, inUse = -1;
  for (int i = 0; i < m_localization.LanguageCount(); ++i) {
    const TLanguage& language = m_localization.LanguageAt(i);
    LanguageComboBox->addItem(language.Name);
    if (language.Code.compare(m_settings.Language, Qt::CaseInsensitive) == 0) selected = i;
    if (language.Code.compare(m_localization.CurrentCode(), Qt::CaseInsensitive) == 0) inUse = i;
  }
  if (selected < 0) selected = inUse;
  LanguageComboBox->setItemIndex(selected);
  m_filling = false;
  ShowIn(host);
}

void THomeMenuSettingsForm::Hide() {
  HideLayout();
  m_settings.Save();
}

void THomeMenuSettingsForm::AuthorNameEditChange() {
  if (!m_filling) m_settings.AuthorName = AuthorNameEdit->text();
}

void THomeMenuSettingsForm::ContentsListEditChange() {
  if (m_filling) return;
  const QString text = ContentsListEdit->text();
  if (text.size() < 4) {
    m_settings.ContentsListURL.clear();
  } else if (text.startsWith(kListScheme, Qt::CaseInsensitive)) {
    m_settings.ContentsListURL = text;
  } else {
    m_settings.ContentsListURL = kListScheme + text;
  }
}

void THomeMenuSettingsForm::SpeedTestComboBoxChange() {
  if (!m_filling) m_settings.PerformSpeedTest = SpeedTestComboBox->itemIndex() == 0;
}

void THomeMenuSettingsForm::DefaultSettingsButtonClick() {
  m_settings.RestoreDefaults();
  Show(MainLayout->parentControl());
}

void THomeMenuSettingsForm::LanguageComboBoxChange() {
  if (m_filling || LanguageComboBox->itemIndex() < 0) return;
  const QString name = LanguageComboBox->selectedText();
  for (int i = 0; i < m_localization.LanguageCount(); ++i) {
    const QString code = m_localization.LanguageAt(i).Code;
    if (m_localization.LanguageAt(i).Name.compare(name, Qt::CaseInsensitive) != 0) continue;
    m_localization.SetLanguage(code);
    m_settings.Language = code;
  }
}

}  // namespace velmora
