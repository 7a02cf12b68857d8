#include "utils/AppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace velmora {

QString GetAppDataPath(const QString& relative) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/BRIVEL/Velmora61" + relative;
}

void ClearFolder(const QString& folder) {
  QDir dir(folder);
  if (!dir.exists()) {
    QDir().mkpath(folder);
    return;
  }
  const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& file : files) QFile::remove(file.absoluteFilePath());
}

QString GenerateRandomString(int count) {
  static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  QString text;
  text.reserve(count > 0 ? count : 0);
  for (int i = 0; i < count; ++i) text.append(QChar(kAlphabet[QRandomGenerator::global()->bounded(62)]));
  return text;
}

}  // namespace velmora
