#pragma once
// The script events the UI thread raises outside a script call: a layout pass's OnResize of
// every control it places, the delayed events due together, the input the toolkit delivers to
// the controls. Each such call has its own time limit, and a turn of the event loop may raise
// thousands of them; all of a turn share the turn's budget of the UI thread's processor time
// (kyrn::ui::TurnClock, which the turn's paintings and layout passes spend as well). The first
// script event of a turn always runs; the next ones run while the turn has budget left, and
// those past it wait, in the order raised, for the next turns, each of which runs them first
// and as far as its budget goes, so that input, timers, paints and a close are served between:
// the waiting ones run at the end of a round of the event loop, once it has served what arrived
// from the window system while the last event before them ran.
// An event raised while waiting ones are left runs after them. A host that closes runs none of
// its waiting events any more (its handlers find it closing), and its end drops them
// (KyrnDropTurnEventsOf).
//
// Events raised inside a script call (a native the script called resizes a control) run at
// once, nested in that call and on its clock: the script started them. So do those raised on
// another thread than the application's.

#include <angelscript.h>

#include <memory>
#include <vector>

#include "KyrnEvents.h"
#include "KyrnScriptMemory.h"

// One script event: the function (a reference of its own), its Caller and arguments, and the
// objects its arguments point to, which live until the event has run or was dropped.
struct TKyrnTurnEvent {
  TKyrnTurnEvent() = default;
  ~TKyrnTurnEvent();
  TKyrnTurnEvent(TKyrnTurnEvent&& other) noexcept;
  TKyrnTurnEvent& operator=(TKyrnTurnEvent&& other) noexcept;
  TKyrnTurnEvent(const TKyrnTurnEvent&) = delete;
  TKyrnTurnEvent& operator=(const TKyrnTurnEvent&) = delete;

  AngelScript::asIScriptFunction* Function = nullptr;
  bool HasCaller = false;
  void* Caller = nullptr;
  // A control's event, which does not run once its control is gone (a delayed event runs with
  // its Caller whatever became of it).
  bool CallerMustLive = false;
  // An event that says a state changed (OnResize): while one waits, the same one raised again
  // for the same Caller is not queued again, since the one waiting reads the state as it is then.
  bool Coalesces = false;
  std::vector<TKyrnScriptArgument> Arguments;
  std::vector<std::unique_ptr<TKyrnObject>> Kept;
  // A delayed event: charged to its script's memory and counted among the host's waiting ones.
  std::unique_ptr<TKyrnScriptMemoryCharge> Charge;
  bool Delayed = false;
};

// True when an event raised now runs at once: inside a script call of this thread, on another
// thread than the application's, or when no event waits and the turn runs its first or has
// budget left.
bool KyrnTurnEventRunsNow();
// Runs `call` (begun, with its arguments) now, as an event of the turn when outside a script
// call: for the event KyrnTurnEventRunsNow lets run.
void KyrnRunTurnEventNow(TKyrnScriptFunction& call);
// Queues `event` behind those waiting, for the next turn at the earliest (UI thread).
void KyrnQueueTurnEvent(TKyrnTurnEvent event);
// Runs the waiting events in order as far as the current turn allows; none inside a script call
// (UI thread).
void KyrnRunTurnEvents();
// Drops the waiting events of `engine`'s functions (the end of its host): one pass.
void KyrnDropTurnEventsOf(AngelScript::asIScriptEngine* engine);
// The events waiting (tests).
size_t KyrnWaitingTurnEvents();
