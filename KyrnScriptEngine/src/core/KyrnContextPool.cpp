#include "core/KyrnContextPool.h"

#include <algorithm>

#include "KyrnHeldLocks.h"

#include "core/KyrnScript.h"
#include "core/KyrnScriptCall.h"
#include "memory/KyrnScriptMemoryAccounts.h"
#include "core/KyrnScriptTimeLimit.h"

using namespace AngelScript;

namespace {

// The user data slot of a handed-out context that holds its call's guard.
constexpr asPWORD kKyrnPoolCallSlot = 0x4B59524E;  // "KYRN"

// The contexts the pools have handed out on this thread, oldest first.
std::vector<asIScriptContext*>& KyrnPooledContextsInUse() {
  thread_local std::vector<asIScriptContext*> contexts;
  return contexts;
}

// How many garbage collections run on this thread (nested in one another).
int& KyrnGarbageCollectionDepth() {
  thread_local int depth = 0;
  return depth;
}

// True when a script class's destructor is anywhere on the call stack of `context`.
bool KyrnDestructorOnStack(asIScriptContext* context) {
  if (context == nullptr) return false;
  const asUINT levels = context->GetCallstackSize();
  for (asUINT level = 0; level < levels; ++level) {
    // A level that marks a nested call has no function.
    asIScriptFunction* function = context->GetFunction(level);
    if (function == nullptr) continue;
    asITypeInfo* type = function->GetObjectType();
    if (type == nullptr) continue;
    for (asUINT index = 0; index < type->GetBehaviourCount(); ++index) {
      asEBehaviours behaviour = asBEHAVE_CONSTRUCT;
      if (type->GetBehaviourByIndex(index, &behaviour) == function && behaviour == asBEHAVE_DESTRUCT) return true;
    }
  }
  return false;
}

// What a handed-out context holds until it comes back: its place among the host's running
// calls, on the clock of the thread's script calls and among the thread's contexts in use.
class TKyrnPooledCall {
 public:
  TKyrnPooledCall(TKyrnScript* host, asIScriptContext* context)
      : m_host(host), m_context(context), m_time(host != nullptr ? host->ClosingBudget() : nullptr) {
    if (m_host != nullptr) m_host->CallStarted();
    KyrnPooledContextsInUse().push_back(m_context);
  }
  ~TKyrnPooledCall() {
    std::vector<asIScriptContext*>& contexts = KyrnPooledContextsInUse();
    if (const auto found = std::find(contexts.rbegin(), contexts.rend(), m_context); found != contexts.rend()) {
      contexts.erase(std::next(found).base());
    }
    if (m_host != nullptr) m_host->CallEnded();
  }
  TKyrnPooledCall(const TKyrnPooledCall&) = delete;
  TKyrnPooledCall& operator=(const TKyrnPooledCall&) = delete;

 private:
  TKyrnScript* const m_host;
  asIScriptContext* const m_context;
  const TKyrnScriptCallTime m_time;
};

}  // namespace

bool KyrnScriptReleaseRunning() {
  if (KyrnGarbageCollectionDepth() > 0) return true;
  if (KyrnDestructorOnStack(asGetActiveContext())) return true;
  return std::any_of(KyrnPooledContextsInUse().begin(), KyrnPooledContextsInUse().end(), KyrnDestructorOnStack);
}

TKyrnGarbageCollection::TKyrnGarbageCollection() {
  TKyrnHeldLocks::ExpectNone("A garbage collection");
  ++KyrnGarbageCollectionDepth();
}
TKyrnGarbageCollection::~TKyrnGarbageCollection() { --KyrnGarbageCollectionDepth(); }

TKyrnContextPool::TKyrnContextPool(asIScriptEngine* engine) : m_engine(engine) {
  m_engine->SetContextCallbacks(&Request, &Return, this);
}

namespace {

// Once the pool is gone, no script call starts: the engine's shutdown would otherwise run the
// destructors of the objects the end left on contexts of its own, with no time limit, to
// their end. Nothing is logged: the host may be gone already.
asIScriptContext* RefuseCallAfterPool(asIScriptEngine*, void*) { return nullptr; }

void NoCallToReturn(asIScriptEngine*, asIScriptContext*, void*) {}

}  // namespace

TKyrnContextPool::~TKyrnContextPool() {
  m_engine->SetContextCallbacks(&RefuseCallAfterPool, &NoCallToReturn, nullptr);
  for (asIScriptContext* context : m_idle) context->Release();
}

size_t TKyrnContextPool::IdleCount() const {
  TKyrnLockGuard guard(m_lock);
  return m_idle.size();
}

asIScriptContext* TKyrnContextPool::Request(asIScriptEngine* engine, void* param) {
  // Every script call, nested ones and destructors included, takes its context here.
  TKyrnHeldLocks::ExpectNone("A script call");
  auto* pool = static_cast<TKyrnContextPool*>(param);
  // A call that would end at its first statement gets no context: the engine then skips a
  // destructor, a native's call back fails, and nothing is set up or logged for each.
  TKyrnScript* host = TKyrnScript::FromEngine(engine);
  if (KyrnRefuseCallEndingAtOnce(engine, host != nullptr ? host->ClosingBudget() : nullptr)) return nullptr;
  asIScriptContext* context = nullptr;
  {
    TKyrnLockGuard guard(pool->m_lock);
    if (!pool->m_idle.empty()) {
      context = pool->m_idle.back();
      pool->m_idle.pop_back();
    }
  }
  if (context == nullptr) {
    context = engine->CreateContext();
    if (context == nullptr) return nullptr;
    KyrnWatchScriptTime(context);
  }
  TKyrnScriptMemory::CallStarting(engine);
  context->SetUserData(nullptr);
  context->SetUserData(new TKyrnPooledCall(host, context), kKyrnPoolCallSlot);
  return context;
}

void TKyrnContextPool::Return(asIScriptEngine*, asIScriptContext* context, void* param) {
  if (context == nullptr) return;
  auto* pool = static_cast<TKyrnContextPool*>(param);
  // A script exception is logged, whoever ran the call (a destructor's too); a call aborted by
  // the time limit was logged where it stopped.
  if (context->GetState() == asEXECUTION_EXCEPTION) {
    const char* section = nullptr;
    const int line = context->GetExceptionLineNumber(nullptr, &section);
    KyrnLogScriptException(context->GetEngine(), context->GetExceptionString(), context->GetExceptionFunction(),
                           section, line);
  }
  context->Unprepare();
  TKyrnScriptMemory::CallEnded(context);
  // The controls the call removed go now; the call ends after them.
  KyrnDrainContextDeletions(context);
  delete static_cast<TKyrnPooledCall*>(context->SetUserData(nullptr, kKyrnPoolCallSlot));
  {
    TKyrnLockGuard guard(pool->m_lock);
    if (pool->m_idle.size() < kMaxIdle) {
      pool->m_idle.push_back(context);
      return;
    }
  }
  context->Release();
}
