#pragma once
// Shared pieces of the protocol client's tests: a client wired to a probe that counts its
// disconnect callbacks, the test server started per test, and command helpers for the
// server's "test" extension.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kyrn_blob.h"
#include "kyrn_cli.h"
#include "kyrn_cli_internal.h"
#include "kyrn_tcp.h"
#include "kyrn_tcp_internal.h"
#include "testserver_process.h"

namespace clitest {

using namespace std::chrono_literals;
using velmora::testserver::TestServerProcess;

// Connection time-out of ordinary exchanges: a guard against a hang, far above any answer of
// the test server on a loaded machine.
constexpr int kTestTimeoutMs = 30000;
// The time-out the tests about time-outs set (TimeoutScope) around a peer that does not answer,
// or answers far later than this.
constexpr int kShortTimeoutMs = 400;
// How long the tests wait for what must happen (an answer, a disconnect, an end): a guard
// against a hang, not a bound on the speed.
constexpr std::chrono::milliseconds kHangGuard = 60s;

// Sets the connection time-out for one test and restores the tests' own afterwards.
struct TimeoutScope {
  explicit TimeoutScope(int milliseconds) { kyrn_cli_internal_set_timeout_ms(milliseconds); }
  ~TimeoutScope() { kyrn_cli_internal_set_timeout_ms(kTestTimeoutMs); }
  TimeoutScope(const TimeoutScope&) = delete;
  TimeoutScope& operator=(const TimeoutScope&) = delete;
};

// Result of kyrn_cli_init before the TCP layer was started, taken by main().
extern int g_init_before_tcp_error;
extern bool g_init_before_tcp_null;

// What the client's callbacks observed. Reached from the callbacks through the client's user
// data (kyrn_cli_get_data), as the client program does.
class SessionProbe {
public:
  static void on_disconnect(kyrn_cli* client)
  {
    auto* probe = static_cast<SessionProbe*>(kyrn_cli_get_data(client));
    std::lock_guard lock(probe->m_mutex);
    ++probe->m_disconnects;
    probe->m_changed.notify_all();
  }

  int disconnects()
  {
    std::lock_guard lock(m_mutex);
    return m_disconnects;
  }

  // Waits for the first disconnect callback.
  bool wait_disconnect(std::chrono::milliseconds timeout = kHangGuard)
  {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_disconnects > 0; });
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_disconnects = 0;
};

struct BlobDeleter {
  void operator()(kyrn_blob* blob) const { kyrn_blob_destroy(blob); }
};
using BlobPtr = std::unique_ptr<kyrn_blob, BlobDeleter>;

// A client whose user data is its probe; uninit on destruction.
class Client {
public:
  Client()
  {
    int error = 1;
    m_client = kyrn_cli_init(&error, &probe);
    EXPECT_EQ(error, 0);
  }
  ~Client() { uninit(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Frees the client now: kyrn_cli_uninit waits for every channel thread, so whatever callback
  // the session still had to make has been made once this returns.
  void uninit() { kyrn_cli_uninit(std::exchange(m_client, nullptr)); }

  kyrn_cli* get() const { return m_client; }
  operator kyrn_cli*() const { return m_client; }

  // Connects with the probe's disconnect callback.
  int connect(const TestServerProcess& server, int* auth_type = nullptr)
  {
    kyrn_blob* properties = nullptr;
    kyrn_blob_create(&properties);
    kyrn_blob_write_uint32(properties, 1);
    kyrn_blob_write_ansistring(properties, "velmora");
    int rc = kyrn_cli_connect(m_client, server.host(), server.port(), auth_type,
                              &SessionProbe::on_disconnect, properties);
    kyrn_blob_destroy(properties);
    return rc;
  }

  SessionProbe probe;

private:
  kyrn_cli* m_client = nullptr;
};

// Starts the server and fails the test when it does not come up.
inline std::unique_ptr<TestServerProcess> start_server(std::vector<std::string> args)
{
  auto server = std::make_unique<TestServerProcess>(std::move(args));
  EXPECT_TRUE(server->started()) << server->error();
  return server;
}

// Test-extension commands of the server.
enum TestCommand : uint8_t { kEcho = 1, kProgress = 2, kSetFault = 3, kPushData = 4, kDelay = 5 };

// A command blob for the server's "test" extension, category 0.
inline BlobPtr make_test_command(kyrn_cli* client, uint8_t command)
{
  kyrn_blob* blob = nullptr;
  EXPECT_EQ(kyrn_cli_create_command(client, &blob), 0);
  if (blob != nullptr) {
    kyrn_blob_write_ansistring(blob, "test");
    kyrn_blob_write_uint8(blob, 0);
    kyrn_blob_write_uint8(blob, command);
  }
  return BlobPtr(blob);
}

// Runs an execute and hands back its result and the result blob.
inline int execute(kyrn_cli* client, kyrn_blob* command, BlobPtr* result = nullptr,
                   int non_blocking = 0)
{
  kyrn_blob* answer = nullptr;
  int rc = kyrn_cli_send_command_execute(client, command, &answer, non_blocking);
  if (result != nullptr)
    result->reset(answer);
  else
    kyrn_blob_destroy(answer);
  return rc;
}

// Sets faults of this session on the server ("test" 0/3).
inline int set_session_fault(kyrn_cli* client, const char* spec)
{
  BlobPtr command = make_test_command(client, kSetFault);
  kyrn_blob_write_ansistring(command.get(), spec);
  return execute(client, command.get());
}

// Polls until pred holds or the time-out passes.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = kHangGuard)
{
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred())
      return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

}  // namespace clitest
