// Fuzz target of the unpacked script package (command 0/145 after decompression): the script
// name, the script file record, the resource tree and the debug byte, unpacked into a session
// folder of this process's own under TMPDIR (else /tmp), which is emptied after every input.
// Input: the decompressed package.
//
// Seeds (corpus/script_package): the recorded session's package (the sample session) and the test
// server's hostile packages (--script-package hostile:...), unpacked.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>

#include <QDir>

#include "FuzzClient.h"
#include "connection/ScriptPackage.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QString folder = [] {
    const QByteArray temp = qgetenv("TMPDIR");
    return QString::fromLocal8Bit(temp.isEmpty() ? QByteArray("/tmp") : temp) + "/velmora_package_fuzz_" +
           QString::number(::getpid());
  }();
  QDir(folder).removeRecursively();
  if (!QDir().mkpath(folder)) std::abort();
  TKyrnBlobPtr package = FuzzBlob(data, size);
  try {
    bool debug = false;
    UnpackScriptPackage(package.get(), folder, debug);
  } catch (const std::exception&) {
    // A package the client refuses.
  }
  QDir(folder).removeRecursively();
  return 0;
}
