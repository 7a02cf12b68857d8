#pragma once
// The delayed events of one host's script (Script.SetDelayedEvent): each runs its function once,
// on the UI thread, after its delay. The events wait in the host's schedule, in the order of
// when they are due (and of setting, for one time), under one timer for the earliest; those
// due join the turn's script events (KyrnTurnEvents.h), which run them in order as far as each
// turn's budget goes, so that due events never keep the event loop from its timers, its input
// and a close. An event of no delay joins them at once and runs in a later turn.
//
// A script keeps at most kMaxWaiting events waiting (set and not yet run): one more raises a
// script exception. Each is charged to the script's memory as well. The end of the host drops
// those waiting in one pass.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <map>

#include "core/KyrnTurnEvents.h"

class TKyrnDelayedEvents final : public QObject {
 public:
  // An ordinary session keeps a few events waiting (an animation's next step, a poll, a
  // time-out), some hundreds where it sets one per item of a list; as many as the largest
  // lists of a session (65,536 content items or comments) still fit. The bound keeps a script
  // that sets events faster than they run, which an event that sets the next ones does, from
  // growing the schedule until the memory budget stops it.
  static constexpr size_t kMaxWaiting = 65536;

  TKyrnDelayedEvents();
  ~TKyrnDelayedEvents() override;
  TKyrnDelayedEvents(const TKyrnDelayedEvents&) = delete;
  TKyrnDelayedEvents& operator=(const TKyrnDelayedEvents&) = delete;

  // Any thread: `function` runs after `delayMs` with `caller` (when `hasCaller`). Throws
  // TKyrnScriptException past kMaxWaiting or the script's memory budget.
  void Set(int delayMs, AngelScript::asIScriptFunction* function, bool hasCaller, TKyrnObject* caller);
  // Drops every event waiting (the host's end): in one pass, none runs any more.
  void DropAll();
  // One of the host's events ran or was dropped (TKyrnTurnEvent).
  void Gone() { m_waiting.fetch_sub(1); }
  size_t Waiting() const { return m_waiting.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  // UI thread.
  void Add(Clock::time_point due, TKyrnTurnEvent event);
  void TakeDue();
  void Arm();

  std::multimap<Clock::time_point, TKyrnTurnEvent> m_timed;
  QTimer m_timer;
  std::atomic<size_t> m_waiting{0};
};
