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
// Once its host is closing, what a script still runs (the final call, the destructors of its
// objects) shares one short budget, kKyrnScriptClosingBudget in all, so that no script holds up
// the end of a session for long: a call for a closing host runs for at most what that budget
// has left, and the time it ran is taken from it. A host closed for an end that must be over
// by a time (TKyrnScriptInstance::CloseBy) has nothing left of its budget from that time on.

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

inline constexpr std::chrono::milliseconds kKyrnScriptClosingBudget{2000};

// The time the calls of one closing host may still run, all together, and when at the latest.
class TKyrnScriptClosingBudget {
 public:
  std::chrono::steady_clock::duration Left() const;
  void Spend(std::chrono::steady_clock::duration spent);
  // Nothing is left from `end` on (the earliest end given counts).
  void EndBy(std::chrono::steady_clock::time_point end);

 private:
  std::atomic<std::chrono::steady_clock::rep> m_left{
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(kKyrnScriptClosingBudget).count()};
  std::atomic<std::chrono::steady_clock::rep> m_end{
      std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
};

// Around one script call run (RAII): starts the limit when no call is running on this thread.
// With a budget (the call runs for a closing host) the calls of this thread end, at the latest,
// when the budget runs out, and the time until this call is over is taken from it; a call
// nested in one that already spends a budget adds nothing.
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
  // The budget this call spends, since when, and how much earlier than before it the calls of
  // the thread end meanwhile.
  TKyrnScriptClosingBudget* m_budget = nullptr;
  std::chrono::steady_clock::time_point m_budgetStart;
  std::chrono::steady_clock::duration m_cut{};
};

// The clock of the calls of this thread, paused around a wait for the user
// (KyrnScriptUserWait.h): the running calls stop their clock until it resumes, and calls made
// meanwhile start limits of their own.
struct TKyrnScriptClockPause {
  int Depth;
  std::chrono::steady_clock::time_point Deadline;
  std::chrono::steady_clock::time_point Start;
};
TKyrnScriptClockPause KyrnPauseScriptClock();
void KyrnResumeScriptClock(const TKyrnScriptClockPause& pause);

// Whether the calls of this thread must end now (past their limit, or a close request came),
// without aborting anything: for a native that must first leave a state it cannot be aborted
// in (a nested call it made) and then asks KyrnScriptCallOverdue. Reads the clock.
bool KyrnScriptCallsMustEnd();

// Installs the check on a context (once, when the pool creates it).
void KyrnWatchScriptTime(asIScriptContext* context);

// Logs a script exception in the host's usual form: A "<text>" exception has occured in
// <function> (<file>, line <n>).
void KyrnLogScriptException(asIScriptEngine* engine, const char* text, asIScriptFunction* where,
                            const char* section, int line);
