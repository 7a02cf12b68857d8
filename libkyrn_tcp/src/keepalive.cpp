// The TCP layer's start and stop and its keep-alive thread: every registered client
// connection receives an empty frame once its timer shows the idle time, one connection per
// tick, in round robin. Traffic on a connection does not restart its timer.

#include "keepalive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "kyrn_blob.h"
#include "kyrn_file.h"
#include "kyrn_log.h"
#include "kyrn_tcp_internal.h"
#include "socket_internal.h"

namespace {

constexpr double kDefaultIdleSeconds = 240.0;
constexpr int kDefaultTickMs = 500;
constexpr auto kCloseWaitStep = std::chrono::milliseconds(5);

std::atomic<double> g_idle_seconds{kDefaultIdleSeconds};
std::atomic<int> g_tick_ms{kDefaultTickMs};

struct tcp_keepalive_state {
  std::recursive_mutex lock;             // guards every field below
  std::condition_variable_any wake;      // ends the tick's sleep at stop
  std::vector<kyrn_socket*> sockets;     // in order of registration
  std::vector<kyrn_timer*> timers;       // timers[i] belongs to sockets[i]
  kyrn_socket* serving = nullptr;        // the socket a keep-alive is being written on
  bool stop = false;
  std::thread thread;
  std::thread::id thread_id;
};

std::atomic<tcp_keepalive_state*> g_registry{nullptr};

// Index of the first registered socket due for a keep-alive, scanning after `start` and
// wrapping round to it; -1 when none is due. Registry lock held.
int find_due(const tcp_keepalive_state& registry, size_t start, double idle_seconds) {
  const size_t count = registry.sockets.size();
  for (size_t step = 1; step <= count; ++step) {
    const size_t index = (start + step) % count;
    if (kyrn_timer_elapsed(registry.timers[index]) >= idle_seconds) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

void send_keepalive(kyrn_socket* socket, kyrn_blob* keepalive) {
  const int handle = kyrn_socket_get_socket(socket);
  if (kyrn_socket_write_blob(socket, keepalive) == KYRN_SOCKET_OK) {
    kyrn_log_message(4, "[tcpsocket, TCPThread] Send keep-alive data on socket %d.", handle);
    return;
  }
  kyrn_log_message(1, "[tcpsocket, TCPThread] Failed to send keep-alive data on socket %d.",
                   handle);
  // Still marked as serving: this close does not wait for the mark, it is this thread's own.
  kyrn_socket_shutdown_close(socket);
}

void TCPThread(tcp_keepalive_state* registry) {
  kyrn_blob* keepalive = nullptr;
  kyrn_blob_create(&keepalive);
  size_t last = 0;
  std::unique_lock<std::recursive_mutex> guard(registry->lock);
  while (!registry->stop) {
    const size_t count = registry->sockets.size();
    if (count > 0) {
      const size_t start = last < count ? last : 0;
      const int due = find_due(*registry, start, g_idle_seconds.load());
      if (due < 0) {
        last = start;
      } else {
        last = static_cast<size_t>(due);
        kyrn_socket* serving = registry->sockets[last];
        registry->serving = serving;
        kyrn_timer_lap(registry->timers[last]);  // restart: next keep-alive one idle time on
        guard.unlock();
        if (keepalive != nullptr) send_keepalive(serving, keepalive);
        guard.lock();
        registry->serving = nullptr;
      }
    }
    registry->wake.wait_for(guard, std::chrono::milliseconds(g_tick_ms.load()),
                            [registry] { return registry->stop; });
  }
  guard.unlock();
  kyrn_blob_destroy(keepalive);
}

}  // namespace

bool tcp_layer_started() { return g_registry.load() != nullptr; }

void keepalive_register(kyrn_socket* socket) {
  tcp_keepalive_state* registry = g_registry.load();
  if (registry == nullptr) return;
  kyrn_timer* timer = nullptr;
  kyrn_timer_create(&timer);
  std::lock_guard<std::recursive_mutex> guard(registry->lock);
  if (std::find(registry->sockets.begin(), registry->sockets.end(), socket) !=
      registry->sockets.end()) {
    kyrn_timer_destroy(timer);  // already registered (a connect retried on the same socket)
    return;
  }
  if (timer == nullptr) return;  // no timer, no keep-alive; the connection itself still works
  registry->sockets.push_back(socket);
  registry->timers.push_back(timer);
}

int keepalive_unregister(kyrn_socket* socket) {
  tcp_keepalive_state* registry = g_registry.load();
  if (registry == nullptr) return KYRN_SOCKET_OK;
  std::unique_lock<std::recursive_mutex> guard(registry->lock);
  while (registry->serving == socket && std::this_thread::get_id() != registry->thread_id) {
    guard.unlock();
    pthread_mutex_unlock(&socket->lock);
    std::this_thread::sleep_for(kCloseWaitStep);
    if (pthread_mutex_lock(&socket->lock) != 0) return KYRN_SOCKET_FAILURE;
    guard.lock();
  }
  const auto found = std::find(registry->sockets.begin(), registry->sockets.end(), socket);
  if (found != registry->sockets.end()) {
    const auto index = found - registry->sockets.begin();
    kyrn_timer_destroy(registry->timers[static_cast<size_t>(index)]);
    registry->timers.erase(registry->timers.begin() + index);
    registry->sockets.erase(found);
  }
  return KYRN_SOCKET_OK;
}

KYRN_API int kyrn_tcp_init(void) {
  if (g_registry.load() != nullptr) return -1;
  auto* registry = new (std::nothrow) tcp_keepalive_state;
  if (registry == nullptr) {
    kyrn_log_message(1, "[tcpsocket, kyrn_tcp_set_keepalive] Impossible to start TCP thread.");
    return -1;
  }
  try {
    std::lock_guard<std::recursive_mutex> guard(registry->lock);
    registry->thread = std::thread(TCPThread, registry);
    registry->thread_id = registry->thread.get_id();
  } catch (const std::system_error&) {
    kyrn_log_message(1, "[tcpsocket, kyrn_tcp_set_keepalive] Impossible to start TCP thread.");
    delete registry;
    return -1;
  }
  g_registry.store(registry);
  return 0;
}

KYRN_API void kyrn_tcp_uninit(void) {
  tcp_keepalive_state* registry = g_registry.load();
  if (registry == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> guard(registry->lock);
    registry->stop = true;
  }
  registry->wake.notify_all();
  registry->thread.join();
  g_registry.store(nullptr);
  for (kyrn_timer* timer : registry->timers) kyrn_timer_destroy(timer);
  delete registry;
}

KYRN_INTERNAL void kyrn_tcp_internal_set_keepalive_timing(double idle_seconds, int tick_ms) {
  g_idle_seconds.store(idle_seconds > 0 ? idle_seconds : kDefaultIdleSeconds);
  g_tick_ms.store(tick_ms > 0 ? tick_ms : kDefaultTickMs);
}

KYRN_INTERNAL int kyrn_tcp_internal_registered_count(void) {
  tcp_keepalive_state* registry = g_registry.load();
  if (registry == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> guard(registry->lock);
  return static_cast<int>(registry->sockets.size());
}
