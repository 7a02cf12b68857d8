#pragma once
// The time limit of script calls, so that a looping script cannot freeze the client. A call the
// package starts (main, the initialisation of the globals, an event handler, a delayed event)
// may run for KyrnScriptCallLimit(); past it the running call is aborted and logged as a script
// exception with kKyrnScriptTimeoutText. The limit counts from the outermost call of the
// thread: calls nested in it (a handler raised by a native the script called) share its time
// and are aborted with it. Time a native spends waiting for the user (a modal window, a file
// dialog) does not count; calls made while it waits are outermost calls of their own.
//
// The check runs in the line callback of every context of the pool and reads the clock at every
// statement, so that a native's wait for the server (KyrnScriptCallClock.h), whose time counts
// like the script's own, or any long statement takes a call past its limit by that statement
// at most; natives whose work grows with a size the script chose check it themselves as they
// go (KyrnScriptCallOverdue). A close request (KyrnEndRunningScriptCalls) aborts the calls
// running then at their next statement, logged as a script exception with kKyrnScriptEndedText.
//
// Once its host is closing, what a script still runs (the calls the close found under way, which
// go on once the waits it ended return, the final call, the destructors of its objects) shares
// one short budget, kKyrnScriptClosingBudget in all, counted in the processor time of the
// thread that runs those calls, so that no script holds up the end of a session for long and a
// busy machine, which keeps the thread off the processor for a while, takes nothing of it. The
// calls under way at the close leave half of it to the final call and the destructors. A host
// closed for an end that must be over soon (TKyrnScriptInstance::CloseBy) gets a share of its
// own from then on (the smaller counts) and nothing left from a time on the wall clock, far
// above that share, which ends the program on the busiest machine; but for the final call,
// which has its share whatever the wall clock says.

#include <atomic>
#include <chrono>

#include "KyrnScriptCallClock.h"
#include "KyrnScriptExport.h"
#include "KyrnScriptUserWait.h"

inline constexpr const char* kKyrnScriptTimeoutText = "The script call ran too long and was aborted";
inline constexpr const char* kKyrnScriptEndedText = "The script call was ended by a close request";
// A destructor that the memory budget's collection under a native would run (KyrnScriptMemory.h)
// ends the call instead: its code could free what the native works on.
inline constexpr const char* kKyrnScriptDestructorUnderNativeText =
    "A script destructor cannot run while the memory budget makes room for a native";
// The one line that stands for a run of calls not started (KyrnRefuseCallEndingAtOnce).
inline constexpr const char* kKyrnScriptCallsNotStartedText =
    "Script calls are not started while the running ones must end (their time is spent, or a close request came)";

inline constexpr std::chrono::milliseconds kKyrnScriptClosingBudget{2000};

// What the calls of one closing host may still spend, all together, of the processor time of
// the threads they run on, and until when at the latest. Any thread.
class TKyrnScriptClosingBudget {
 public:
  // From now on the calls of its host spend it (the host closes); until then nothing is spent.
  void Open() { m_open.store(true); }
  bool IsOpen() const { return m_open.load(std::memory_order_relaxed); }
  // What is left for a call that began once the budget was open, or, `underWay`, for one that
  // was running (perhaps waiting for the user) when it opened: that one leaves the reserve.
  std::chrono::nanoseconds Left(bool underWay) const;
  void Spend(std::chrono::nanoseconds spent);
  // From now on at most `share` more (the reserve at most half of it), and nothing from `end`
  // on: the smallest share and the earliest end given count.
  void Limit(std::chrono::nanoseconds share, std::chrono::steady_clock::time_point end);
  // While the host's final call runs (TKyrnScriptInstance::RunFinalCall): a call that begins
  // then is the script's last word and has its share whatever the wall clock says (End).
  void SetFinalCallRunning(bool running) { m_finalCall.store(running); }
  bool FinalCallRunning() const { return m_finalCall.load(); }
  std::chrono::steady_clock::time_point End() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_end.load(std::memory_order_relaxed)));
  }

 private:
  std::atomic<bool> m_open{false};
  std::atomic<bool> m_finalCall{false};
  std::atomic<std::chrono::nanoseconds::rep> m_left{std::chrono::nanoseconds(kKyrnScriptClosingBudget).count()};
  std::atomic<std::chrono::nanoseconds::rep> m_reserve{std::chrono::nanoseconds(kKyrnScriptClosingBudget).count() / 2};
  std::atomic<std::chrono::steady_clock::rep> m_end{
      std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
};

// Around one script call run (RAII): starts the limit when no call is running on this thread.
// With a budget (that of the call's host) the calls of this thread spend it whenever it is open
// while they run, the time before its host closed excluded, and end once it is spent; a call
// nested in one that already has a budget adds nothing.
class TKyrnScriptCallTime {
 public:
  explicit TKyrnScriptCallTime(TKyrnScriptClosingBudget* budget = nullptr);
  ~TKyrnScriptCallTime();
  TKyrnScriptCallTime(const TKyrnScriptCallTime&) = delete;
  TKyrnScriptCallTime& operator=(const TKyrnScriptCallTime&) = delete;

 private:
  // The close requests counted when the calls this one interrupts (by a wait for the user)
  // started; theirs again once this outermost call is over.
  unsigned long long m_outerRequests = 0;
  // Whether this call brought the budget the calls of the thread spend.
  bool m_budget = false;
};

// The clock of the calls of this thread, paused around a wait for the user
// (KyrnScriptUserWait.h): the running calls stop their clock (their time limit and what they
// spend of a closing budget) until it resumes, and calls made meanwhile start limits of their
// own. Pauses nest; each resume takes back the newest pause.
void KyrnPauseScriptClock();
void KyrnResumeScriptClock();

// Whether the calls of this thread must end now (past their limit, or a close request came),
// without aborting anything: for a native that must first leave a state it cannot be aborted
// in (a nested call it made) and then asks KyrnScriptCallOverdue. Reads the clock.
bool KyrnScriptCallsMustEnd();

// Whether a call about to start on this thread would end at its first statement, as the calls
// of this thread must end now (past their limit, or a close request came) or the closing budget
// `budget` it would spend (that of its host, or null) is spent: such a call is not started at
// all. The context pool then hands out no context, so that the engine skips a destructor and a
// native's call back fails: once a script's time is spent, each of the calls its objects and
// natives still make costs no call and no line on the log; the first of a run of them logs
// kKyrnScriptCallsNotStartedText for all (a call that starts ends the run).
bool KyrnRefuseCallEndingAtOnce(asIScriptEngine* engine, TKyrnScriptClosingBudget* budget);

// Installs the check on a context (once, when the pool creates it).
void KyrnWatchScriptTime(asIScriptContext* context);

