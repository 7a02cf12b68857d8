/*
 * Builds paths under the client's data folder, empties folders, makes random names, and finds the
 * program that handles "callto:" addresses. GetCallToHandlerPath asks xdg-mime for the handler's
 * desktop-file id. FindDesktopFile looks that id up in the user's and then the system's
 * applications folders. DesktopEntryProgram reads the file's Exec key through ExecArguments and
 * drops a leading env with its settings. Any step that finds nothing makes the answer empty.
 */
#include "utils/AppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>

namespace velmora {

QString GetAppDataPath(const QString& relative) {
  // No separator is added, so "/user.conf" gives ".../BRIVEL/Velmora61/user.conf", while
  // "user.conf" would run into the folder's name.
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/BRIVEL/Velmora61" + relative;
}

void ClearFolder(const QString& folder) {
  QDir dir(folder);
  if (!dir.exists()) {
    QDir().mkpath(folder);
    return;
  }
  // Hidden and system files are listed, folders are not, so subfolders stay; a file that cannot be
  // removed is skipped silently.
  const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& file : files) QFile::remove(file.absoluteFilePath());
}

QString GenerateRandomString(int count) {
  static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  QString text;
  text.reserve(count > 0 ? count : 0);
  // bounded(62) gives 0 to 61, exactly the 62 characters before the alphabet's terminating null.
  for (int i = 0; i < count; ++i) text.append(QChar(kAlphabet[QRandomGenerator::system()->bounded(62)]));
  return text;
}

namespace {

// The arguments of an Exec value, quoting and escapes undone.
QStringList ExecArguments(const QString& value) {
  QStringList arguments;
  QString current;
  bool inArgument = false, quoted = false;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (quoted) {
      // Inside quotes a backslash takes the next character as it is, so "a\"b" gives a"b; a
      // backslash at the very end is kept.
      if (c == '\\' && i + 1 < value.size()) {
        current += value[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inArgument) arguments.append(current);
      current.clear();
      inArgument = false;
    } else {
      // A quote also opens an argument, so "" alone yields an empty argument and pieces join: a"b
      // c" gives the one argument ab c.
      inArgument = true;
      if (c == '"') quoted = true;
      else current += c;
    }
  }
  if (inArgument) arguments.append(current);
  return arguments;
}

// The desktop file of `id` in the applications folders, the user's first; empty when none.
QString FindDesktopFile(const QString& id) {
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty()) home = QDir::homePath() + "/.local/share";
  QString system = qEnvironmentVariable("XDG_DATA_DIRS");
  if (system.isEmpty()) system = "/usr/local/share:/usr/share";
  for (const QString& folder : QStringList{home} + system.split(':', Qt::SkipEmptyParts)) {
    const QString path = folder + "/applications/" + id;
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

}  // namespace

QString DesktopEntryProgram(const QByteArray& desktopFile) {
  bool inEntry = false;
  for (const QByteArray& rawLine : desktopFile.split('\n')) {
    const QString line = QString::fromUtf8(rawLine).trimmed();
    if (line.startsWith('[')) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || !line.startsWith("Exec")) continue;
    const QString key = line.section('=', 0, 0).trimmed();
    if (key != "Exec") continue;
    QStringList arguments = ExecArguments(line.section('=', 1).trimmed());
    // For "Exec=/usr/bin/env A=1 caller %u" the env word and "A=1" are dropped, leaving "caller".
    if (!arguments.isEmpty() && arguments.front().section('/', -1) == "env") {
      arguments.removeFirst();
      while (!arguments.isEmpty() && arguments.front().contains('=')) arguments.removeFirst();
    }
    return arguments.isEmpty() ? QString() : arguments.front().section('/', -1);
  }
  return {};
}

QString GetCallToHandlerPath() {
  constexpr int kTimeoutMs = 3000;
  constexpr qint64 kMaxDesktopFileBytes = 64 * 1024;
  // Looked for first: each start that fails leaves a descriptor behind in Qt 6.4.
  const QString program = QStandardPaths::findExecutable("xdg-mime");
  if (program.isEmpty()) return {};
  QProcess query;
  query.setProcessChannelMode(QProcess::SeparateChannels);
  query.setStandardInputFile(QProcess::nullDevice());
  query.start(program, {"query", "default", "x-scheme-handler/callto"}, QIODevice::ReadOnly);
  if (!query.waitForStarted(kTimeoutMs)) return {};
  if (!query.waitForFinished(kTimeoutMs)) {
    query.kill();
    query.waitForFinished(kTimeoutMs);
    return {};
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
  // Only the first output line counts, and only its part after the last "/", so the id cannot lead
  // out of the applications folders.
  QString id = QString::fromUtf8(query.readAllStandardOutput()).section('\n', 0, 0).trimmed().section('/', -1);
  if (id.isEmpty() || id == "." || id == "..") return {};
  if (!id.endsWith(".desktop")) id += ".desktop";
  QFile file(FindDesktopFile(id));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // At most 64 KiB is read; an Exec line behind that is not seen.
  return DesktopEntryProgram(file.read(kMaxDesktopFileBytes));
}

}  // namespace velmora
