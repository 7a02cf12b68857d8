// Bounded waits on the command connection: an execute has one overall deadline however many
// progress answers arrive and however slowly an answer's bytes come, every other answer (the
// greeting's, an authentication's) must arrive whole within its time-out, and an abort from
// another thread ends a waiting execute or connect without the command lock.

#include <future>
#include <optional>
#include <thread>

#include "cli_test_support.h"
#include "raw_server.h"
#include "CasePrinting.h"

namespace clitest {
namespace {

BlobPtr progress_command(kyrn_cli* client, uint8_t count, uint16_t step_ms)
{
  BlobPtr command = make_test_command(client, kProgress);
  kyrn_blob_write_uint8(command.get(), count);
  kyrn_blob_write_uint16(command.get(), step_ms);
  return command;
}

// Progress answers well inside the per-answer time-out, for far longer than the execute's
// deadline: the execute gives up (and ends the session) instead of waiting for the result.
TEST(CliExecuteBound, EndlessProgressEndsAtTheExecuteDeadline)
{
  auto server = start_server({});
  Client client;
  ASSERT_EQ(client.connect(*server), 0);
  // 255 answers 100 ms apart (25 s) against a deadline of 3 x 400 ms.
  BlobPtr command = progress_command(client, 255, 100);
  {
    const TimeoutScope timeout(kShortTimeoutMs);
    EXPECT_EQ(execute(client, command.get()), KYRN_CLI_NO_RESPONSE);
  }
  EXPECT_TRUE(client.probe.wait_disconnect());
  EXPECT_EQ(execute(client, command.get()), KYRN_CLI_NOT_CONNECTED);
}

// Progress within the deadline still ends with the result (the bound counts from the request).
TEST(CliExecuteBound, ProgressWithinTheDeadlineStillGivesTheResult)
{
  auto server = start_server({});
  Client client;
  ASSERT_EQ(client.connect(*server), 0);
  BlobPtr command = progress_command(client, 3, 50);
  BlobPtr result;
  ASSERT_EQ(execute(client, command.get(), &result), 0);
  uint8_t count = 0;
  EXPECT_EQ(kyrn_blob_read_uint8(result.get(), &count), 0);
  EXPECT_EQ(count, 3);
}

// An execute that holds the command lock waiting for answers is ended by an abort from another
// thread; the abort itself never takes the lock. While the abort stands connects fail at once;
// once it is lifted the client connects again.
TEST(CliExecuteBound, AnAbortEndsAWaitingExecuteWithoutTheCommandLock)
{
  // Only the abort can end the wait before the tests' long time-out.
  auto server = start_server({});
  Client client;
  ASSERT_EQ(client.connect(*server), 0);
  auto waiting = std::async(std::launch::async, [&] {
    BlobPtr command = progress_command(client, 255, 100);
    return execute(client, command.get());
  });
  BlobPtr probe = make_test_command(client, kEcho);
  ASSERT_TRUE(eventually([&] {
    return kyrn_cli_send_command_inform(client, probe.get(), 1) == KYRN_CLI_BUSY;
  }));
  kyrn_cli_abort(client, 1);  // returns although the execute holds the lock
  ASSERT_EQ(waiting.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(waiting.get(), KYRN_CLI_NO_RESPONSE);
  EXPECT_TRUE(client.probe.wait_disconnect());

  EXPECT_EQ(client.connect(*server), KYRN_CLI_ABORTED);
  kyrn_cli_abort(client, 0);
  ASSERT_EQ(client.connect(*server), 0);
  BlobPtr echo = make_test_command(client, kEcho);
  EXPECT_EQ(execute(client, echo.get()), 0);
}

// A server that accepts and never greets holds a connect for the greeting time-out; an abort
// ends it at once.
TEST(CliExecuteBound, AnAbortEndsAConnectToASilentServer)
{
  Listener silent;  // the system accepts; nobody answers
  Client client;
  auto connecting = std::async(std::launch::async, [&] {
    return kyrn_cli_connect(client, "127.0.0.1", silent.port(), nullptr, &SessionProbe::on_disconnect,
                            nullptr);
  });
  auto peer = silent.accept();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(peer->read_frame());  // the greeting has gone out: the client waits for the answer
  kyrn_cli_abort(client, 1);
  ASSERT_EQ(connecting.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(connecting.get(), KYRN_CLI_ABORTED);
  EXPECT_EQ(kyrn_cli_connect_failure(client), KYRN_CLI_ABORTED);
  EXPECT_EQ(client.probe.disconnects(), 0);  // no session was made
  kyrn_cli_abort(client, 0);
}

// An answer whose bytes come one at a time, each well inside the socket's time-out for one
// read, still has to be whole by the execute's deadline: 45 bytes 100 ms apart against a
// deadline of 3 x 400 ms.
TEST(CliExecuteBound, ATrickledAnswerEndsAtTheExecuteDeadline)
{
  auto server = start_server({});
  Client client;
  ASSERT_EQ(client.connect(*server), 0);
  ASSERT_EQ(set_session_fault(client, "trickle-answers:100"), 0);
  BlobPtr echo = make_test_command(client, kEcho);
  ASSERT_NE(echo, nullptr);
  for (int i = 0; i < 10; ++i)
    kyrn_blob_write_uint32(echo.get(), 0x01020304);
  {
    const TimeoutScope timeout(kShortTimeoutMs);
    EXPECT_EQ(execute(client, echo.get()), KYRN_CLI_NO_RESPONSE);
  }
  EXPECT_TRUE(client.probe.wait_disconnect());
}

// Sends bytes one at a time, gap_ms apart, until all are out or the peer has gone.
void trickle(RawConnection& peer, const Bytes& bytes, int gap_ms)
{
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    if (!peer.send_raw(Bytes{bytes[i]}))
      return;
  }
}

Bytes greeting_answer(uint8_t auth_type)
{
  return RawConnection::frame({0x00, 0x82, 'c', '1', auth_type});
}

// The greeting's and an authentication's answers, each trickled a byte every 300 ms (well
// within the socket's time-out for one read) so that it takes longer than an answer time-out
// of 1 s (8 and 4 gaps). Only the answer under test runs with that time-out.
constexpr int kTrickleGapMs = 300;
constexpr int kTrickledAnswerTimeoutMs = 1000;

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct TrickledAnswerCase {
  const char* name;
  bool authentication;  // the greeting is answered at once, the authentication trickled
  int expected;
};

class CliTrickledAnswer : public ::testing::TestWithParam<TrickledAnswerCase> {};

TEST_P(CliTrickledAnswer, FailsAtItsTimeOut)
{
  const TrickledAnswerCase& c = GetParam();
  Listener listener;
  Client client;
  auto serving = serve_after_greeting(listener, [&](RawConnection& peer) {
    if (!c.authentication) {
      trickle(peer, greeting_answer(KYRN_AUTH_NONE), kTrickleGapMs);
      return;
    }
    peer.send_raw(greeting_answer(KYRN_AUTH_PASSWORD));
    if (peer.read_frame())
      trickle(peer, RawConnection::frame({0x00}), kTrickleGapMs);
  });
  std::optional<TimeoutScope> timeout;
  if (!c.authentication)
    timeout.emplace(kTrickledAnswerTimeoutMs);
  int rc = kyrn_cli_connect(client, "127.0.0.1", listener.port(), nullptr,
                            &SessionProbe::on_disconnect, nullptr);
  if (c.authentication) {
    ASSERT_EQ(rc, 0);
    timeout.emplace(kTrickledAnswerTimeoutMs);
    rc = kyrn_cli_authenticate_pass(client, "secret");
  }
  EXPECT_EQ(rc, c.expected);
  if (!c.authentication) {
    EXPECT_EQ(kyrn_cli_connect_failure(client), KYRN_CLI_TIMED_OUT);
  }
  serving.wait();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CliTrickledAnswer,
    ::testing::Values(TrickledAnswerCase{"Greeting", false, KYRN_CLI_NO_RESPONSE},
                      TrickledAnswerCase{"Authentication", true, KYRN_CLI_NO_RESPONSE}),
    kyrn_testing::CaseName());

}  // namespace
}  // namespace clitest
