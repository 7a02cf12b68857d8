// The TCP client's connect results and the keep-alive thread, against raw peers.

#include <dirent.h>
#include <fcntl.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kyrn_log.h"
#include "tcp_test_support.h"

namespace tcptest {
namespace {

using Clock = std::chrono::steady_clock;
using ClientTest = TcpLayerTest;

TEST(TcpLayer, NothingIsMadeBeforeTheLayerStarts) {
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), -1);
  EXPECT_EQ(kyrn_tcpclient_init(), nullptr);
  EXPECT_EQ(kyrn_tcpserver_init(), nullptr);
  kyrn_tcp_uninit();  // not started: nothing happens
  ASSERT_EQ(kyrn_tcp_init(), 0);
  EXPECT_EQ(kyrn_tcp_init(), -1);  // started once per process
  kyrn_tcpclient* client = kyrn_tcpclient_init();
  EXPECT_NE(client, nullptr);
  kyrn_tcpclient_uninit(client);
  kyrn_tcp_uninit();
}

TEST_F(ClientTest, ConnectsRegistersAndUnregisters) {
  RawListener listener;
  kyrn_tcpclient* client = kyrn_tcpclient_init();
  kyrn_socket* socket = nullptr;
  EXPECT_EQ(kyrn_tcpclient_get_socket(client, &socket), KYRN_SOCKET_CLOSED);
  EXPECT_EQ(socket, nullptr);
  EXPECT_EQ(kyrn_tcpclient_disconnect(client), KYRN_SOCKET_CLOSED);

  ASSERT_EQ(kyrn_tcpclient_connect(client, kLoopback, listener.port(), 1000, 1000), 0);
  EXPECT_EQ(kyrn_tcpclient_get_socket(client, &socket), 0);
  EXPECT_GE(kyrn_socket_get_socket(socket), 0);
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), 1);
  Fd peer = listener.accept_one();
  ASSERT_GE(peer.get(), 0);

  EXPECT_EQ(kyrn_tcpclient_disconnect(client), 0);
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), 0);
  EXPECT_TRUE(peer_ended(peer.get()));
  kyrn_tcpclient_uninit(client);
}

// Freeing a client whose connection is still open, usable or not, closes and unregisters it:
// the keep-alive thread must never be left with a freed socket.
TEST_F(ClientTest, UninitClosesAndUnregistersAnOpenConnectionInAnyState) {
  struct Case {
    const char* name;
    bool cut_by_a_partial_send;
  };
  for (const Case& test_case : {Case{"usable", false}, Case{"unusable", true}}) {
    SCOPED_TRACE(test_case.name);
    RawListener listener;
    Connected connected = connect_to(listener, kShortTimeoutMs);
    kyrn_socket* socket = socket_of(connected.client);
    const int handle = kyrn_socket_get_socket(socket);
    if (test_case.cut_by_a_partial_send) {
      std::vector<uint8_t> big(32u << 20, 0x5A);  // more than a peer that never reads takes in
      ASSERT_EQ(kyrn_socket_write_data(socket, big.data(), big.size()), KYRN_SOCKET_SHORT_SEND);
      ASSERT_EQ(kyrn_socket_check(socket), KYRN_SOCKET_CLOSED);
    }
    EXPECT_EQ(kyrn_tcp_internal_registered_count(), 1);
    kyrn_tcpclient_uninit(connected.client);
    EXPECT_EQ(kyrn_tcp_internal_registered_count(), 0);
    EXPECT_EQ(::fcntl(handle, F_GETFD), -1) << "the OS socket was left open";
    EXPECT_TRUE(peer_ended(connected.peer.get()));
  }
}

TEST_F(ClientTest, FailedConnectsReportTheirCodeAndTheClientCanTryAgain) {
  RawListener listener;
  // A port that was just free: nothing listens there, the connect is refused at once.
  int closed_port = 0;
  {
    RawListener gone;
    closed_port = gone.port();
  }
  struct Case {
    const char* host;
    int port;
  };
  const Case cases[] = {
      {kLoopback, closed_port},       // refused
      {"localhost", listener.port()}, // a name: no lookup, no address
      {"127.0.0.1.5", listener.port()},
      {nullptr, listener.port()},
      {kLoopback, 70000},
  };
  kyrn_tcpclient* client = kyrn_tcpclient_init();
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.host ? test_case.host : "(null)");
    EXPECT_EQ(kyrn_tcpclient_connect(client, test_case.host, test_case.port, 1000, 1000),
              KYRN_SOCKET_CONNECT_FAILED);
    EXPECT_EQ(kyrn_tcp_internal_registered_count(), 0);
    EXPECT_EQ(kyrn_tcpclient_disconnect(client), 0);  // the socket stayed open, unconnected
  }
  EXPECT_EQ(kyrn_tcpclient_connect(client, kLoopback, listener.port(), 1000, 1000), 0);
  EXPECT_EQ(kyrn_tcpclient_disconnect(client), 0);
  kyrn_tcpclient_uninit(client);
}

TEST_F(ClientTest, ConnectToAListenerThatNeverAnswersTimesOut) {
  // A listener with backlog 0 that never accepts: once its queue is full, loopback SYNs are
  // dropped and a connect stays pending.
  RawListener listener(0);
  std::vector<Fd> fillers;
  for (int i = 0; i < 8; ++i) {
    Fd filler(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    sockaddr_in address = loopback_address(listener.port());
    ::connect(filler.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd entry{filler.get(), POLLOUT, 0};
    const bool completed = ::poll(&entry, 1, 200) > 0;
    fillers.push_back(std::move(filler));
    if (!completed) break;
  }
  kyrn_tcpclient* client = kyrn_tcpclient_init();
  const auto started = Clock::now();
  EXPECT_EQ(kyrn_tcpclient_connect(client, kLoopback, listener.port(), 200, 200),
            KYRN_SOCKET_CONNECT_TIMED_OUT);
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kHangGuardMs));
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), 0);
  EXPECT_EQ(kyrn_tcpclient_disconnect(client), 0);
  kyrn_tcpclient_uninit(client);
}

TEST_F(ClientTest, KeepAliveGoesOutAfterTheIdleTimeWhateverTheTraffic) {
  kyrn_tcp_internal_set_keepalive_timing(0.4, 20);
  RawListener listener;
  Connected connected = connect_to(listener, 1000);
  kyrn_socket* socket = socket_of(connected.client);
  const auto connected_at = Clock::now();

  // Traffic every 100 ms does not restart the timer: a keep-alive still comes about 0.4 s in.
  std::vector<uint8_t> frame;
  const std::vector<uint8_t> data_frame = {0, 0, 0, 1, 0x42};
  bool keepalive_seen = false;
  while (!keepalive_seen && Clock::now() - connected_at < std::chrono::milliseconds(kHangGuardMs)) {
    ASSERT_EQ(kyrn_socket_write_data(socket, data_frame.data(), data_frame.size()), 0);
    ASSERT_TRUE(recv_frame(connected.peer.get(), frame));
    keepalive_seen = frame.empty();
    if (!keepalive_seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(keepalive_seen);
  const auto first = Clock::now() - connected_at;
  EXPECT_GE(first, std::chrono::milliseconds(350));

  // Then one every idle time (the last data frame may still be queued before it). The second
  // is due two idle times after the connection, whenever the first was read on a busy machine.
  do {
    ASSERT_TRUE(recv_frame(connected.peer.get(), frame));
  } while (!frame.empty());
  EXPECT_GE(Clock::now() - connected_at, std::chrono::milliseconds(750));
  release(connected);
}

// Reads one empty frame (a keep-alive) and gives the time the system received it, which does
// not depend on when the test comes to read it; nullopt on anything else.
std::optional<std::chrono::nanoseconds> recv_keepalive_received_at(int fd) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, kHangGuardMs) <= 0) return std::nullopt;
  uint8_t header[4];
  iovec vector{header, sizeof header};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (::recvmsg(fd, &message, MSG_WAITALL) != static_cast<ssize_t>(sizeof header)) return std::nullopt;
  if (header[0] != 0 || header[1] != 0 || header[2] != 0 || header[3] != 0) return std::nullopt;
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec at{};
    std::memcpy(&at, CMSG_DATA(part), sizeof at);
    return std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
  }
  return std::nullopt;
}

// The order and the spacing are told by the times the system received the keep-alives, so that
// a test thread that a busy machine holds back reads them late without changing either.
TEST_F(ClientTest, ConnectionsDueOnOneTickAreServedOnePerTickInRoundRobin) {
  constexpr int kTickMs = 150;
  RawListener listener;
  std::array<Connected, 3> connections;
  for (Connected& connected : connections) {
    connected = connect_to(listener);
    const int on = 1;
    ASSERT_EQ(::setsockopt(connected.peer.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Every timer is now past 0.2 s: all three fall due on the next tick.
  kyrn_tcp_internal_set_keepalive_timing(0.2, kTickMs);

  std::array<std::chrono::nanoseconds, 3> received{};
  for (size_t i = 0; i < 3; ++i) {
    const std::optional<std::chrono::nanoseconds> at = recv_keepalive_received_at(connections[i].peer.get());
    ASSERT_TRUE(at.has_value()) << "connection " << i;
    received[i] = *at;
  }
  std::vector<int> order{0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return received[size_t(a)] < received[size_t(b)]; });
  // The scan starts after the last position served (0 at start), so 1, 2, then 0.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
  EXPECT_GE(received[0] - received[1], std::chrono::milliseconds(2 * kTickMs - 60));
  for (Connected& connected : connections) release(connected);
}

TEST_F(ClientTest, FailedKeepAliveClosesThatConnectionOnlyAndTheThreadGoesOn) {
  kyrn_tcp_internal_set_keepalive_timing(0.1, 20);
  RawListener listener;
  Connected dead = connect_to(listener);
  Connected alive = connect_to(listener);
  dead.peer.reset();  // the first keep-alive draws a reset, a later one fails

  EXPECT_TRUE(eventually([&] {
    kyrn_socket* socket = nullptr;
    return kyrn_tcpclient_get_socket(dead.client, &socket) == KYRN_SOCKET_CLOSED;
  }));
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), 1);
  EXPECT_EQ(kyrn_tcpclient_disconnect(dead.client), KYRN_SOCKET_CLOSED);  // already closed
  kyrn_tcpclient_uninit(dead.client);

  std::vector<uint8_t> frame;
  ASSERT_TRUE(recv_frame(alive.peer.get(), frame));  // drain the earlier ones: still served
  ASSERT_TRUE(recv_frame(alive.peer.get(), frame));
  EXPECT_TRUE(frame.empty());
  release(alive);
}

TEST_F(ClientTest, CloseWhileKeepAlivesFlowNeverFails) {
  // Closing and reconnecting while the keep-alive thread serves the socket every tick: every
  // close completes, none deadlocks, and the registry is left empty.
  kyrn_tcp_internal_set_keepalive_timing(0.001, 1);
  RawListener listener;
  kyrn_tcpclient* client = kyrn_tcpclient_init();
  for (int round = 0; round < 30; ++round) {
    ASSERT_EQ(kyrn_tcpclient_connect(client, kLoopback, listener.port(), 1000, 1000), 0);
    Fd peer = listener.accept_one();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const int result = kyrn_tcpclient_disconnect(client);
    EXPECT_TRUE(result == 0 || result == KYRN_SOCKET_CLOSED) << result;
  }
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), 0);
  kyrn_tcpclient_uninit(client);
}

// The text of every log file in folder whose name ends with suffix.
std::string read_logs(const std::string& folder, const std::string& suffix) {
  std::string text;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return text;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::ifstream file(folder + "/" + name);
    std::stringstream content;
    content << file.rdbuf();
    text += content.str();
  }
  closedir(dir);
  return text;
}

TEST_F(ClientTest, LogsFailuresAndKeepAlivesWithTheirTags) {
  char folder_template[] = "/tmp/kyrn_tcp_log_XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  std::string folder = folder_template;
  kyrn_log_configure(folder.data(), KYRN_LOG_ERROR | KYRN_LOG_DEBUG);

  int closed_port = 0;
  {
    RawListener gone;
    closed_port = gone.port();
  }
  kyrn_tcpclient* refused = kyrn_tcpclient_init();
  EXPECT_EQ(kyrn_tcpclient_connect(refused, kLoopback, closed_port, 500, 500),
            KYRN_SOCKET_CONNECT_FAILED);
  kyrn_tcpclient_disconnect(refused);
  kyrn_tcpclient_uninit(refused);

  kyrn_tcp_internal_set_keepalive_timing(0.05, 10);
  RawListener listener;
  Connected connected = connect_to(listener);
  std::vector<uint8_t> frame;
  ASSERT_TRUE(recv_frame(connected.peer.get(), frame));
  const int handle = kyrn_socket_get_socket(socket_of(connected.client));
  release(connected);
  kyrn_tcp_uninit();  // the keep-alive thread has logged everything it will

  std::string no_folder;
  kyrn_log_configure(no_folder.data(), 0);  // logging off again for the other tests
  const std::string errors = read_logs(folder, ".errors.log");
  const std::string debug = read_logs(folder, ".debug.log");
  EXPECT_NE(errors.find("[tcpclient, kyrn_tcpclient_connect] Failed to connect the server socket"),
            std::string::npos)
      << errors;
  EXPECT_NE(debug.find("[tcpsocket, TCPThread] Send keep-alive data on socket " +
                       std::to_string(handle) + "."),
            std::string::npos)
      << debug;
  EXPECT_NE(debug.find("[tcpclient, kyrn_tcpclient_connect] TCP connection on 127.0.0.1:" +
                       std::to_string(listener.port())),
            std::string::npos);
  EXPECT_NE(debug.find("[tcpsocket, kyrn_socket_shutdown_close] Shutdowns socket"),
            std::string::npos);
  ASSERT_EQ(kyrn_tcp_init(), 0);  // for TearDown
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tcptest
