/*
 * Downloads the session's script package and unpacks it into a new timestamped folder under the
 * Scripts folder, refusing anything that would leave it. DownloadScript sends the command and
 * checks the status byte. It decompresses the package and creates the session folder, then hands
 * off to UnpackScriptPackage, which writes the script file, makes the resources folder and walks
 * the resource tree through ExtractResourceTree and WriteFileRecord. One TPackageBudget is shared
 * by every write of a package. A guard removes the session folder on any throw, and
 * RemoveSessionFolder deletes only a direct subfolder of Scripts.
 */
#include "connection/ScriptPackage.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <KyrnFileAccess.h>

#include "binding/Kyrn.h"
#include "binding/Kyrn_archive.h"
#include "connection/Connectionunit.h"
#include "utils/AppFolders.h"
#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"
#include "utils/SessionFolders.h"
#include "utils/Utils.h"

namespace velmora {

namespace {

const QString kEndMarker = QStringLiteral("<END>");
const QString kScriptExtension = QStringLiteral(".velscript");
const QString kResourcesExtension = QStringLiteral(".velscriptresources");
// The names tried are the stamp, then stamp-1 up to stamp-99; after that the session gets no
// folder.
constexpr int kMaxSessionFolderTries = 100;

// True when `folder` resolves to the root or a place under it.
bool IsUnderRoot(const QString& folder, const QString& root) {
  // An empty resolution (a path that cannot be resolved) is refused rather than compared.
  const QString resolved = TKyrnFileAccess::Resolve(folder);
  return !resolved.isEmpty() && (resolved == root || TKyrnFileAccess::IsInside(resolved, root));
}

// A new subfolder `name` of `folder`, or an empty text.
QString MakeSubfolder(const QString& folder, const QString& name) {
  const QString path = folder + '/' + name;
  const QFileInfo existing(path);
  // A link at the path is refused even when it points to a folder, so neither mkdir nor later
  // writes follow it.
  if (existing.isSymLink()) return {};
  // A real folder already there is reused; otherwise it is created.
  if (!existing.isDir() && !QDir(folder).mkdir(name)) return {};
  // Checked again after mkdir, so a create that reported success but left no folder still gives an
  // empty text.
  return QFileInfo(path).isDir() ? path : QString();
}

}  // namespace

bool IsSinglePathComponent(const QString& name) {
  if (name.isEmpty()) return false;
  // ".", ".." and "..." keep onlyDots true and are refused; ".a" or "a." pass.
  bool onlyDots = true;
  for (const QChar c : name) {
    if (c == '/' || c == '\\' || c == QChar(0)) return false;
    if (c != '.') onlyDots = false;
  }
  return !onlyDots;
}

bool ReadPackageName(kyrn_blob* package, QString& name) {
  QByteArray bytes;
  try {
    // A failed read's TClientError becomes false, so every caller decides the message itself.
    bytes = ReadBlobBinary(package, "Impossible to read the next file name in blob.");
  } catch (const TClientError&) {
    return false;
  }
  if (bytes.contains('\0')) return false;
  name = QString::fromUtf8(bytes);
  return name.toUtf8() == bytes;  // no byte was replaced: the field was valid UTF-8
}

bool WriteFileRecord(kyrn_blob* package, const QString& folder, const QString& name, TPackageBudget& budget) {
  // Files reaching zero means 10000 records were already written for this package.
  if (budget.Files <= 0 || !IsSinglePathComponent(name)) return false;
  const QString path = folder + '/' + name;
  // An existing link is refused so the write cannot go through it to a place outside the session
  // folder.
  if (QFileInfo(path).isSymLink()) return false;
  // The length first, without consuming it: the record is refused before anything is written.
  const uint64_t start = kyrn_api.kyrn_blob_get_position(package);
  uint32_t length = 0;
  if (kyrn_api.kyrn_blob_read_uint32(package, &length) != 0) return false;
  const int64_t left = kyrn_api.kyrn_blob_get_remaining(package);
  // Rewinds to the length field so kyrn_blob_read_file reads the whole record.
  kyrn_api.kyrn_blob_seek(package, start, KYRN_BLOB_SEEK_START);
  // Example: length 300 with 200 bytes left is refused. Comparing with budget.Bytes before the
  // subtraction keeps Bytes from wrapping below zero.
  if (length > budget.Bytes || left < 0 || uint64_t(length) > uint64_t(left)) return false;
  if (kyrn_api.kyrn_blob_read_file(package, path.toUtf8().constData()) != 0) return false;
  budget.Bytes -= length;
  --budget.Files;
  return true;
}

bool ExtractResourceTree(kyrn_blob* package, const QString& folder, TPackageBudget& budget) {
  // The folder is checked once; its entries are single components that are no links.
  if (!IsUnderRoot(folder, budget.Root)) return false;
  for (;;) {
    QString name;
    if (!ReadPackageName(package, name)) return false;
    if (name.compare(kEndMarker, Qt::CaseInsensitive) == 0) return true;
    // "\fonts" opens the subfolder "fonts"; a lone "\" leaves an empty name and is refused.
    if (name.startsWith('\\')) {
      const QString subfolderName = name.mid(1);
      if (!IsSinglePathComponent(subfolderName) || budget.Levels <= 0) return false;
      const QString subfolder = MakeSubfolder(folder, subfolderName);
      if (subfolder.isEmpty()) return false;
      // Levels is given back after the nested list, so siblings get the same depth. Files and
      // Bytes are not given back, so they bound the whole package. With 16 levels, a 17th nested
      // "\" entry fails.
      --budget.Levels;
      const bool complete = ExtractResourceTree(package, subfolder, budget);
      ++budget.Levels;
      if (!complete) return false;
    } else if (!WriteFileRecord(package, folder, name, budget)) {
      return false;
    }
  }
}

QString ResourcesFolderOf(const QString& scriptFileName) {
  // Example: "a.VelScript" gives "a.velscriptresources". For "a.txt" the result is the script
  // file's own path, so the resources check in UnpackScriptPackage throws.
  if (!scriptFileName.endsWith(kScriptExtension, Qt::CaseInsensitive)) return scriptFileName;
  return scriptFileName.left(scriptFileName.size() - kScriptExtension.size()) + kResourcesExtension;
}

QString CreateSessionFolder() {
  const QString scripts = GetAppDataPath("/Scripts");
  if (!QDir().mkpath(scripts)) return {};
  // Down to milliseconds; sessions made within the same millisecond take the numbered names.
  const QString stamp = QDateTime::currentDateTime().toString("yyyyMMddhhmmsszzz");
  const QDir parent(scripts);
  for (int attempt = 0; attempt < kMaxSessionFolderTries; ++attempt) {
    const QString name = attempt == 0 ? stamp : stamp + '-' + QString::number(attempt);
    if (parent.exists(name)) continue;
    // A name that CreateHeldFolder does not accept moves on to the next number.
    if (CreateHeldFolder(scripts + '/' + name)) return scripts + '/' + name;
  }
  return {};
}

// ---- the download -----------------------------------------------------------------------

namespace {

// The session folder of a download that has not succeeded (yet): removed when it fails.
class TSessionFolderGuard {
 public:
  explicit TSessionFolderGuard(TConnection& connection) : m_connection(connection) {}
  // Removes the folder unless Keep ran, so every throw between construction and Keep cleans up.
  ~TSessionFolderGuard() {
    if (!m_kept) m_connection.RemoveSessionFolder();
  }
  TSessionFolderGuard(const TSessionFolderGuard&) = delete;
  TSessionFolderGuard& operator=(const TSessionFolderGuard&) = delete;
  void Keep() { m_kept = true; }

 private:
  TConnection& m_connection;
  bool m_kept = false;
};

TKyrnBlobPtr Decompress(const QByteArray& compressed) {
  kyrn_blob* content = nullptr;
  const int result = kyrn_archive_api.kyrn_archive_blob_decompress(&content, compressed.constData(),
                                                                   uint64_t(compressed.size()));
  // The blob is adopted only on success; on a failure code, content is not taken over.
  TKyrnBlobPtr owned(result == 0 ? content : nullptr);
  if (result != 0 || !owned) throw TClientError("Impossible to decompress the script data sent by the server.");
  return owned;
}

}  // namespace

QString UnpackScriptPackage(kyrn_blob* package, const QString& sessionFolder, bool& debug) {
  TPackageBudget budget;
  // Resolved once; every folder of the tree is compared with this root.
  budget.Root = TKyrnFileAccess::Resolve(sessionFolder);

  QString scriptName;
  if (!ReadPackageName(package, scriptName) || !IsSinglePathComponent(scriptName)) {
    throw TClientError("Impossible to read the script name sent by the server.");
  }
  const QString scriptFileName = sessionFolder + '/' + scriptName;
  const QString resourcesFolder = ResourcesFolderOf(scriptFileName);
  // The script file draws on the same budget as the resources.
  if (!WriteFileRecord(package, sessionFolder, scriptName, budget)) {
    throw TClientError("Impossible to read the result of a command sent to the server.");
  }
  // The mkdir result is ignored; the checks below decide, and an existing real folder passes.
  QDir().mkdir(resourcesFolder);
  if (!QFileInfo(resourcesFolder).isDir() || QFileInfo(resourcesFolder).isSymLink()) {
    throw TClientError("Impossible to store the resources of the program sent by the server.");
  }
  if (!ExtractResourceTree(package, resourcesFolder, budget)) {
    throw TClientError("Impossible to read some resources of the program sent by the server.");
  }
  uint8_t debugByte = 0;
  if (kyrn_api.kyrn_blob_read_uint8(package, &debugByte) != 0) {
    throw TClientError("Impossible to read the debug mode sent by the server.");
  }
  // Any byte other than 1 means no debug mode.
  debug = debugByte == 1;
  return scriptFileName;
}

void TConnection::DownloadScript() {
  // Cleared first, so a failed download leaves none of the previous script's values.
  ScriptFileName.clear();
  Constants.clear();
  Debug = false;
  RemoveSessionFolder();  // a previous session's, when its end was not handled

  TKyrnBlobPtr command = CreateCommand(0, 145);
  TKyrnBlobPtr result = ExecuteCommand(command.get());
  uint8_t status = 0;
  if (kyrn_api.kyrn_blob_read_uint8(result.get(), &status) != 0) {
    throw TClientError("Impossible to read the result of a command sent to the server.");
  }
  if (status != 0) throw TClientError("The server returned an error.");
  TKyrnBlobPtr package =
      Decompress(ReadBlobBinary(result.get(), "Impossible to read the script data sent by the server."));

  // The guard is built before the empty check; with an empty SessionFolder its removal returns at
  // once.
  SessionFolder = CreateSessionFolder();
  TSessionFolderGuard guard(*this);
  if (SessionFolder.isEmpty()) throw TClientError("Impossible to store the resources of the program sent by the server.");
  bool debug = false;
  const QString scriptFileName = UnpackScriptPackage(package.get(), SessionFolder, debug);
  // The constants follow the package in the reply, not inside the package.
  const QString constants = ReadBlobString(result.get(), "Impossible to read the constants of the script.");

  // Reached only when every read succeeded; any earlier throw removes the folder.
  guard.Keep();
  ScriptFileName = scriptFileName.toUtf8().toStdString();
  Debug = debug;
  Constants = constants;
}

void TConnection::RemoveSessionFolder() {
  const QString folder = SessionFolder;
  // Cleared before removal, so a second call finds nothing to do.
  SessionFolder.clear();
  if (folder.isEmpty()) return;
  ReleaseHeldFolder(folder);
  // Only ever a folder of the Scripts folder: nothing else is removed whatever the field holds.
  const QString scripts = TKyrnFileAccess::Resolve(GetAppDataPath("/Scripts"));
  const QFileInfo info(folder);
  // Example: Scripts/x/y is left alone, because its parent does not resolve to Scripts.
  if (info.isSymLink() || !info.isDir() || TKyrnFileAccess::Resolve(info.absolutePath()) != scripts) return;
  QDir(folder).removeRecursively();
}

}  // namespace velmora
