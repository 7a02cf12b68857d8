#pragma once
// The client record and the operations its parts share.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "kyrn_cli.h"
#include "kyrn_codec.h"
#include "kyrn_tcp.h"

namespace kyrn::cli {

// Index of a channel in the record; the teardown visits them in the order video, data, audio.
enum ChannelKind : int { kVideo = 0, kAudio = 1, kData = 2, kChannelCount = 3 };

struct Channel {
  kyrn_tcpclient* connection = nullptr;  // null while the channel is closed
  std::thread thread;                    // joinable from its start until someone reaps it
  kyrn_codec* decoder = nullptr;         // media channels
  uint8_t* encoded = nullptr;            // one encoded frame; grows to the longest frame seen
  uint32_t encoded_size = 0;
  uint8_t* decoded = nullptr;            // the decoder's output, handed to the frame callback
  uint32_t decoded_size = 0;
  kyrn_cli_video_frame_cb frame_cb = nullptr;  // video and audio callbacks share one shape
  kyrn_cli_video_sized_frame_cb sized_frame_cb = nullptr;  // video, in place of frame_cb
  // Video: the pictures' size the format callback chose, and the one the decoder gives now
  // (its thread's own).
  int base_width = 0;
  int base_height = 0;
  int output_width = 0;
  int output_height = 0;
  kyrn_cli_data_cb data_cb = nullptr;
  void* user_data = nullptr;
};

}  // namespace kyrn::cli

struct kyrn_cli {
  void* user_data = nullptr;
  char* client_id = nullptr;  // from the last greeting; kept after the session ends
  char* host = nullptr;       // of the last connect; every channel connects to it
  int port = 0;
  // Serialises command exchanges and the teardown; every channel field below is written
  // under it (a channel's buffers are used by its own thread without it while it is open).
  std::recursive_timed_mutex command_lock;
  kyrn_tcpclient* command = nullptr;
  kyrn::cli::Channel channels[kyrn::cli::kChannelCount];
  kyrn_cli_disconnect_cb disconnect_cb = nullptr;  // set by a successful connect
  // Set by kyrn_cli_abort from any thread: connects fail at once until it is cleared.
  std::atomic<bool> aborted{false};
  // Why the last connect failed (kyrn_cli_connect_failure); 0 after one that succeeded.
  std::atomic<int> connect_failure{0};
  // The video pictures' size asked for (kyrn_cli_set_video_output_size): width << 16 | height,
  // 0 for the size the format callback chose.
  std::atomic<uint32_t> video_output_wanted{0};
};

namespace kyrn::cli {

using Clock = std::chrono::steady_clock;

// Receive and send time-out of every connection, in milliseconds.
int connection_timeout_ms();

// How many per-answer time-outs one execute may take in all, progress answers included.
constexpr int kExecuteDeadlineAnswers = 3;

// True while the command connection is open and usable; takes no lock.
bool command_connection_open(kyrn_cli* client);

// The teardown: closes the command connection and the flagged channels; when no channel is left
// the session is over: frees the decoders and buffers and calls the disconnect callback once.
void destroy_session(kyrn_cli* client, bool video, bool data, bool audio);

// Ends a session whose command connection was found closed (a failed keep-alive closes it):
// the teardown runs once, so the disconnect callback is not lost. Nothing when no session is
// running (no callback stored and no channel open).
void end_dead_session(kyrn_cli* client);

// Waits for every channel thread that has been started and not reaped yet. Must not be called
// while another thread needs the command lock to finish (the caller holds no lock, or every
// channel has already closed). The calling thread itself, when it is a channel thread, is
// detached instead.
void reap_channel_threads(kyrn_cli* client);

// Body of the three channel threads.
void run_channel_thread(kyrn_cli* client, ChannelKind kind);

}  // namespace kyrn::cli
