#include "core/KyrnTurnEvents.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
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
  // Runs the waiting ones at the loop's next round (see PostRun); made at the first wait.
  QPointer<QTimer> RunTimer;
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

// The waiting events run from a timer of no interval, never from a posted event: the loop
// delivers its posted events before what it waits on (the window system's input, paints and
// close requests, a socket), and a posted run that follows each event's turn ran the next event
// ahead of what arrived while the one before ran, so that two long handlers held the window
// between them. A timer that has fired waits, in the loop's order, until the loop has served
// those.
void PostRun(TurnEventQueue& queue) {
  if (queue.RunTimer == nullptr) {
    queue.RunTimer = new QTimer(QCoreApplication::instance());
    queue.RunTimer->setSingleShot(true);
    queue.RunTimer->setInterval(0);
    QObject::connect(queue.RunTimer, &QTimer::timeout, [] { KyrnRunTurnEvents(); });
  }
  if (!queue.RunTimer->isActive()) queue.RunTimer->start();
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
