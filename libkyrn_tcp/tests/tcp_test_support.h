#pragma once
// Shared pieces of the TCP tests: a fixture that starts the TCP layer with short timings, and
// raw POSIX sockets on 127.0.0.1 that play well-behaved or misbehaving peers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kyrn_tcp.h"
#include "kyrn_tcp_internal.h"

namespace tcptest {

constexpr const char* kLoopback = "127.0.0.1";
// How long the tests wait for what must happen (a connection, bytes, an end): a guard against a
// hang, not a bound on the speed.
constexpr int kHangGuardMs = 60000;
// Client socket time-out of ordinary exchanges: a guard against a hang, far above any loopback
// exchange on a loaded machine.
constexpr int kClientTimeoutMs = 30000;
// Server socket time-out of the fixture: far above the gap between the bytes of one frame on a
// loaded machine, and short enough for the tests that stop the server or end a client, whose
// client threads see that only when a read times out.
constexpr int kServerTimeoutMs = 2000;
// The time-out of the tests about time-outs, set only where the peer never sends.
constexpr int kShortTimeoutMs = 300;

inline sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A raw listening socket on 127.0.0.1 and an ephemeral port.
class RawListener {
 public:
  explicit RawListener(int backlog = 16) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address = loopback_address(0);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_.get(), backlog), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  int port() const { return port_; }
  int fd() const { return fd_.get(); }

  // The next pending connection, or an invalid Fd after timeout_ms.
  Fd accept_one(int timeout_ms = kHangGuardMs) {
    pollfd entry{fd_.get(), POLLIN, 0};
    if (::poll(&entry, 1, timeout_ms) <= 0) return Fd();
    return Fd(::accept(fd_.get(), nullptr, nullptr));
  }

 private:
  Fd fd_;
  int port_ = 0;
};

inline Fd raw_connect(int port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = loopback_address(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return Fd();
  }
  return fd;
}

inline bool send_all(int fd, const void* data, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t put = ::send(fd, bytes, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    bytes += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

inline std::vector<uint8_t> frame_header(uint32_t length) {
  return {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
          static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

inline bool send_frame(int fd, const std::vector<uint8_t>& payload) {
  const std::vector<uint8_t> header = frame_header(static_cast<uint32_t>(payload.size()));
  return send_all(fd, header.data(), header.size()) &&
         (payload.empty() || send_all(fd, payload.data(), payload.size()));
}

// Reads exactly n bytes within timeout_ms overall; false on time-out, error or end of stream.
inline bool recv_exact(int fd, void* buffer, size_t n, int timeout_ms = kHangGuardMs) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (n > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t got = ::recv(fd, bytes, n, 0);
    if (got <= 0) return false;
    bytes += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Reads one frame; false on time-out or end of stream.
inline bool recv_frame(int fd, std::vector<uint8_t>& payload, int timeout_ms = kHangGuardMs) {
  uint8_t header[4];
  if (!recv_exact(fd, header, sizeof header, timeout_ms)) return false;
  const uint32_t length = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                          (uint32_t{header[2]} << 8) | uint32_t{header[3]};
  payload.assign(length, 0);
  return length == 0 || recv_exact(fd, payload.data(), length, timeout_ms);
}

// True when the peer ended the connection (end of stream or reset) within timeout_ms;
// bytes still queued before the end are drained.
inline bool peer_ended(int fd, int timeout_ms = kHangGuardMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  uint8_t scratch[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t got = ::recv(fd, scratch, sizeof scratch, 0);
    if (got <= 0) return true;
  }
}

// Polls condition every 10 ms until it holds or timeout_ms passes.
template <typename Condition>
bool eventually(Condition condition, int timeout_ms = kHangGuardMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Starts the TCP layer for each test with short keep-alive and server timings (a keep-alive
// never falls due unless a test shortens the idle time itself) and restores the defaults.
class TcpLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kyrn_tcp_internal_set_keepalive_timing(3600.0, 50);
    kyrn_tcp_internal_set_server_timing(kServerTimeoutMs, 0);
    kyrn_tcp_internal_set_server_bind_address(kLoopback);
    ASSERT_EQ(kyrn_tcp_init(), 0);
  }
  void TearDown() override {
    kyrn_tcp_uninit();
    kyrn_tcp_internal_set_keepalive_timing(0, 0);
    kyrn_tcp_internal_set_server_timing(0, 0);
    kyrn_tcp_internal_fail_next_accepts(0);
  }

  // A client connected to a raw listener, with the accepted raw peer.
  struct Connected {
    kyrn_tcpclient* client = nullptr;
    Fd peer;
  };
  Connected connect_to(RawListener& listener, int timeout_ms = kClientTimeoutMs) {
    Connected connected;
    connected.client = kyrn_tcpclient_init();
    EXPECT_NE(connected.client, nullptr);
    EXPECT_EQ(kyrn_tcpclient_connect(connected.client, kLoopback, listener.port(), timeout_ms,
                                     timeout_ms),
              0);
    connected.peer = listener.accept_one();
    EXPECT_GE(connected.peer.get(), 0);
    return connected;
  }
  static void release(Connected& connected) {
    kyrn_tcpclient_disconnect(connected.client);
    kyrn_tcpclient_uninit(connected.client);
    connected.client = nullptr;
  }
  static kyrn_socket* socket_of(kyrn_tcpclient* client) {
    kyrn_socket* socket = nullptr;
    EXPECT_EQ(kyrn_tcpclient_get_socket(client, &socket), 0);
    return socket;
  }
};

}  // namespace tcptest
