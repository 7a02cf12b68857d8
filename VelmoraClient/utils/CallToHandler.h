#pragma once
// The desktop's "callto:" handler: looked up once per process (GetCallToHandlerPath runs
// xdg-mime, which may take seconds) on a pool thread, its answer kept for every later session.
// The conference may start the lookup early so that the answer is there when it is needed.

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora {

class TCallToHandlerLookup {
 public:
  static constexpr int kWaitMs = 3000;

  // The lookup of this process (GetCallToHandlerPath).
  static TCallToHandlerLookup& Process();

  // `lookup` gives the handler's name (GetCallToHandlerPath unless a test gives another).
  explicit TCallToHandlerLookup(std::function<QString()> lookup = {});
  // Does not wait for a lookup that runs: its answer then goes nowhere.
  ~TCallToHandlerLookup();
  TCallToHandlerLookup(const TCallToHandlerLookup&) = delete;
  TCallToHandlerLookup& operator=(const TCallToHandlerLookup&) = delete;

  // Starts the lookup unless it started already.
  void Begin();
  // The handler's name: begins the lookup when needed, then waits for its answer at most
  // kWaitMs; empty when there is none (or none yet).
  QString Name();
  // Drops the answer, so that the next Begin asks again (for tests that change the desktop).
  void Forget();

 private:
  struct TState;
  std::shared_ptr<TState> State();

  std::function<QString()> m_lookup;
  std::mutex m_lock;  // guards m_state
  std::shared_ptr<TState> m_state;
};

}  // namespace velmora
