#pragma once
// The session's pulse on the UI thread, from a connect to the end of its session: every 30 ms
// it runs the project's data dispatch (once a session runs) and, once the connection is lost
// and the session may end, the connection's end-of-session notification. An exception of
// either is logged and the pulse goes on, so later data and the loss of the connection are
// still noticed.
//
// A timer does not come again while its own work waits in a nested event loop (a data handler
// that opens a modal window): a watch of its own, at the same rate, tells OnLoss of a lost
// connection wherever the UI thread waits.

#include <QObject>
#include <QTimer>
#include <functional>

namespace velmora {

class TConnection;

class TIdleTimer : public QObject {
 public:
  static constexpr int kIntervalMs = 30;

  // `sessionMayEnd` asks, and changes nothing, whether the end of a session may be handled now:
  // not while its preparation is under way, nor under a running script call. A call that waits
  // for the user in a nested event loop is ended through OnLoss (the main window closes the
  // script host there); the end then follows at a later pulse.
  TIdleTimer(TConnection& connection, std::function<bool()> sessionMayEnd);

  void Start();
  // Stops the pulse and forgets the dispatch.
  void Stop();
  bool IsActive() const { return m_timer.isActive(); }
  // From now on `dispatch` runs at every pulse (null: none).
  void SetDispatch(std::function<void()> dispatch) { m_dispatch = std::move(dispatch); }
  bool IsDispatching() const { return static_cast<bool>(m_dispatch); }

  // One pulse (the timer's work; tests call it directly).
  void Tick();

  // Runs at every beat of the watch while the pulse runs and the connection is lost.
  std::function<void()> OnLoss;

 private:
  TConnection& m_connection;
  std::function<bool()> m_sessionMayEnd;
  std::function<void()> m_dispatch;
  QTimer m_timer;
  QTimer m_lossWatch;
};

}  // namespace velmora
