/*
 * Turns command exchanges into frames. build_request writes a type byte and an optional client ID
 * into a new blob, and send_request writes that blob as one frame. read_answer polls the raw
 * descriptor until a frame starts, then reads it whole by its deadline, skipping empty keep-alive
 * frames. stop_sending half-closes the stream for the greeting's probe. greeting_status and
 * stream_status turn a status byte into a success flag, a library result and a log text, using two
 * tables that are searched in order.
 */
#include "wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "kyrn_cli.h"
#include "session.h"

namespace kyrn::cli {

int build_request(uint8_t type, const char* client_id, kyrn_blob** request)
{
  kyrn_blob* blob = nullptr;
  if (kyrn_blob_create(&blob) != 0)
    return KYRN_CLI_FAILED;
  // On any write failure the half-built blob is destroyed and *request is left untouched. A null
  // client_id writes only the type byte, as the greeting needs.
  if (kyrn_blob_write_uint8(blob, type) != 0 ||
      (client_id != nullptr && kyrn_blob_write_ansistring(blob, client_id) != 0)) {
    kyrn_blob_destroy(blob);
    return KYRN_CLI_FAILED;
  }
  *request = blob;
  return KYRN_CLI_OK;
}

int send_request(kyrn_tcpclient* connection, kyrn_blob* request)
{
  kyrn_socket* socket = nullptr;
  int rc = kyrn_tcpclient_get_socket(connection, &socket);
  if (rc != 0)
    return rc;
  return kyrn_socket_write_blob(socket, request);
}

namespace {

// Reads one frame that must be whole by the deadline: 0 with a non-empty frame in *answer,
// kKeepAlive for an empty frame (nothing kept), or the socket's (negative) error.
constexpr int kKeepAlive = 1;
int read_frame(kyrn_socket* socket, std::chrono::steady_clock::time_point complete_by,
               kyrn_blob** answer)
{
  using namespace std::chrono;
  // ceil rounds a remaining 0.4 ms up to 1 rather than down to 0. The clamp turns a passed
  // deadline into 0, and the cap of 2^30 keeps the cast to int in range.
  const long long left = ceil<milliseconds>(complete_by - steady_clock::now()).count();
  kyrn_blob* frame = nullptr;
  const int rc = kyrn_socket_read_blob_within(
      socket, &frame, static_cast<int>(std::clamp<long long>(left, 0, 1LL << 30)));
  if (rc != 0)
    return rc;
  // An empty frame is a keep-alive. It is freed here so that read_answer polls again.
  if (kyrn_blob_get_size(frame) == 0) {
    kyrn_blob_destroy(frame);
    return kKeepAlive;
  }
  *answer = frame;
  return 0;
}

}  // namespace

int read_answer(kyrn_tcpclient* connection, std::chrono::steady_clock::time_point start_by,
                std::chrono::steady_clock::time_point complete_by, kyrn_blob** answer)
{
  using namespace std::chrono;
  // The wait for a frame to start ends at the earlier bound, so a start_by later than complete_by
  // cannot extend it.
  const steady_clock::time_point until = std::min(start_by, complete_by);
  for (;;) {
    kyrn_socket* socket = nullptr;
    // The socket is fetched again on every round. Once another thread closes the connection, this
    // call fails and its error ends the loop.
    int rc = kyrn_tcpclient_get_socket(connection, &socket);
    if (rc != 0)
      return rc;
    const steady_clock::time_point now = steady_clock::now();
    if (until <= now)
      return KYRN_SOCKET_TIMED_OUT;
    const long long left = ceil<milliseconds>(until - now).count();
    pollfd entry{kyrn_socket_get_socket(socket), POLLIN, 0};
    // A remaining 1500.2 ms polls for 1501 ms. An EINTR or a poll time-out loops back, and the
    // check above returns KYRN_SOCKET_TIMED_OUT once until has passed.
    const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1LL << 30)));
    if (ready < 0 && errno != EINTR)
      return KYRN_SOCKET_RECEIVE_FAILED;
    if (ready <= 0)
      continue;
    rc = read_frame(socket, complete_by, answer);
    // A keep-alive leaves until unchanged, so a stream of keep-alives cannot hold the caller past
    // its deadline.
    if (rc != kKeepAlive)
      return rc;
  }
}

void stop_sending(kyrn_tcpclient* connection)
{
  kyrn_socket* socket = nullptr;
  if (kyrn_tcpclient_get_socket(connection, &socket) == 0)
    ::shutdown(kyrn_socket_get_socket(socket), SHUT_WR);
}

int read_answer(kyrn_tcpclient* connection, kyrn_blob** answer)
{
  // Both bounds are the same instant, so with the default 3000 ms the answer must start and finish
  // within 3000 ms.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(connection_timeout_ms());
  return read_answer(connection, deadline, deadline, answer);
}

namespace {

struct NamedStatus {
  uint8_t status;
  int result;
  const char* text;
};

// Each named greeting status maps to the result returned from the connect and the text it logs.
constexpr std::array kGreetingStatuses{
    NamedStatus{KYRN_GREETING_COMMAND_UNREADABLE, KYRN_CLI_SEND_FAILED,
                "The server could not retrieve the command sent by the client. Disconnected."},
    NamedStatus{KYRN_GREETING_COMMAND_UNSUPPORTED, KYRN_CLI_FAILED,
                "This server does not support the specified command. Disconnected."},
    NamedStatus{KYRN_GREETING_VERSION_UNREADABLE, KYRN_CLI_SEND_FAILED,
                "The server could not read the protocol version of the client. Disconnected."},
    NamedStatus{KYRN_GREETING_VERSION_MISMATCH, KYRN_CLI_VERSION_MISMATCH,
                "This server uses a different protocol version. Disconnected."},
    NamedStatus{KYRN_GREETING_PROPERTIES_UNREADABLE, KYRN_CLI_SEND_FAILED,
                "The server could not the properties of the client device. Disconnected."},
    NamedStatus{KYRN_GREETING_REFUSED, KYRN_CLI_REFUSED,
                "The server refused the client connection. Disconnected."},
    NamedStatus{KYRN_GREETING_TOO_MANY_USERS, KYRN_CLI_UNAVAILABLE,
                "The server cannot add a new client connection. Too many users. Disconnected."},
};

// 0x86 is filled in per channel.
constexpr std::array kStreamStatuses{
    NamedStatus{KYRN_STREAM_COMMAND_UNREADABLE, KYRN_CLI_SEND_FAILED,
                "The server could not retrieve the command sent by the client. Disconnected."},
    NamedStatus{KYRN_STREAM_COMMAND_UNSUPPORTED, KYRN_CLI_FAILED,
                "This server does not support the specified command. Disconnected."},
    NamedStatus{KYRN_STREAM_CLIENT_ID_UNREADABLE, KYRN_CLI_CLIENT_ID_UNREADABLE,
                "The server could not retrieve the client ID."},
    NamedStatus{KYRN_STREAM_UNKNOWN_CLIENT_ID, KYRN_CLI_UNKNOWN_CLIENT_ID, "Unknown client ID."},
    NamedStatus{KYRN_STREAM_NOT_CONNECTED, KYRN_CLI_NOT_CONNECTED, "Client not connected."},
    NamedStatus{KYRN_STREAM_NOT_AUTHENTICATED, KYRN_CLI_NOT_CONNECTED,
                "Not authenticated on this server."},
    NamedStatus{KYRN_STREAM_UNAVAILABLE, KYRN_CLI_UNAVAILABLE,
                "This server is unavailable (server down or too many connections)."},
};

// A linear search that returns the first entry with a matching status, or null when none matches.
template <typename Table>
const NamedStatus* find_status(const Table& table, uint8_t status)
{
  for (const NamedStatus& entry : table)
    if (entry.status == status)
      return &entry;
  return nullptr;
}

}  // namespace

StatusOutcome greeting_status(uint8_t status, bool* unnamed)
{
  *unnamed = false;
  // Every status up to KYRN_STATUS_SUCCESS_MAX counts as success, and the tables are consulted
  // only above it.
  if (status <= KYRN_STATUS_SUCCESS_MAX)
    return {true, KYRN_CLI_OK, nullptr};
  if (const NamedStatus* named = find_status(kGreetingStatuses, status))
    return {false, named->result, named->text};
  *unnamed = true;
  return {false, KYRN_CLI_FAILED, nullptr};
}

StatusOutcome stream_status(uint8_t status, int kind_not_provided, const char* not_provided_text)
{
  if (status <= KYRN_STATUS_SUCCESS_MAX)
    return {true, KYRN_CLI_OK, nullptr};
  // This status's result and text come from the caller, so each channel reports its own.
  if (status == KYRN_STREAM_NOT_PROVIDED)
    return {false, kind_not_provided, not_provided_text};
  if (const NamedStatus* named = find_status(kStreamStatuses, status))
    return {false, named->result, named->text};
  // An unknown channel status gives KYRN_CLI_FAILED with no text and, unlike the greeting, no
  // flag.
  return {false, KYRN_CLI_FAILED, nullptr};
}

}  // namespace kyrn::cli
