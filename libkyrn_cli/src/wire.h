#pragma once
// Requests and answers on the wire: one frame each.

#include <chrono>
#include <cstdint>

#include "kyrn_blob.h"
#include "kyrn_tcp.h"

namespace kyrn::cli {

// A new request blob: the type byte, then the client ID as an ansistring unless client_id is
// null (the greeting). 0, or -4 when the blob cannot be built (*request untouched).
int build_request(uint8_t type, const char* client_id, kyrn_blob** request);

// Sends the whole blob as one frame on the connection. 0 or the socket layer's error.
int send_request(kyrn_tcpclient* connection, kyrn_blob* request);

// Reads the next answer frame into a new blob, skipping keep-alive frames. The answer must
// start by `start_by` and be complete by `complete_by` (a server that sends its bytes slowly
// gains nothing); keep-alive frames do not restart the wait. The wait for a frame happens
// outside the socket's lock, so a shutdown from another thread (an abort, a failed keep-alive)
// ends it at once. 0, the socket layer's error, or KYRN_SOCKET_TIMED_OUT when nothing came
// by `start_by` (a frame cut by `complete_by` gives KYRN_SOCKET_RECEIVE_FAILED).
int read_answer(kyrn_tcpclient* connection, std::chrono::steady_clock::time_point start_by,
                std::chrono::steady_clock::time_point complete_by, kyrn_blob** answer);

// Shuts the sending side of the connection: the peer reads the end of the stream, while its
// answers can still be read. Nothing when the connection is closed.
void stop_sending(kyrn_tcpclient* connection);

// The usual bound of one answer: it starts and ends within the connection's time-out from now.
int read_answer(kyrn_tcpclient* connection, kyrn_blob** answer);

// A status byte read from an answer: what it means for the caller.
struct StatusOutcome {
  bool success;      // 0x00 to KYRN_STATUS_SUCCESS_MAX
  int result;        // the library's error code when not a success
  const char* text;  // the log text, or null when the status has none
};

// Greeting statuses. The unnamed ones carry the text "An error occured while connecting to the
// server (error: %d). Disconnected." (text is null, unnamed is set).
StatusOutcome greeting_status(uint8_t status, bool* unnamed);

// Channel statuses; kind_not_provided is the result of 0x86 for the channel asking and
// not_provided_text its text.
StatusOutcome stream_status(uint8_t status, int kind_not_provided, const char* not_provided_text);

}  // namespace kyrn::cli
