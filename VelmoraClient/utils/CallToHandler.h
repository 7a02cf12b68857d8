#pragma once
// The desktop's "callto:" handler for one session: looked up once (GetCallToHandlerPath runs
// xdg-mime, which may take seconds) on a pool thread, its answer kept for the session. The
// owner may start the lookup early so that the answer is there when it is needed.

#include <QString>
#include <functional>
#include <memory>

namespace velmora {

class TCallToHandlerLookup {
 public:
  static constexpr int kWaitMs = 3000;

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

 private:
  struct TState;
  std::function<QString()> m_lookup;
  std::shared_ptr<TState> m_state;
};

}  // namespace velmora
