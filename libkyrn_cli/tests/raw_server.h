#pragma once
// A raw-socket server peer on 127.0.0.1 for the protocol client's tests: whole frames out and
// in, nothing more, so that a test decides every byte the client sees.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace clitest {

using Bytes = std::vector<uint8_t>;

// How long a peer waits for the client's connection or bytes: a guard against a hang, not a
// bound on the speed (a client that closes ends the wait at once).
constexpr int kPeerWaitMs = 60000;

// One end of a raw connection: whole frames out, whole frames in, nothing more.
class RawConnection {
public:
  explicit RawConnection(int fd) : m_fd(fd) {}
  ~RawConnection() { close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void close()
  {
    if (m_fd >= 0) {
      ::shutdown(m_fd, SHUT_RDWR);
      ::close(m_fd);
      m_fd = -1;
    }
  }

  bool send_raw(const Bytes& bytes)
  {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  bool send_frame(const Bytes& payload) { return send_raw(frame(payload)); }

  // Reads one request frame (requests of these tests are small).
  bool read_frame()
  {
    uint8_t header[4];
    if (!read_exact(header, 4))
      return false;
    uint32_t length = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                      (uint32_t{header[2]} << 8) | header[3];
    if (length > 1 << 20)
      return false;
    Bytes payload(length);
    return read_exact(payload.data(), length);
  }

  static Bytes frame(const Bytes& payload)
  {
    auto length = static_cast<uint32_t>(payload.size());
    Bytes out(4 + payload.size());
    for (int i = 0; i < 4; ++i)
      out[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
  }

private:
  bool read_exact(uint8_t* out, size_t n)
  {
    size_t got = 0;
    while (got < n) {
      pollfd entry{m_fd, POLLIN, 0};
      if (::poll(&entry, 1, kPeerWaitMs) <= 0)
        return false;
      ssize_t r = ::recv(m_fd, out + got, n - got, 0);
      if (r <= 0)
        return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }

  int m_fd;
};

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener {
public:
  Listener()
  {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_fd, 16), 0);
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(m_fd); }

  int port() const { return m_port; }

  // The next connection, or null when none comes within the wait.
  std::unique_ptr<RawConnection> accept(int wait_ms = kPeerWaitMs)
  {
    pollfd entry{m_fd, POLLIN, 0};
    if (::poll(&entry, 1, wait_ms) <= 0)
      return nullptr;
    int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    return fd >= 0 ? std::make_unique<RawConnection>(fd) : nullptr;
  }

private:
  int m_fd = -1;
  int m_port = 0;
};

// Serves one connection on another thread: accepts it, reads the client's first request (the
// greeting) and hands the connection to `then`. Nothing more when no request comes.
inline std::future<void> serve_after_greeting(Listener& listener,
                                              std::function<void(RawConnection&)> then)
{
  return std::async(std::launch::async, [&listener, then = std::move(then)] {
    std::unique_ptr<RawConnection> peer = listener.accept();
    if (peer != nullptr && peer->read_frame())
      then(*peer);
  });
}

}  // namespace clitest
