// The TCP server: a listen thread that accepts connections and one thread per client that
// reads its frames, skips keep-alives and hands every other frame to the data callback.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kyrn_log.h"
#include "kyrn_tcp_internal.h"
#include "socket_internal.h"

namespace {

// Used as both the receive and the send time-out of each accepted socket; every receive that times
// out gives the client thread a chance to check its stop flag and idle time.
constexpr int kDefaultClientTimeoutMs = 3000;
// A client that completes no frame for longer than this is dropped. With the defaults, about 100
// timed-out receives of 3000 ms pass before that happens.
constexpr double kDefaultClientIdleSeconds = 300.0;
// Pause after a failed accept, so a persistent failure does not spin the listen thread.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

// Both timing values are set by kyrn_tcp_internal_set_server_timing. The time-out is read once per
// accepted connection, the idle limit on every timed-out receive of every running client.
std::atomic<int> g_client_timeout_ms{kDefaultClientTimeoutMs};
std::atomic<double> g_client_idle_seconds{kDefaultClientIdleSeconds};
constexpr size_t kAddressTextSize = 16;  // "255.255.255.255" and its NUL
std::mutex g_bind_address_lock;
char g_bind_address[kAddressTextSize] = {};  // empty: every address

// Returns a copy taken under the lock, so the caller can use it after the lock is released while
// another thread rewrites the address.
std::string bind_address() {
  std::lock_guard<std::mutex> guard(g_bind_address_lock);
  return g_bind_address;
}

}  // namespace

// One accepted connection. It is owned by the server and freed by free_client once its thread has
// handed it over through finished.
struct kyrn_tcpserver_client {
  kyrn_socket* socket = nullptr;
  // Allocated by kyrn_socket_accept and released with std::free.
  char* ip = nullptr;
  int port = 0;
  // Seconds from std::time at acceptance, truncated to 32 bits.
  uint32_t connection_time = 0;
  kyrn_tcpserver* server = nullptr;
  void* data = nullptr;
  std::thread thread;             // joined by the listen thread once the client has finished
  std::atomic<uint8_t> stop{0};   // 1 asks the client thread to end
};

// clients, finished, running and stopping are only touched under lock. changed is a
// condition_variable_any because lock is recursive.
struct kyrn_tcpserver {
  int port = 0;
  kyrn_socket* listener = nullptr;
  std::thread listen_thread;
  std::recursive_mutex lock;                      // guards clients and finished
  std::condition_variable_any changed;            // a client finished, or stopping was set
  std::vector<kyrn_tcpserver_client*> clients;    // running, in order of acceptance
  std::vector<kyrn_tcpserver_client*> finished;   // ended, waiting to be joined and freed
  // end_all_clients waits for this to reach zero rather than for clients to empty. A thread
  // already out of clients may still be calling callbacks with the server.
  int running = 0;                                // client threads not yet in finished
  bool stopping = false;
  kyrn_tcpserver_client_cb connected_cb = nullptr;
  kyrn_tcpserver_client_cb disconnected_cb = nullptr;
  kyrn_tcpserver_data_cb data_cb = nullptr;
  void* data = nullptr;
};

namespace {

// Must not run on the client's own thread, where join would deadlock. The join comes before the
// socket is freed because the thread still uses the socket until it ends.
void free_client(kyrn_tcpserver_client* client) {
  if (client->thread.joinable()) client->thread.join();
  kyrn_socket_uninit(client->socket);
  std::free(client->ip);
  delete client;
}

// Joins and frees every client whose thread has finished.
void reap_finished(kyrn_tcpserver* server) {
  // The list is swapped out under the lock, and the joins and frees run without it, so client
  // threads that need the lock to finish are not held up.
  std::vector<kyrn_tcpserver_client*> done;
  {
    std::lock_guard<std::recursive_mutex> guard(server->lock);
    done.swap(server->finished);
  }
  for (kyrn_tcpserver_client* client : done) free_client(client);
}

void remove_client(kyrn_tcpserver* server, kyrn_tcpserver_client* client) {
  // Only the first match is erased; a record is added to clients at most once.
  std::lock_guard<std::recursive_mutex> guard(server->lock);
  for (auto it = server->clients.begin(); it != server->clients.end(); ++it) {
    if (*it == client) {
      server->clients.erase(it);
      break;
    }
  }
  kyrn_log_message(4, "[tcpserver, ClientThread] %d remaining on TCP server.",
                   static_cast<int>(server->clients.size()));
}

using Clock = std::chrono::steady_clock;

// Reads frames until the client leaves, fails, idles too long or is asked to stop.
void read_client_frames(kyrn_tcpserver_client* client) {
  kyrn_tcpserver* server = client->server;
  // Reused across frames and grown by socket_read_frame. The bytes handed to data_cb are therefore
  // only valid during that call.
  uint8_t* buffer = nullptr;
  uint64_t capacity = 0;
  // Time of the last complete frame. Keep-alives count, so a peer that sends only keep-alives is
  // never dropped as idle.
  auto last = Clock::now();
  // The stop flag is checked only between reads, so a request takes effect when the current
  // receive returns or times out.
  while (kyrn_socket_check(client->socket) == KYRN_SOCKET_OK && client->stop.load() == 0) {
    uint64_t size = 0;
    // Preset to Header so the header message is logged if socket_read_frame leaves it untouched.
    FramePart failed_part = FramePart::Header;
    const int result = socket_read_frame(client->socket, &buffer, &capacity, &size,
                                         "ClientThread", &failed_part, FrameDeadline::max());
    // A timed-out or would-block read is not an error. The loop keeps waiting unless the idle time
    // exceeds the limit; for example, 301 s idle against 300 s ends the client.
    if (result == KYRN_SOCKET_TIMED_OUT || result == KYRN_SOCKET_WOULD_BLOCK) {
      const double idle_limit = g_client_idle_seconds.load();
      const std::chrono::duration<double> idle = Clock::now() - last;
      if (idle.count() > idle_limit) {
        kyrn_log_message(1, "[tcpserver, ClientThread] No data received from socket %d since %ds",
                         kyrn_socket_get_socket(client->socket), static_cast<int>(idle_limit));
        break;
      }
      continue;
    }
    if (result != KYRN_SOCKET_OK) {
      if (failed_part == FramePart::Header) {
        kyrn_log_message(1, "[tcpserver, ClientThread] Failed to read data size on client socket %d",
                         kyrn_socket_get_socket(client->socket));
      } else {
        kyrn_log_message(1, "[tcpserver, ClientThread] Failed to read data on client socket");
      }
      break;
    }
    last = Clock::now();
    // An empty frame is a keep-alive and never reaches data_cb.
    if (size == 0) continue;  // keep-alive
    // A non-zero return from data_cb ends this client.
    if (server->data_cb != nullptr && server->data_cb(server, client, buffer, size) != 0) break;
  }
  std::free(buffer);
}

// The steps run in a fixed order. The client leaves clients before disconnected_cb, and its socket
// is closed after it. Being pushed to finished is the last use of the record, since the listen
// thread may free it from then on.
void ClientThread(kyrn_tcpserver_client* client) {
  kyrn_tcpserver* server = client->server;
  kyrn_log_message(4, "[tcpserver, ClientThread] Client connected from %s:%d", client->ip,
                   client->port);
  if (server->connected_cb != nullptr) server->connected_cb(server, client);
  read_client_frames(client);
  remove_client(server, client);
  if (server->disconnected_cb != nullptr) server->disconnected_cb(server, client);
  kyrn_socket_shutdown_close(client->socket);
  kyrn_log_message(4, "[tcpserver, ClientThread] Client from %s:%d disconnected", client->ip,
                   client->port);
  std::lock_guard<std::recursive_mutex> guard(server->lock);
  server->finished.push_back(client);
  // Decremented under the same lock as the push, so running reaches zero only when every record is
  // in finished.
  --server->running;
  server->changed.notify_all();
}

bool stopping(kyrn_tcpserver* server) {
  std::lock_guard<std::recursive_mutex> guard(server->lock);
  return server->stopping;
}

// Waits the back-off after a failed accept, or less when the server stops meanwhile.
void accept_backoff(kyrn_tcpserver* server) {
  std::unique_lock<std::recursive_mutex> guard(server->lock);
  // Returns early when kyrn_tcpserver_stop sets stopping and notifies; the predicate also covers a
  // stop that came before the wait began.
  server->changed.wait_for(guard, kAcceptBackoff, [server] { return server->stopping; });
}

// Starts a thread for an accepted connection; false when it cannot start (record not added).
bool start_client(kyrn_tcpserver* server, kyrn_tcpserver_client* client) {
  // The lock is held from the push to the increment. The new thread can take it to remove itself
  // and decrement running only after both are done.
  std::lock_guard<std::recursive_mutex> guard(server->lock);
  server->clients.push_back(client);
  try {
    client->thread = std::thread(ClientThread, client);
    ++server->running;
  } catch (const std::system_error&) {
    // Under the lock the record just pushed is still the last one.
    server->clients.pop_back();
    return false;
  }
  kyrn_log_message(4, "[tcpserver, ListenThread] %d connected on server.",
                   static_cast<int>(server->clients.size()));
  return true;
}

void accept_one(kyrn_tcpserver* server) {
  kyrn_socket* socket = kyrn_socket_init();
  char* ip = nullptr;
  int port = 0;
  if (socket == nullptr) {
    accept_backoff(server);
    return;
  }
  if (kyrn_socket_accept(server->listener, socket, &ip, &port) != KYRN_SOCKET_OK) {
    kyrn_socket_uninit(socket);
    // An accept that failed because the server is stopping has no back-off, so the listen loop
    // exits at once.
    if (!stopping(server)) accept_backoff(server);
    return;
  }
  const int timeout_ms = g_client_timeout_ms.load();
  kyrn_socket_set_timeouts(socket, timeout_ms, timeout_ms);  // a failure is not fatal
  auto* client = new (std::nothrow) kyrn_tcpserver_client;
  if (client == nullptr) {
    // The record could not be made: the accepted connection is closed and its resources freed.
    kyrn_socket_shutdown_close(socket);
    kyrn_socket_uninit(socket);
    std::free(ip);
    return;
  }
  client->socket = socket;
  client->ip = ip;
  client->port = port;
  client->connection_time = static_cast<uint32_t>(std::time(nullptr));
  client->server = server;
  if (!start_client(server, client)) {
    kyrn_socket_shutdown_close(socket);
    // The thread never started, so free_client does not join here.
    free_client(client);
  }
}

// Asks every client to end and waits until each thread is done with the server, then joins
// and frees them all.
void end_all_clients(kyrn_tcpserver* server) {
  {
    std::unique_lock<std::recursive_mutex> guard(server->lock);
    // Only clients still in the list are asked to stop; those already leaving finish by
    // themselves. The wait releases the lock, so client threads can finish.
    for (kyrn_tcpserver_client* client : server->clients) client->stop.store(1);
    server->changed.wait(guard, [server] { return server->running == 0; });
  }
  reap_finished(server);
}

void ListenThread(kyrn_tcpserver* server) {
  kyrn_log_message(4, "[tcpserver, ListenThread] Server is listening on port %d.", server->port);
  // Accept failures (a full descriptor table, an aborted connection) do not end the server:
  // it waits a moment and goes on until it is stopped.
  while (!stopping(server)) {
    // Finished records are freed only between accepts, so they wait while accept blocks.
    reap_finished(server);
    accept_one(server);
  }
  kyrn_log_message(4, "[tcpserver, ListenThread] TCP server disconnects clients");
  end_all_clients(server);
  // The listener is closed only after every client has ended. kyrn_tcpserver_stop only shuts it
  // down.
  kyrn_socket_shutdown_close(server->listener);
  kyrn_log_message(4, "[tcpserver, ListenThread] TCP server stops accepting clients");
}

}  // namespace

KYRN_API kyrn_tcpserver* kyrn_tcpserver_init(void) {
  kyrn_socket* listener = kyrn_socket_init();
  if (listener == nullptr) return nullptr;
  auto* server = new (std::nothrow) kyrn_tcpserver;
  if (server == nullptr) {
    kyrn_socket_uninit(listener);
    return nullptr;
  }
  server->listener = listener;
  return server;
}

KYRN_API void kyrn_tcpserver_uninit(kyrn_tcpserver* server) {
  if (server == nullptr) return;
  // Stopping joins the listen thread, which closes the listener, before the listener record is
  // freed.
  kyrn_tcpserver_stop(server);
  kyrn_socket_uninit(server->listener);
  delete server;
}

KYRN_API int kyrn_tcpserver_start(kyrn_tcpserver* server, int port,
                                  kyrn_tcpserver_client_cb connected_cb,
                                  kyrn_tcpserver_client_cb disconnected_cb,
                                  kyrn_tcpserver_data_cb data_cb) {
  if (server == nullptr) return KYRN_SOCKET_CLOSED;
  // Refuses a second start. After kyrn_tcpserver_stop the thread is joined and the listener
  // closed, so the server can start again.
  if (server->listen_thread.joinable() || kyrn_socket_get_socket(server->listener) >= 0) {
    return KYRN_SOCKET_FAILURE;  // already started
  }
  int result = kyrn_socket_create(server->listener);
  if (result != KYRN_SOCKET_OK) {
    kyrn_log_message(1, "[tcpserver, kyrn_tcpserver_start] Could not create socket");
    return result;
  }
  server->port = port;
  const std::string address = bind_address();
  // An empty address is passed as null, which by the comment on g_bind_address binds every
  // address.
  if (kyrn_socket_bind(server->listener, address.empty() ? nullptr : address.c_str(), port) !=
      KYRN_SOCKET_OK) {
    kyrn_log_message(1, "[tcpserver, kyrn_tcpserver_start] Failed to bind the server socket");
    kyrn_socket_shutdown_close(server->listener);
    return KYRN_SOCKET_BIND_LISTEN_FAILED;
  }
  if (kyrn_socket_listen(server->listener) != KYRN_SOCKET_OK) {
    kyrn_log_message(1, "[tcpserver, kyrn_tcpserver_start] Failed to listen on server socket");
    kyrn_socket_shutdown_close(server->listener);
    return KYRN_SOCKET_BIND_LISTEN_FAILED;
  }
  // Port 0 lets the system choose; the port actually bound is read back, or -1 if it cannot be
  // read.
  if (port == 0) server->port = socket_local_port(server->listener);
  server->connected_cb = connected_cb;
  server->disconnected_cb = disconnected_cb;
  server->data_cb = data_cb;
  // Cleared again for a start after an earlier stop.
  server->stopping = false;
  try {
    server->listen_thread = std::thread(ListenThread, server);
  } catch (const std::system_error&) {
    kyrn_log_message(1, "[tcpserver, kyrn_tcpserver_start] Failed to start listen thread");
    // Closing the listener makes kyrn_tcpserver_is_started report 0 and lets a later start pass
    // the check above.
    kyrn_socket_shutdown_close(server->listener);
    return KYRN_SOCKET_FAILURE;
  }
  return KYRN_SOCKET_OK;
}

// Must not be called from a callback on a client thread. The listen thread waits for that same
// thread to finish, so the join would never return.
KYRN_API void kyrn_tcpserver_stop(kyrn_tcpserver* server) {
  if (server == nullptr || !server->listen_thread.joinable()) return;
  {
    std::lock_guard<std::recursive_mutex> guard(server->lock);
    server->stopping = true;
  }
  server->changed.notify_all();
  // Shut down, not closed: the blocked accept ends and the handle cannot be reused under it.
  // The listen thread closes it once it no longer uses it.
  socket_shutdown_only(server->listener);
  server->listen_thread.join();
  kyrn_log_message(4, "[tcpserver, kyrn_tcpserver_stop] Server stopped");
}

KYRN_API int kyrn_tcpserver_is_started(kyrn_tcpserver* server) {
  // Reflects the listener handle, which the listen thread closes as its last step.
  return server != nullptr && kyrn_socket_get_socket(server->listener) >= 0 ? 1 : 0;
}

KYRN_API void* kyrn_tcpserver_get_data(kyrn_tcpserver* server) {
  return server != nullptr ? server->data : nullptr;
}

KYRN_API void kyrn_tcpserver_set_data(kyrn_tcpserver* server, void* data) {
  if (server != nullptr) server->data = data;
}

KYRN_API int kyrn_tcpserver_get_port(kyrn_tcpserver* server) {
  return server != nullptr ? server->port : 0;
}

KYRN_API kyrn_socket* kyrn_tcpserver_get_client_socket(kyrn_tcpserver_client* client) {
  return client != nullptr ? client->socket : nullptr;
}

KYRN_API const char* kyrn_tcpserver_get_client_ip(kyrn_tcpserver_client* client) {
  return client != nullptr ? client->ip : nullptr;
}

KYRN_API int kyrn_tcpserver_get_client_port(kyrn_tcpserver_client* client) {
  return client != nullptr ? client->port : 0;
}

KYRN_API uint32_t kyrn_tcpserver_get_client_connectiondatetime(kyrn_tcpserver_client* client) {
  return client != nullptr ? client->connection_time : 0;
}

KYRN_API void* kyrn_tcpserver_get_client_data(kyrn_tcpserver_client* client) {
  return client != nullptr ? client->data : nullptr;
}

KYRN_API void kyrn_tcpserver_set_client_data(kyrn_tcpserver_client* client, void* data) {
  if (client != nullptr) client->data = data;
}

KYRN_API kyrn_tcpserver* kyrn_tcpserver_get_client_server(kyrn_tcpserver_client* client) {
  return client != nullptr ? client->server : nullptr;
}

KYRN_API void kyrn_tcpserver_request_client_disconnection(kyrn_tcpserver_client* client) {
  // The client thread ends after its current read returns; the record stays valid until that
  // thread has finished.
  if (client != nullptr) client->stop.store(1);
}

KYRN_INTERNAL void kyrn_tcp_internal_set_server_timing(int socket_timeout_ms, double idle_seconds) {
  // Values of zero or below restore the defaults.
  g_client_timeout_ms.store(socket_timeout_ms > 0 ? socket_timeout_ms : kDefaultClientTimeoutMs);
  g_client_idle_seconds.store(idle_seconds > 0 ? idle_seconds : kDefaultClientIdleSeconds);
}

KYRN_INTERNAL void kyrn_tcp_internal_set_server_bind_address(const char* dotted_ipv4) {
  std::lock_guard<std::mutex> guard(g_bind_address_lock);
  // At most 15 characters are kept and longer text is truncated; null clears the address. It is
  // used at the next start.
  std::snprintf(g_bind_address, sizeof g_bind_address, "%s",
                dotted_ipv4 != nullptr ? dotted_ipv4 : "");
}
