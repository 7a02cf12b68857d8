// Commands: a blob the library starts with the request type and the client ID, executed
// (answered) or sent as an inform (not answered), one exchange at a time.

#include <algorithm>
#include <chrono>
#include <mutex>

#include "cli_log.h"
#include "session.h"
#include "wire.h"

using namespace kyrn::cli;

namespace {

// Holds the command lock for one exchange, or nothing when a non-blocking caller finds it taken
// or a blocking one with a deadline still finds it taken then.
class CommandLock {
public:
  CommandLock(kyrn_cli* client, bool non_blocking,
              Clock::time_point deadline = Clock::time_point::max())
      : m_lock(client->command_lock, std::defer_lock)
  {
    if (non_blocking)
      m_lock.try_lock();
    else if (deadline == Clock::time_point::max())
      m_lock.lock();
    else
      m_lock.try_lock_until(deadline);
  }
  bool owns() const { return m_lock.owns_lock(); }

private:
  std::unique_lock<std::recursive_timed_mutex> m_lock;
};

// Sets the request type in the command's first byte. False for a blob without one.
bool set_request_type(kyrn_blob* command, uint8_t type)
{
  uint8_t* data = nullptr;
  if (command == nullptr || kyrn_blob_get_size(command) < 1 ||
      kyrn_blob_get_pointer(command, &data) != 0 || data == nullptr)
    return false;
  data[0] = type;
  return true;
}

// Sends the command on the command connection; the caller holds the command lock.
int send_command(kyrn_cli* client, kyrn_blob* command, const char* op)
{
  if (!command_connection_open(client)) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Client not connected.");
    end_dead_session(client);
    return KYRN_CLI_NOT_CONNECTED;
  }
  if (send_request(client->command, command) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Impossible to send a command to the server.");
    // Part of the frame may have gone out: the stream cannot carry another request.
    destroy_session(client, false, false, false);
    return KYRN_CLI_SEND_FAILED;
  }
  return KYRN_CLI_OK;
}

}  // namespace

KYRN_API int kyrn_cli_create_command(kyrn_cli* client, kyrn_blob** command)
{
  constexpr const char* op = "kyrn_cli_create_command";
  if (client == nullptr || client->client_id == nullptr) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Client not connected.");
    return KYRN_CLI_NOT_CONNECTED;
  }
  if (command == nullptr || build_request(0, client->client_id, command) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Impossible to create blob.");
    return KYRN_CLI_FAILED;
  }
  return KYRN_CLI_OK;
}

namespace {

// An execute whose whole exchange ends within limit_ms from the call when that is sooner than
// the usual bound (kExecuteDeadlineAnswers answer time-outs from the request); a negative limit
// means the usual bound.
int execute(kyrn_cli* client, kyrn_blob* command, kyrn_blob** result, int non_blocking,
            int limit_ms)
{
  constexpr const char* op = "kyrn_cli_send_command_execute";
  const Clock::time_point start = Clock::now();
  if (result != nullptr)
    *result = nullptr;
  if (client == nullptr || result == nullptr || !set_request_type(command, KYRN_REQUEST_EXECUTE))
    return KYRN_CLI_FAILED;
  // One overall deadline from the call, whatever progress arrives and however slowly an answer
  // comes in: a server cannot hold the caller (and the command lock) longer than this.
  const int answer_timeout = connection_timeout_ms();
  const int bound_ms = limit_ms >= 0 ? std::min(limit_ms, answer_timeout * kExecuteDeadlineAnswers)
                                     : answer_timeout * kExecuteDeadlineAnswers;
  // A limited execute counts its wait for the command lock too; the usual one counts from its
  // request.
  Clock::time_point deadline = start + std::chrono::milliseconds(bound_ms);
  CommandLock lock(client, non_blocking != 0,
                   limit_ms >= 0 ? deadline : Clock::time_point::max());
  if (!lock.owns())
    return KYRN_CLI_BUSY;
  if (limit_ms < 0)
    deadline = Clock::now() + std::chrono::milliseconds(bound_ms);
  if (const int sent = send_command(client, command, op); sent != KYRN_CLI_OK)
    return sent;
  for (;;) {
    kyrn_blob* answer = nullptr;
    const Clock::time_point start_by = Clock::now() + std::chrono::milliseconds(answer_timeout);
    const int read = read_answer(client->command, start_by, deadline, &answer);
    if (read != 0) {
      if (Clock::now() >= deadline)
        CLI_LOG(KYRN_LOG_ERROR, op, "The command did not end within %d ms.", bound_ms);
      CLI_LOG(KYRN_LOG_ERROR, op, "Impossible to receive the result of a command to the server.");
      // The protocol carries no request identifier: an answer arriving later would be taken
      // for the next command's. The session cannot go on.
      destroy_session(client, false, false, false);
      return KYRN_CLI_NO_RESPONSE;
    }
    uint8_t status = 0;
    kyrn_blob_read_uint8(answer, &status);  // an answer frame is never empty
    if (status == KYRN_STATUS_PROGRESS) {
      float progress = 0.0f;
      kyrn_blob_read_float(answer, &progress);
      kyrn_blob_destroy(answer);
      continue;
    }
    if (status == KYRN_STATUS_OK) {
      *result = answer;
      return KYRN_CLI_OK;
    }
    CLI_LOG(KYRN_LOG_ERROR, op, "Impossible to execute a command on the server. Error %d",
            static_cast<int>(status));
    kyrn_blob_destroy(answer);
    return KYRN_CLI_FAILED;
  }
}

}  // namespace

KYRN_API int kyrn_cli_send_command_execute(kyrn_cli* client, kyrn_blob* command,
                                           kyrn_blob** result, int non_blocking)
{
  return execute(client, command, result, non_blocking, -1);
}

KYRN_API int kyrn_cli_send_command_execute_within(kyrn_cli* client, kyrn_blob* command,
                                                  kyrn_blob** result, int non_blocking,
                                                  int time_limit_ms)
{
  return execute(client, command, result, non_blocking, std::max(time_limit_ms, 0));
}

KYRN_API int kyrn_cli_send_command_inform(kyrn_cli* client, kyrn_blob* command, int non_blocking)
{
  constexpr const char* op = "kyrn_cli_send_command_inform";
  if (client == nullptr || !set_request_type(command, KYRN_REQUEST_INFORM))
    return KYRN_CLI_FAILED;
  CommandLock lock(client, non_blocking != 0);
  if (!lock.owns())
    return KYRN_CLI_BUSY;
  return send_command(client, command, op);
}
