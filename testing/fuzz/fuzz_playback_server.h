#pragma once
// For fuzz targets whose parser reads what a server sends over TCP: a server on 127.0.0.1 of
// this process that answers every connection with one of the current input's answers. A
// connection's answer is chosen from the first bytes it sent and from its number among the
// input's connections; the server sends it, closes its sending side and reads until the client
// closes the connection. Nothing leaves the machine.
#include "fuzz_records.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kyrn_fuzz {

class PlaybackServer {
 public:
  // The index of a connection's answer among the input's answers (an index past them: the
  // connection gets nothing), from the `peek` bytes it sent first (fewer when it sent fewer)
  // and its number (0 for the first connection of the input).
  using Choose = std::function<size_t(std::string_view first, size_t connection)>;

  PlaybackServer(size_t peek, Choose choose) : m_peek(peek), m_choose(std::move(choose)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();  // the fuzzing machine, not the input, is at fault
    m_port = ntohs(address.sin_port);
    std::thread([this] { AcceptLoop(); }).detach();
  }
  PlaybackServer(const PlaybackServer&) = delete;
  PlaybackServer& operator=(const PlaybackServer&) = delete;

  int Port() const { return m_port; }

  // The answers of the next input; its connections are numbered from 0.
  void Begin(std::vector<std::string> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers = std::move(answers);
    m_connections = 0;
  }
  // The answers of the next input, one a length-prefixed record of it (fuzz_records.h).
  void BeginWithRecords(const uint8_t* data, size_t size) {
    std::vector<std::string> answers;
    for (std::string_view record : SplitRecords(data, size)) answers.emplace_back(record);
    Begin(std::move(answers));
  }
  // Waits until the client has closed every connection of the input.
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
      m_handlers.emplace_back([this, connection, answers = m_answers, number = m_connections++] {
        Serve(connection, answers, number);
      });
    }
  }

  static size_t ReadUpTo(int connection, char* out, size_t size) {
    size_t got = 0;
    while (got < size) {
      const ssize_t read = ::recv(connection, out + got, size - got, 0);
      if (read <= 0) break;
      got += size_t(read);
    }
    return got;
  }

  void Serve(int connection, const std::vector<std::string>& answers, size_t number) const {
    timeval wait{5, 0};  // a client that never closes must not hold the fuzzer for ever
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    std::string first(m_peek, '\0');
    first.resize(ReadUpTo(connection, first.data(), first.size()));
    const size_t index = m_choose(first, number);
    const std::string empty;
    const std::string& bytes = index < answers.size() ? answers[index] : empty;
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t put = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += size_t(put);
    }
    ::shutdown(connection, SHUT_WR);
    char drain[4096];
    while (::recv(connection, drain, sizeof drain, 0) > 0) {
    }
    ::close(connection);
  }

  const size_t m_peek;
  const Choose m_choose;
  int m_listener = -1;
  int m_port = 0;
  std::mutex m_mutex;
  std::vector<std::string> m_answers;
  size_t m_connections = 0;
  std::vector<std::thread> m_handlers;
};

}  // namespace kyrn_fuzz
