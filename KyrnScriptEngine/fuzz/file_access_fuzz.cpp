// Fuzz target of the confinement of a script's files: whether a path a script names is allowed,
// checked against what the kernel would open or create there. A package folder with links that
// stay inside it, links that lead out, a dangling link and a loop, beside a folder outside, is
// made once; a relative path of the input is taken from a subfolder of the package (as if the
// script's working folder were there). A path the policy allows must
// lead into the package, or to the same place as a path the user picked; a path whose last part
// is a dangling link is never allowed.
//
// Input: records, each a big-endian uint32 length and a path as UTF-8: the path the script names,
// then the paths the user picked in a dialog.
//
// Seeds (corpus/file_access): the entry names of the test server's hostile script packages
// (--script-package hostile:...) and the package's own files reached through each kind of link.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include "KyrnFileAccess.h"
#include "core/KyrnScript.h"
#include "KyrnScriptInstance.h"
#include "fuzz_records.h"

namespace {

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

bool IsLink(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Where the kernel opens or creates the absolute path: the deepest part that exists, resolved as
// the kernel resolves it (links followed, ".." of where they led), and the missing rest. Null
// when nothing can be opened or created there: ".." or "." below a missing folder.
std::optional<std::string> KernelTarget(const std::string& absolute) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= absolute.size();) {
    const size_t end = std::min(absolute.find('/', start), absolute.size());
    if (end > start) parts.push_back(absolute.substr(start, end - start));
    start = end + 1;
  }
  for (size_t existing = parts.size() + 1; existing-- > 0;) {
    std::string prefix;
    for (size_t i = 0; i < existing; ++i) prefix += "/" + parts[i];
    const std::optional<std::string> resolved = RealPath(prefix.empty() ? "/" : prefix);
    if (!resolved) continue;
    std::string target = *resolved == "/" ? std::string() : *resolved;
    for (size_t i = existing; i < parts.size(); ++i) {
      if (parts[i] == ".." || parts[i] == ".") return std::nullopt;
      target += "/" + parts[i];
    }
    return target.empty() ? std::string("/") : target;
  }
  return std::nullopt;
}

void Link(const QString& target, const QString& link) {
  if (!QFile::link(target, link)) std::abort();  // the fuzzing machine, not the input, is at fault
}

void WriteFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1) std::abort();
}

// The folders and the host whose script file lies in the package, under TMPDIR (else /tmp);
// removed when the process ends.
struct TTree {
  TTree() {
    const QByteArray temp = qgetenv("TMPDIR");
    Root = QString::fromLocal8Bit(temp.isEmpty() ? QByteArray("/tmp") : temp) + "/kyrn_access_fuzz_" +
           QString::number(QCoreApplication::applicationPid());
    Package = Root + "/package";
    const QString outside = Root + "/outside";
    QDir(Root).removeRecursively();
    if (!QDir().mkpath(Package + "/sub/deeper") || !QDir().mkpath(outside)) std::abort();
    WriteFile(Package + "/inside.txt");
    WriteFile(Package + "/game.velscript");
    WriteFile(outside + "/secret.txt");
    WriteFile(Root + "/beside.txt");
    Link(outside + "/secret.txt", Package + "/link.txt");
    Link(outside, Package + "/linkdir");
    Link(outside + "/not-yet.txt", Package + "/dangling.txt");
    Link(Package + "/sub", Package + "/insidelink");
    Link("../inside.txt", Package + "/sub/up.txt");
    Link(Package + "/loop-b", Package + "/loop-a");
    Link(Package + "/loop-a", Package + "/loop-b");
    Host = TKyrnScriptInstance::Create();
    Host->SetLogHandler({QString(), [](const QString&) {}});
    // The host's script file names the package folder; it need not build.
    Host->StartNewModule("MainModule");
    Host->AddSectionFromFile((Package + "/game.velscript").toStdString());
  }
  ~TTree() {
    TKyrnScriptInstance::Destroy(Host);
    QDir(Root).removeRecursively();
  }
  TTree(const TTree&) = delete;
  TTree& operator=(const TTree&) = delete;

  QString Root, Package;
  TKyrnScriptInstance* Host = nullptr;
};

const TTree& Tree() {
  static const TTree tree;
  return tree;
}

bool Inside(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "kyrn-file-access-fuzz";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication application(argc, argv);
  Tree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TTree& tree = Tree();
  const std::vector<std::string_view> paths = kyrn_fuzz::SplitRecords(data, size);
  if (paths.empty()) return 0;
  std::vector<QString> absolute;
  for (std::string_view path : paths) {
    const QString text = QString::fromUtf8(path.data(), qsizetype(path.size()));
    absolute.push_back(text.startsWith('/') ? text : tree.Package + "/sub/" + text);
  }
  TKyrnFileAccess access(static_cast<TKyrnScript*>(tree.Host)->Engine());
  for (size_t i = 1; i < absolute.size(); ++i) access.AddPickedPath(absolute[i]);
  if (!access.IsAllowed(absolute[0])) return 0;

  // Allowed: the path names a place the kernel reaches without a NUL cutting it short.
  const std::string path = absolute[0].toStdString();
  if (path.find('\0') != std::string::npos) std::abort();
  if (IsLink(path) && !RealPath(path)) std::abort();  // a dangling link is followed on creation
  const std::optional<std::string> target = KernelTarget(path);
  if (!target) return 0;  // nothing can be opened there
  const std::optional<std::string> package = RealPath(tree.Package.toStdString());
  if (Inside(*target, *package)) return 0;
  for (size_t i = 1; i < absolute.size(); ++i) {
    if (KernelTarget(absolute[i].toStdString()) == target) return 0;
  }
  std::abort();  // allowed, yet outside the package and not where the user picked
}
