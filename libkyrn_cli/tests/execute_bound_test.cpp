// Bounded waits on the command connection: an execute has one overall deadline however many
// progress answers arrive, and an abort from another thread ends a waiting execute or connect
// without the command lock.

#include <future>
#include <thread>

#include "cli_test_support.h"
#include "raw_server.h"

namespace clitest {
namespace {

// Restores the tests' connection time-out when a test changed it.
struct TimeoutScope {
  explicit TimeoutScope(int milliseconds) { kyrn_cli_internal_set_timeout_ms(milliseconds); }
  ~TimeoutScope() { kyrn_cli_internal_set_timeout_ms(kTestTimeoutMs); }
};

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
  EXPECT_EQ(execute(client, command.get()), KYRN_CLI_NO_RESPONSE);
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
  TimeoutScope long_waits(20000);  // only the abort can end the wait early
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
  }, 2s));
  kyrn_cli_abort(client, 1);  // returns although the execute holds the lock
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), KYRN_CLI_NO_RESPONSE);
  EXPECT_TRUE(client.probe.wait_disconnect());

  EXPECT_EQ(client.connect(*server), KYRN_CLI_CONNECT_FAILED);
  kyrn_cli_abort(client, 0);
  ASSERT_EQ(client.connect(*server), 0);
  BlobPtr echo = make_test_command(client, kEcho);
  EXPECT_EQ(execute(client, echo.get()), 0);
}

// A server that accepts and never greets holds a connect for the greeting time-out; an abort
// ends it at once.
TEST(CliExecuteBound, AnAbortEndsAConnectToASilentServer)
{
  TimeoutScope long_waits(20000);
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
  ASSERT_EQ(connecting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(connecting.get(), KYRN_CLI_NO_RESPONSE);
  EXPECT_EQ(client.probe.disconnects(), 0);  // no session was made
  kyrn_cli_abort(client, 0);
}

}  // namespace
}  // namespace clitest
