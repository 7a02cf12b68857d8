// Exported factories of the host and of script function objects, and the package's entry:
// libkyrn is bound when the package is loaded and freed when it is unloaded.
#include "KyrnScriptInstance.h"

#include <QLoggingCategory>

#include "KyrnEvents.h"
#include "KyrnLibrary.h"
#include "core/KyrnScript.h"

TKyrnScriptInstance* TKyrnScriptInstance::Create() {
  TKyrnScriptInstance* instance = new TKyrnScript;
  TKyrnLiveObjects::HostStarted();
  return instance;
}

// When the last host has gone, no script holds a handle: the freed storage held back goes.
void TKyrnScriptInstance::Destroy(TKyrnScriptInstance* instance) {
  if (instance == nullptr) return;
  delete static_cast<TKyrnScript*>(instance);
  TKyrnLiveObjects::HostEnded();
}

TKyrnScriptFunctionInstance* TKyrnScriptFunctionInstance::Create() { return new TKyrnScriptFunction; }

void TKyrnScriptFunctionInstance::Destroy(TKyrnScriptFunctionInstance* function) {
  if (function != nullptr) delete static_cast<TKyrnScriptFunction*>(function);
}

namespace {

// Load time: bind libkyrn. A failure cannot end the load of a shared object cleanly, so it is
// reported and the table stays empty; the units that need libkyrn call KyrnEnsureLibrary(),
// which raises the loader's error again where it can be handled.
__attribute__((constructor)) void KyrnScriptEngineAttach() {
  try {
    LoadKyrnLibrary();
  } catch (const std::exception& error) {
    qCWarning(lcKyrnScript).noquote() << error.what();
  }
}

__attribute__((destructor)) void KyrnScriptEngineDetach() { UnloadKyrnLibrary(); }

}  // namespace
