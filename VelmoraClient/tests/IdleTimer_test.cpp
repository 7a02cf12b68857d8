// The session's pulse: the dispatch keeps running whatever it throws, and the end of a session
// is handed over once, only when the session may end.
#include <stdexcept>

#include "ClientFixture.h"
#include "session/IdleTimer.h"

using namespace velmora;

using IdleTimerTest = ServerTest;

TEST_F(IdleTimerTest, AThrowingDispatchNeverStopsThePulse) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TIdleTimer timer(*m_connection, [] { return true; });
  int calls = 0;
  timer.SetDispatch([&] {
    ++calls;
    if (calls % 2 == 1) throw std::runtime_error("update failed");
    throw 42;  // not even an exception class
  });
  timer.Start();
  SpinUntil([&] { return calls >= 4; });
  EXPECT_GE(calls, 4);
  EXPECT_TRUE(timer.IsActive());
  timer.Stop();
  EXPECT_FALSE(timer.IsDispatching());
}

TEST_F(IdleTimerTest, TheEndOfASessionIsHandedOverOnceAndOnlyWhenItMayEnd) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  bool mayEnd = false;
  int ended = 0;
  m_connection->OnDisconnected = [&] {
    ++ended;
    throw std::runtime_error("a failing end of session is only logged");
  };
  TIdleTimer timer(*m_connection, [&] { return mayEnd; });
  timer.Start();
  m_connection->Disconnect();
  ASSERT_EQ(m_connection->GetState(), TConnection::Lost);
  timer.Tick();
  timer.Tick();
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(timer.IsActive());

  mayEnd = true;
  timer.Tick();
  timer.Tick();
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(timer.IsActive());
}
