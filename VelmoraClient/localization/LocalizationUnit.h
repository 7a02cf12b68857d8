#pragma once
// The client's texts in the user's language.
//
// The language files live in <appdata>/locale: every file whose name ends with "locale" (any
// letter case) is one language, in the key/value format of libkyrn_conf. The tags Name and Code
// (any letter case) name the language; every other key is a text key. The file named exactly
// "locale" (any letter case) is the default language, used for every key the current language
// lacks. Screens are translated by component name: a control whose name is a text key shows the
// key's text; a combo box's items take the keys "<name>Item0", "<name>Item1", ...

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kyrn::ui {
class Control;
}

namespace velmora {

// What Lookup returns for a key the language does not have.
inline constexpr const char* kLocalizationNotFound = "!LOCALIZATION_NOT_FOUND";

class TLanguage {
 public:
  // Reads the language file through libkyrn_conf (bound). Throws TClientError when the file
  // cannot be loaded (a missing file, a folder). When a tag occurs more than once the first
  // wins; when a text key does, the last.
  explicit TLanguage(const QString& path);

  QString Code, Name;

  // The text of the key (letter case ignored), or "!LOCALIZATION_NOT_FOUND".
  QString Lookup(const QString& key) const;

 private:
  QHash<QString, QString> m_texts;  // by case-folded key
};

class TLocalization {
 public:
  // Scans `folder` in file-name order (debug lines "Added language from <name>" and "Invalid
  // language file: <name>"). The current language is the last whose Code equals `code`
  // ignoring letter case, else the default one. Throws TClientError "Impossible to initialize
  // localization." when no file named "locale" loads.
  TLocalization(const QString& folder, const QString& code);
  ~TLocalization();

  TLocalization(const TLocalization&) = delete;
  TLocalization& operator=(const TLocalization&) = delete;

  // The key's text in the current language, else in the default language, else
  // "!LOCALIZATION_NOT_FOUND_<key>". A text that reads "!LOCALIZATION_NOT_FOUND" counts as
  // missing. Safe on any thread, also while the language changes.
  QString Translate(const QString& key) const;

  // Sets the translated text of every text control at and below `root` (root first, children
  // in order) whose name has a text, and the items of every combo box. Others keep their text.
  // UI thread.
  void LocalizeTree(kyrn::ui::Control* root) const;

  // Makes the first language whose Code equals `code` exactly the current one, then calls
  // OnLanguageChange (also when it was current already). An unknown code changes nothing and
  // calls nothing. UI thread.
  void SetLanguage(const QString& code);
  // The Code of the current language. Safe on any thread.
  QString CurrentCode() const;

  // The languages in scan order.
  int LanguageCount() const;
  const TLanguage& LanguageAt(int i) const;

  std::function<void()> OnLanguageChange;

 private:
  bool Has(const QString& text) const;

  std::vector<std::unique_ptr<const TLanguage>> m_languages;
  const TLanguage* m_default = nullptr;
  std::atomic<const TLanguage*> m_current{nullptr};
};

// The program's one instance; set by the main window.
extern TLocalization* Localization;

// Copies every file of `shippedFolder` (the program's bin/locale) into `localeFolder`
// (<appdata>/locale) when it is missing there or its content differs; creates `localeFolder`
// with its parents. Failures are logged, not thrown: the scan then finds what is there.
void InstallLanguageFiles(const QString& shippedFolder, const QString& localeFolder);

}  // namespace velmora
