#pragma once
// Qt's own texts (the context menus of text fields, the standard buttons of dialogs) in the
// language of the client's texts, from the translations Qt ships for its base module.

#include <QString>
#include <QTranslator>

namespace velmora {

class TQtTranslations {
 public:
  TQtTranslations() = default;
  ~TQtTranslations();
  TQtTranslations(const TQtTranslations&) = delete;
  TQtTranslations& operator=(const TQtTranslations&) = delete;

  // Puts Qt's texts into the language of `code` (a language code such as "fr"); a language
  // Qt has no translation for, English included, leaves them in English. UI thread.
  void Use(const QString& code);
  // Whether Qt's texts are translated now.
  bool Translated() const { return m_installed; }

 private:
  QTranslator m_translator;
  bool m_installed = false;
};

}  // namespace velmora
