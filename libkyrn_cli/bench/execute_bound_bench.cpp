// Bounded waits of the command connection, against the per-answer time-out in the same run:
//   execute_deadline_over_answer_timeout  how long an execute answered only by progress (one
//                                         every 100 ms, never a result) holds its caller, in
//                                         per-answer time-outs (the bound is 3);
//   abort_to_execute_end_over_answer_timeout   how long such an execute still takes once another
//                                         thread has aborted it (50 ms after the request);
//   greeting_over_answer_timeout and abort_to_greeting_end_over_answer_timeout  the same for a
//                                         connect to a server that accepts and never greets;
//   trickled_execute_over_answer_timeout  how long an execute holds its caller when the server
//                                         sends its 45-byte answer a byte every 100 ms (the
//                                         bound is 3);
//   trickled_45_over_15_bytes             the same for a 45-byte answer over a 15-byte one: 1
//                                         while both are cut at the deadline, 3 when the time
//                                         grows with the answer.
// The per-answer time-out is shortened to 400 ms so a run takes seconds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kyrn_cli.h"
#include "kyrn_cli_internal.h"
#include "kyrn_tcp.h"
#include "testserver_process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAnswerTimeoutMs = 400;
constexpr int kAbortAfterMs = 50;

velmora::testserver::TestServerProcess& server()
{
  static velmora::testserver::TestServerProcess process(
      {"--video", "none", "--audio", "none", "--data", "off", "--fault", "endless-progress:100"});
  if (!process.started())
    throw std::runtime_error("test server: " + process.error());
  return process;
}

// A listener on 127.0.0.1 that the system accepts on and nobody answers.
struct SilentListener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  SilentListener()
  {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("listener");
    port = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd); }
};

void no_disconnect_callback(kyrn_cli*) {}

velmora::testserver::TestServerProcess& plain_server()
{
  static velmora::testserver::TestServerProcess process({"--video", "none", "--audio", "none", "--data", "off"});
  if (!process.started())
    throw std::runtime_error("test server: " + process.error());
  return process;
}

kyrn_blob* test_command(kyrn_cli* client, uint8_t command)
{
  kyrn_blob* blob = nullptr;
  kyrn_cli_create_command(client, &blob);
  kyrn_blob_write_ansistring(blob, "test");
  kyrn_blob_write_uint8(blob, 0);
  kyrn_blob_write_uint8(blob, command);
  return blob;
}

// Milliseconds of one execute whose answer of answer_bytes (4 to 255: the frame's length, the
// status and the echoed fields) the server sends a byte every 100 ms.
double trickled_execute_ms(int answer_bytes)
{
  int error = 0;
  kyrn_cli* client = kyrn_cli_init(&error, nullptr);
  if (kyrn_cli_connect(client, plain_server().host(), plain_server().port(), nullptr, &no_disconnect_callback,
                       nullptr) != 0)
    throw std::runtime_error("connect");
  kyrn_blob* result = nullptr;
  kyrn_blob* fault = test_command(client, 3);
  kyrn_blob_write_ansistring(fault, "trickle-answers:100");
  if (kyrn_cli_send_command_execute(client, fault, &result, 0) != 0)
    throw std::runtime_error("fault");
  kyrn_blob_destroy(result);
  kyrn_blob_destroy(fault);
  kyrn_blob* echo = test_command(client, 1);
  for (int i = 5; i < answer_bytes; ++i)
    kyrn_blob_write_uint8(echo, static_cast<uint8_t>(i));
  result = nullptr;
  const auto start = Clock::now();
  kyrn_cli_send_command_execute(client, echo, &result, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  kyrn_blob_destroy(result);
  kyrn_blob_destroy(echo);
  kyrn_cli_uninit(client);
  return ms;
}

// Milliseconds of one execute of a command the server only answers with progress; aborted
// after abort_after_ms when that is not negative.
double execute_ms(int abort_after_ms)
{
  int error = 0;
  kyrn_cli* client = kyrn_cli_init(&error, nullptr);
  if (kyrn_cli_connect(client, server().host(), server().port(), nullptr, &no_disconnect_callback,
                       nullptr) != 0)
    throw std::runtime_error("connect");
  kyrn_blob* command = nullptr;
  kyrn_cli_create_command(client, &command);
  kyrn_blob_write_ansistring(command, "test");
  kyrn_blob_write_uint8(command, 0);
  kyrn_blob_write_uint8(command, 1);
  std::thread aborter;
  const auto start = Clock::now();
  if (abort_after_ms >= 0)
    aborter = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(abort_after_ms));
      kyrn_cli_abort(client, 1);
    });
  kyrn_blob* result = nullptr;
  kyrn_cli_send_command_execute(client, command, &result, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (aborter.joinable())
    aborter.join();
  kyrn_blob_destroy(result);
  kyrn_blob_destroy(command);
  kyrn_cli_uninit(client);
  return ms;
}

// Milliseconds of a connect to a silent server; aborted after abort_after_ms when not negative.
double greeting_ms(int abort_after_ms)
{
  SilentListener silent;
  int error = 0;
  kyrn_cli* client = kyrn_cli_init(&error, nullptr);
  std::thread aborter;
  const auto start = Clock::now();
  if (abort_after_ms >= 0)
    aborter = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(abort_after_ms));
      kyrn_cli_abort(client, 1);
    });
  kyrn_cli_connect(client, "127.0.0.1", silent.port, nullptr, &no_disconnect_callback, nullptr);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (aborter.joinable())
    aborter.join();
  kyrn_cli_uninit(client);
  return ms;
}

void ExecuteBounds(benchmark::State& state)
{
  kyrn_tcp_init();
  kyrn_cli_internal_set_timeout_ms(kAnswerTimeoutMs);
  double deadline = 0, aborted = 0, greeting = 0, aborted_greeting = 0, trickled = 0, trickled_short = 0;
  for (auto _ : state) {
    trickled += trickled_execute_ms(45);
    trickled_short += trickled_execute_ms(15);
    deadline += execute_ms(-1);
    aborted += execute_ms(kAbortAfterMs) - kAbortAfterMs;
    greeting += greeting_ms(-1);
    aborted_greeting += greeting_ms(kAbortAfterMs) - kAbortAfterMs;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["execute_deadline_over_answer_timeout"] = deadline / runs / kAnswerTimeoutMs;
  state.counters["abort_to_execute_end_over_answer_timeout"] = aborted / runs / kAnswerTimeoutMs;
  state.counters["greeting_over_answer_timeout"] = greeting / runs / kAnswerTimeoutMs;
  state.counters["abort_to_greeting_end_over_answer_timeout"] = aborted_greeting / runs / kAnswerTimeoutMs;
  state.counters["trickled_execute_over_answer_timeout"] = trickled / runs / kAnswerTimeoutMs;
  state.counters["trickled_45_over_15_bytes"] = trickled / trickled_short;
  kyrn_cli_internal_set_timeout_ms(0);
}

BENCHMARK(ExecuteBounds)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
