#include "KyrnContextPool.h"

#include "KyrnScript.h"
#include "KyrnScriptCall.h"
#include "KyrnScriptTimeLimit.h"

using namespace AngelScript;

namespace {

// The user data slot of a handed-out context that holds its call's guard.
constexpr asPWORD kKyrnPoolCallSlot = 0x4B59524E;  // "KYRN"

// What a handed-out context holds until it comes back: its place among the host's running
// calls and on the clock of the thread's script calls.
class TKyrnPooledCall {
 public:
  explicit TKyrnPooledCall(TKyrnScript* host)
      : m_host(host), m_time(host != nullptr ? host->ClosingBudget() : nullptr) {
    if (m_host != nullptr) m_host->CallStarted();
  }
  ~TKyrnPooledCall() {
    if (m_host != nullptr) m_host->CallEnded();
  }
  TKyrnPooledCall(const TKyrnPooledCall&) = delete;
  TKyrnPooledCall& operator=(const TKyrnPooledCall&) = delete;

 private:
  TKyrnScript* const m_host;
  const TKyrnScriptCallTime m_time;
};

}  // namespace

TKyrnContextPool::TKyrnContextPool(asIScriptEngine* engine) : m_engine(engine) {
  m_engine->SetContextCallbacks(&Request, &Return, this);
}

TKyrnContextPool::~TKyrnContextPool() {
  m_engine->SetContextCallbacks(nullptr, nullptr, nullptr);
  for (asIScriptContext* context : m_idle) context->Release();
}

size_t TKyrnContextPool::IdleCount() const {
  std::lock_guard guard(m_lock);
  return m_idle.size();
}

asIScriptContext* TKyrnContextPool::Request(asIScriptEngine* engine, void* param) {
  auto* pool = static_cast<TKyrnContextPool*>(param);
  asIScriptContext* context = nullptr;
  {
    std::lock_guard guard(pool->m_lock);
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
  context->SetUserData(nullptr);
  context->SetUserData(new TKyrnPooledCall(TKyrnScript::FromEngine(engine)), kKyrnPoolCallSlot);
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
  // The controls the call removed go now; the call ends after them.
  KyrnDrainContextDeletions(context);
  delete static_cast<TKyrnPooledCall*>(context->SetUserData(nullptr, kKyrnPoolCallSlot));
  {
    std::lock_guard guard(pool->m_lock);
    if (pool->m_idle.size() < kMaxIdle) {
      pool->m_idle.push_back(context);
      return;
    }
  }
  context->Release();
}
