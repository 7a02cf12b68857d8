// The TCP server against the library's own client and against raw, misbehaving clients.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "kyrn_blob.h"
#include "tcp_test_support.h"

namespace tcptest {
namespace {

// What the server's callbacks saw. Frames whose payload is "bye" make the callback drop the
// client; with echo set every other frame goes back, preceded by an empty frame.
struct Recorder {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<kyrn_tcpserver_client*> connected;
  int disconnected = 0;
  bool echo = false;

  static Recorder& of(kyrn_tcpserver* server) {
    return *static_cast<Recorder*>(kyrn_tcpserver_get_data(server));
  }
  size_t frame_count() {
    std::lock_guard<std::mutex> guard(lock);
    return frames.size();
  }
  int disconnected_count() {
    std::lock_guard<std::mutex> guard(lock);
    return disconnected;
  }
  size_t connected_count() {
    std::lock_guard<std::mutex> guard(lock);
    return connected.size();
  }
};

void on_connected(kyrn_tcpserver* server, kyrn_tcpserver_client* client) {
  Recorder& recorder = Recorder::of(server);
  std::lock_guard<std::mutex> guard(recorder.lock);
  EXPECT_EQ(kyrn_tcpserver_get_client_server(client), server);
  recorder.connected.push_back(client);
}

void on_disconnected(kyrn_tcpserver* server, kyrn_tcpserver_client* client) {
  Recorder& recorder = Recorder::of(server);
  std::lock_guard<std::mutex> guard(recorder.lock);
  ++recorder.disconnected;
  recorder.connected.erase(
      std::remove(recorder.connected.begin(), recorder.connected.end(), client),
      recorder.connected.end());
}

int on_data(kyrn_tcpserver* server, kyrn_tcpserver_client* client, const uint8_t* payload,
            uint64_t size) {
  Recorder& recorder = Recorder::of(server);
  std::vector<uint8_t> frame(payload, payload + size);
  bool echo = false;
  {
    std::lock_guard<std::mutex> guard(recorder.lock);
    recorder.frames.push_back(frame);
    echo = recorder.echo;
  }
  if (frame == std::vector<uint8_t>{'b', 'y', 'e'}) return 1;
  if (echo) {
    kyrn_socket* socket = kyrn_tcpserver_get_client_socket(client);
    kyrn_blob* blob = nullptr;
    kyrn_blob_create(&blob);
    EXPECT_EQ(kyrn_socket_write_blob(socket, blob), 0);  // an empty frame first
    kyrn_blob_write_direct(blob, payload, size);
    EXPECT_EQ(kyrn_socket_write_blob(socket, blob), 0);
    kyrn_blob_destroy(blob);
  }
  return 0;
}

class ServerTest : public TcpLayerTest {
 protected:
  void SetUp() override {
    TcpLayerTest::SetUp();
    server_ = kyrn_tcpserver_init();
    ASSERT_NE(server_, nullptr);
    kyrn_tcpserver_set_data(server_, &recorder_);
    ASSERT_EQ(kyrn_tcpserver_start(server_, 0, on_connected, on_disconnected, on_data), 0);
    ASSERT_EQ(kyrn_tcpserver_is_started(server_), 1);
    port_ = kyrn_tcpserver_get_port(server_);
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    kyrn_tcpserver_stop(server_);
    kyrn_tcpserver_uninit(server_);
    TcpLayerTest::TearDown();
  }

  kyrn_tcpclient* connect_client() {
    kyrn_tcpclient* client = kyrn_tcpclient_init();
    EXPECT_EQ(kyrn_tcpclient_connect(client, kLoopback, port_, kClientTimeoutMs, kClientTimeoutMs),
              0);
    return client;
  }
  // Restarts the server so that the connections it accepts take these timings.
  void restart_with_timing(int socket_timeout_ms, double idle_seconds) {
    kyrn_tcp_internal_set_server_timing(socket_timeout_ms, idle_seconds);
    kyrn_tcpserver_stop(server_);
    ASSERT_EQ(kyrn_tcpserver_start(server_, 0, on_connected, on_disconnected, on_data), 0);
    port_ = kyrn_tcpserver_get_port(server_);
  }
  static void send_blob(kyrn_tcpclient* client, const std::vector<uint8_t>& bytes) {
    kyrn_blob* blob = nullptr;
    kyrn_blob_create(&blob);
    if (!bytes.empty()) kyrn_blob_write_direct(blob, bytes.data(), bytes.size());
    EXPECT_EQ(kyrn_socket_write_blob(socket_of(client), blob), 0);
    kyrn_blob_destroy(blob);
  }
  static void close_client(kyrn_tcpclient* client) {
    kyrn_tcpclient_disconnect(client);
    kyrn_tcpclient_uninit(client);
  }

  Recorder recorder_;
  kyrn_tcpserver* server_ = nullptr;
  int port_ = 0;
};

TEST_F(ServerTest, FramesRoundTripThroughClientAndServer) {
  recorder_.echo = true;
  kyrn_tcpclient* client = connect_client();
  std::vector<uint8_t> mebibyte(1 << 20);
  for (size_t i = 0; i < mebibyte.size(); ++i) mebibyte[i] = static_cast<uint8_t>(i % 251);
  const std::vector<std::vector<uint8_t>> frames = {{}, {0x7E}, mebibyte};
  for (const auto& frame : frames) send_blob(client, frame);

  // The empty frame is a keep-alive: skipped by the server, never handed to the callback.
  ASSERT_TRUE(eventually([&] { return recorder_.frame_count() == 2; }));
  {
    std::lock_guard<std::mutex> guard(recorder_.lock);
    EXPECT_EQ(recorder_.frames[0], frames[1]);
    EXPECT_EQ(recorder_.frames[1], frames[2]);
  }
  for (size_t i = 1; i < frames.size(); ++i) {
    for (const auto& expected : {std::vector<uint8_t>(), frames[i]}) {
      kyrn_blob* blob = nullptr;
      ASSERT_EQ(kyrn_socket_read_blob(socket_of(client), &blob), 0);
      ASSERT_EQ(kyrn_blob_get_size(blob), static_cast<int64_t>(expected.size()));
      uint8_t* data = nullptr;
      kyrn_blob_get_pointer(blob, &data);
      if (!expected.empty()) {
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data));
      }
      kyrn_blob_destroy(blob);
    }
  }
  close_client(client);
  EXPECT_TRUE(eventually([&] { return recorder_.disconnected_count() == 1; }));
}

TEST_F(ServerTest, AcceptsManyClientsAndKnowsEachOne) {
  constexpr int kClients = 32;
  std::vector<kyrn_tcpclient*> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(connect_client());
  for (int i = 0; i < kClients; ++i) send_blob(clients[i], {static_cast<uint8_t>(i)});
  ASSERT_TRUE(eventually([&] { return recorder_.frame_count() == kClients; }));
  ASSERT_TRUE(eventually([&] { return recorder_.connected_count() == kClients; }));
  {
    std::lock_guard<std::mutex> guard(recorder_.lock);
    std::vector<uint8_t> seen;
    for (const auto& frame : recorder_.frames) seen.push_back(frame.at(0));
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(seen[i], i);
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    for (kyrn_tcpserver_client* client : recorder_.connected) {
      EXPECT_STREQ(kyrn_tcpserver_get_client_ip(client), kLoopback);
      EXPECT_GT(kyrn_tcpserver_get_client_port(client), 0);
      EXPECT_LE(now - kyrn_tcpserver_get_client_connectiondatetime(client), 60u);
    }
  }
  for (kyrn_tcpclient* client : clients) close_client(client);
  EXPECT_TRUE(eventually([&] { return recorder_.disconnected_count() == kClients; }));
}

TEST_F(ServerTest, KeepsAcceptingAfterAcceptErrors) {
  // More failures than the old limit of ten, then a client: it is still served.
  kyrn_tcp_internal_fail_next_accepts(12);
  kyrn_tcpclient* client = connect_client();
  send_blob(client, {1, 2, 3});
  EXPECT_TRUE(eventually([&] { return recorder_.frame_count() == 1; }));
  EXPECT_EQ(kyrn_tcpserver_is_started(server_), 1);
  close_client(client);
}

TEST_F(ServerTest, NonZeroDataCallbackDropsOnlyThatClient) {
  kyrn_tcpclient* staying = connect_client();
  Fd leaving = raw_connect(port_);
  ASSERT_TRUE(eventually([&] { return recorder_.connected_count() == 2; }));
  ASSERT_TRUE(send_frame(leaving.get(), {'b', 'y', 'e'}));
  EXPECT_TRUE(peer_ended(leaving.get()));
  EXPECT_TRUE(eventually([&] { return recorder_.disconnected_count() == 1; }));
  send_blob(staying, {9});
  EXPECT_TRUE(eventually([&] { return recorder_.frame_count() == 2; }));
  close_client(staying);
}

TEST_F(ServerTest, RequestedDisconnectionEndsAnIdleClient) {
  Fd peer = raw_connect(port_);
  ASSERT_TRUE(eventually([&] { return recorder_.connected_count() == 1; }));
  kyrn_tcpserver_client* client = nullptr;
  {
    std::lock_guard<std::mutex> guard(recorder_.lock);
    client = recorder_.connected[0];
  }
  kyrn_tcpserver_request_client_disconnection(client);
  EXPECT_TRUE(peer_ended(peer.get()));
  EXPECT_TRUE(eventually([&] { return recorder_.disconnected_count() == 1; }));
}

TEST_F(ServerTest, SilentClientIsDroppedButKeepAlivesKeepAClient) {
  // Keep-alives every 0.1 s against an idle limit of 3 s: a loaded machine may delay one by
  // far more than its period without the kept client going idle.
  ASSERT_NO_FATAL_FAILURE(restart_with_timing(100, 3.0));
  kyrn_tcp_internal_set_keepalive_timing(0.1, 20);

  Fd silent = raw_connect(port_);
  kyrn_tcpclient* kept = connect_client();
  EXPECT_TRUE(peer_ended(silent.get()));
  // A second silent client, connected once the first was dropped, is dropped an idle limit
  // later still: by then the kept client, connected after the first, has outlived the limit
  // twice over, and without its keep-alives it would have been dropped an idle limit before.
  Fd later = raw_connect(port_);
  EXPECT_TRUE(peer_ended(later.get()));
  EXPECT_EQ(recorder_.frame_count(), 0u);  // keep-alives never reach the data callback
  // The server still serves the kept client: a frame it sends now arrives.
  send_blob(kept, {1});
  EXPECT_TRUE(eventually([&] { return recorder_.frame_count() == 1; }));
  EXPECT_TRUE(eventually([&] { return recorder_.disconnected_count() == 2; }));
  kyrn_socket* socket = nullptr;
  EXPECT_EQ(kyrn_tcpclient_get_socket(kept, &socket), 0);
  close_client(kept);
  EXPECT_TRUE(eventually([&] { return recorder_.disconnected_count() == 3; }));
}

TEST_F(ServerTest, BrokenFramesEndOnlyTheirConnection) {
  const std::vector<std::vector<uint8_t>> broken = {
      frame_header(0xFFFFFFFFu),
      frame_header(KYRN_SOCKET_DEFAULT_MAX_FRAME_SIZE + 1),
      {0x01, 0x00, 0x00, 0x00, 'x'},  // 16 MiB announced, one byte sent, then silence
  };
  // The frame that stops short ends at the server's socket time-out.
  ASSERT_NO_FATAL_FAILURE(restart_with_timing(kShortTimeoutMs, 0));
  kyrn_tcpclient* good = connect_client();
  for (const auto& bytes : broken) {
    Fd peer = raw_connect(port_);
    ASSERT_TRUE(send_all(peer.get(), bytes.data(), bytes.size()));
    EXPECT_TRUE(peer_ended(peer.get()));
  }
  EXPECT_TRUE(eventually([&] { return recorder_.disconnected_count() == 3; }));
  send_blob(good, {4, 2});
  EXPECT_TRUE(eventually([&] { return recorder_.frame_count() == 1; }));
  close_client(good);
}

TEST_F(ServerTest, StopEndsClientsAndTheServerCanStartAgain) {
  kyrn_tcpclient* first = connect_client();
  Fd second = raw_connect(port_);
  ASSERT_TRUE(eventually([&] { return recorder_.connected_count() == 2; }));

  kyrn_tcpserver_stop(server_);
  EXPECT_EQ(kyrn_tcpserver_is_started(server_), 0);
  EXPECT_EQ(recorder_.disconnected_count(), 2);  // every client thread ended within stop
  EXPECT_TRUE(peer_ended(second.get()));
  close_client(first);

  ASSERT_EQ(kyrn_tcpserver_start(server_, port_, on_connected, on_disconnected, on_data), 0);
  EXPECT_EQ(kyrn_tcpserver_get_port(server_), port_);
  kyrn_tcpclient* again = connect_client();
  send_blob(again, {1});
  EXPECT_TRUE(eventually([&] { return recorder_.frame_count() == 1; }));
  close_client(again);
}

TEST_F(ServerTest, SecondServerOnABusyPortFailsToBind) {
  kyrn_tcpserver* other = kyrn_tcpserver_init();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(kyrn_tcpserver_start(other, port_, nullptr, nullptr, nullptr),
            KYRN_SOCKET_BIND_LISTEN_FAILED);
  EXPECT_EQ(kyrn_tcpserver_is_started(other), 0);
  EXPECT_EQ(kyrn_tcpserver_start(server_, port_, nullptr, nullptr, nullptr),
            KYRN_SOCKET_FAILURE);  // already started
  kyrn_tcpserver_uninit(other);
}

TEST_F(ServerTest, UninitRightAfterClientsLeaveIsSafe) {
  // Client threads are joined before their records and the server are freed.
  for (int round = 0; round < 5; ++round) {
    kyrn_tcpserver* server = kyrn_tcpserver_init();
    Recorder recorder;
    kyrn_tcpserver_set_data(server, &recorder);
    ASSERT_EQ(kyrn_tcpserver_start(server, 0, on_connected, on_disconnected, on_data), 0);
    const int port = kyrn_tcpserver_get_port(server);
    std::vector<Fd> peers;
    for (int i = 0; i < 4; ++i) peers.push_back(raw_connect(port));
    ASSERT_TRUE(send_frame(peers[0].get(), {'b', 'y', 'e'}));
    peers[1].reset();
    ASSERT_TRUE(eventually([&] { return recorder.disconnected_count() >= 1; }));
    kyrn_tcpserver_uninit(server);  // stops first
    EXPECT_EQ(recorder.connected_count(), 0u);
  }
}

}  // namespace
}  // namespace tcptest
