// The client record, the greeting, authentication, leave and the teardown of a session.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cli_log.h"
#include "kyrn_cli_internal.h"
#include "kyrn_string.h"
#include "session.h"
#include "wire.h"

namespace kyrn::cli {

namespace {

constexpr int kDefaultTimeoutMs = 3000;
std::atomic<int> g_timeout_ms{kDefaultTimeoutMs};

// Replaces *target with a copy of text (null for null). False when memory runs out.
bool replace_string(char** target, const char* text)
{
  char* copy = nullptr;
  if (text != nullptr) {
    copy = strdup(text);
    if (copy == nullptr)
      return false;
  }
  std::free(*target);
  *target = copy;
  return true;
}

void close_channel(kyrn_cli* client, Channel& channel, const char* name)
{
  if (channel.connection == nullptr)
    return;
  CLI_LOG(KYRN_LOG_DEBUG, "Destroy", "%s TCP client disconnecting.", name);
  kyrn_tcpclient_disconnect(channel.connection);
  kyrn_tcpclient_uninit(channel.connection);
  channel.connection = nullptr;
  CLI_LOG(KYRN_LOG_DEBUG, "Destroy", "%s TCP client disconnected.", name);
  (void)client;
}

void free_channel_resources(Channel& channel)
{
  std::free(channel.encoded);
  channel.encoded = nullptr;
  channel.encoded_size = 0;
  std::free(channel.decoded);
  channel.decoded = nullptr;
  channel.decoded_size = 0;
  kyrn_codec_destroy(channel.decoder);
  channel.decoder = nullptr;
}

bool any_channel_open(const kyrn_cli* client)
{
  for (const Channel& channel : client->channels)
    if (channel.connection != nullptr)
      return true;
  return false;
}

// Joins the threads of channels that have closed, other than the calling thread. Called with
// the command lock held once every channel is closed: each of those threads has left the
// teardown and only returns.
void join_closed_channel_threads(kyrn_cli* client)
{
  for (Channel& channel : client->channels)
    if (channel.thread.joinable() && channel.thread.get_id() != std::this_thread::get_id())
      channel.thread.join();
}

// Reads the answer of an authentication request. Without an answer the session ends: a late
// answer would otherwise be taken for the answer of the next command.
int authenticate(kyrn_cli* client, kyrn_blob* request, const char* operation, const char* user)
{
  std::lock_guard lock(client->command_lock);
  if (send_request(client->command, request) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, operation, "Impossible to send authentication to the server.");
    // A request cut part-way leaves the stream unusable: the session ends as on a failed read.
    destroy_session(client, false, false, false);
    return KYRN_CLI_SEND_FAILED;
  }
  kyrn_blob* answer = nullptr;
  if (read_answer(client->command, &answer) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, operation,
            "Impossible to receive the authentication result from the server.");
    destroy_session(client, false, false, false);
    return KYRN_CLI_NO_RESPONSE;
  }
  uint8_t result = 0;
  kyrn_blob_read_uint8(answer, &result);
  kyrn_blob_destroy(answer);
  // The password itself never goes to a log.
  if (result != 0) {
    CLI_LOG(KYRN_LOG_ERROR, operation, "Authentication failed with password (error 0x%x)",
            static_cast<unsigned>(result));
    return KYRN_CLI_FAILED;
  }
  if (user == nullptr)
    CLI_LOG_ACCESS("[%s] Authenticated with password", client->client_id);
  else
    CLI_LOG_ACCESS("[%s] Authenticated with username %s and password", client->client_id, user);
  return KYRN_CLI_OK;
}

}  // namespace

int connection_timeout_ms()
{
  return g_timeout_ms.load(std::memory_order_relaxed);
}

bool command_connection_open(kyrn_cli* client)
{
  kyrn_socket* socket = nullptr;
  return kyrn_tcpclient_get_socket(client->command, &socket) == 0;
}

void destroy_session(kyrn_cli* client, bool video, bool data, bool audio)
{
  std::lock_guard lock(client->command_lock);
  kyrn_tcpclient_disconnect(client->command);
  if (video)
    close_channel(client, client->channels[kVideo], "Video");
  if (data)
    close_channel(client, client->channels[kData], "Data");
  if (audio)
    close_channel(client, client->channels[kAudio], "Audio");
  if (any_channel_open(client)) {
    CLI_LOG(KYRN_LOG_DEBUG, "Destroy", "Some TCP clients remaining.");
    return;
  }
  CLI_LOG(KYRN_LOG_DEBUG, "Destroy", "All TCP clients disconnected. Free everything.");
  join_closed_channel_threads(client);
  for (Channel& channel : client->channels)
    free_channel_resources(channel);
  // Cleared before the call: the callback may connect again and store a new one.
  if (kyrn_cli_disconnect_cb callback = client->disconnect_cb) {
    client->disconnect_cb = nullptr;
    callback(client);
  }
  CLI_LOG(KYRN_LOG_ACCESS, "Destroy", "Client disconnected.");
}

void end_dead_session(kyrn_cli* client)
{
  std::lock_guard lock(client->command_lock);
  if (client->disconnect_cb != nullptr || any_channel_open(client))
    destroy_session(client, false, false, false);
}

void reap_channel_threads(kyrn_cli* client)
{
  for (Channel& channel : client->channels) {
    std::thread thread;
    {
      std::lock_guard lock(client->command_lock);
      thread = std::move(channel.thread);
    }
    if (!thread.joinable())
      continue;
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();
    else
      thread.join();
  }
}

}  // namespace kyrn::cli

using namespace kyrn::cli;

KYRN_INTERNAL void kyrn_cli_internal_set_timeout_ms(int milliseconds)
{
  g_timeout_ms.store(milliseconds > 0 ? milliseconds : kDefaultTimeoutMs,
                     std::memory_order_relaxed);
}

KYRN_INTERNAL int kyrn_cli_internal_timeout_ms(void)
{
  return connection_timeout_ms();
}

KYRN_API void Destroy(kyrn_cli* client, int video, int data, int audio)
{
  if (client != nullptr)
    destroy_session(client, video == 1, data == 1, audio == 1);
}

KYRN_API kyrn_cli* kyrn_cli_init(int* error, void* user_data)
{
  int ignored = 0;
  int& result = error != nullptr ? *error : ignored;
  kyrn_cli* client = new (std::nothrow) kyrn_cli;
  if (client == nullptr) {
    result = KYRN_CLI_FAILED;
    return nullptr;
  }
  client->user_data = user_data;
  client->command = kyrn_tcpclient_init();
  if (client->command == nullptr) {
    delete client;
    result = KYRN_CLI_TCP_UNAVAILABLE;
    return nullptr;
  }
  result = KYRN_CLI_OK;
  return client;
}

KYRN_API void kyrn_cli_uninit(kyrn_cli* client)
{
  if (client == nullptr)
    return;
  {
    // A session still running is ended first, so that its channel threads end and can be
    // waited for: the record must outlive them.
    std::lock_guard lock(client->command_lock);
    if (command_connection_open(client))
      destroy_session(client, false, false, false);
    else
      end_dead_session(client);
    // Whatever state the command connection is in (open, or open and unusable after a failed
    // send), it is closed and unregistered from the keep-alive before it is freed.
    kyrn_tcpclient_disconnect(client->command);
  }
  reap_channel_threads(client);
  kyrn_free(client->client_id);
  std::free(client->host);
  kyrn_tcpclient_uninit(client->command);
  delete client;
}

KYRN_API void kyrn_cli_abort(kyrn_cli* client, int abort)
{
  if (client == nullptr)
    return;
  client->aborted.store(abort != 0);
  if (abort == 0)
    return;
  // Without the command lock: the exchange that holds it is the one to end. Its next wait on
  // the command connection fails at once and the session ends the usual way.
  if (kyrn_tcpclient_abort(client->command) == 0)
    CLI_LOG(KYRN_LOG_DEBUG, "kyrn_cli_abort", "Command connection aborted.");
}

KYRN_API void* kyrn_cli_get_data(kyrn_cli* client)
{
  return client != nullptr ? client->user_data : nullptr;
}

namespace {

// How long a peer that sent nothing within the greeting's time-out is given, once told that
// nothing more comes, to say what it is. A server of another protocol that waits for the end
// of a request of its own (an HTTP server reading a request line) answers then, and closes.
constexpr std::chrono::milliseconds kGreetingProbe{200};

// A failed connect: its result, from the protocol's table, and what kyrn_cli_connect_failure
// tells of it.
struct ConnectFailure {
  int result;
  int reason;
};

// Ends a failed connect: the command connection is closed, no callback is stored or called.
int fail_connect(kyrn_cli* client, kyrn_blob* answer, ConnectFailure failure)
{
  kyrn_blob_destroy(answer);
  destroy_session(client, false, false, false);
  client->connect_failure.store(failure.reason);
  return failure.result;
}

// A failure whose reason is its result.
ConnectFailure failed(int result)
{
  return {result, result};
}

// Why the TCP connection could not be made.
ConnectFailure connection_failure(kyrn_cli* client, int connect_result)
{
  if (client->aborted.load())
    return failed(KYRN_CLI_ABORTED);
  return {KYRN_CLI_CONNECT_FAILED, connect_result == KYRN_SOCKET_CONNECT_TIMED_OUT
                                       ? KYRN_CLI_TIMED_OUT
                                       : KYRN_CLI_CONNECT_FAILED};
}

// Gives a peer that stayed silent through the greeting's time-out its moment to say what it is
// (see kGreetingProbe): the read's result, KYRN_SOCKET_FRAME_TOO_LARGE when it answered with
// something that is no frame of this protocol.
int probe_silent_peer(kyrn_cli* client)
{
  stop_sending(client->command);
  const Clock::time_point until = Clock::now() + kGreetingProbe;
  kyrn_blob* late = nullptr;
  const int rc = read_answer(client->command, until, until, &late);
  // A frame of this protocol now is a greeting's answer too late to be taken.
  kyrn_blob_destroy(late);
  return rc == KYRN_SOCKET_FRAME_TOO_LARGE ? rc : KYRN_SOCKET_TIMED_OUT;
}

// Reads the greeting's answer, which must be whole within the time-out: 0 and *answer, or why
// there is none.
int read_greeting_answer(kyrn_cli* client, kyrn_blob** answer, ConnectFailure* failure)
{
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(connection_timeout_ms());
  int rc = read_answer(client->command, deadline, deadline, answer);
  if (rc == 0)
    return 0;
  // Nothing in time, or an answer still incomplete when its time was over.
  const bool late = rc == KYRN_SOCKET_TIMED_OUT || Clock::now() >= deadline;
  if (rc == KYRN_SOCKET_TIMED_OUT && !client->aborted.load())
    rc = probe_silent_peer(client);
  if (client->aborted.load())
    *failure = failed(KYRN_CLI_ABORTED);
  else if (rc == KYRN_SOCKET_FRAME_TOO_LARGE)
    *failure = {KYRN_CLI_NO_RESPONSE, KYRN_CLI_NOT_A_SERVER};
  else
    *failure = {KYRN_CLI_NO_RESPONSE, late ? KYRN_CLI_TIMED_OUT : KYRN_CLI_NO_RESPONSE};
  return rc;
}

}  // namespace

KYRN_API int kyrn_cli_connect_failure(kyrn_cli* client)
{
  return client != nullptr ? client->connect_failure.load() : 0;
}

KYRN_API int kyrn_cli_connect(kyrn_cli* client, const char* host, int port, int* auth_type,
                              kyrn_cli_disconnect_cb disconnect_cb, kyrn_blob* device_properties)
{
  constexpr const char* op = "kyrn_cli_connect";
  if (client == nullptr)
    return KYRN_CLI_FAILED;
  if (command_connection_open(client)) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Client already connected.");
    return KYRN_CLI_FAILED;
  }
  client->connect_failure.store(0);
  // The threads of an earlier session end by themselves once its command connection closed.
  reap_channel_threads(client);
  if (!replace_string(&client->host, host)) {
    client->connect_failure.store(KYRN_CLI_FAILED);
    return KYRN_CLI_FAILED;
  }
  client->port = port;
  CLI_LOG(KYRN_LOG_DEBUG, op, "Initialized client %p", static_cast<void*>(client));

  const int timeout = connection_timeout_ms();
  // An abort that came before the socket existed is seen here, one that came later has shut
  // the socket down: either way the connect ends without waiting for the server.
  const int connected = host == nullptr || client->aborted.load()
                            ? KYRN_SOCKET_CONNECT_FAILED
                            : kyrn_tcpclient_connect(client->command, host, port, timeout, timeout);
  if (connected != 0 || client->aborted.load()) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Failed to connect to %s:%d", host ? host : "(null)", port);
    return fail_connect(client, nullptr, connection_failure(client, connected));
  }
  kyrn_socket* socket = nullptr;
  kyrn_tcpclient_get_socket(client->command, &socket);
  kyrn_socket_set_max_frame_size(socket, KYRN_CLI_MAX_ANSWER_SIZE);
  CLI_LOG(KYRN_LOG_DEBUG, op, "Client connected to %s:%d on socket %d", host, port,
          kyrn_socket_get_socket(socket));

  kyrn_blob* greeting = nullptr;
  if (build_request(KYRN_REQUEST_GREETING, nullptr, &greeting) != 0 ||
      kyrn_blob_write_uint8(greeting, KYRN_PROTOCOL_VERSION) != 0 ||
      kyrn_blob_write_blob(greeting, device_properties) != 0) {
    kyrn_blob_destroy(greeting);
    return fail_connect(client, nullptr, failed(KYRN_CLI_FAILED));
  }
  int rc = send_request(client->command, greeting);
  kyrn_blob_destroy(greeting);
  if (rc != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Failed to send the greetings to the server");
    return fail_connect(client, nullptr,
                        failed(client->aborted.load() ? KYRN_CLI_ABORTED : KYRN_CLI_SEND_FAILED));
  }

  kyrn_blob* answer = nullptr;
  ConnectFailure failure{};
  if (read_greeting_answer(client, &answer, &failure) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Failed to receive the greetings response from the server");
    return fail_connect(client, nullptr, failure);
  }
  uint8_t status = 0;
  kyrn_blob_read_uint8(answer, &status);  // an answer frame is never empty
  bool unnamed = false;
  StatusOutcome outcome = greeting_status(status, &unnamed);
  if (!outcome.success) {
    if (unnamed)
      CLI_LOG(KYRN_LOG_ERROR, op,
              "An error occured while connecting to the server (error: %d). Disconnected.",
              static_cast<int>(status));
    else
      CLI_LOG(KYRN_LOG_ERROR, op, "%s", outcome.text);
    return fail_connect(client, answer, failed(outcome.result));
  }

  // A successful status without the fields of a greeting's answer is no answer of this
  // protocol.
  constexpr ConnectFailure kMalformed{KYRN_CLI_FAILED, KYRN_CLI_NOT_A_SERVER};
  char* client_id = nullptr;
  if (kyrn_blob_read_ansistring(answer, &client_id) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Impossible to retrieve the client ID. Disconnected.");
    return fail_connect(client, answer, kMalformed);
  }
  kyrn_free(client->client_id);
  client->client_id = client_id;
  CLI_LOG_ACCESS("[%s] Client connected", client->client_id);

  uint8_t type = 0;
  if (kyrn_blob_read_uint8(answer, &type) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op,
            "Impossible to retrieve the authentication type from the server. Disconnected.");
    return fail_connect(client, answer, kMalformed);
  }
  if (auth_type != nullptr) {
    if (type > KYRN_AUTH_USERPASS) {
      CLI_LOG(KYRN_LOG_ERROR, op, "Invalid authentication type: %d", static_cast<int>(type));
      return fail_connect(client, answer, failed(KYRN_CLI_BAD_AUTH_TYPE));
    }
    *auth_type = type;
  }
  kyrn_blob_destroy(answer);
  {
    std::lock_guard lock(client->command_lock);
    client->disconnect_cb = disconnect_cb;
  }
  CLI_LOG_ACCESS("[%s] Authentication type: %d", client->client_id, static_cast<int>(type));
  return KYRN_CLI_OK;
}

KYRN_API int kyrn_cli_authenticate_pass(kyrn_cli* client, const char* password)
{
  constexpr const char* op = "kyrn_cli_authenticate_pass";
  if (client == nullptr || !command_connection_open(client)) {
    CLI_LOG(KYRN_LOG_ERROR, op, "The client is not connected.");
    return KYRN_CLI_NOT_CONNECTED;
  }
  kyrn_blob* request = nullptr;
  if (build_request(KYRN_REQUEST_PASSWORD, client->client_id, &request) != 0 ||
      kyrn_blob_write_ansistring(request, password) != 0) {
    kyrn_blob_destroy(request);
    CLI_LOG(KYRN_LOG_ERROR, op, "Impossible to send authentication to the server.");
    return KYRN_CLI_SEND_FAILED;
  }
  int rc = authenticate(client, request, op, nullptr);
  kyrn_blob_destroy(request);
  return rc;
}

KYRN_API int kyrn_cli_authenticate_userpass(kyrn_cli* client, const char* username,
                                            const char* password)
{
  constexpr const char* op = "kyrn_cli_authenticate_userpass";
  if (client == nullptr || !command_connection_open(client)) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Client not connected.");
    return KYRN_CLI_NOT_CONNECTED;
  }
  kyrn_blob* request = nullptr;
  if (build_request(KYRN_REQUEST_USERPASS, client->client_id, &request) != 0 ||
      kyrn_blob_write_ansistring(request, username) != 0 ||
      kyrn_blob_write_ansistring(request, password) != 0) {
    kyrn_blob_destroy(request);
    CLI_LOG(KYRN_LOG_ERROR, op, "Impossible to send authentication to the server.");
    return KYRN_CLI_SEND_FAILED;
  }
  int rc = authenticate(client, request, op, username != nullptr ? username : "");
  kyrn_blob_destroy(request);
  return rc;
}

namespace {

// Sends the leave request and ends the session; `awaitAnswer` reads the server's answer first
// (within the answer time), else the session ends as soon as the request is out.
void leave_session(kyrn_cli* client, bool awaitAnswer)
{
  constexpr const char* op = "kyrn_cli_disconnect";
  if (client == nullptr)
    return;
  std::lock_guard lock(client->command_lock);
  kyrn_blob* request = nullptr;
  kyrn_blob* answer = nullptr;
  if (!command_connection_open(client)) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Client not connected.");
  } else if (build_request(KYRN_REQUEST_LEAVE, client->client_id, &request) != 0 ||
             send_request(client->command, request) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Impossible to send leave notification to the server.");
  } else if (!awaitAnswer) {
    CLI_LOG(KYRN_LOG_DEBUG, op, "Leave notification sent; its result is not awaited.");
  } else if (read_answer(client->command, &answer) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op,
            "Impossible to receive the result of the leave notification to the server.");
  } else {
    uint8_t status = 0;
    uint32_t errors = 0;
    kyrn_blob_read_uint8(answer, &status);
    kyrn_blob_read_uint32(answer, &errors);
    if (status != 0)
      CLI_LOG(KYRN_LOG_ERROR, op,
              "Impossible to receive the leave notification result from the server. Error %d",
              static_cast<int>(status));
    else
      CLI_LOG(KYRN_LOG_DEBUG, op, "%u errors occured during this session.", errors);
  }
  kyrn_blob_destroy(request);
  kyrn_blob_destroy(answer);
  destroy_session(client, false, false, false);
}

} // namespace

KYRN_API void kyrn_cli_disconnect(kyrn_cli* client)
{
  leave_session(client, true);
}

KYRN_API void kyrn_cli_disconnect_unanswered(kyrn_cli* client)
{
  leave_session(client, false);
}
