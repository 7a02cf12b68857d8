#pragma once
// A relay on 127.0.0.1 in front of a server, so that a test can wait for what the server has
// answered instead of sleeping: every connection made to the relay is passed on, both ways, to
// the server's port, and the answers the server sends on the first connection (the command
// connection, which a client opens first) are read as the length-framed frames they are.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <kyrn_cli.h>

class FrameRelay {
 public:
  explicit FrameRelay(int serverPort) : m_serverPort(serverPort) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    const bool listening = m_listener >= 0 && ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                           ::listen(m_listener, 16) == 0 &&
                           ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    EXPECT_TRUE(listening) << "the relay cannot listen";
    EXPECT_EQ(::pipe2(m_wake, O_CLOEXEC), 0);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~FrameRelay() {
    const char stop = 1;
    EXPECT_EQ(::write(m_wake[1], &stop, 1), 1);
    m_thread.join();
    for (int fd : {m_listener, m_wake[0], m_wake[1]}) ::close(fd);
  }
  FrameRelay(const FrameRelay&) = delete;
  FrameRelay& operator=(const FrameRelay&) = delete;

  int Port() const { return m_port; }
  // The progress answers of the command connection so far: once there is one, the client has
  // sent a command and waits for its result.
  int ProgressAnswers() const { return m_progressAnswers.load(); }

 private:
  // One way of a connection: what was read from `From` and is still to be written to `To`.
  struct Way {
    int From = -1, To = -1;
    std::string Pending;
    bool Ended = false;  // `From` gave its end; `To` is shut for writing once Pending is out
    bool Shut = false;
  };
  // The frames of the server's answers, read as they pass: their lengths, then their first byte.
  struct AnswerReader {
    uint32_t HeaderBytes = 0, Length = 0, Left = 0;
    void Read(const char* bytes, size_t size, std::atomic<int>& progressAnswers) {
      for (size_t i = 0; i < size;) {
        if (HeaderBytes < 4) {
          Length = (Length << 8) | uint8_t(bytes[i++]);
          if (++HeaderBytes == 4) Left = Length;
          if (HeaderBytes == 4 && Left == 0) HeaderBytes = Length = 0;  // an empty frame: a keep-alive
          continue;
        }
        if (Left == Length && uint8_t(bytes[i]) == KYRN_STATUS_PROGRESS) ++progressAnswers;
        const size_t taken = std::min<size_t>(Left, size - i);
        i += taken;
        Left -= uint32_t(taken);
        if (Left == 0) HeaderBytes = Length = 0;
      }
    }
  };
  struct Connection {
    Way ToServer, ToClient;
    std::unique_ptr<AnswerReader> Answers;  // on the command connection only
  };

  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    return address;
  }

  void Accept() {
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(m_serverPort);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      return;
    }
    for (int fd : {client, server}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto connection = std::make_unique<Connection>();
    connection->ToServer.From = connection->ToClient.To = client;
    connection->ToClient.From = connection->ToServer.To = server;
    if (!m_commandConnectionSeen) {
      connection->Answers = std::make_unique<AnswerReader>();
      m_commandConnectionSeen = true;
    }
    m_connections.push_back(std::move(connection));
  }

  // Reads what `way` has to pass on; false once the connection is to go (an error).
  bool ReadInto(Way& way, AnswerReader* answers) {
    char buffer[64 * 1024];
    const ssize_t got = ::recv(way.From, buffer, sizeof buffer, 0);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) {
      way.Ended = true;
      return true;
    }
    if (answers != nullptr) answers->Read(buffer, size_t(got), m_progressAnswers);
    way.Pending.append(buffer, size_t(got));
    return true;
  }

  bool WriteOut(Way& way) {
    while (!way.Pending.empty()) {
      const ssize_t put = ::send(way.To, way.Pending.data(), way.Pending.size(), MSG_NOSIGNAL);
      if (put < 0) return errno == EAGAIN || errno == EINTR;
      way.Pending.erase(0, size_t(put));
    }
    if (way.Ended && !way.Shut) {
      ::shutdown(way.To, SHUT_WR);
      way.Shut = true;
    }
    return true;
  }

  void Run() {
    for (;;) {
      std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
      // Per connection its client's descriptor, then its server's: each is read from for its
      // own way and written to for the other (a descriptor with nothing to wait for is left out).
      for (const auto& connection : m_connections) {
        for (const auto& [in, out] : {std::pair{&connection->ToServer, &connection->ToClient},
                                      std::pair{&connection->ToClient, &connection->ToServer}}) {
          const short events = short((in->Ended || in->Pending.size() > (1u << 20) ? 0 : POLLIN) |
                                     (out->Pending.empty() ? 0 : POLLOUT));
          fds.push_back({events != 0 ? in->From : -1, events, 0});
        }
      }
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if (fds[0].revents != 0) break;
      if (fds[1].revents & POLLIN) Accept();
      for (size_t c = 0, f = 2; c < m_connections.size() && f + 1 < fds.size(); ++c, f += 2) {
        Connection& connection = *m_connections[c];
        bool alive = true;
        for (int side = 0; side < 2 && alive; ++side) {
          Way& in = side == 0 ? connection.ToServer : connection.ToClient;
          Way& out = side == 0 ? connection.ToClient : connection.ToServer;  // written to in.From
          const short events = fds[f + side].revents;
          if (events & (POLLIN | POLLHUP | POLLERR)) alive = ReadInto(in, side == 1 ? connection.Answers.get() : nullptr);
          if (alive && (events & POLLOUT)) alive = WriteOut(out);
        }
        alive = alive && WriteOut(connection.ToServer) && WriteOut(connection.ToClient);
        const bool done = connection.ToServer.Ended && connection.ToClient.Ended &&
                          connection.ToServer.Pending.empty() && connection.ToClient.Pending.empty();
        if (!alive || done) {
          ::close(connection.ToServer.From);
          ::close(connection.ToClient.From);
          connection.ToServer.From = connection.ToClient.From = -1;
        }
      }
      std::erase_if(m_connections, [](const auto& connection) { return connection->ToServer.From < 0; });
    }
    for (const auto& connection : m_connections) {
      if (connection->ToServer.From >= 0) ::close(connection->ToServer.From);
      if (connection->ToClient.From >= 0) ::close(connection->ToClient.From);
    }
  }

  const int m_serverPort;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  int m_port = 0;
  bool m_commandConnectionSeen = false;
  std::vector<std::unique_ptr<Connection>> m_connections;
  std::atomic<int> m_progressAnswers{0};
  std::thread m_thread;
};
