/*
 * Runs the callto-handler lookup once on Qt's global pool and lets callers wait briefly for it.
 * State makes the shared TState under m_lock and starts the task. The task stores the name under
 * the state's own lock and wakes every waiter. Forget drops the state, so the next call starts a
 * new task.
 */
#include "utils/CallToHandler.h"

#include <QThreadPool>
#include <chrono>
#include <condition_variable>

#include "utils/AppFolders.h"

namespace velmora {

// Shared with the pool thread, which may outlive the lookup object.
struct TCallToHandlerLookup::TState {
  std::mutex Lock;
  std::condition_variable Done;
  bool Answered = false;
  QString Name;
};

TCallToHandlerLookup& TCallToHandlerLookup::Process() {
  static TCallToHandlerLookup lookup;
  return lookup;
}

TCallToHandlerLookup::TCallToHandlerLookup(std::function<QString()> lookup) : m_lookup(std::move(lookup)) {
  if (!m_lookup) m_lookup = &GetCallToHandlerPath;
}

TCallToHandlerLookup::~TCallToHandlerLookup() = default;

void TCallToHandlerLookup::Begin() { State(); }

std::shared_ptr<TCallToHandlerLookup::TState> TCallToHandlerLookup::State() {
  const std::lock_guard guard(m_lock);
  if (m_state) return m_state;
  m_state = std::make_shared<TState>();
  QThreadPool::globalInstance()->start([state = m_state, lookup = m_lookup] {
    const QString name = lookup();
    const std::lock_guard answered(state->Lock);
    state->Name = name;
    state->Answered = true;
    state->Done.notify_all();
  });
  return m_state;
}

QString TCallToHandlerLookup::Name() {
  const std::shared_ptr<TState> state = State();
  std::unique_lock lock(state->Lock);
  state->Done.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&state] { return state->Answered; });
  // After a time-out the name is empty, yet the task keeps running and a later Name can still get
  // its answer.
  return state->Answered ? state->Name : QString();
}

void TCallToHandlerLookup::Forget() {
  const std::lock_guard guard(m_lock);
  m_state.reset();
}

}  // namespace velmora
