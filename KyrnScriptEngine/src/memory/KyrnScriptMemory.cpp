#include "memory/KyrnScriptMemoryAccounts.h"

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

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

#include <optional>

#include <kyrn_toolkit/TurnClock.h>

#include "memory/KyrnArrayAllocator.h"
#include "KyrnHeldLocks.h"
#include "memory/KyrnMeasuredHeap.h"
#include "KyrnScriptCommon.h"
#include "memory/KyrnScriptMemoryHost.h"

using namespace AngelScript;

namespace {

Q_LOGGING_CATEGORY(lcKyrnScriptMemory, "kyrn.script.memory", QtInfoMsg)

// What a new host's account is opened with (tests change the budget, the lines and the share).
struct TAccountSettings {
  size_t budget = kKyrnScriptBudgetBytes;
  size_t softMargin = kKyrnScriptMeasuredSoftMargin;
  size_t hardMargin = kKyrnScriptMeasuredHardMargin;
  unsigned nativeChargePercent = 100;
};

// A reading of the heap is taken after this much has been charged through the natives since
// the last one (if the reading's ration allows it then), so that a long call that makes many
// objects meets the backstop before the turn ends.
constexpr size_t kReadingEveryChargedBytes = size_t(16) << 20;

}  // namespace

class TKyrnScriptMemoryAccount {
 public:
  TKyrnScriptMemoryAccount(asIScriptEngine* engine, const TAccountSettings& settings, int64_t heapAtStart)
      : m_engine(engine),
        m_budget(int64_t(settings.budget)),
        m_softLine(int64_t(settings.budget + settings.softMargin)),
        m_hardLine(int64_t(settings.budget + settings.hardMargin)),
        m_heapAtStart(heapAtStart),
        m_nativeChargePercent(settings.nativeChargePercent) {}

  // Adds `bytes` unless that passes the budget of an open account, or the heap measured past
  // its soft line.
  bool TryCharge(size_t bytes) {
    const int64_t now = m_used.fetch_add(int64_t(bytes), std::memory_order_relaxed) + int64_t(bytes);
    if ((now <= m_budget && !MeasuredOver()) || !m_open.load(std::memory_order_relaxed)) return true;
    m_used.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
    return false;
  }
  asIScriptEngine* Engine() const { return m_engine.load(); }
  void ForceCharge(size_t bytes) { m_used.fetch_add(int64_t(bytes), std::memory_order_relaxed); }
  void Credit(size_t bytes) { m_used.fetch_sub(int64_t(bytes), std::memory_order_relaxed); }
  int64_t Used() const { return m_used.load(std::memory_order_relaxed); }
  bool IsOver() const { return m_open.load(std::memory_order_relaxed) && (Used() > m_budget || MeasuredOver()); }
  size_t Headroom() const {
    if (!m_open.load(std::memory_order_relaxed)) return SIZE_MAX;
    if (MeasuredOver()) return 0;
    return size_t(std::max<int64_t>(m_budget - Used(), 0));
  }
  // What a native's charge of `bytes` comes to (all of it but where a test lowers the share).
  size_t NativeShare(size_t bytes) const {
    if (m_nativeChargePercent == 100) return bytes;
    return bytes / 100 * m_nativeChargePercent + bytes % 100 * m_nativeChargePercent / 100;
  }

  // ---- the backstop: the heap measured in the process ----
  // Whether the last reading of the heap found it past the soft line: every further charge is
  // refused, as past the budget, until a reading finds it back under.
  bool MeasuredOver() const { return m_measuredOver.load(std::memory_order_relaxed); }
  // Counts a native's charge towards the next reading: true once enough has been charged.
  bool DueForReading(size_t bytes) {
    return m_chargedSinceReading.fetch_add(bytes, std::memory_order_relaxed) + bytes >= kReadingEveryChargedBytes;
  }
  // Judges a reading of the heap (KyrnHeapBytesInUse): past the soft line the script's further
  // building is refused, past the hard line its host is ended (once).
  void Judge(int64_t heapBytes);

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
  // What the heap may hold past m_heapAtStart before the script's building is refused (the
  // soft line), and before its host is ended (the hard line).
  const int64_t m_softLine;
  const int64_t m_hardLine;
  const int64_t m_heapAtStart;
  const unsigned m_nativeChargePercent;
  std::atomic<int64_t> m_used{0};
  std::atomic<bool> m_open{true};
  std::atomic<bool> m_measuredOver{false};
  std::atomic<bool> m_hardLinePassed{false};
  std::atomic<size_t> m_chargedSinceReading{0};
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

// Set before hosts are made (tests), read as each is made.
std::atomic<size_t> g_budgetOfNewHosts{kKyrnScriptBudgetBytes};
std::atomic<size_t> g_softMarginOfNewHosts{kKyrnScriptMeasuredSoftMargin};
std::atomic<size_t> g_hardMarginOfNewHosts{kKyrnScriptMeasuredHardMargin};
std::atomic<unsigned> g_nativeChargePercentOfNewHosts{100};

// The host of the account ends as its script passed the hard line: from the event loop, never
// inside the charge or the turn's end that found it (the client's part may end the session).
void EndHostForMemory(TKyrnScriptMemoryAccount* account, int64_t measured) {
  const auto end = [account, measured] {
    // The account outlives its host: an engine still there is a host still there.
    KyrnEndScriptHostForMemory(account->Engine(), measured);
  };
  if (QCoreApplication* application = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(application, end, Qt::QueuedConnection);
  } else {
    end();  // no event loop, and so no wait a close could end under the charge
  }
}

// Tells the script's log that its memory is refused from now on, or granted again.
void LogMeasuredVerdict(TKyrnScriptMemoryAccount* account, bool refused, int64_t measured) {
  const long long mebibytes = static_cast<long long>(measured >> 20);
  KyrnLogToScriptHost(account->Engine(),
                      QString::asprintf("The heap holds %lld MiB more than when the script started: its memory is %s.",
                                        mebibytes, refused ? "refused" : "granted again"));
}

}  // namespace

void TKyrnScriptMemoryAccount::Judge(int64_t heapBytes) {
  if (!m_open.load(std::memory_order_relaxed)) return;
  m_chargedSinceReading.store(0, std::memory_order_relaxed);
  const int64_t measured = heapBytes - m_heapAtStart;
  const bool hard = measured > m_hardLine;
  const bool over = measured > m_softLine || hard || m_hardLinePassed.load();
  const bool wasOver = m_measuredOver.exchange(over);
  qCDebug(lcKyrnScriptMemory, "charged %lld bytes of %lld, the heap measured %lld past the %lld at the start "
          "(refused past %lld, ended past %lld)",
          static_cast<long long>(Used()), static_cast<long long>(m_budget), static_cast<long long>(measured),
          static_cast<long long>(m_heapAtStart), static_cast<long long>(m_softLine),
          static_cast<long long>(m_hardLine));
  if (over != wasOver) LogMeasuredVerdict(this, over, measured);
  if (hard && !m_hardLinePassed.exchange(true)) EndHostForMemory(this, measured);
}

namespace {

// Reads the heap, when the reading's ration allows, for one account.
void JudgeIfDue(TKyrnScriptMemoryAccount* account) {
  if (const std::optional<int64_t> heap = KyrnHeapBytesInUseIfDue()) account->Judge(*heap);
}

// As each turn of the UI thread's event loop ends: one reading for every open account.
void JudgeOpenAccounts() {
  std::vector<TKyrnScriptMemoryAccount*> open;
  {
    Accounts& accounts = AllAccounts();
    TKyrnLockGuard guard(accounts.lock);
    for (const auto& entry : accounts.open) open.push_back(entry.second);
  }
  if (open.empty()) return;
  const std::optional<int64_t> heap = KyrnHeapBytesInUseIfDue();
  if (!heap) return;
  for (TKyrnScriptMemoryAccount* account : open) account->Judge(*heap);
}

// A script call on the UI thread has ended: the turn it ran in gets its reading as it ends.
void JudgeAsTheTurnEnds() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || application->thread() != QThread::currentThread()) return;
  static const bool listening = (kyrn::ui::TurnClock::addEndListener(&JudgeOpenAccounts), true);
  (void)listening;
  kyrn::ui::TurnClock::turn();
}

}  // namespace

void TKyrnScriptMemory::SetBudgetOfNewHosts(size_t budget) { g_budgetOfNewHosts = budget; }

// The tests' hold on the budget, the lines and the natives' share (declared in
// tests/KyrnEngineTestHooks.h).
void KyrnSetScriptBudgetOfNewHosts(size_t budget) { TKyrnScriptMemory::SetBudgetOfNewHosts(budget); }
void KyrnSetScriptMeasuredMarginsOfNewHosts(size_t softMargin, size_t hardMargin) {
  g_softMarginOfNewHosts = softMargin;
  g_hardMarginOfNewHosts = hardMargin;
}
void KyrnSetNativeChargePercentOfNewHosts(unsigned percent) { g_nativeChargePercentOfNewHosts = percent; }

size_t TKyrnScriptMemory::BudgetOfNewHosts() { return g_budgetOfNewHosts; }

TKyrnScriptMemoryAccount* TKyrnScriptMemory::Open(asIScriptEngine* engine) {
  TAccountSettings settings;
  settings.budget = g_budgetOfNewHosts.load();
  settings.softMargin = g_softMarginOfNewHosts.load();
  settings.hardMargin = g_hardMarginOfNewHosts.load();
  settings.nativeChargePercent = g_nativeChargePercentOfNewHosts.load();
  const int64_t heapAtStart = KyrnHeapBytesInUse();
  Accounts& accounts = AllAccounts();
  TKyrnLockGuard guard(accounts.lock);
  accounts.all.push_back(std::make_unique<TKyrnScriptMemoryAccount>(engine, settings, heapAtStart));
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
  if (account->TryCharge(bytes)) {
    if (account->DueForReading(bytes)) JudgeIfDue(account);
    return;
  }
  {
    const bool outer = std::exchange(t_collectingUnderNative, true);
    account->Collect();
    t_collectingUnderNative = outer;
  }
  // Refused on the heap's measure: the collection may have brought it back under.
  if (account->MeasuredOver()) JudgeIfDue(account);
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
  if (account->MeasuredOver()) JudgeIfDue(account);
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
  if (t_callDepth == 0) {
    t_refused = false;
    JudgeAsTheTurnEnds();
  }
  if (t_endedContext == context) t_endedContext = nullptr;
}

void TKyrnScriptMemory::InstallAllocators() {
  asSetGlobalMemoryFunctions(&EngineAllocate, &FreeBlock);
  CScriptArray::SetMemoryFunctions(&ArrayAllocate, &FreeBlock);
}

void TKyrnScriptMemoryCharge::Resize(size_t bytes) {
  if (bytes == m_bytes) return;
  if (bytes < m_bytes) {
    if (m_account != nullptr) m_account->Credit(m_account->NativeShare(m_bytes) - m_account->NativeShare(bytes));
    m_bytes = bytes;
    return;
  }
  if (m_account == nullptr) {
    // Nothing charged yet: the script call running now pays for the whole object.
    m_account = TKyrnScriptMemory::Active();
    if (m_account == nullptr) return;
    TKyrnScriptMemory::Charge(m_account, m_account->NativeShare(bytes));
    m_bytes = bytes;
    return;
  }
  TKyrnScriptMemory::Charge(m_account, m_account->NativeShare(bytes) - m_account->NativeShare(m_bytes));
  m_bytes = bytes;
}

void TKyrnScriptMemoryCharge::ResizeUnrefused(size_t bytes) noexcept {
  if (bytes <= m_bytes) {
    Resize(bytes);  // shrinking never throws
    return;
  }
  if (m_account == nullptr) m_account = TKyrnScriptMemory::Active();
  if (m_account != nullptr) {
    TKyrnScriptMemory::ChargeHeld(m_account, m_account->NativeShare(bytes) - m_account->NativeShare(m_bytes));
  }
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
