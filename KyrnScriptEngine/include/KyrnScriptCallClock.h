#pragma once
// The clock of the script call running on this thread, for natives that wait for something
// outside the script (the server, the network) or work long. Such a wait counts against the
// call's time limit like the script's own statements: it gets at most the time the call has
// left, and the call is aborted at its next statement once the wait has used that up. A close
// request from any thread ends the calls running then.

#include <chrono>
#include <functional>
#include <optional>

#include "KyrnScriptExport.h"

// The time the script call running on this thread has left (zero or less once it is over);
// nothing outside script calls and while the calls of this thread wait for the user.
KYRN_SCRIPT_EXPORT std::optional<std::chrono::milliseconds> KyrnScriptCallTimeLeft();

// For a native whose work grows with a size the script chose (a sort, a search, a drawing),
// asked every few thousand steps of that work: true once the script call running on this thread
// is past its limit or was ended by a close request. The call is then aborted (and logged) as
// at a statement, and the native stops its work and returns without a result. Reads the clock;
// false outside script calls and while they wait for the user.
KYRN_SCRIPT_EXPORT bool KyrnScriptCallOverdue();

// Any thread, without waiting: every script call running now, on any thread, is aborted at its
// next statement (a native's wait it is in must be ended by the caller's own means first);
// calls started afterwards run as usual.
KYRN_SCRIPT_EXPORT void KyrnEndRunningScriptCalls();

// While `pending` (any thread, cheap: it is asked at every statement) says true, every script
// call, also one that starts meanwhile, is aborted at its next statement as by
// KyrnEndRunningScriptCalls: for a close request that the program has noticed but its event
// loop has yet to take. Null asks nothing.
KYRN_SCRIPT_EXPORT void KyrnEndScriptCallsWhile(bool (*pending)() noexcept);

// For a watch of this thread's stalls (a diagnostic the program turns on only when asked): from
// now on the script calls of the calling thread keep the time they run where the returned
// reader, safe on any thread, gives it: the time spent in this thread's script calls so far,
// the running call's up to now included, a wait for the user excluded. Until a thread asks,
// its calls keep nothing.
KYRN_SCRIPT_EXPORT std::function<std::chrono::steady_clock::duration()> KyrnShareScriptCallTime();
