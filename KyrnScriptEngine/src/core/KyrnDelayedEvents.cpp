#include "core/KyrnDelayedEvents.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "base/KyrnOwnThread.h"
#include "core/KyrnScript.h"

using namespace AngelScript;

namespace {

// What a waiting event holds besides itself: its function's and Caller's share of the
// schedule and the queue.
constexpr size_t kDelayedEventBytes = sizeof(TKyrnTurnEvent) + 256;

}  // namespace

TKyrnDelayedEvents::TKyrnDelayedEvents() : m_timer(this) {
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, [this] { TakeDue(); });
  // The events run on the UI thread, whichever thread made the host.
  QCoreApplication* application = QCoreApplication::instance();
  if (application != nullptr && thread() != application->thread()) moveToThread(application->thread());
}

TKyrnDelayedEvents::~TKyrnDelayedEvents() { DropAll(); }

void TKyrnDelayedEvents::Set(int delayMs, asIScriptFunction* function, bool hasCaller, TKyrnObject* caller) {
  if (function == nullptr) return;
  if (m_waiting.load() >= kMaxWaiting) {
    throw TKyrnScriptException("A script cannot keep more than " + std::to_string(kMaxWaiting) +
                               " delayed events waiting");
  }
  TKyrnTurnEvent event;
  event.Charge = std::make_unique<TKyrnScriptMemoryCharge>();
  event.Charge->Resize(kDelayedEventBytes);
  function->AddRef();
  event.Function = function;
  event.Delayed = true;
  event.HasCaller = hasCaller;
  event.Caller = caller;
  m_waiting.fetch_add(1);
  const Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayMs);
  if (QThread::currentThread() == thread()) {
    Add(due, std::move(event));
    return;
  }
  // Dropped with the schedule when it goes first (DropAll).
  auto held = std::make_shared<TKyrnTurnEvent>(std::move(event));
  KyrnRunOnOwnThread(this, [this, due, held] { Add(due, std::move(*held)); });
}

void TKyrnDelayedEvents::Add(Clock::time_point due, TKyrnTurnEvent event) {
  if (due <= Clock::now()) {
    KyrnQueueTurnEvent(std::move(event));
    return;
  }
  const bool earliest = m_timed.empty() || due < m_timed.begin()->first;
  m_timed.emplace(due, std::move(event));  // after those due at the same time
  if (earliest) Arm();
}

void TKyrnDelayedEvents::TakeDue() {
  const Clock::time_point now = Clock::now();
  while (!m_timed.empty() && m_timed.begin()->first <= now) {
    KyrnQueueTurnEvent(std::move(m_timed.begin()->second));
    m_timed.erase(m_timed.begin());
  }
  Arm();
}

void TKyrnDelayedEvents::Arm() {
  if (m_timed.empty()) {
    m_timer.stop();
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_timed.begin()->first - Clock::now());
  m_timer.start(int(std::clamp<long long>(wait.count(), 0, INT_MAX)));
}

void TKyrnDelayedEvents::DropAll() {
  // The events handed over from another thread that the UI thread has not taken yet.
  QCoreApplication::removePostedEvents(this);
  if (QThread::currentThread() == thread()) m_timer.stop();
  std::multimap<Clock::time_point, TKyrnTurnEvent> dropped;
  dropped.swap(m_timed);
  dropped.clear();
}
