#pragma once
// The start screen's settings view: language, default author name, default contents list, and
// the defaults button. Every change goes into the program's settings at once; hiding the view
// writes them to user.conf. The speed-test row has no function in the client and stays hidden.

#include "forms/ScreenForm.h"

class TQ9ImageButton;
namespace kyrn::ui {
class ComboBox;
class Edit;
class Label;
}  // namespace kyrn::ui

namespace velmora {

class TLocalization;
class TVelmoraSettings;

class THomeMenuSettingsForm : public TScreenForm {
 public:
  // Works on `settings` and `localization` (both outlive the view).
  THomeMenuSettingsForm(TVelmoraSettings& settings, TLocalization& localization, const TTreeLocalizer& localize = {});

  // Shows the current settings and moves the view into `host`.
  void Show(kyrn::ui::Control* host);
  // Moves the view back and saves the settings.
  void Hide();

  void AuthorNameEditChange();
  // Fewer than 4 characters: no list; with "kyrnlist://" (any case): as typed; otherwise
  // "kyrnlist://" is put in front.
  void ContentsListEditChange();
  void SpeedTestComboBoxChange();
  void DefaultSettingsButtonClick();
  // Switches to the language whose name is selected and stores its code.
  void LanguageComboBoxChange();
  // Lays the rows out for the view's width and the labels' texts: each label beside its field
  // where the width allows, else above it; on every resize, and after a change of language.
  void PlaceRows();

  kyrn::ui::Label* const SettingsTitleLabel;
  kyrn::ui::Control* const InnerLayout;
  kyrn::ui::Label* const LanguageLabel;
  kyrn::ui::ComboBox* const LanguageComboBox;
  kyrn::ui::Label* const AuthornameLabel;
  kyrn::ui::Edit* const AuthorNameEdit;
  kyrn::ui::Label* const ContentListLabel;
  kyrn::ui::Edit* const ContentsListEdit;
  kyrn::ui::Label* const SpeedTestLabel;
  kyrn::ui::ComboBox* const SpeedTestComboBox;
  TQ9ImageButton* const DefaultSettingsButton;

 private:
  TVelmoraSettings& m_settings;
  TLocalization& m_localization;
  bool m_filling = false;  // Show fills the controls: their change handlers stay out
};

}  // namespace velmora
