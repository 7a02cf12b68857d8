#include "utils/AppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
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
  for (int i = 0; i < count; ++i) text.append(QChar(kAlphabet[QRandomGenerator::system()->bounded(62)]));
  return text;
}

QString GetCallToHandlerPath() {
  constexpr int kTimeoutMs = 3000;
  QProcess query;
  query.setProcessChannelMode(QProcess::SeparateChannels);
  query.setStandardInputFile(QProcess::nullDevice());
  query.start("xdg-mime", {"query", "default", "x-scheme-handler/callto"}, QIODevice::ReadOnly);
  if (!query.waitForStarted(kTimeoutMs)) return {};
  if (!query.waitForFinished(kTimeoutMs)) {
    query.kill();
    query.waitForFinished(kTimeoutMs);
    return {};
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
  QString name = QString::fromUtf8(query.readAllStandardOutput()).section('\n', 0, 0).trimmed();
  name = name.section('/', -1);
  if (name.endsWith(".desktop")) name.chop(8);
  return name;
}

}  // namespace velmora
