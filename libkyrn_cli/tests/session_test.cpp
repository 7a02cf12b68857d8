// Greeting, authentication, leave and the end of a session on the command connection.

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <fstream>
#include <sstream>

#include "cli_test_support.h"
#include "raw_server.h"
#include "kyrn_log.h"
#include "CasePrinting.h"

namespace clitest {
namespace {

// The two globals are filled in by main, which calls kyrn_cli_init once before kyrn_tcp_init, so
// this test only reads what that early call gave.
TEST(CliInit, BeforeTheTcpLayerGivesNullAndTcpUnavailable)
{
  EXPECT_TRUE(g_init_before_tcp_null);
  EXPECT_EQ(g_init_before_tcp_error, KYRN_CLI_TCP_UNAVAILABLE);
}

// One authentication attempt: user name (null for the password request), password, result.
struct Attempt {
  const char* user;
  const char* password;
  int expected;
};

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One server configuration for the parameterized authentication test: the flags passed to
// start_server, the authentication type the greeting must report, and the attempts made in order
// on the same session.
struct AuthCase {
  const char* name;
  std::vector<std::string> server_args;
  int expected_type;
  std::vector<Attempt> attempts;
};

class CliAuthentication : public ::testing::TestWithParam<AuthCase> {};

TEST_P(CliAuthentication, ConnectsAuthenticatesAndLeaves)
{
  const AuthCase& c = GetParam();
  auto server = start_server(c.server_args);
  Client client;
  int type = -1;
  // The greeting's authentication type comes back through the out parameter, so it starts at -1 to
  // show it was written.
  ASSERT_EQ(client.connect(*server, &type), 0);
  EXPECT_EQ(type, c.expected_type);
  // The attempts run in order on one session, so a rejected attempt must leave the session usable
  // for the next one; the "PasswordRejectedThenAccepted" case relies on this.
  for (const Attempt& attempt : c.attempts) {
    int rc = attempt.user == nullptr
                 ? kyrn_cli_authenticate_pass(client, attempt.password)
                 : kyrn_cli_authenticate_userpass(client, attempt.user, attempt.password);
    EXPECT_EQ(rc, attempt.expected) << (attempt.user ? attempt.user : "") << "/" << attempt.password;
  }
  // Authenticated: commands go through and their answers stay in step.
  BlobPtr echo = make_test_command(client, kEcho);
  // The echo command must return the same value it was sent, which shows that requests and answers
  // are still matched after all the authentication exchanges.
  kyrn_blob_write_uint32(echo.get(), 0xC0FFEEu);
  BlobPtr result;
  ASSERT_EQ(execute(client, echo.get(), &result), 0);
  uint32_t value = 0;
  EXPECT_EQ(kyrn_blob_read_uint32(result.get(), &value), 0);
  EXPECT_EQ(value, 0xC0FFEEu);

  EXPECT_EQ(client.probe.disconnects(), 0);
  kyrn_cli_disconnect(client);
  EXPECT_EQ(client.probe.disconnects(), 1);  // no channel: on this thread, before returning
  kyrn_cli_disconnect(client);               // a second leave finds the session over
  EXPECT_EQ(client.probe.disconnects(), 1);
}

// The "None" case makes no attempts, so the echo runs without authenticating; the user-password
// case first tries the wrong user with the right password and expects KYRN_CLI_FAILED.
INSTANTIATE_TEST_SUITE_P(
    Types, CliAuthentication,
    ::testing::Values(
        AuthCase{"None", {"--auth", "none"}, KYRN_AUTH_NONE, {}},
        AuthCase{"Password", {"--auth", "password", "--password", "pw1"}, KYRN_AUTH_PASSWORD,
                 {{nullptr, "pw1", 0}}},
        AuthCase{"PasswordRejectedThenAccepted",
                 {"--auth", "password", "--password", "pw1"},
                 KYRN_AUTH_PASSWORD,
                 {{nullptr, "wrong", KYRN_CLI_FAILED}, {nullptr, "pw1", 0}}},
        AuthCase{"UserPassword",
                 {"--auth", "user", "--user", "ann", "--password", "pw2"},
                 KYRN_AUTH_USERPASS,
                 {{"bob", "pw2", KYRN_CLI_FAILED}, {"ann", "pw2", 0}}}),
    kyrn_testing::CaseName());

struct GreetingCase {
  int status;
  int expected;
};

class CliGreetingStatus : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(CliGreetingStatus, MapsToTheResultTable)
{
  const GreetingCase& c = GetParam();
  // The server is told to answer the greeting with this status byte, and connect must return the
  // result the table assigns to it.
  auto server = start_server({"--fault", "greeting-status:" + std::to_string(c.status)});
  Client client;
  int type = -1;
  EXPECT_EQ(client.connect(*server, &type), c.expected);
  // Only a successful connect has a session to end, so only then does disconnect call the callback
  // once; after a failed connect, disconnect still returns without calling it.
  if (c.expected == 0) {
    kyrn_cli_disconnect(client);
    EXPECT_EQ(client.probe.disconnects(), 1);
  } else {
    // A failed connect closes the command connection and calls no callback.
    kyrn_cli_disconnect(client);
    EXPECT_EQ(client.probe.disconnects(), 0);
  }
}

// Several statuses share a result, for example 0x80, 0x82 and 0x84 all give KYRN_CLI_SEND_FAILED;
// a status the table does not name, such as 0xFF, gives KYRN_CLI_FAILED.
INSTANTIATE_TEST_SUITE_P(Statuses, CliGreetingStatus,
                         ::testing::Values(GreetingCase{0x4F, 0},
                                           GreetingCase{0x50, KYRN_CLI_FAILED},
                                           GreetingCase{0x80, KYRN_CLI_SEND_FAILED},
                                           GreetingCase{0x81, KYRN_CLI_FAILED},
                                           GreetingCase{0x82, KYRN_CLI_SEND_FAILED},
                                           GreetingCase{0x83, KYRN_CLI_VERSION_MISMATCH},
                                           GreetingCase{0x84, KYRN_CLI_SEND_FAILED},
                                           GreetingCase{0x85, KYRN_CLI_REFUSED},
                                           GreetingCase{0x86, KYRN_CLI_UNAVAILABLE},
                                           GreetingCase{0x87, KYRN_CLI_FAILED},
                                           GreetingCase{0xFF, KYRN_CLI_FAILED}),
                         [](const auto& info) { return "Status" + std::to_string(info.param.status); });

TEST(CliConnect, UnknownAuthenticationTypeIsRefusedOnlyWithAnOutParameter)
{
  auto server = start_server({"--fault", "auth-type:3"});
  Client client;
  int type = -1;
  // With an out parameter, the unknown type fails the connect with no callback; the same server
  // then accepts a connect that passes null for the type, and that session ends with one callback.
  EXPECT_EQ(client.connect(*server, &type), KYRN_CLI_BAD_AUTH_TYPE);
  EXPECT_EQ(client.probe.disconnects(), 0);
  EXPECT_EQ(client.connect(*server, nullptr), 0);
  kyrn_cli_disconnect(client);
  EXPECT_EQ(client.probe.disconnects(), 1);
}

TEST(CliConnect, GreetingAnswerWithoutClientIdFails)
{
  auto server = start_server({"--fault", "greeting-truncated"});
  Client client;
  EXPECT_EQ(client.connect(*server), KYRN_CLI_FAILED);
  kyrn_blob* command = nullptr;
  // A greeting answer without a client ID leaves the client unconnected, so it cannot even build a
  // command.
  EXPECT_EQ(kyrn_cli_create_command(client, &command), KYRN_CLI_NOT_CONNECTED);
}

TEST(CliConnect, ClosedPortGivesConnectFailedAndTheClientCanConnectLater)
{
  auto server = start_server({});
  const int port = server->port();
  // Stopping the server frees its port, so nothing listens there when the client connects.
  server->stop();
  Client client;
  EXPECT_EQ(kyrn_cli_connect(client, "127.0.0.1", port, nullptr, &SessionProbe::on_disconnect,
                             nullptr),
            KYRN_CLI_CONNECT_FAILED);
  // kyrn_cli_connect_failure reports the reason for the most recent connect, and a later
  // successful connect on the same client resets it to 0.
  EXPECT_EQ(kyrn_cli_connect_failure(client), KYRN_CLI_CONNECT_FAILED);
  auto second = start_server({});
  EXPECT_EQ(client.connect(*second), 0);
  EXPECT_EQ(kyrn_cli_connect_failure(client), 0);  // of the last connect only
  kyrn_cli_disconnect(client);
  EXPECT_EQ(client.probe.disconnects(), 1);
}

// Why a connect failed: the result of the protocol's table, and the reason the library tells
// beside it, for peers that are no server of this kind or no working one.
struct ConnectFailureCase {
  const char* name;
  // What the peer does with its connection (reading the greeting first or not); null: nobody
  // listens on the port.
  std::function<void(RawConnection&)> peer;
  bool answers_at_once;  // told without waiting for any time-out
  int expected;
  int reason;
};

void PrintTo(const ConnectFailureCase& c, std::ostream* out)
{
  *out << c.name;
}

// A complete HTTP 400 response with an empty body, sent as raw bytes rather than as a frame.
const Bytes kHttpError = [] {
  const std::string text =
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n";
  return Bytes(text.begin(), text.end());
}();

// The peer's part after reading the greeting (nothing more when it does not come).
std::function<void(RawConnection&)> after_greeting(std::function<void(RawConnection&)> then)
{
  // The peer sends nothing until a frame arrives; if reading the greeting fails, the wrapped
  // action never runs.
  return [then = std::move(then)](RawConnection& peer) {
    if (peer.read_frame())
      then(peer);
  };
}

void until_the_client_closes(RawConnection& peer)
{
  // This ends only when read_frame fails: the client closed, nothing came within kPeerWaitMs, or a
  // frame announced more than 1 MiB.
  while (peer.read_frame()) {
  }
}

std::vector<ConnectFailureCase> connect_failure_cases()
{
  // Builds a peer that reads the greeting and then writes the given bytes unchanged, including any
  // framing.
  auto sends = [](Bytes bytes) {
    return after_greeting([bytes](RawConnection& peer) { peer.send_raw(bytes); });
  };
  // Wraps the payload in the 4-byte big-endian length prefix, so {0x00} goes out as 00 00 00 01
  // 00.
  auto frame = [&](Bytes payload) { return sends(RawConnection::frame(payload)); };
  // In "ClosesInsideTheAnswer" the prefix announces 9 bytes but only 2 follow before the peer
  // closes; in "FrameOverTheCap" it announces 0x10000001 = 268,435,457 bytes with one byte after
  // it.
  return {
      {"Refused", nullptr, true, KYRN_CLI_CONNECT_FAILED, KYRN_CLI_CONNECT_FAILED},
      {"Silent", after_greeting(until_the_client_closes), false, KYRN_CLI_NO_RESPONSE,
       KYRN_CLI_TIMED_OUT},
      {"ClosesWithoutAnswer", after_greeting([](RawConnection&) {}), true, KYRN_CLI_NO_RESPONSE,
       KYRN_CLI_NO_RESPONSE},
      {"ClosesInsideTheAnswer", sends({0x00, 0x00, 0x00, 0x09, 0x00, 0x82}), true,
       KYRN_CLI_NO_RESPONSE, KYRN_CLI_NO_RESPONSE},
      // An HTTP server's error page read as a frame announces over a gigabyte.
      {"HttpErrorThenClose", sends(kHttpError), true, KYRN_CLI_NO_RESPONSE,
       KYRN_CLI_NOT_A_SERVER},
      {"HttpErrorBeforeTheGreeting", [](RawConnection& peer) { peer.send_raw(kHttpError); },
       true, KYRN_CLI_NO_RESPONSE, KYRN_CLI_NOT_A_SERVER},
      // An HTTP server that reads its request line until a line end or the end of the stream.
      {"HttpWaitingForTheEndOfItsRequest",
       after_greeting([](RawConnection& peer) {
         // The error page is sent only after the client has closed, so the client must have
         // stopped waiting before it sees the page, which is why this case does not answer at
         // once.
         until_the_client_closes(peer);
         peer.send_raw(kHttpError);
       }),
       false, KYRN_CLI_NO_RESPONSE, KYRN_CLI_NOT_A_SERVER},
      {"AnotherProtocolsBanner",
       [](RawConnection& peer) {
         // This peer writes another protocol's banner without reading the greeting, then keeps the
         // connection open until the client closes it.
         const std::string banner = "SSH-2.0-OpenSSH_9.2\r\n";
         peer.send_raw(Bytes(banner.begin(), banner.end()));
         until_the_client_closes(peer);
       },
       true, KYRN_CLI_NO_RESPONSE, KYRN_CLI_NOT_A_SERVER},
      {"FrameOverTheCap", sends({0x10, 0x00, 0x00, 0x01, 0x00}), true, KYRN_CLI_NO_RESPONSE,
       KYRN_CLI_NOT_A_SERVER},
      {"UnnamedStatus", frame({0x61, 0x62, 0x63}), true, KYRN_CLI_FAILED, KYRN_CLI_FAILED},
      {"SuccessWithoutClientId", frame({0x00}), true, KYRN_CLI_FAILED, KYRN_CLI_NOT_A_SERVER},
      {"SuccessWithoutAuthenticationType", frame({0x00, 0x82, 'c', '1'}), true, KYRN_CLI_FAILED,
       KYRN_CLI_NOT_A_SERVER},
      {"UnknownAuthenticationType", frame({0x00, 0x82, 'c', '1', 7}), true,
       KYRN_CLI_BAD_AUTH_TYPE, KYRN_CLI_BAD_AUTH_TYPE},
      {"Refusal", frame({KYRN_GREETING_REFUSED}), true, KYRN_CLI_REFUSED, KYRN_CLI_REFUSED},
  };
}

class CliConnectFailure : public ::testing::TestWithParam<ConnectFailureCase> {};

TEST_P(CliConnectFailure, GivesTheResultOfTheTableAndSaysWhy)
{
  const ConnectFailureCase& c = GetParam();
  // A peer that says nothing until the client gives up is waited for the short time-out; one
  // that is told at once has the tests' long one.
  std::optional<TimeoutScope> short_wait;
  // The optional holds the short time-out scope only for peers that stay silent, and it lasts
  // until the test ends.
  if (!c.answers_at_once)
    short_wait.emplace(kShortTimeoutMs);
  std::optional<Listener> listener;
  int port = 0;
  std::future<void> serving;
  if (c.peer) {
    listener.emplace();
    port = listener->port();
    // The peer thread captures c and the listener by reference; serving.wait below lets it finish
    // before either goes out of scope.
    serving = std::async(std::launch::async, [&] {
      if (std::unique_ptr<RawConnection> peer = listener->accept())
        c.peer(*peer);
    });
  } else {
    // The listener is destroyed at the closing brace, so port keeps a number that was bound a
    // moment ago and now has no listener, which gives the "Refused" case.
    Listener closed;
    port = closed.port();
  }
  Client client;
  const auto start = std::chrono::steady_clock::now();
  int type = -1;
  EXPECT_EQ(kyrn_cli_connect(client, "127.0.0.1", port, &type, &SessionProbe::on_disconnect,
                             nullptr),
            c.expected);
  // The reason may say more than the result: for example, an HTTP reply gives the result
  // KYRN_CLI_NO_RESPONSE but the reason KYRN_CLI_NOT_A_SERVER.
  EXPECT_EQ(kyrn_cli_connect_failure(client), c.reason);
  if (c.answers_at_once) {
    // Peers that end the exchange themselves must fail the connect well inside kHangGuard, without
    // waiting for any time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
  }
  if (serving.valid())
    serving.wait();
  // A connect that fails never calls the disconnect callback, whatever the peer did.
  EXPECT_EQ(client.probe.disconnects(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, CliConnectFailure, ::testing::ValuesIn(connect_failure_cases()),
    kyrn_testing::CaseName());

TEST(CliConnect, ClientWithoutGreetingHasNoCommandsAndNoChannels)
{
  Client client;
  kyrn_blob* command = nullptr;
  // A client that has never connected returns KYRN_CLI_NOT_CONNECTED for commands, both kinds of
  // authentication, and receiving channel data.
  EXPECT_EQ(kyrn_cli_create_command(client, &command), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(kyrn_cli_authenticate_pass(client, "x"), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(kyrn_cli_authenticate_userpass(client, "u", "x"), KYRN_CLI_NOT_CONNECTED);
  EXPECT_EQ(kyrn_cli_receive_data(client, [](kyrn_cli*, kyrn_blob*, void*) {}, nullptr),
            KYRN_CLI_NOT_CONNECTED);
}

TEST(CliSession, RefusedAuthenticationKeepsTheSessionUntilLeave)
{
  // With the refuse-auth fault, every password is refused with this status, whatever it is.
  auto server = start_server({"--auth", "password", "--fault", "refuse-auth:0x21"});
  Client client;
  ASSERT_EQ(client.connect(*server), 0);
  EXPECT_EQ(kyrn_cli_authenticate_pass(client, "whatever"), KYRN_CLI_FAILED);
  EXPECT_EQ(kyrn_cli_authenticate_pass(client, "whatever"), KYRN_CLI_FAILED);
  // A refused authentication neither ends the session nor calls the callback; only disconnect
  // does.
  EXPECT_EQ(client.probe.disconnects(), 0);
  kyrn_cli_disconnect(client);
  EXPECT_EQ(client.probe.disconnects(), 1);
}

TEST(CliSession, LeaveWithAnErrorStatusStillEndsTheSession)
{
  // The server answers leave with an error status, yet the client still treats the session as
  // over.
  auto server = start_server({"--fault", "leave-status:3"});
  Client client;
  ASSERT_EQ(client.connect(*server), 0);
  kyrn_cli_disconnect(client);
  EXPECT_EQ(client.probe.disconnects(), 1);
  BlobPtr command = make_test_command(client, kEcho);  // the client ID is kept
  // The client ID still lets a command be built, but executing it finds no connection.
  EXPECT_EQ(execute(client, command.get()), KYRN_CLI_NOT_CONNECTED);
}

TEST(CliSession, SecondSessionOnTheSameClient)
{
  auto server = start_server({});
  Client client;
  for (int session = 1; session <= 2; ++session) {
    // Each pass connects, runs an echo and leaves on the same client, so after pass n the callback
    // count is n.
    ASSERT_EQ(client.connect(*server), 0);
    BlobPtr echo = make_test_command(client, kEcho);
    EXPECT_EQ(execute(client, echo.get()), 0);
    kyrn_cli_disconnect(client);
    EXPECT_EQ(client.probe.disconnects(), session);
  }
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), 0);  // every connection was closed
}

TEST(CliSession, UninitOfARunningSessionEndsItOnce)
{
  auto server = start_server({});
  SessionProbe probe;
  int error = 0;
  // The probe is passed to init directly, without the Client helper, and it receives the
  // disconnect callback.
  kyrn_cli* client = kyrn_cli_init(&error, &probe);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(kyrn_cli_connect(client, server->host(), server->port(), nullptr,
                             &SessionProbe::on_disconnect, nullptr),
            0);
  // Uninit without a prior disconnect ends the session itself, calls the callback exactly once,
  // and leaves no TCP connection registered.
  kyrn_cli_uninit(client);
  EXPECT_EQ(probe.disconnects(), 1);
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), 0);
}

std::string read_all_files(const std::filesystem::path& folder)
{
  std::string all;
  // Files are joined in the order the directory yields them; the checks below only search for
  // substrings, so that order does not matter.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST(CliLog, PasswordsNeverReachTheLog)
{
  auto folder = std::filesystem::temp_directory_path() /
                ("kyrn_cli_log_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string folder_text = folder.string();
  kyrn_log_configure(folder_text.data(), KYRN_LOG_ERROR | KYRN_LOG_ACCESS | KYRN_LOG_DEBUG);
  {
    auto server = start_server({"--auth", "user", "--user", "ann", "--password", "s3cr3tA"});
    Client client;
    ASSERT_EQ(client.connect(*server), 0);
    EXPECT_EQ(kyrn_cli_authenticate_userpass(client, "ann", "wr0ngB"), KYRN_CLI_FAILED);
    EXPECT_EQ(kyrn_cli_authenticate_userpass(client, "ann", "s3cr3tA"), 0);
    EXPECT_EQ(kyrn_cli_authenticate_pass(client, "wr0ngC"), KYRN_CLI_FAILED);
    kyrn_cli_disconnect(client);
  }
  std::string folder_again = folder.string();
  // Logging is set again with no levels before the files are read and the folder is removed.
  kyrn_log_configure(folder_again.data(), 0);
  std::string logged = read_all_files(folder);
  std::filesystem::remove_all(folder);
  // The log must record each authentication, its outcome with the status code and the end of the
  // session, yet none of the three passwords used may appear anywhere in it.
  EXPECT_NE(logged.find("Authenticated with username ann and password"), std::string::npos);
  EXPECT_NE(logged.find("Authentication failed with password (error 0x21)"), std::string::npos);
  EXPECT_NE(logged.find("[kyrn_cli, Destroy] Client disconnected."), std::string::npos);
  for (const char* secret : {"s3cr3tA", "wr0ngB", "wr0ngC"})
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace clitest
