/*
 * Starts making the script host on an async thread as soon as it is constructed, then either hands
 * it over through Take() or destroys it on the UI thread.
 */
#include "ScriptHostStart.h"

#include <KyrnScriptInstance.h>

namespace velmora {

TScriptHostStart::TScriptHostStart(TUiThreadRunner onUiThread)
    : m_onUiThread(std::move(onUiThread)),
      m_host(std::async(std::launch::async, [] { return TKyrnScriptInstance::Create(); })) {}

TScriptHostStart::~TScriptHostStart() {
  // Once Take() has run, the future is no longer valid, so the host is never destroyed twice.
  if (!m_host.valid()) return;
  try {
    TKyrnScriptInstance* unused = m_host.get();
    m_onUiThread([unused] { TKyrnScriptInstance::Destroy(unused); });
  } catch (...) {
    // Making it failed: there is nothing to destroy.
  }
}

TKyrnScriptInstance* TScriptHostStart::Take() { return m_host.get(); }

}  // namespace velmora
