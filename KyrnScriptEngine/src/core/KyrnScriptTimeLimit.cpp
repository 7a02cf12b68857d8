#include "core/KyrnScriptTimeLimit.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <time.h>

#include "core/KyrnScript.h"
#include "memory/KyrnScriptMemoryAccounts.h"

using namespace AngelScript;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<Clock::duration> g_limit{std::chrono::seconds(10)};
// Close requests so far (KyrnEndRunningScriptCalls), from any thread.
std::atomic<unsigned long long> g_closeRequests{0};
// A close noticed but not yet taken (KyrnEndScriptCallsWhile).
std::atomic<bool (*)() noexcept> g_closePending{nullptr};

// The time the calls of one thread have run, for a reader on another (KyrnShareScriptCallTime).
class SharedCallTime {
 public:
  void Start(Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    m_since = now;
  }
  void Stop(Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_since) m_total += now - *m_since;
    m_since.reset();
  }
  Clock::duration Read() {
    std::lock_guard lock(m_mutex);
    return m_total + (m_since ? Clock::now() - *m_since : Clock::duration::zero());
  }

 private:
  std::mutex m_mutex;
  Clock::duration m_total{};
  std::optional<Clock::time_point> m_since;  // while a call runs
};

// The processor time the calling thread has used.
std::chrono::nanoseconds ThreadProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The closing budget the calls of a thread spend, and how far this thread has spent it. The
// processor clock (a system call) is read only once the wall clock says that what was left may
// be spent: a thread's processor time grows no faster than the wall clock.
struct ClosingSpend {
  TKyrnScriptClosingBudget* Budget = nullptr;
  bool UnderWay = false;  // the call that brought it began before its host closed
  bool Final = false;     // the call that brought it is its host's final call: End spares it
  bool Counting = false;  // the budget is open and the thread's processor time goes to it
  std::chrono::nanoseconds CountedUpTo{};  // the thread's processor time it has been given
  Clock::time_point NextReading;           // while counting: the clock need not be read before
};

// Gives the budget what this thread has used since it was last counted and starts counting
// when it was not; what is left.
std::chrono::nanoseconds CountClosingSpend(ClosingSpend& spend, Clock::time_point now) {
  const std::chrono::nanoseconds used = ThreadProcessorTime();
  if (spend.Counting) spend.Budget->Spend(used - spend.CountedUpTo);
  spend.Counting = true;
  spend.CountedUpTo = used;
  const std::chrono::nanoseconds left = spend.Budget->Left(spend.UnderWay);
  spend.NextReading = now + std::chrono::duration_cast<Clock::duration>(left);
  return left;
}

// Gives the budget what this thread has used and counts no more (until the next check).
void StopCounting(ClosingSpend& spend) {
  if (spend.Counting) spend.Budget->Spend(ThreadProcessorTime() - spend.CountedUpTo);
  spend.Counting = false;
}

// Whether the closing budget ends the calls of `spend`'s thread now.
bool ClosingBudgetSpent(ClosingSpend& spend, Clock::time_point now) {
  if (spend.Budget == nullptr || !spend.Budget->IsOpen()) return false;
  if (!spend.Final && now >= spend.Budget->End()) return true;
  if (spend.Counting && now < spend.NextReading) return false;
  // A budget spent stays spent: the processor clock (a system call) is not read for every
  // statement and call that finds it so.
  if (spend.Budget->Left(spend.UnderWay) <= std::chrono::nanoseconds::zero()) return true;
  return CountClosingSpend(spend, now) <= std::chrono::nanoseconds::zero();
}

// The calls running on this thread: how deep, until when, the close requests counted when the
// outermost started, and the closing budget they spend.
struct CallTime {
  int Depth = 0;
  Clock::time_point Deadline;
  unsigned long long CloseRequests = 0;
  asIScriptContext* Aborted = nullptr;  // the context last aborted here, reported once
  ClosingSpend Closing;
  std::shared_ptr<SharedCallTime> Shared;  // null unless a watch asked for it
};
thread_local CallTime t_calls;

// The calls of this thread that wait for the user, newest last, with when their wait began.
struct PausedCalls {
  CallTime Calls;
  Clock::time_point Since;
};
thread_local std::vector<PausedCalls> t_paused;

// Whether the calls of this thread must end now: past their deadline, their closing budget
// spent, or a close request came since the outermost started. Reads the clock.
bool CallsMustEnd(bool& closed) {
  if (t_calls.Depth == 0) return false;
  bool (*const pending)() noexcept = g_closePending.load(std::memory_order_relaxed);
  closed = g_closeRequests.load(std::memory_order_relaxed) != t_calls.CloseRequests || (pending != nullptr && pending());
  if (closed) return true;
  const Clock::time_point now = Clock::now();
  return now >= t_calls.Deadline || ClosingBudgetSpent(t_calls.Closing, now);
}

// Aborts `context` when the calls of this thread must end; true then.
bool AbortWhenDue(asIScriptContext* context) {
  bool closed = false;
  if (!CallsMustEnd(closed)) return false;
  // The context aborted last is aborted again without a second report: it either has not
  // stopped yet, or runs the next step of the same call (the engine runs a base class's
  // destructor on the context whose derived destructor was aborted).
  if (context != nullptr && context != t_calls.Aborted) {
    const char* section = nullptr;
    const int line = context->GetLineNumber(0, nullptr, &section);
    KyrnLogScriptException(context->GetEngine(), closed ? kKyrnScriptEndedText : kKyrnScriptTimeoutText,
                           context->GetFunction(0), section, line);
    t_calls.Aborted = context;
  }
  if (context != nullptr) context->Abort();
  return true;
}

// The line callback: the clock is read at every statement (a few tens of nanoseconds), so that
// a call ends within one statement of its limit however long each of its statements runs.
// A call past its memory budget in the engine's own code ends here too (KyrnScriptMemory.h).
void AbortWhenLate(asIScriptContext* context, void*) {
  if (TKyrnScriptMemory::ScriptCodeMustNotRun()) {
    // Aborted, not raised: an exception would let the statement run first. Reported once, as
    // the engine may come back to the aborted context.
    if (context != t_calls.Aborted) {
      const char* section = nullptr;
      const int line = context->GetLineNumber(0, nullptr, &section);
      KyrnLogScriptException(context->GetEngine(), kKyrnScriptDestructorUnderNativeText, context->GetFunction(0),
                             section, line);
      t_calls.Aborted = context;
    }
    context->Abort();
    return;
  }
  if (!TKyrnScriptMemory::EndCallWhenRefused(context)) AbortWhenDue(context);
}

}  // namespace

TKyrnScriptCallTime::TKyrnScriptCallTime(TKyrnScriptClosingBudget* budget) {
  t_calls.Aborted = nullptr;  // a call that starts runs on a context no aborted call still uses
  if (t_calls.Depth++ == 0) {
    const Clock::time_point now = Clock::now();
    t_calls.Deadline = now + g_limit.load();
    m_outerRequests = t_calls.CloseRequests;
    t_calls.CloseRequests = g_closeRequests.load();
    if (t_calls.Shared) t_calls.Shared->Start(now);
  }
  if (budget != nullptr && t_calls.Closing.Budget == nullptr) {
    m_budget = true;
    t_calls.Closing = ClosingSpend{};
    t_calls.Closing.Budget = budget;
    t_calls.Closing.UnderWay = !budget->IsOpen();
    t_calls.Closing.Final = budget->IsOpen() && budget->FinalCallRunning();
  }
}

TKyrnScriptCallTime::~TKyrnScriptCallTime() {
  if (m_budget) {
    StopCounting(t_calls.Closing);
    t_calls.Closing = ClosingSpend{};
  }
  if (--t_calls.Depth == 0) {
    t_calls.CloseRequests = m_outerRequests;
    if (t_calls.Shared) t_calls.Shared->Stop(Clock::now());
  }
}

std::chrono::nanoseconds TKyrnScriptClosingBudget::Left(bool underWay) const {
  const std::chrono::nanoseconds left(m_left.load());
  return underWay ? left - std::chrono::nanoseconds(m_reserve.load()) : left;
}

void TKyrnScriptClosingBudget::Spend(std::chrono::nanoseconds spent) { m_left.fetch_sub(spent.count()); }

namespace {

// Lowers `value` to `wanted` unless it is lower already.
template <typename T>
void LowerTo(std::atomic<T>& value, T wanted) {
  T current = value.load();
  while (wanted < current && !value.compare_exchange_weak(current, wanted)) {
  }
}

}  // namespace

void TKyrnScriptClosingBudget::Limit(std::chrono::nanoseconds share, Clock::time_point end) {
  LowerTo(m_left, share.count());
  LowerTo(m_reserve, share.count() / 2);
  LowerTo(m_end, end.time_since_epoch().count());
}

std::optional<std::chrono::milliseconds> KyrnScriptCallTimeLeft() {
  if (t_calls.Depth == 0) return std::nullopt;
  const Clock::time_point now = Clock::now();
  Clock::duration left = t_calls.Deadline - now;
  ClosingSpend& spend = t_calls.Closing;
  if (spend.Budget != nullptr && spend.Budget->IsOpen()) {
    const Clock::duration budgetLeft = std::chrono::duration_cast<Clock::duration>(CountClosingSpend(spend, now));
    left = std::min(left, budgetLeft);
    if (!spend.Final) left = std::min(left, Clock::duration(spend.Budget->End() - now));
  }
  // Rounded up: nothing is left only once the deadline has passed.
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

namespace {

// Whether this thread is in a run of calls not started (KyrnRefuseCallEndingAtOnce).
thread_local bool t_refusingCalls = false;

}  // namespace

bool KyrnRefuseCallEndingAtOnce(asIScriptEngine* engine, TKyrnScriptClosingBudget* budget) {
  bool refuse = false;
  {
    // The check the call's first statement would make, on the call's own clock; the context
    // aborted last stays the one reported.
    asIScriptContext* const aborted = t_calls.Aborted;
    const TKyrnScriptCallTime time(budget);
    bool closed = false;
    refuse = CallsMustEnd(closed);
    t_calls.Aborted = aborted;
  }
  if (!refuse) {
    t_refusingCalls = false;
    return false;
  }
  if (!t_refusingCalls) {
    t_refusingCalls = true;
    if (TKyrnScript* host = TKyrnScript::FromEngine(engine)) host->Log(QString::fromUtf8(kKyrnScriptCallsNotStartedText));
  }
  return true;
}

bool KyrnScriptCallOverdue() { return AbortWhenDue(asGetActiveContext()); }

bool KyrnScriptCallsMustEnd() {
  bool closed = false;
  return CallsMustEnd(closed);
}

void KyrnEndRunningScriptCalls() { g_closeRequests.fetch_add(1); }

void KyrnEndScriptCallsWhile(bool (*pending)() noexcept) { g_closePending = pending; }

void KyrnPauseScriptClock() {
  StopCounting(t_calls.Closing);
  const Clock::time_point now = Clock::now();
  if (t_calls.Shared && t_calls.Depth > 0) t_calls.Shared->Stop(now);
  t_paused.push_back({t_calls, now});
  std::shared_ptr<SharedCallTime> shared = std::move(t_calls.Shared);
  t_calls = CallTime{};
  t_calls.Shared = std::move(shared);
}

void KyrnResumeScriptClock() {
  if (t_paused.empty()) return;
  const Clock::time_point now = Clock::now();
  PausedCalls paused = std::move(t_paused.back());
  t_paused.pop_back();
  paused.Calls.Deadline += now - paused.Since;
  // A watch that asked meanwhile keeps its reader.
  paused.Calls.Shared = std::move(t_calls.Shared);
  t_calls = std::move(paused.Calls);
  if (t_calls.Shared && t_calls.Depth > 0) t_calls.Shared->Start(now);
}

std::function<Clock::duration()> KyrnShareScriptCallTime() {
  if (!t_calls.Shared) {
    t_calls.Shared = std::make_shared<SharedCallTime>();
    if (t_calls.Depth > 0) t_calls.Shared->Start(Clock::now());
  }
  return [shared = t_calls.Shared] { return shared->Read(); };
}

void KyrnWatchScriptTime(asIScriptContext* context) {
  context->SetLineCallback(asFUNCTION(AbortWhenLate), nullptr, asCALL_CDECL);
}

void KyrnLogScriptException(asIScriptEngine* engine, const char* text, asIScriptFunction* where,
                            const char* section, int line) {
  const QString file = QFileInfo(QString::fromUtf8(section != nullptr ? section : "")).fileName();
  const QString message = QString::asprintf("A \"%s\" exception has occured in %s (%s, line %d).", text,
                                            where != nullptr ? where->GetName() : "",
                                            file.toUtf8().constData(), line);
  if (TKyrnScript* host = TKyrnScript::FromEngine(engine)) {
    host->Log(message);
  } else {
    qCDebug(lcKyrnScript).noquote() << message;
  }
}

// The tests' hold on the limit (declared in tests/KyrnEngineTestHooks.h).
void KyrnSetScriptCallLimit(std::chrono::milliseconds limit) { g_limit = limit; }

std::chrono::milliseconds KyrnScriptCallLimit() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(g_limit.load());
}

void KyrnAdvanceScriptCallClock(std::chrono::nanoseconds by) {
  if (t_calls.Depth > 0) t_calls.Deadline -= std::chrono::duration_cast<Clock::duration>(by);
}
