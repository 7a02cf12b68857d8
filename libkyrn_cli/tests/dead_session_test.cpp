// Half-dead sessions. A request that cannot be sent whole: a server that stops reading takes in
// part of a large command, then the send time-out expires inside the frame. The stream is then
// unusable, so the session ends exactly as after a failed read: the disconnect callback runs
// once, later commands give -20, and no socket stays registered for keep-alive once the client
// is freed. A command connection closed by a failed keep-alive ends the session the same way.

#include <sys/socket.h>
#include <sys/time.h>

#include <functional>
#include <future>
#include <thread>

#include "cli_test_support.h"
#include "raw_server.h"
#include "session.h"
#include "CasePrinting.h"

namespace clitest {
namespace {

// More than the socket buffers of a peer that never reads can hold.
constexpr size_t kOversizedPayload = 32u << 20;

// The greeting answer: success, client ID "cut", no authentication.
const Bytes kGreetingAnswer{0x00, 0x83, 'c', 'u', 't', KYRN_AUTH_NONE};

// Gives the command connection of a client connected under the tests' long time-out the short
// send time-out, so that only the send that must fail waits for it.
void shorten_send_timeout(kyrn_cli* client)
{
  kyrn_socket* socket = nullptr;
  ASSERT_EQ(kyrn_tcpclient_get_socket(client->command, &socket), 0);
  const timeval limit{0, kShortTimeoutMs * 1000};
  ASSERT_EQ(::setsockopt(kyrn_socket_get_socket(socket), SOL_SOCKET, SO_SNDTIMEO, &limit,
                         sizeof limit),
            0);
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct Sender {
  const char* name;
  std::function<int(kyrn_cli*, kyrn_blob*)> send;
};

// A protocol client whose disconnects the probe counts, connected to the test peer; null when it
// cannot connect.
kyrn_cli* connect_probe(SessionProbe& probe, int port)
{
  int error = 1;
  kyrn_cli* client = kyrn_cli_init(&error, &probe);
  if (client == nullptr)
    return nullptr;
  kyrn_blob* properties = nullptr;
  kyrn_blob_create(&properties);
  const int connected = kyrn_cli_connect(client, "127.0.0.1", port, nullptr,
                                         &SessionProbe::on_disconnect, properties);
  kyrn_blob_destroy(properties);
  EXPECT_EQ(connected, 0);
  return client;
}

class CliSendFailure : public ::testing::TestWithParam<Sender> {};

TEST_P(CliSendFailure, EndsTheSessionOnceAndFreesEveryRegistration)
{
  const int registered_before = kyrn_tcp_internal_registered_count();
  Listener listener;
  std::promise<void> client_done;
  std::shared_future<void> done = client_done.get_future().share();
  std::thread peer([&listener, done] {
    std::unique_ptr<RawConnection> command = listener.accept();
    if (!command || !command->read_frame() || !command->send_frame(kGreetingAnswer))
      return;
    done.wait();  // reads nothing more until the client is done
  });
  // Lets the peer go and waits for it however the test ends.
  struct PeerRelease {
    std::promise<void>& done;
    std::thread& peer;
    ~PeerRelease()
    {
      done.set_value();
      peer.join();
    }
  } release{client_done, peer};

  auto probe = std::make_unique<SessionProbe>();
  kyrn_cli* client = connect_probe(*probe, listener.port());
  ASSERT_NE(client, nullptr);
  ASSERT_NO_FATAL_FAILURE(shorten_send_timeout(client));

  kyrn_blob* command = nullptr;
  ASSERT_EQ(kyrn_cli_create_command(client, &command), 0);
  const std::vector<uint8_t> payload(kOversizedPayload, 0x5A);
  ASSERT_EQ(kyrn_blob_write_direct(command, payload.data(), payload.size()), 0);
  EXPECT_EQ(GetParam().send(client, command), KYRN_CLI_SEND_FAILED);
  EXPECT_EQ(probe->disconnects(), 1);

  // The session is over: no half-dead connection answers the next commands.
  kyrn_blob* small = nullptr;
  ASSERT_EQ(kyrn_cli_create_command(client, &small), 0);
  kyrn_blob* result = nullptr;
  EXPECT_EQ(kyrn_cli_send_command_execute(client, small, &result, 0), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(kyrn_cli_send_command_inform(client, small, 0), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(probe->disconnects(), 1);
  kyrn_blob_destroy(small);
  kyrn_blob_destroy(command);

  kyrn_cli_uninit(client);
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), registered_before);
  EXPECT_EQ(probe->disconnects(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, CliSendFailure,
    ::testing::Values(Sender{"Execute",
                             [](kyrn_cli* client, kyrn_blob* command) {
                               kyrn_blob* result = nullptr;
                               const int rc =
                                   kyrn_cli_send_command_execute(client, command, &result, 0);
                               kyrn_blob_destroy(result);
                               return rc;
                             }},
                      Sender{"Inform",
                             [](kyrn_cli* client, kyrn_blob* command) {
                               return kyrn_cli_send_command_inform(client, command, 0);
                             }}),
    kyrn_testing::CaseName());

// A keep-alive that fails closes the command connection behind the session's back (the server
// went away). The next command finds it closed: it gives -20 and ends the session, so the
// disconnect callback still runs, once.
TEST(CliDeadConnection, ACommandOnAConnectionTheKeepAliveClosedEndsTheSession)
{
  const int registered_before = kyrn_tcp_internal_registered_count();
  Listener listener;
  std::thread peer([&listener] {
    std::unique_ptr<RawConnection> command = listener.accept();
    if (command && command->read_frame())
      command->send_frame(kGreetingAnswer);
  });  // the connection closes as the peer returns
  struct Join {
    std::thread& thread;
    ~Join() { thread.join(); }
  } join{peer};

  auto probe = std::make_unique<SessionProbe>();
  kyrn_cli* client = connect_probe(*probe, listener.port());
  ASSERT_NE(client, nullptr);

  kyrn_tcp_internal_set_keepalive_timing(0.02, 5);
  const bool closed = eventually(
      [&] { return kyrn_tcp_internal_registered_count() == registered_before; });
  kyrn_tcp_internal_set_keepalive_timing(0, 0);
  ASSERT_TRUE(closed) << "the keep-alive never closed the dead connection";
  EXPECT_EQ(probe->disconnects(), 0);  // nothing has noticed yet

  kyrn_blob* command = nullptr;
  ASSERT_EQ(kyrn_cli_create_command(client, &command), 0);
  EXPECT_EQ(kyrn_cli_send_command_inform(client, command, 0), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(probe->disconnects(), 1);
  kyrn_blob* result = nullptr;
  EXPECT_EQ(kyrn_cli_send_command_execute(client, command, &result, 0), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(probe->disconnects(), 1);
  kyrn_blob_destroy(command);
  kyrn_cli_uninit(client);
  EXPECT_EQ(probe->disconnects(), 1);
}

}  // namespace
}  // namespace clitest
