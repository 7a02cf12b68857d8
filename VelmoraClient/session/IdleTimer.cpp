/*
 * Runs two timers at the same interval. The pulse calls the dispatch callback and, once the
 * connection is lost and the session may end, stops both timers and reports the disconnection
 * once. The loss watch calls OnLoss on every tick while the connection stays lost. Each callback's
 * exception is logged and swallowed, so the timers keep running.
 */
#include "IdleTimer.h"

#include <QLoggingCategory>
#include <exception>

#include "connection/Connectionunit.h"

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcIdle, "velmora.session")

template <class Body>
void RunLogged(const char* what, const Body& body) {
  try {
    body();
  } catch (const std::exception& error) {
    qCWarning(lcIdle) << what << "failed:" << error.what();
  } catch (...) {
    qCWarning(lcIdle) << what << "failed.";
  }
}

}  // namespace

TIdleTimer::TIdleTimer(TConnection& connection, std::function<bool()> sessionMayEnd)
    : m_connection(connection), m_sessionMayEnd(std::move(sessionMayEnd)) {
  m_timer.setInterval(kIntervalMs);
  connect(&m_timer, &QTimer::timeout, this, &TIdleTimer::Tick);
  m_lossWatch.setInterval(kIntervalMs);
  connect(&m_lossWatch, &QTimer::timeout, this, [this] {
    if (m_connection.GetState() == TConnection::Lost && OnLoss) RunLogged("Loss of the connection", OnLoss);
  });
}

void TIdleTimer::Start() {
  m_timer.start();
  m_lossWatch.start();
}

void TIdleTimer::Stop() {
  m_timer.stop();
  m_lossWatch.stop();
  m_dispatch = nullptr;
}

void TIdleTimer::Tick() {
  // Calls a local copy, because the callback may call Stop, and Stop clears m_dispatch while that
  // callback is still running.
  if (const auto dispatch = m_dispatch) RunLogged("Data dispatch", dispatch);
  if (m_connection.GetState() == TConnection::Lost && m_timer.isActive() && (!m_sessionMayEnd || m_sessionMayEnd())) {
    // One notification per lost connection: the pulse ends with it.
    Stop();
    RunLogged("End of session", [&] { m_connection.NotifyDisconnected(); });
  }
}

}  // namespace velmora
