#include "core/KyrnTurnEvents.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <deque>
#include <set>
#include <utility>

#include <kyrn_toolkit/TurnClock.h>

#include "KyrnLiveObjects.h"
#include "core/KyrnScript.h"
#include "KyrnScriptCallClock.h"

using namespace AngelScript;
using kyrn::ui::TurnClock;

namespace {

// The events waiting for a later turn, in the order raised (UI thread).
struct TurnEventQueue {
  std::deque<TKyrnTurnEvent> Waiting;
  // The Caller and function of each waiting event that coalesces.
  std::set<std::pair<void*, asIScriptFunction*>> Coalescing;
  // The waiting ones run at the end of the loop's round (see PostRun).
  bool RunAtRoundEnd = false;
  // The UI thread's event dispatcher, whose rounds' ends run them once connected.
  QPointer<QAbstractEventDispatcher> Dispatcher;
  std::uint64_t LastRunTurn = 0;  // the turn in which an event last ran
};

TurnEventQueue& TurnEvents() {
  static auto* queue = new TurnEventQueue;
  return *queue;
}

std::pair<void*, asIScriptFunction*> CoalescingKey(const TKyrnTurnEvent& event) {
  return {event.Caller, event.Function};
}

bool InsideScriptCall() { return KyrnScriptCallTimeLeft().has_value(); }

bool OnApplicationThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// The first event of a turn runs whatever the turn spent before it; the clock is read for the
// next ones only.
bool TurnHasRoom(const TurnEventQueue& queue) {
  return queue.LastRunTurn != TurnClock::turn() || !TurnClock::spent();
}

// The waiting events run at the end of a round of the event loop (its dispatcher's awake()),
// after everything the round served, never from a posted event or a timer: the loop delivers
// those before the window system's input, paints and close requests, and takes from the
// window system only what arrived before it began to serve it, so that a posted or timed run
// after each event ran the next waiting event ahead of what arrived while the one before ran,
// and two long handlers held the window between them. The dispatcher's wake-up makes the loop
// come round without waiting.
void RunAtTheRoundsEnd() {
  TurnEventQueue& queue = TurnEvents();
  if (!queue.RunAtRoundEnd) return;
  queue.RunAtRoundEnd = false;
  KyrnRunTurnEvents();
}

void PostRun(TurnEventQueue& queue) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) return;
  if (queue.Dispatcher != dispatcher) {
    queue.Dispatcher = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &RunAtTheRoundsEnd);
  }
  queue.RunAtRoundEnd = true;
  dispatcher->wakeUp();
}

// Around one event's run: the turn has run an event.
class TurnEventRun {
 public:
  TurnEventRun() { TurnEvents().LastRunTurn = TurnClock::turn(); }
};

void RunWaiting(TKyrnTurnEvent& event) {
  if (event.CallerMustLive && !TKyrnLiveObjects::IsLive(event.Caller)) return;
  TKyrnScriptFunction call;
  call.SetFunction(event.Function);  // none for a closing host
  if (!call.IsAssigned()) return;
  if (event.HasCaller) {
    call.BeginCallWithCaller(event.Caller);
  } else {
    call.BeginCall();
  }
  for (const TKyrnScriptArgument& argument : event.Arguments) call.AddArgument(argument);
  const TurnEventRun run;
  call.Execute();
}

}  // namespace

TKyrnTurnEvent::~TKyrnTurnEvent() {
  if (Function == nullptr) return;
  if (Delayed) {
    if (TKyrnScript* host = TKyrnScript::FromEngine(Function->GetEngine())) host->DelayedEventGone();
  }
  Function->Release();
}

TKyrnTurnEvent::TKyrnTurnEvent(TKyrnTurnEvent&& other) noexcept { *this = std::move(other); }

TKyrnTurnEvent& TKyrnTurnEvent::operator=(TKyrnTurnEvent&& other) noexcept {
  if (this == &other) return *this;
  std::swap(Function, other.Function);
  HasCaller = other.HasCaller;
  Caller = other.Caller;
  CallerMustLive = other.CallerMustLive;
  Coalesces = other.Coalesces;
  std::swap(Arguments, other.Arguments);
  std::swap(Kept, other.Kept);
  std::swap(Charge, other.Charge);
  std::swap(Delayed, other.Delayed);
  return *this;
}

bool KyrnTurnEventRunsNow() {
  if (!OnApplicationThread() || InsideScriptCall()) return true;
  const TurnEventQueue& queue = TurnEvents();
  return queue.Waiting.empty() && TurnHasRoom(queue);
}

void KyrnRunTurnEventNow(TKyrnScriptFunction& call) {
  if (!OnApplicationThread() || InsideScriptCall()) {
    call.Execute();
    return;
  }
  const TurnEventRun run;
  call.Execute();
}

void KyrnQueueTurnEvent(TKyrnTurnEvent event) {
  TurnEventQueue& queue = TurnEvents();
  if (event.Coalesces && !queue.Coalescing.insert(CoalescingKey(event)).second) return;
  queue.Waiting.push_back(std::move(event));
  PostRun(queue);
}

void KyrnRunTurnEvents() {
  TurnEventQueue& queue = TurnEvents();
  if (InsideScriptCall()) {
    if (!queue.Waiting.empty()) PostRun(queue);
    return;
  }
  // A handler may raise or queue events, and a wait for the user in one runs the queue in its
  // own loop: each event leaves the queue before it runs.
  while (!queue.Waiting.empty() && TurnHasRoom(queue)) {
    TKyrnTurnEvent event = std::move(queue.Waiting.front());
    queue.Waiting.pop_front();
    if (event.Coalesces) queue.Coalescing.erase(CoalescingKey(event));
    RunWaiting(event);
  }
  if (!queue.Waiting.empty()) PostRun(queue);
}

void KyrnDropTurnEventsOf(asIScriptEngine* engine) {
  TurnEventQueue& queue = TurnEvents();
  std::deque<TKyrnTurnEvent> kept;
  std::vector<TKyrnTurnEvent> dropped;
  for (TKyrnTurnEvent& event : queue.Waiting) {
    if (event.Function->GetEngine() != engine) {
      kept.push_back(std::move(event));
      continue;
    }
    if (event.Coalesces) queue.Coalescing.erase(CoalescingKey(event));
    dropped.push_back(std::move(event));
  }
  queue.Waiting.swap(kept);
  // What the functions held goes only now, with the queue whole again: a script object's
  // destructor may run.
  dropped.clear();
}

size_t KyrnWaitingTurnEvents() { return TurnEvents().Waiting.size(); }
