#pragma once
// The clock of the script call running on this thread, for natives that wait for something
// outside the script (the server, the network). Such a wait counts against the call's time
// limit like the script's own statements: it gets at most the time the call has left, and the
// call is aborted at its next statement once the wait has used that up. A close request from
// any thread ends the calls running then.

#include <chrono>
#include <optional>

#include "KyrnScriptExport.h"

// The time the script call running on this thread has left (zero or less once it is over);
// nothing outside script calls and while the calls of this thread wait for the user.
KYRN_SCRIPT_EXPORT std::optional<std::chrono::milliseconds> KyrnScriptCallTimeLeft();

// Around a native's wait inside a script call (RAII): when it ends the call's clock is read at
// the call's next statement, not only after its next run of statements, so a call that the
// wait took past its limit goes no further. Nothing outside script calls.
class KYRN_SCRIPT_EXPORT TKyrnScriptNativeWait {
 public:
  TKyrnScriptNativeWait() = default;
  ~TKyrnScriptNativeWait();
  TKyrnScriptNativeWait(const TKyrnScriptNativeWait&) = delete;
  TKyrnScriptNativeWait& operator=(const TKyrnScriptNativeWait&) = delete;
};

// Any thread, without waiting: every script call running now, on any thread, is aborted at its
// next statement (a native's wait it is in must be ended by the caller's own means first);
// calls started afterwards run as usual.
KYRN_SCRIPT_EXPORT void KyrnEndRunningScriptCalls();
