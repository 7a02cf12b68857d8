#include "KyrnScriptTimeLimit.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "KyrnScript.h"
#include "KyrnScriptMemoryAccounts.h"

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

// The calls running on this thread: how deep, until when, and the close requests counted when
// the outermost started.
struct CallTime {
  int Depth = 0;
  Clock::time_point Deadline;
  unsigned long long CloseRequests = 0;
  asIScriptContext* Aborted = nullptr;  // the context last aborted here, reported once
  TKyrnScriptClosingBudget* Budget = nullptr;  // the closing budget the calls here spend
  std::shared_ptr<SharedCallTime> Shared;      // null unless a watch asked for it
};
thread_local CallTime t_calls;

// Whether the calls of this thread must end now: past their deadline, or a close request came
// since the outermost started. Reads the clock.
bool CallsMustEnd(bool& closed) {
  if (t_calls.Depth == 0) return false;
  bool (*const pending)() noexcept = g_closePending.load(std::memory_order_relaxed);
  closed = g_closeRequests.load(std::memory_order_relaxed) != t_calls.CloseRequests || (pending != nullptr && pending());
  return closed || Clock::now() >= t_calls.Deadline;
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
  if (budget != nullptr && t_calls.Budget == nullptr) {
    m_budget = budget;
    t_calls.Budget = budget;
    m_budgetStart = Clock::now();
    const Clock::time_point end = m_budgetStart + budget->Left();
    if (end < t_calls.Deadline) {
      m_cut = t_calls.Deadline - end;
      t_calls.Deadline = end;
    }
  }
}

TKyrnScriptCallTime::~TKyrnScriptCallTime() {
  if (m_budget != nullptr) {
    m_budget->Spend(Clock::now() - m_budgetStart);
    t_calls.Budget = nullptr;
    t_calls.Deadline += m_cut;  // the calls this one is nested in keep their own limit
  }
  if (--t_calls.Depth == 0) {
    t_calls.CloseRequests = m_outerRequests;
    if (t_calls.Shared) t_calls.Shared->Stop(Clock::now());
  }
}

Clock::duration TKyrnScriptClosingBudget::Left() const {
  const Clock::time_point now = Clock::now();
  const Clock::time_point end{Clock::duration(m_end.load())};
  const Clock::duration untilEnd = end > now ? end - now : Clock::duration::zero();
  return std::clamp(Clock::duration(m_left.load()), Clock::duration::zero(), untilEnd);
}

void TKyrnScriptClosingBudget::EndBy(Clock::time_point end) {
  const Clock::rep wanted = end.time_since_epoch().count();
  Clock::rep current = m_end.load();
  while (wanted < current && !m_end.compare_exchange_weak(current, wanted)) {
  }
}

void TKyrnScriptClosingBudget::Spend(Clock::duration spent) { m_left.fetch_sub(spent.count()); }

std::optional<std::chrono::milliseconds> KyrnScriptCallTimeLeft() {
  if (t_calls.Depth == 0) return std::nullopt;
  // Rounded up: nothing is left only once the deadline has passed.
  return std::chrono::ceil<std::chrono::milliseconds>(t_calls.Deadline - Clock::now());
}

bool KyrnScriptCallOverdue() { return AbortWhenDue(asGetActiveContext()); }

bool KyrnScriptCallsMustEnd() {
  bool closed = false;
  return CallsMustEnd(closed);
}

void KyrnEndRunningScriptCalls() { g_closeRequests.fetch_add(1); }

void KyrnEndScriptCallsWhile(bool (*pending)() noexcept) { g_closePending = pending; }

TKyrnScriptClockPause KyrnPauseScriptClock() {
  const TKyrnScriptClockPause pause{t_calls.Depth, t_calls.Deadline, Clock::now()};
  if (t_calls.Shared && pause.Depth > 0) t_calls.Shared->Stop(pause.Start);
  t_calls.Depth = 0;
  return pause;
}

void KyrnResumeScriptClock(const TKyrnScriptClockPause& pause) {
  const Clock::time_point now = Clock::now();
  t_calls.Depth = pause.Depth;
  t_calls.Deadline = pause.Deadline + (now - pause.Start);
  if (t_calls.Shared && pause.Depth > 0) t_calls.Shared->Start(now);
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
