#pragma once
// The pool of script contexts of one engine. Installed as the engine's context callbacks, it
// hands every call of a script function object an idle context and takes it back afterwards,
// so that dispatching an event creates no context. A call nested in a running one (a handler
// that raises an event) gets a context of its own: a context in use is never in the pool.
//
// Every context it hands out, also one the engine asks for by itself (a script object's
// destructor run when its last reference goes, a garbage collection), is a script call like
// any other from the moment it is handed out until it comes back: it counts as a call running
// on its host (TKyrnScript::IsCallRunning), it runs under the time limit of script calls
// (KyrnScriptTimeLimit.h), and the controls it removed are destroyed when it comes back. A call
// that would end at its first statement gets none (KyrnRefuseCallEndingAtOnce).

#include <angelscript.h>
#include <mutex>
#include <vector>

#include "memory/KyrnScriptMemoryHost.h"

class TKyrnContextPool {
 public:
  // Idle contexts kept beyond this many are released when they come back.
  static constexpr size_t kMaxIdle = 16;

  explicit TKyrnContextPool(AngelScript::asIScriptEngine* engine);
  // Uninstalls itself and releases the idle contexts; no context of the pool may be in use.
  ~TKyrnContextPool();
  TKyrnContextPool(const TKyrnContextPool&) = delete;
  TKyrnContextPool& operator=(const TKyrnContextPool&) = delete;

  size_t IdleCount() const;

 private:
  static AngelScript::asIScriptContext* Request(AngelScript::asIScriptEngine* engine, void* pool);
  static void Return(AngelScript::asIScriptEngine* engine, AngelScript::asIScriptContext* context, void* pool);

  AngelScript::asIScriptEngine* m_engine;
  mutable std::mutex m_lock;
  std::vector<AngelScript::asIScriptContext*> m_idle;
};
