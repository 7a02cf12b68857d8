#include "utils/CallToHandler.h"

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "utils/AppFolders.h"

namespace velmora {

// Shared with the pool thread, which may outlive the lookup object.
struct TCallToHandlerLookup::TState {
  std::mutex Lock;
  std::condition_variable Done;
  bool Answered = false;
  QString Name;
};

TCallToHandlerLookup::TCallToHandlerLookup(std::function<QString()> lookup) : m_lookup(std::move(lookup)) {
  if (!m_lookup) m_lookup = &GetCallToHandlerPath;
}

TCallToHandlerLookup::~TCallToHandlerLookup() = default;

void TCallToHandlerLookup::Begin() {
  if (m_state) return;
  m_state = std::make_shared<TState>();
  QThreadPool::globalInstance()->start([state = m_state, lookup = m_lookup] {
    const QString name = lookup();
    const std::lock_guard guard(state->Lock);
    state->Name = name;
    state->Answered = true;
    state->Done.notify_all();
  });
}

QString TCallToHandlerLookup::Name() {
  Begin();
  std::unique_lock lock(m_state->Lock);
  m_state->Done.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return m_state->Answered; });
  return m_state->Answered ? m_state->Name : QString();
}

}  // namespace velmora
