#pragma once
// A wait for the user inside a script call: a native (or the client) that runs a nested event
// loop while a script call is suspended under it (a modal window, a file dialog, a modal popup,
// a message box). Every such wait says how it can be ended, so that a host whose session is
// over can end the waits of its calls (TKyrnScriptInstance::Close) and let those calls return
// before it is destroyed.
//
// While a wait lasts the calls of its thread stop their time limit (KyrnScriptTimeLimit.h);
// calls made meanwhile start limits of their own. UI thread.

#include <chrono>
#include <functional>

#include "KyrnScriptExport.h"

class TKyrnScript;

class KYRN_SCRIPT_EXPORT TKyrnScriptUserWait {
 public:
  // `end` ends the wait (closes its window, dialog or popup) without running script code; it
  // is called at most once, while the wait lasts.
  explicit TKyrnScriptUserWait(std::function<void()> end);
  ~TKyrnScriptUserWait();
  TKyrnScriptUserWait(const TKyrnScriptUserWait&) = delete;
  TKyrnScriptUserWait& operator=(const TKyrnScriptUserWait&) = delete;

  // False when the host of the running script call has been closed (there is no one left to
  // end the wait), while a script destructor or a garbage collection runs on this thread (the
  // script code the nested event loop would let run could reach what is being released), or
  // while a native's callback runs (TKyrnScriptCallback; the code the loop would let run could
  // change what the native is working on); a refusal but the first is logged. The caller must
  // not start its wait, and returns as if the user had cancelled.
  bool MayWait() const { return m_mayWait; }

  // Ends, newest first, every wait that started under a call of `host`. UI thread.
  static void EndWaitsOf(const TKyrnScript* host);

 private:
  std::function<void()> m_end;
  const TKyrnScript* m_host;
  bool m_mayWait;
  bool m_ended = false;
};

// Around script code that a native calls back in the middle of its own work (RAII): a sort's
// or a search's comparison, a tree's OnCompare. Such a native holds on to what it works on (an
// array's elements, a list of nodes, the window they belong to) across the call, so nothing may
// run meanwhile but the callback itself: no wait for the user starts until the callback has
// returned (TKyrnScriptUserWait::MayWait). Nests. UI thread or the thread the script runs on.
class KYRN_SCRIPT_EXPORT TKyrnScriptCallback {
 public:
  TKyrnScriptCallback();
  ~TKyrnScriptCallback();
  TKyrnScriptCallback(const TKyrnScriptCallback&) = delete;
  TKyrnScriptCallback& operator=(const TKyrnScriptCallback&) = delete;

  // True while a callback runs on this thread.
  static bool Running();
};
