#pragma once
// What the script engine's fuzz targets share: the application (offscreen), one script host for
// the whole process (making one registers the whole script API, which costs far more than an
// input), a folder of the process's own for the files an input makes, and the call of one of
// the host's script functions with a DataBlob of the input's bytes.
//
// Inputs share the host, so a target leaves nothing of an input in it that the next could
// reach (what a script keeps lives in locals, and a native object it keeps between calls is put
// back at the start of each input), or says what stays and how it is bounded.
#include <QApplication>
#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <kyrn_blob.h>

#include "KyrnLibrary.h"
#include "core/KyrnScript.h"
#include "KyrnScriptDataBlob.h"
#include "KyrnScriptInstance.h"

namespace kyrn_fuzz {

inline void StartScriptApplication() {
  static int argc = 1;
  static char name[] = "kyrn-script-fuzz";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication application(argc, argv);
}

// A folder of this process's own under TMPDIR (else /tmp), named after `name`; the target
// empties it as it needs.
inline QString ProcessFolder(const char* name) {
  const QByteArray temp = qgetenv("TMPDIR");
  return QString::fromLocal8Bit(temp.isEmpty() ? QByteArray("/tmp") : temp) + "/" + name + "_" +
         QString::number(QCoreApplication::applicationPid());
}

inline TKyrnScriptInstance*& ProcessHostSlot() {
  static TKyrnScriptInstance* host = nullptr;
  return host;
}

// The process's host, made on the first call (after StartScriptApplication); its log goes
// nowhere, or to the standard error with KYRN_FUZZ_LOG=1 (to see what a saved input does).
inline TKyrnScript& ProcessHost() {
  TKyrnScriptInstance*& host = ProcessHostSlot();
  if (host == nullptr) {
    host = TKyrnScriptInstance::Create();
    static const bool shown = qEnvironmentVariableIntValue("KYRN_FUZZ_LOG") == 1;
    host->SetLogHandler({QString(), [](const QString& line) {
                           if (shown) std::fprintf(stderr, "%s\n", line.toUtf8().constData());
                         }});
  }
  return *static_cast<TKyrnScript*>(host);
}

// Replaces the process's host by a new one, for a target whose inputs leave registrations in
// the engine that would otherwise grow without end.
inline void ReplaceProcessHost() {
  TKyrnScriptInstance*& host = ProcessHostSlot();
  if (host != nullptr) TKyrnScriptInstance::Destroy(host);
  host = nullptr;
  ProcessHost();
}

// Builds `code` as the host's module and runs its main (which makes the script's globals);
// aborts when that fails, which is the target's fault, not the input's.
inline void BuildProcessScript(const std::string& code) {
  TKyrnScript& host = ProcessHost();
  if (!host.StartNewModule("MainModule") || !host.AddSectionFromMemory("fuzz", code) || !host.BuildModule() ||
      !host.RunMain()) {
    std::abort();
  }
}

// Calls the script function `declaration` of the host's module, whose one parameter is a
// DataBlob@, with a DataBlob holding a copy of the bytes at position 0. A script exception ends
// the call, as it ends a handler's.
inline void CallWithDataBlob(const char* declaration, const uint8_t* data, size_t size) {
  asIScriptEngine* engine = ProcessHost().Engine();
  asIScriptModule* module = engine->GetModuleCount() > 0 ? engine->GetModuleByIndex(0) : nullptr;
  asIScriptFunction* function = module != nullptr ? module->GetFunctionByDecl(declaration) : nullptr;
  if (function == nullptr) std::abort();

  KyrnEnsureLibrary();
  kyrn_blob* bytes = nullptr;
  if (kyrn_api.kyrn_blob_create(&bytes) != 0) std::abort();
  if (size > 0 && kyrn_api.kyrn_blob_write_direct(bytes, data, size) != 0) std::abort();
  kyrn_api.kyrn_blob_seek(bytes, 0, KYRN_BLOB_SEEK_START);
  // Made by native code (as the client makes the DataBlob of a server's notification): it
  // outlives the call, whatever the script does with its handle.
  auto* blob = new TKyrnScriptDataBlob();
  blob->SetBlob(bytes);

  // The DataBlob goes in as the caller, the first argument, as the client hands a plug-in's
  // notification to its handler.
  TKyrnScriptFunctionInstance* call = TKyrnScriptFunctionInstance::Create();
  call->SetFunction(function);
  call->BeginCallWithCaller(static_cast<TKyrnObject*>(blob));
  call->Execute();
  TKyrnScriptFunctionInstance::Destroy(call);
  delete blob;
}

}  // namespace kyrn_fuzz
