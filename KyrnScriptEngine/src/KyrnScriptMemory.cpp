#include "KyrnScriptMemoryAccounts.h"

#include <utility>

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "KyrnArrayAllocator.h"
#include "KyrnHeldLocks.h"
#include "KyrnScriptCommon.h"
#include "KyrnScriptMemoryHost.h"

using namespace AngelScript;

class TKyrnScriptMemoryAccount {
 public:
  TKyrnScriptMemoryAccount(asIScriptEngine* engine, size_t budget) : m_engine(engine), m_budget(int64_t(budget)) {}

  // Adds `bytes` unless that passes the budget of an open account.
  bool TryCharge(size_t bytes) {
    const int64_t now = m_used.fetch_add(int64_t(bytes), std::memory_order_relaxed) + int64_t(bytes);
    if (now <= m_budget || !m_open.load(std::memory_order_relaxed)) return true;
    m_used.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
    return false;
  }
  asIScriptEngine* Engine() const { return m_engine.load(); }
  void ForceCharge(size_t bytes) { m_used.fetch_add(int64_t(bytes), std::memory_order_relaxed); }
  void Credit(size_t bytes) { m_used.fetch_sub(int64_t(bytes), std::memory_order_relaxed); }
  int64_t Used() const { return m_used.load(std::memory_order_relaxed); }
  bool IsOver() const { return m_open.load(std::memory_order_relaxed) && Used() > m_budget; }
  size_t Headroom() const {
    if (!m_open.load(std::memory_order_relaxed)) return SIZE_MAX;
    return size_t(std::max<int64_t>(m_budget - Used(), 0));
  }

  // Has the engine give back the garbage the script left (its objects in reference cycles,
  // and what they hold), unless a release runs on this thread already: the engine then holds
  // memory it has let go of but not yet replaced.
  // A full cycle over many objects costs far more than their count (the engine destroys a
  // chain of them one link per pass): past kFullCycleObjects it does a bounded number of steps.
  void Collect() {
    asIScriptEngine* engine = m_engine.load();
    if (engine == nullptr || KyrnScriptReleaseRunning()) return;
    const TKyrnGarbageCollection collection;
    asUINT objects = 0;
    engine->GetGCStatistics(&objects);
    if (objects <= kFullCycleObjects) {
      engine->GarbageCollect(asGC_FULL_CYCLE);
    } else {
      engine->GarbageCollect(asGC_ONE_STEP | asGC_DETECT_GARBAGE | asGC_DESTROY_GARBAGE, kBoundedSteps);
    }
  }

  static constexpr asUINT kFullCycleObjects = 20000;
  static constexpr asUINT kBoundedSteps = 4 * kFullCycleObjects;

  void Close() {
    m_open = false;
    m_engine = nullptr;
  }

 private:
  std::atomic<asIScriptEngine*> m_engine;
  const int64_t m_budget;
  std::atomic<int64_t> m_used{0};
  std::atomic<bool> m_open{true};
};

namespace {

// Every account ever opened (memory charged to one may be given back long after its host),
// and the engines of the open ones. The allocators look an engine up here rather than in the
// engine's or the context's user data: the engine allocates while it holds the lock of those.
struct Accounts {
  std::mutex lock;
  std::vector<std::unique_ptr<TKyrnScriptMemoryAccount>> all;
  std::vector<std::pair<asIScriptEngine*, TKyrnScriptMemoryAccount*>> open;
  std::atomic<uint64_t> generation{0};  // changes whenever an account closes
};
Accounts& AllAccounts() {
  static Accounts* accounts = new Accounts;
  return *accounts;
}

// The last engine looked up on this thread, valid while no account has closed since.
struct LastLookup {
  asIScriptEngine* engine = nullptr;
  TKyrnScriptMemoryAccount* account = nullptr;
  uint64_t generation = UINT64_MAX;
};
thread_local LastLookup t_lastLookup;

TKyrnScriptMemoryAccount* AccountOfEngine(asIScriptEngine* engine) {
  if (engine == nullptr) return nullptr;
  Accounts& accounts = AllAccounts();
  const uint64_t generation = accounts.generation.load(std::memory_order_acquire);
  if (t_lastLookup.engine == engine && t_lastLookup.generation == generation) return t_lastLookup.account;
  TKyrnScriptMemoryAccount* account = nullptr;
  {
    TKyrnLockGuard guard(accounts.lock);
    for (const auto& [openEngine, openAccount] : accounts.open) {
      if (openEngine == engine) account = openAccount;
    }
  }
  t_lastLookup = {engine, account, generation};
  return account;
}

// Engine and array blocks carry the account they were charged to (null: none) and their size.
struct alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) BlockHeader {
  TKyrnScriptMemoryAccount* account;
  size_t size;
};

// True while this thread is inside one of the allocators: the engine allocates for itself
// while it finds the active context the first time on a thread.
thread_local bool t_allocating = false;
// Whether a call of this thread went past its budget in the engine's own code (it ends at its
// next statement), and the context ended so last, which is ended again without a second report
// until it comes back to its pool (the engine may run a step more on it, as a base class's
// constructor).
thread_local bool t_refused = false;
// A collection runs under a native's charge on this thread (TKyrnScriptMemory::Charge).
thread_local bool t_collectingUnderNative = false;
thread_local asIScriptContext* t_endedContext = nullptr;

TKyrnScriptMemoryAccount* MemoryAccountOf(asIScriptContext* context) {
  return context != nullptr ? AccountOfEngine(context->GetEngine()) : nullptr;
}

// The accounts of the script calls running on this thread, innermost last: the context pool
// pushes one as it hands a context out and pops it as the context comes back. The allocators
// look here rather than ask the engine for its active context, which the engine would make its
// data for the thread for, allocating from inside the allocator.
// Plain storage, which stays usable while the thread ends; past kMaxNestedCalls levels the
// innermost one kept stands for the deeper ones.
constexpr size_t kMaxNestedCalls = 64;
thread_local TKyrnScriptMemoryAccount* t_callAccounts[kMaxNestedCalls];
thread_local size_t t_callDepth = 0;

TKyrnScriptMemoryAccount* ActiveAccountGuarded() {
  if (t_allocating || t_callDepth == 0) return nullptr;
  return t_callAccounts[std::min(t_callDepth, kMaxNestedCalls) - 1];
}

void* AllocateBlock(size_t size, TKyrnScriptMemoryAccount* account) {
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (header == nullptr) return nullptr;
  header->account = account;
  header->size = size;
  return header + 1;
}

void FreeBlock(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->account != nullptr) header->account->Credit(sizeof(BlockHeader) + header->size);
  std::free(header);
}

// The engine's own allocations cannot fail: past the budget they are made all the same, and
// the call ends at its next statement.
void* EngineAllocate(size_t size) {
  TKyrnScriptMemoryAccount* account = ActiveAccountGuarded();
  void* block = AllocateBlock(size, account);
  if (block == nullptr || account == nullptr) return block;
  if (!account->TryCharge(sizeof(BlockHeader) + size)) {
    account->ForceCharge(sizeof(BlockHeader) + size);
    t_refused = true;
  }
  return block;
}

// Array buffers the allocator refused on this thread, and whether it may refuse now.
thread_local uint64_t t_arrayRefusals = 0;
thread_local bool t_arrayAllocationsGranted = false;

enum class TArrayRefusal { PieceCap, Budget };

void LogArrayRefusal(TKyrnScriptMemoryAccount* account, uint64_t size, TArrayRefusal why) {
  KyrnLogToScriptHost(account->Engine(),
                     QString::asprintf(why == TArrayRefusal::PieceCap
                                           ? "An array of %llu bytes was refused: one array holds at most 16 MiB."
                                           : "An array of %llu bytes was refused: the script holds its whole memory "
                                             "budget.",
                                       static_cast<unsigned long long>(size)));
}

// An array's buffer may be refused: the array then raises "Out of memory" itself, where it can
// (KyrnArrayAllocator.h).
void* ArrayAllocate(size_t size) {
  TKyrnScriptMemoryAccount* account = ActiveAccountGuarded();
  if (account == nullptr) return AllocateBlock(size, nullptr);
  if (t_arrayAllocationsGranted) return EngineAllocate(size);
  if (size > kKyrnScriptPieceBytes + kKyrnArrayBufferHeaderBytes) {
    ++t_arrayRefusals;
    LogArrayRefusal(account, size, TArrayRefusal::PieceCap);
    return nullptr;
  }
  try {
    TKyrnScriptMemory::Charge(account, sizeof(BlockHeader) + size);
  } catch (const TKyrnScriptException&) {
    ++t_arrayRefusals;
    LogArrayRefusal(account, size, TArrayRefusal::Budget);
    return nullptr;
  }
  void* block = AllocateBlock(size, account);
  if (block == nullptr) account->Credit(sizeof(BlockHeader) + size);
  return block;
}

void RaiseOnActiveContext(const char* text) {
  if (asIScriptContext* context = asGetActiveContext()) context->SetException(text);
}

}  // namespace

namespace {

std::atomic<size_t> g_budgetOfNewHosts{kKyrnScriptBudgetBytes};

}  // namespace

void TKyrnScriptMemory::SetBudgetOfNewHosts(size_t budget) { g_budgetOfNewHosts = budget; }

// The tests' hold on the budget (declared in tests/KyrnEngineTestHooks.h).
void KyrnSetScriptBudgetOfNewHosts(size_t budget) { TKyrnScriptMemory::SetBudgetOfNewHosts(budget); }

size_t TKyrnScriptMemory::BudgetOfNewHosts() { return g_budgetOfNewHosts; }

TKyrnScriptMemoryAccount* TKyrnScriptMemory::Open(asIScriptEngine* engine) {
  Accounts& accounts = AllAccounts();
  TKyrnLockGuard guard(accounts.lock);
  accounts.all.push_back(std::make_unique<TKyrnScriptMemoryAccount>(engine, g_budgetOfNewHosts.load()));
  TKyrnScriptMemoryAccount* account = accounts.all.back().get();
  accounts.open.emplace_back(engine, account);
  accounts.generation.fetch_add(1, std::memory_order_acq_rel);
  return account;
}

void TKyrnScriptMemory::Close(TKyrnScriptMemoryAccount* account) {
  if (account == nullptr) return;
  account->Close();
  Accounts& accounts = AllAccounts();
  TKyrnLockGuard guard(accounts.lock);
  std::erase_if(accounts.open, [account](const auto& entry) { return entry.second == account; });
  accounts.generation.fetch_add(1, std::memory_order_acq_rel);
}

TKyrnScriptMemoryAccount* TKyrnScriptMemory::Active() { return ActiveAccountGuarded(); }

TKyrnScriptMemoryAccount* TKyrnScriptMemory::Of(asIScriptEngine* engine) { return AccountOfEngine(engine); }

void TKyrnScriptMemory::ChargeHeld(TKyrnScriptMemoryAccount* account, size_t bytes) noexcept {
  if (account != nullptr) account->ForceCharge(bytes);
}

int64_t TKyrnScriptMemory::Used(const TKyrnScriptMemoryAccount* account) {
  return account != nullptr ? account->Used() : 0;
}

size_t TKyrnScriptMemory::Headroom(const TKyrnScriptMemoryAccount* account) {
  return account != nullptr ? account->Headroom() : SIZE_MAX;
}

void TKyrnScriptMemory::Charge(TKyrnScriptMemoryAccount* account, size_t bytes) {
  if (account == nullptr || bytes == 0) return;
  // Any charge may have to collect first: checked whether or not this one does.
  TKyrnHeldLocks::ExpectNone("A charge that may collect the script's garbage");
  if (account->TryCharge(bytes)) return;
  {
    const bool outer = std::exchange(t_collectingUnderNative, true);
    account->Collect();
    t_collectingUnderNative = outer;
  }
  if (account->TryCharge(bytes)) return;
  throw TKyrnScriptException(kKyrnScriptOutOfMemoryText);
}

bool TKyrnScriptMemory::ScriptCodeMustNotRun() { return t_collectingUnderNative; }

void TKyrnScriptMemory::Credit(TKyrnScriptMemoryAccount* account, size_t bytes) noexcept {
  if (account != nullptr) account->Credit(bytes);
}

bool TKyrnScriptMemory::EndCallWhenRefused(asIScriptContext* context) {
  if (!t_refused) return false;
  t_refused = false;
  if (context == t_endedContext) {
    context->Abort();
    return true;
  }
  TKyrnScriptMemoryAccount* account = MemoryAccountOf(context);
  if (account == nullptr || !account->IsOver()) return false;
  account->Collect();
  if (!account->IsOver()) return false;
  const char* section = nullptr;
  const int line = context->GetLineNumber(0, nullptr, &section);
  KyrnLogScriptException(context->GetEngine(), kKyrnScriptOutOfMemoryText, context->GetFunction(0), section, line);
  t_endedContext = context;
  context->Abort();
  return true;
}

void TKyrnScriptMemory::CallStarting(asIScriptEngine* engine) {
  if (t_callDepth < kMaxNestedCalls) t_callAccounts[t_callDepth] = AccountOfEngine(engine);
  ++t_callDepth;
}

void TKyrnScriptMemory::CallEnded(asIScriptContext* context) {
  if (t_callDepth > 0) --t_callDepth;
  if (t_callDepth == 0) t_refused = false;
  if (t_endedContext == context) t_endedContext = nullptr;
}

void TKyrnScriptMemory::InstallAllocators() {
  asSetGlobalMemoryFunctions(&EngineAllocate, &FreeBlock);
  CScriptArray::SetMemoryFunctions(&ArrayAllocate, &FreeBlock);
}

void TKyrnScriptMemoryCharge::Resize(size_t bytes) {
  if (bytes == m_bytes) return;
  if (bytes < m_bytes) {
    TKyrnScriptMemory::Credit(m_account, m_bytes - bytes);
    m_bytes = bytes;
    return;
  }
  if (m_account == nullptr) {
    // Nothing charged yet: the script call running now pays for the whole object.
    m_account = TKyrnScriptMemory::Active();
    if (m_account == nullptr) return;
    TKyrnScriptMemory::Charge(m_account, bytes);
    m_bytes = bytes;
    return;
  }
  TKyrnScriptMemory::Charge(m_account, bytes - m_bytes);
  m_bytes = bytes;
}

namespace {

// Before any engine exists: every block the engine and the arrays free must be one of ours.
const bool g_allocatorsInstalled = (TKyrnScriptMemory::InstallAllocators(), true);

}  // namespace

bool KyrnArrayRoomFor(uint64_t elementBytes) {
  TKyrnScriptMemoryAccount* account = ActiveAccountGuarded();
  if (account == nullptr) return true;
  const uint64_t bufferBytes = kKyrnArrayBufferHeaderBytes + elementBytes;
  if (elementBytes > kKyrnScriptPieceBytes) {
    ++t_arrayRefusals;
    LogArrayRefusal(account, bufferBytes, TArrayRefusal::PieceCap);
    RaiseOnActiveContext(kKyrnScriptPieceTooLargeText);
    return false;
  }
  // Charging what the call will take, and crediting it at once, gives back what the script no
  // longer reaches when the budget needs it.
  const size_t bytes = size_t(bufferBytes) + kKyrnArrayObjectBytes + 2 * sizeof(BlockHeader);
  try {
    TKyrnScriptMemory::Charge(account, bytes);
  } catch (const TKyrnScriptException&) {
    ++t_arrayRefusals;
    LogArrayRefusal(account, bufferBytes, TArrayRefusal::Budget);
    RaiseOnActiveContext(kKyrnScriptOutOfMemoryText);
    return false;
  }
  TKyrnScriptMemory::Credit(account, bytes);
  return true;
}

uint64_t KyrnArrayRefusals() { return t_arrayRefusals; }

TKyrnArrayAllocationsGranted::TKyrnArrayAllocationsGranted() : m_outer(std::exchange(t_arrayAllocationsGranted, true)) {}

TKyrnArrayAllocationsGranted::~TKyrnArrayAllocationsGranted() { t_arrayAllocationsGranted = m_outer; }
