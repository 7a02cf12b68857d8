// Fuzz target of a script package's build: the script file and the files it includes, each
// include checked against the package's folder (only plain relative names that stay inside it,
// links resolved). A folder outside the package holds a script file, and whatever the input
// writes, the module built must hold no function of a file outside the package.
//
// Input: records, each a big-endian uint32 length and a file: the first is the script file
// (<package>/game.velscript); each further one is a kind byte ('l': a link, else a file), a
// path inside the package up to a line feed, and the file's bytes or the link's target (any
// text: "../outside/secret.as" leads out). Paths that would leave the package, and entries the
// file system cannot make, are not written.
//
// One host serves the whole process (FuzzScriptHost.h): each input starts a new module.
//
// Seeds (corpus/script_build): made by make_script_seeds.py: includes that stay inside, in
// subfolders and through links, and each way out: "..", an absolute path, a backslash path and
// links that lead out of the package.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FuzzScriptHost.h"
#include "fuzz_records.h"

namespace {

const QString& Root() {
  static const QString root = kyrn_fuzz::ProcessFolder("kyrn_script_build_fuzz");
  return root;
}
QString Package() { return Root() + "/package"; }
QString Outside() { return Root() + "/outside"; }

// False when the file cannot be made there (a name too long, a folder that is a file).
bool Write(const QString& path, std::string_view bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// The files the target itself writes: failing, the fuzzing machine is at fault, not the input.
void WriteOrAbort(const QString& path, std::string_view bytes) {
  if (!Write(path, bytes)) std::abort();
}

// A path inside the package: relative, without "..", "." or empty parts.
bool StaysInPackage(const QString& path) {
  if (path.isEmpty() || path.startsWith('/') || path.contains(QChar(0))) return false;
  for (const QString& part : path.split('/')) {
    if (part.isEmpty() || part == "." || part == "..") return false;
  }
  return true;
}

void WriteEntry(std::string_view record) {
  // The path starts behind the kind byte, which may itself be a line feed.
  const size_t end = record.find('\n', 1);
  if (end == std::string_view::npos) return;
  const QString path = QString::fromUtf8(record.data() + 1, qsizetype(end - 1));
  if (!StaysInPackage(path)) return;
  const QString full = Package() + "/" + path;
  const std::string_view contents = record.substr(end + 1);
  if (record[0] != 'l') {
    Write(full, contents);  // an entry that cannot be made is left out
    return;
  }
  QDir().mkpath(QFileInfo(full).absolutePath());
  QFile::remove(full);
  (void)::symlink(std::string(contents).c_str(), full.toLocal8Bit().constData());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kyrn_fuzz::StartScriptApplication();
  QDir(Root()).removeRecursively();
  WriteOrAbort(Outside() + "/secret.as", "void OutsideThePackage() {}\n");
  kyrn_fuzz::ProcessHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QDir(Package()).removeRecursively();
  const std::vector<std::string_view> files = kyrn_fuzz::SplitRecords(data, size);
  const QString script = Package() + "/game.velscript";
  WriteOrAbort(script, files.empty() ? std::string_view() : files[0]);
  for (size_t i = 1; i < files.size(); ++i) WriteEntry(files[i]);

  TKyrnScript& host = kyrn_fuzz::ProcessHost();
  try {
    if (host.StartNewModule("MainModule") && host.AddSectionFromFile(script.toStdString())) host.BuildModule();
  } catch (const std::exception&) {
    // A package the host refuses (its strings files, say).
  }
  // No function of the module may come from a file outside the package.
  asIScriptEngine* engine = host.Engine();
  const QString outside = QFileInfo(Outside()).canonicalFilePath();
  for (AngelScript::asUINT m = 0; m < engine->GetModuleCount(); ++m) {
    asIScriptModule* module = engine->GetModuleByIndex(m);
    for (AngelScript::asUINT i = 0; i < module->GetFunctionCount(); ++i) {
      const char* section = module->GetFunctionByIndex(i)->GetScriptSectionName();
      const QString file = section != nullptr ? QFileInfo(QString::fromUtf8(section)).canonicalFilePath() : QString();
      if (!file.isEmpty() && file.startsWith(outside + "/")) std::abort();
    }
  }
  return 0;
}
