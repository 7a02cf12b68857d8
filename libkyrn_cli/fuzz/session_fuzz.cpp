// Fuzz target of the protocol's answers and channel frames: a whole session against a server of
// this process that plays back the input. The client greets, authenticates when asked, executes
// one command, opens the data, video and audio channels and reads them until the server's side
// ends; every answer, channel answer and frame it reads (their framing included) is the input's.
//
// Input: records, each a stream byte (0 command connection, 1 video, 2 audio, 3 data, modulo
// 4), a big-endian uint32 length and that many bytes; each connection is sent the bytes of its
// stream's records, in order, and then its sending side is closed.
//
// Seeds (corpus/session): the first answers and frames of the recorded sessions (H.264 and AAC;
// raw video and PCM) and a data channel of the test server's --chaos 7.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_playback_server.h"
#include "kyrn_cli.h"
#include "kyrn_cli_internal.h"
#include "kyrn_tcp.h"

namespace {

enum TStream { kCommandStream, kVideoStream, kAudioStream, kDataStream, kStreamCount };
using TScript = std::vector<std::string>;  // by stream

// The answer of a connection: its stream's bytes, chosen by the type of its first request.
size_t StreamOf(std::string_view request, size_t) {
  if (request.size() < 5) return kCommandStream;
  switch (uint8_t(request[4])) {
    case KYRN_REQUEST_VIDEO: return kVideoStream;
    case KYRN_REQUEST_AUDIO: return kAudioStream;
    case KYRN_REQUEST_DATA: return kDataStream;
    default: return kCommandStream;
  }
}

struct TSessionEnd {
  std::mutex Mutex;
  std::condition_variable Ended;
  bool Done = false;
};
TSessionEnd g_end;

void OnDisconnect(kyrn_cli*) {
  std::lock_guard<std::mutex> lock(g_end.Mutex);
  g_end.Done = true;
  g_end.Ended.notify_all();
}
void OnVideoFormat(kyrn_cli*, uint16_t* width, uint16_t* height, uint8_t* format, void*) {
  *width = 32;  // the decoder scales every picture to this: the input's size costs no memory
  *height = 24;
  *format = 2;
}
void OnVideoFrame(kyrn_cli*, void*, int, void*) {}
void OnAudioFrame(kyrn_cli*, void*, int, void*) {}
void OnData(kyrn_cli*, kyrn_blob* message, void*) {
  uint8_t byte = 0;
  while (kyrn_blob_read_uint8(message, &byte) == 0) {
  }
}

TScript ScriptOf(const uint8_t* data, size_t size) {
  TScript script(kStreamCount);
  for (size_t at = 0; at + 5 <= size;) {
    const TStream stream = TStream(data[at] % kStreamCount);
    const size_t length = (size_t{data[at + 1]} << 24) | (size_t{data[at + 2]} << 16) |
                          (size_t{data[at + 3]} << 8) | size_t{data[at + 4]};
    at += 5;
    const size_t taken = std::min(length, size - at);
    script[stream].append(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
  }
  return script;
}

void RunSession(int port) {
  int error = 0;
  kyrn_cli* client = kyrn_cli_init(&error, nullptr);
  if (client == nullptr) std::abort();
  {
    std::lock_guard<std::mutex> lock(g_end.Mutex);
    g_end.Done = false;
  }
  int auth = KYRN_AUTH_NONE;
  if (kyrn_cli_connect(client, "127.0.0.1", port, &auth, OnDisconnect, nullptr) == 0) {
    if (auth == KYRN_AUTH_PASSWORD) kyrn_cli_authenticate_pass(client, "secret");
    if (auth == KYRN_AUTH_USERPASS) kyrn_cli_authenticate_userpass(client, "user", "secret");
    kyrn_blob* command = nullptr;
    if (kyrn_cli_create_command(client, &command) == 0) {
      kyrn_blob_write_uint8(command, 0);
      kyrn_blob_write_uint8(command, 1);
      kyrn_blob* result = nullptr;
      if (kyrn_cli_send_command_execute(client, command, &result, 0) == 0) {
        uint8_t byte = 0;
        while (kyrn_blob_read_uint8(result, &byte) == 0) {
        }
        kyrn_blob_destroy(result);
      }
      kyrn_blob_destroy(command);
    }
    const int opened = (kyrn_cli_receive_data(client, OnData, nullptr) == 0) +
                       (kyrn_cli_receive_video(client, OnVideoFrame, OnVideoFormat, nullptr) == 0) +
                       (kyrn_cli_receive_audio(client, OnAudioFrame, nullptr, nullptr) == 0);
    // The channels read their frames until the server's side ends, which ends the session.
    std::unique_lock<std::mutex> lock(g_end.Mutex);
    if (opened == 0 || !g_end.Ended.wait_for(lock, std::chrono::seconds(10), [] { return g_end.Done; })) {
      lock.unlock();
      kyrn_cli_disconnect(client);
    }
  }
  kyrn_cli_uninit(client);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kyrn_tcp_init() != 0) std::abort();
  kyrn_cli_internal_set_timeout_ms(300);  // an input that stops short ends its session soon
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kyrn_fuzz::PlaybackServer server(5, StreamOf);  // the request's frame header
  server.Begin(ScriptOf(data, size));
  RunSession(server.Port());
  server.End();
  return 0;
}
