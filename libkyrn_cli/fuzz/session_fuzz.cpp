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
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kyrn_cli.h"
#include "kyrn_cli_internal.h"
#include "kyrn_tcp.h"

namespace {

enum TStream { kCommandStream, kVideoStream, kAudioStream, kDataStream, kStreamCount };
using TScript = std::array<std::string, kStreamCount>;

// A server on 127.0.0.1 that answers every connection with the current input's bytes of the
// connection's stream, chosen by the type of its first request.
class TPlaybackServer {
 public:
  TPlaybackServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    m_port = ntohs(address.sin_port);
    std::thread([this] { AcceptLoop(); }).detach();
  }

  int Port() const { return m_port; }

  void Begin(TScript script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = std::move(script);
  }
  // Waits for every connection of the input to be closed by the client.
  void End() {
    std::vector<std::thread> handlers;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      handlers.swap(m_handlers);
    }
    for (std::thread& handler : handlers) handler.join();
  }

 private:
  void AcceptLoop() {
    for (;;) {
      const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::lock_guard<std::mutex> lock(m_mutex);
      m_handlers.emplace_back([connection, script = m_script] { Serve(connection, script); });
    }
  }

  static bool ReadExactly(int connection, uint8_t* out, size_t size) {
    while (size > 0) {
      const ssize_t got = ::recv(connection, out, size, 0);
      if (got <= 0) return false;
      out += got;
      size -= size_t(got);
    }
    return true;
  }

  static void Serve(int connection, const TScript& script) {
    timeval wait{5, 0};  // a client that never closes must not hold the fuzzer for ever
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    uint8_t header[5];
    TStream stream = kCommandStream;
    if (ReadExactly(connection, header, sizeof header)) {
      if (header[4] == KYRN_REQUEST_VIDEO) stream = kVideoStream;
      if (header[4] == KYRN_REQUEST_AUDIO) stream = kAudioStream;
      if (header[4] == KYRN_REQUEST_DATA) stream = kDataStream;
      const std::string& bytes = script[stream];
      for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t put = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) break;
        sent += size_t(put);
      }
    }
    ::shutdown(connection, SHUT_WR);
    uint8_t drain[4096];
    while (::recv(connection, drain, sizeof drain, 0) > 0) {
    }
    ::close(connection);
  }

  int m_listener = -1;
  int m_port = 0;
  std::mutex m_mutex;
  TScript m_script;
  std::vector<std::thread> m_handlers;
};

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
  TScript script;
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
  static TPlaybackServer server;
  server.Begin(ScriptOf(data, size));
  RunSession(server.Port());
  server.End();
  return 0;
}
