// Commands: create, execute with its answers, inform, the command lock, and the end of a
// session when an execute gets no answer.

#include <thread>

#include "cli_test_support.h"

namespace clitest {
namespace {

class CliCommand : public ::testing::Test {
protected:
  void start(std::vector<std::string> args = {})
  {
    server = start_server(std::move(args));
    ASSERT_EQ(client.connect(*server), 0);
  }

  std::unique_ptr<TestServerProcess> server;
  Client client;
};

// Executes an echo of `value` and expects that value back, so the answer read was the echo's own;
// the command as sent.
BlobPtr expect_echo(kyrn_cli* client, uint16_t value)
{
  BlobPtr echo = make_test_command(client, kEcho);
  kyrn_blob_write_uint16(echo.get(), value);
  BlobPtr result;
  EXPECT_EQ(execute(client, echo.get(), &result), 0);
  uint16_t answered = 0;
  EXPECT_TRUE(result != nullptr && kyrn_blob_read_uint16(result.get(), &answered) == 0);
  EXPECT_EQ(answered, value);
  return echo;
}

TEST_F(CliCommand, CreatedBlobStartsWithTypeAndClientIdAndInformSetsType6)
{
  ASSERT_NO_FATAL_FAILURE(start());
  kyrn_blob* raw = nullptr;
  ASSERT_EQ(kyrn_cli_create_command(client, &raw), 0);
  BlobPtr command(raw);
  uint8_t* data = nullptr;
  kyrn_blob_get_pointer(command.get(), &data);
  ASSERT_GE(kyrn_blob_get_size(command.get()), 2);
  EXPECT_EQ(data[0], 0);
  // The client ID follows as an ansistring (one-byte length prefix for short IDs).
  ASSERT_GE(data[1], 0x80);
  const size_t id_length = data[1] & 0x7F;
  EXPECT_GT(id_length, 0u);
  EXPECT_EQ(static_cast<size_t>(kyrn_blob_get_size(command.get())), 2 + id_length);

  kyrn_blob_write_ansistring(command.get(), "test");
  kyrn_blob_write_uint8(command.get(), 0);
  kyrn_blob_write_uint8(command.get(), kEcho);
  const int64_t size = kyrn_blob_get_size(command.get());
  EXPECT_EQ(kyrn_cli_send_command_inform(client, command.get(), 0), 0);
  kyrn_blob_get_pointer(command.get(), &data);
  EXPECT_EQ(data[0], KYRN_REQUEST_INFORM);
  EXPECT_EQ(kyrn_blob_get_size(command.get()), size);  // only the first byte changes

  // An inform has no answer: the next execute reads its own.
  const BlobPtr echo = expect_echo(client, 0xBEEF);
  kyrn_blob_get_pointer(echo.get(), &data);
  EXPECT_EQ(data[0], KYRN_REQUEST_EXECUTE);
}

TEST_F(CliCommand, ProgressAnswersAreSkippedUntilTheResult)
{
  ASSERT_NO_FATAL_FAILURE(start());
  // The answer time-out is far above any hang, so only the order of the answers decides: six
  // progress answers are read and dropped, the result after them is the execute's, and the
  // next execute reads its own answer, none left over from the first.
  const TimeoutScope timeout(static_cast<int>(kHangGuard.count()));
  BlobPtr command = make_test_command(client, kProgress);
  kyrn_blob_write_uint8(command.get(), 6);
  kyrn_blob_write_uint16(command.get(), 5);
  BlobPtr result;
  ASSERT_EQ(execute(client, command.get(), &result), 0);
  uint8_t count = 0;
  EXPECT_EQ(kyrn_blob_read_uint8(result.get(), &count), 0);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(kyrn_blob_get_remaining(result.get()), 0);

  expect_echo(client, 0xCAFE);
  EXPECT_EQ(client.probe.disconnects(), 0);
}

TEST_F(CliCommand, KeepAlivesBeforeAnswersAreSkipped)
{
  ASSERT_NO_FATAL_FAILURE(start({"--fault", "keepalive-answers:3"}));
  BlobPtr command = make_test_command(client, kProgress);
  kyrn_blob_write_uint8(command.get(), 2);
  kyrn_blob_write_uint16(command.get(), 10);
  BlobPtr result;
  ASSERT_EQ(execute(client, command.get(), &result), 0);
  uint8_t count = 0;
  kyrn_blob_read_uint8(result.get(), &count);
  EXPECT_EQ(count, 2);
}

TEST_F(CliCommand, ErrorStatusGivesFailedAndNoResult)
{
  ASSERT_NO_FATAL_FAILURE(start({"--fault", "execute-status:7"}));
  BlobPtr command = make_test_command(client, kEcho);
  kyrn_blob* result = reinterpret_cast<kyrn_blob*>(0x1);
  EXPECT_EQ(kyrn_cli_send_command_execute(client, command.get(), &result, 0), KYRN_CLI_FAILED);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(client.probe.disconnects(), 0);  // an error answer leaves the session up
  EXPECT_EQ(kyrn_cli_send_command_inform(client, command.get(), 0), 0);
}

// The protocol has no request identifier: an execute that gets no answer within the time-out
// ends the session, so that a late answer is never read as the next command's.
TEST_F(CliCommand, UnansweredExecuteEndsTheSession)
{
  ASSERT_NO_FATAL_FAILURE(start({"--fault", "no-answer"}));
  BlobPtr command = make_test_command(client, kEcho);
  {
    const TimeoutScope timeout(kShortTimeoutMs);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(execute(client, command.get()), KYRN_CLI_NO_RESPONSE);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kHangGuard);
  }
  EXPECT_EQ(client.probe.disconnects(), 1);
  EXPECT_EQ(execute(client, command.get()), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(kyrn_cli_send_command_inform(client, command.get(), 0), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(client.probe.disconnects(), 1);
}

TEST_F(CliCommand, ServerClosingOnExecuteEndsTheSession)
{
  ASSERT_NO_FATAL_FAILURE(start({"--fault", "close-on-execute"}));
  BlobPtr command = make_test_command(client, kEcho);
  EXPECT_EQ(execute(client, command.get()), KYRN_CLI_NO_RESPONSE);
  EXPECT_EQ(client.probe.disconnects(), 1);
}

TEST_F(CliCommand, NonBlockingCallsGiveBusyWhileAnExecuteWaits)
{
  // The slow execute must hold the lock while the others are tried: its answer comes seconds
  // later, far more than the two tries take on a loaded machine, and far within the time-out.
  const uint16_t delay_ms = 3000;
  ASSERT_NO_FATAL_FAILURE(start());
  std::atomic<int> slow_result{99};
  std::thread slow([&] {
    BlobPtr delay = make_test_command(client, kDelay);
    if (delay != nullptr && kyrn_blob_write_uint16(delay.get(), delay_ms) == 0)
      slow_result = execute(client, delay.get());
  });
  struct JoinOnExit {
    std::thread& thread;
    ~JoinOnExit()
    {
      if (thread.joinable())
        thread.join();
    }
  } join_slow{slow};
  // Wait until the slow execute holds the lock (a non-blocking inform then gives busy).
  BlobPtr probe = make_test_command(client, kEcho);
  ASSERT_NE(probe, nullptr);
  ASSERT_TRUE(eventually([&] {
    return kyrn_cli_send_command_inform(client, probe.get(), 1) == KYRN_CLI_BUSY;
  }));
  EXPECT_EQ(execute(client, probe.get(), nullptr, 1), KYRN_CLI_BUSY);
  // A blocking execute waits for the lock and then gets its own answer.
  ASSERT_EQ(kyrn_blob_write_uint8(probe.get(), 42), 0);
  BlobPtr result;
  ASSERT_EQ(execute(client, probe.get(), &result, 0), 0);
  ASSERT_NE(result, nullptr);
  uint8_t echoed = 0;
  EXPECT_EQ(kyrn_blob_read_uint8(result.get(), &echoed), 0);
  EXPECT_EQ(echoed, 42);
  slow.join();
  EXPECT_EQ(slow_result.load(), 0);
}

TEST_F(CliCommand, CommandsOnAClosedConnectionReleaseTheLock)
{
  ASSERT_NO_FATAL_FAILURE(start());
  BlobPtr command = make_test_command(client, kEcho);
  kyrn_cli_disconnect(client);
  EXPECT_EQ(kyrn_cli_send_command_inform(client, command.get(), 0), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(execute(client, command.get(), nullptr, 0), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(execute(client, command.get(), nullptr, 1), KYRN_CLI_NOT_CONNECTED);
}

TEST_F(CliCommand, MalformedCommandBlobsAreRefused)
{
  ASSERT_NO_FATAL_FAILURE(start());
  kyrn_blob* empty = nullptr;
  kyrn_blob_create(&empty);
  BlobPtr holder(empty);
  kyrn_blob* result = nullptr;
  EXPECT_EQ(kyrn_cli_send_command_execute(client, empty, &result, 0), KYRN_CLI_FAILED);
  EXPECT_EQ(kyrn_cli_send_command_execute(client, nullptr, &result, 0), KYRN_CLI_FAILED);
  EXPECT_EQ(kyrn_cli_send_command_inform(client, empty, 0), KYRN_CLI_FAILED);
}

// Keep-alives that the client sends on the command connection while an execute waits for its
// answers do not disturb the exchange.
TEST_F(CliCommand, ClientKeepAlivesDuringAnExecute)
{
  kyrn_tcp_internal_set_keepalive_timing(0.05, 10);
  ASSERT_NO_FATAL_FAILURE(start());
  BlobPtr command = make_test_command(client, kProgress);
  kyrn_blob_write_uint8(command.get(), 4);
  kyrn_blob_write_uint16(command.get(), 100);
  BlobPtr result;
  EXPECT_EQ(execute(client, command.get(), &result), 0);
  kyrn_tcp_internal_set_keepalive_timing(0, 0);
  uint8_t count = 0;
  kyrn_blob_read_uint8(result.get(), &count);
  EXPECT_EQ(count, 4);
}

}  // namespace
}  // namespace clitest
