#include "KyrnContextPool.h"

#include "KyrnScriptTimeLimit.h"

using namespace AngelScript;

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
  {
    std::lock_guard guard(pool->m_lock);
    if (!pool->m_idle.empty()) {
      asIScriptContext* context = pool->m_idle.back();
      pool->m_idle.pop_back();
      return context;
    }
  }
  asIScriptContext* context = engine->CreateContext();
  if (context != nullptr) KyrnWatchScriptTime(context);
  return context;
}

void TKyrnContextPool::Return(asIScriptEngine*, asIScriptContext* context, void* param) {
  if (context == nullptr) return;
  auto* pool = static_cast<TKyrnContextPool*>(param);
  context->Unprepare();
  context->SetUserData(nullptr);
  {
    std::lock_guard guard(pool->m_lock);
    if (pool->m_idle.size() < kMaxIdle) {
      pool->m_idle.push_back(context);
      return;
    }
  }
  context->Release();
}
