#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace velmora {

TQtTranslations::~TQtTranslations() {
  if (m_installed) QCoreApplication::removeTranslator(&m_translator);
}

void TQtTranslations::Use(const QString& code) {
  if (m_installed) QCoreApplication::removeTranslator(&m_translator);
  m_installed = false;
  // QTranslator::load with a locale would also try the system's languages: only the language
  // asked for counts.
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QString name = QStringLiteral("qtbase_") + QLocale(code).name().section('_', 0, 0).toLower();
  if (code.isEmpty() || !m_translator.load(name, folder)) return;
  m_installed = QCoreApplication::installTranslator(&m_translator);
}

}  // namespace velmora
