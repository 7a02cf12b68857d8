#include "KyrnScriptUserWait.h"

#include <algorithm>
#include <vector>

#include "core/KyrnContextPool.h"
#include "core/KyrnScript.h"
#include "core/KyrnScriptTimeLimit.h"

namespace {

// The waits of this thread, oldest first.
std::vector<TKyrnScriptUserWait*>& Waits() {
  thread_local std::vector<TKyrnScriptUserWait*> waits;
  return waits;
}

// How many native callbacks run on this thread (nested in one another).
int& CallbackDepth() {
  thread_local int depth = 0;
  return depth;
}

}  // namespace

TKyrnScriptCallback::TKyrnScriptCallback() { ++CallbackDepth(); }
TKyrnScriptCallback::~TKyrnScriptCallback() { --CallbackDepth(); }
bool TKyrnScriptCallback::Running() { return CallbackDepth() > 0; }

TKyrnScriptUserWait::TKyrnScriptUserWait(std::function<void()> end)
    : m_end(std::move(end)), m_host(TKyrnScript::Active()) {
  m_mayWait = m_host == nullptr || !m_host->IsClosing();
  // A nested event loop would let other script code run while the engine is in the middle of
  // releasing an object, and reach the array or handle it is releasing from.
  if (m_mayWait && KyrnScriptReleaseRunning()) {
    m_mayWait = false;
    if (TKyrnScript* host = TKyrnScript::Active()) host->Log("A script destructor cannot wait for the user.");
  }
  // The native that called the running code back goes on with its work once the code returns.
  if (m_mayWait && TKyrnScriptCallback::Running()) {
    m_mayWait = false;
    if (TKyrnScript* host = TKyrnScript::Active()) {
      host->Log("Script code called back by a sort or a comparison cannot wait for the user.");
    }
  }
  KyrnPauseScriptClock();
  Waits().push_back(this);
}

TKyrnScriptUserWait::~TKyrnScriptUserWait() {
  std::erase(Waits(), this);
  KyrnResumeScriptClock();
}

void TKyrnScriptUserWait::EndWaitsOf(const TKyrnScript* host) {
  if (host == nullptr) return;
  // Ending one wait may end others (their loops unwind later, but a window may go at once):
  // each step looks the next one up afresh.
  for (;;) {
    std::vector<TKyrnScriptUserWait*>& waits = Waits();
    const auto next = std::find_if(waits.rbegin(), waits.rend(), [host](const TKyrnScriptUserWait* wait) {
      return wait->m_host == host && !wait->m_ended;
    });
    if (next == waits.rend()) return;
    TKyrnScriptUserWait* wait = *next;
    wait->m_ended = true;
    if (wait->m_end) wait->m_end();
  }
}
