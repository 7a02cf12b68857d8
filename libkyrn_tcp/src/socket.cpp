// The socket object and the frame: one TCP socket behind its own recursive lock, and the
// 32-bit big-endian length-prefixed frame every exchange of the system is made of.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "keepalive.h"
#include "kyrn_blob.h"
#include "kyrn_log.h"
#include "kyrn_tcp_internal.h"
#include "socket_internal.h"

namespace {

// Wraps one TCP handle in a kyrn_socket whose recursive mutex each locked operation takes through
// SocketLock, and builds on it the frame of a 4-byte big-endian length followed by that many
// payload bytes. A frame is read in two holds of the lock: socket_read_frame takes the header
// through receive_exact, then read_payload takes the body while growing the caller's buffer. A
// frame is written as one buffer by write_frame through kyrn_socket_write_data and send_exact. A
// failure that leaves the stream inside a frame goes through mark_unusable, after which
// kyrn_socket_check and every usable-only acquire report closed until kyrn_socket_shutdown_close
// clears the handle and the flag. Connect registers the socket for keep-alive and shutdown_close
// unregisters it, while kyrn_socket_abort skips the socket lock and relies on handle_guard alone.
constexpr int kPendingConnectWaitMs = 3000;
// Frame writes must stay below 2^32 bytes. write_frame adds the 4 header bytes to this check, so a
// payload of 2^32 - 5 bytes passes and 2^32 - 4 is refused with KYRN_SOCKET_TOO_LARGE.
constexpr uint64_t kMaxWriteBytes = uint64_t{1} << 32;

// How many upcoming accepts still have to fail. kyrn_tcp_internal_fail_next_accepts sets it, and
// kyrn_socket_accept takes one off for each accept it fails.
std::atomic<int> g_injected_accept_failures{0};

// A socket time-out set with SO_RCVTIMEO or SO_SNDTIMEO surfaces as EAGAIN or EWOULDBLOCK. Callers
// report any of these three codes as KYRN_SOCKET_TIMED_OUT as long as the stream is still whole.
bool is_timeout_errno(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT;
}

// Holds a socket's lock for one operation. acquire() gives -2 for a null object or (with
// require_usable) a closed or unusable socket, -3 when the lock cannot be taken.
class SocketLock {
 public:
  // Taking the lock is left to acquire(). The destructor releases the lock, so each early return
  // in a caller drops it.
  explicit SocketLock(kyrn_socket* socket) : socket_(socket) {}
  SocketLock(const SocketLock&) = delete;
  SocketLock& operator=(const SocketLock&) = delete;
  // Does nothing after finish(), release() or forget(), because held_ is already false by then.
  ~SocketLock() { release(); }

  // The socket's mutex is recursive, so a thread that already holds it can acquire again.
  // require_usable is false only where a closed or unusable socket must still be handled: create,
  // shutdown_close, socket_shutdown_only, and the mark made after a cut payload.
  int acquire(bool require_usable = true) {
    if (socket_ == nullptr) return KYRN_SOCKET_CLOSED;
    // Returns without holding anything, so the destructor has nothing to release.
    if (pthread_mutex_lock(&socket_->lock) != 0) return KYRN_SOCKET_FAILURE;
    held_ = true;
    // Checked only once the lock is held, so a close finished by another lock holder is seen.
    if (require_usable && kyrn_socket_check(socket_) != 0) {
      release();
      return KYRN_SOCKET_CLOSED;
    }
    return KYRN_SOCKET_OK;
  }

  // Releases the lock; -3 (logged) when the release fails.
  int release() {
    // Calling this twice is harmless, which lets finish() be followed by the destructor.
    if (!held_) return KYRN_SOCKET_OK;
    // Cleared before unlocking, so a failed unlock is not tried again by the destructor.
    held_ = false;
    if (pthread_mutex_unlock(&socket_->lock) != 0) {
      kyrn_log_message(1, "[tcpsocket, SocketUnlock] Impossible to unlock socket %d.",
                       socket_->handle.load());
      return KYRN_SOCKET_FAILURE;
    }
    return KYRN_SOCKET_OK;
  }

  // The operation's result, or the release failure when the operation succeeded.
  int finish(int result) {
    const int released = release();
    // The operation's error wins. For example, TIMED_OUT with a good release returns TIMED_OUT,
    // while OK with a failed unlock returns KYRN_SOCKET_FAILURE.
    return result != KYRN_SOCKET_OK ? result : released;
  }

  // For a wait that released and took the lock again outside this guard.
  void forget() { held_ = false; }

 private:
  // Not owned. The object must outlive the guard.
  kyrn_socket* socket_;
  // True only while this guard holds the mutex it took in acquire().
  bool held_ = false;
};

// The byte stream can no longer be trusted: shut the connection down so the peer sees it end,
// and refuse every later operation until the owner closes the socket. Lock held by the caller.
void mark_unusable(kyrn_socket* socket, const char* caller) {
  // exchange makes the mark take effect once. A second call, or a socket already aborted, returns
  // without logging or shutting down again.
  if (socket->unusable.exchange(true)) return;
  const int handle = socket->handle.load();
  kyrn_log_message(1, "[tcpsocket, %s] Connection on socket %d is no longer usable.", caller,
                   handle);
  // shutdown, not close, so the handle number stays taken until kyrn_socket_shutdown_close closes
  // it. A blocked recv or send on it ends, and the peer sees the stream end.
  if (handle >= 0) shutdown(handle, SHUT_RDWR);
}

// Waits until the handle has bytes to read or the deadline passes: false when it passed. A
// deadline of FrameDeadline::max() (none) returns at once: the socket's own time-out applies.
bool wait_readable(int handle, FrameDeadline deadline) {
  // Without a deadline this returns at once, and recv then blocks under SO_RCVTIMEO instead.
  if (deadline == FrameDeadline::max()) return true;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // Checked before every poll, so the loop ends once the deadline passes even when poll keeps
    // being interrupted.
    if (deadline <= now) return false;
    // Rounded up, so 0.4 ms left polls for 1 ms instead of 0, which would spin without waiting.
    const long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd entry{handle, POLLIN, 0};
    // Clamped to 2^30 ms so the time-out fits the int that poll takes.
    const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1LL << 30)));
    if (ready > 0) return true;
    // A poll return of 0, or EINTR, loops and recomputes the time left.
    if (ready < 0 && errno != EINTR) return true;  // the receive reports the error
  }
}

// Receives exactly n bytes; lock held. Inside a frame (or once part of the n bytes arrived)
// every failure, time-outs included, marks the socket unusable. Every byte must arrive before
// the deadline (none: FrameDeadline::max()).
int receive_exact(kyrn_socket* socket, uint8_t* buffer, uint64_t n, bool inside_frame,
                  const char* caller, FrameDeadline deadline = FrameDeadline::max()) {
  // Loaded once. A concurrent close cannot swap the handle while the socket lock is held.
  const int handle = socket->handle.load();
  uint64_t received = 0;
  while (received < n) {
    // Each recv asks for at most kIoChunkBytes, however large n is.
    const uint64_t asked = std::min(n - received, kIoChunkBytes);
    if (!wait_readable(handle, deadline)) {
      // No byte of a plain read has arrived, so the stream is still whole and the caller may
      // retry. For example, a header read whose deadline passes before its first byte gives
      // TIMED_OUT, but after 2 of its 4 bytes it gives RECEIVE_FAILED and marks the socket.
      if (!inside_frame && received == 0) return KYRN_SOCKET_TIMED_OUT;
      kyrn_log_message(1,
                       "[tcpsocket, kyrn_socket_read_data] The data on socket %d did not arrive "
                       "in time (remaining %llu).",
                       handle, static_cast<unsigned long long>(n - received));
      mark_unusable(socket, caller);
      return KYRN_SOCKET_RECEIVE_FAILED;
    }
    const ssize_t got = recv(handle, buffer + received, static_cast<size_t>(asked), 0);
    if (got > 0) {
      if (static_cast<uint64_t>(got) > asked) {
        kyrn_log_message(1,
                         "[tcpsocket, kyrn_socket_read_data] Received more bytes than expected "
                         "on socket %d (%d bytes received instead of %d).",
                         handle, static_cast<int>(got), static_cast<int>(asked));
        mark_unusable(socket, caller);
        return KYRN_SOCKET_FAILURE;
      }
      received += static_cast<uint64_t>(got);
      continue;
    }
    // A recv return of 0 is the peer's orderly close, logged with error 0.
    const int error = got < 0 ? errno : 0;
    if (got < 0 && error == EINTR) continue;
    const bool stream_cut = inside_frame || received > 0;
    // An SO_RCVTIMEO expiry before any byte of a plain read leaves the socket usable.
    if (got < 0 && is_timeout_errno(error) && !stream_cut) return KYRN_SOCKET_TIMED_OUT;
    kyrn_log_message(1,
                     "[tcpsocket, kyrn_socket_read_data] Impossible to read on socket %d "
                     "(remaining %llu). Error: %d",
                     handle, static_cast<unsigned long long>(n - received), error);
    // A failure before any byte outside a frame, such as the peer closing between frames, returns
    // RECEIVE_FAILED but keeps the socket usable.
    if (stream_cut) mark_unusable(socket, caller);
    return KYRN_SOCKET_RECEIVE_FAILED;
  }
  return KYRN_SOCKET_OK;
}

// Sends exactly n bytes; lock held. A failure after part of the data went out marks the
// socket unusable and gives -9.
int send_exact(kyrn_socket* socket, const uint8_t* data, uint64_t n, const char* caller) {
  const int handle = socket->handle.load();
  uint64_t sent = 0;
  while (sent < n) {
    const uint64_t chunk = std::min(n - sent, kIoChunkBytes);
    // MSG_NOSIGNAL makes a closed peer give EPIPE here instead of raising SIGPIPE in the process.
    const ssize_t put = send(handle, data + sent, static_cast<size_t>(chunk), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const int error = errno;
      kyrn_log_message(1, "[tcpsocket, kyrn_socket_write_data] Impossible to write on socket %d. "
                          "Error: %d", handle, error);
      // Part of the data is already on the wire, so the stream holds a partial frame.
      if (sent > 0) {
        mark_unusable(socket, caller);
        return KYRN_SOCKET_SHORT_SEND;
      }
      // Nothing was sent, so the stream is intact and the socket stays usable. A send time-out
      // gives TIMED_OUT and any other error gives SEND_FAILED.
      return is_timeout_errno(error) ? KYRN_SOCKET_TIMED_OUT : KYRN_SOCKET_SEND_FAILED;
    }
    // A short count is not retried, even on the first chunk. For example, a 1000-byte chunk of
    // which 600 went out gives SHORT_SEND and marks the socket.
    if (static_cast<uint64_t>(put) != chunk) {
      mark_unusable(socket, caller);
      return KYRN_SOCKET_SHORT_SEND;
    }
    sent += chunk;
  }
  return KYRN_SOCKET_OK;
}

// Most significant byte first. For example, bytes 00 00 01 02 give 258.
uint32_t decode_be32(const uint8_t bytes[4]) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

// The inverse of decode_be32. For example, 258 is written as 00 00 01 02.
void encode_be32(uint32_t value, uint8_t bytes[4]) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

// Reads the payload of a frame whose header announced length bytes, growing the buffer only
// as far as kFrameGrowthStep beyond what has arrived.
int read_payload(kyrn_socket* socket, uint8_t** buffer, uint64_t* capacity, uint32_t length,
                 const char* caller, FrameDeadline deadline) {
  // A second hold of the lock, separate from the header's. A socket closed or marked in between
  // makes acquire return KYRN_SOCKET_CLOSED.
  SocketLock lock(socket);
  int result = lock.acquire();
  if (result != KYRN_SOCKET_OK) return result;
  uint64_t received = 0;
  while (received < length) {
    // The buffer is grown only once every byte it holds is filled. A header that announces a large
    // length then allocates no more than kFrameGrowthStep beyond the bytes that have actually
    // arrived.
    if (*capacity <= received) {
      // Because received equals capacity here, each step adds kFrameGrowthStep and the last step
      // stops exactly at length.
      const uint64_t grown = std::min<uint64_t>(length, received + kFrameGrowthStep);
      // On failure realloc leaves *buffer in place, and it is still the caller's to free.
      auto* bigger = static_cast<uint8_t*>(std::realloc(*buffer, grown));
      if (bigger == nullptr) {
        // The payload bytes not yet read remain in the stream, so the next frame can no longer be
        // found.
        mark_unusable(socket, caller);
        return lock.finish(KYRN_SOCKET_FAILURE);
      }
      *buffer = bigger;
      *capacity = grown;
    }
    // A reused buffer already large enough is filled in one piece. For example, with capacity 100
    // and length 40 the piece is 40.
    const uint64_t piece = std::min<uint64_t>(length, *capacity) - received;
    // Inside a frame, so any failure, time-outs included, marks the socket unusable.
    result = receive_exact(socket, *buffer + received, piece, true, caller, deadline);
    if (result != KYRN_SOCKET_OK) return lock.finish(result);
    received += piece;
  }
  return lock.finish(KYRN_SOCKET_OK);
}

// Writes header and payload as one buffer in one hold of the lock.
int write_frame(kyrn_socket* socket, const uint8_t* payload, uint64_t size) {
  // Checked before anything is allocated.
  if (size + 4 >= kMaxWriteBytes) return KYRN_SOCKET_TOO_LARGE;
  // Frames of up to kSmallFrameBytes of payload are built on the stack. Larger ones use malloc and
  // are freed after the send.
  uint8_t small[kSmallFrameBytes + 4];
  uint8_t* frame = small;
  if (size > kSmallFrameBytes) {
    frame = static_cast<uint8_t*>(std::malloc(size + 4));
    if (frame == nullptr) return KYRN_SOCKET_FAILURE;
  }
  encode_be32(static_cast<uint32_t>(size), frame);
  // Skipped for an empty payload, so a null pointer is fine. The frame is then the 4 zero bytes
  // that the reader takes as a keep-alive.
  if (size > 0) std::memcpy(frame + 4, payload, size);
  // One call sends header and payload in one hold of the lock, so another writer on the same
  // socket, such as the keep-alive thread, cannot slip between them.
  const int result = kyrn_socket_write_data(socket, frame, size + 4);
  if (frame != small) std::free(frame);
  return result;
}

// Requires a usable socket, so it returns KYRN_SOCKET_CLOSED without calling setsockopt on a
// closed or unusable one.
int set_option(kyrn_socket* socket, int level, int name, const void* value, socklen_t length) {
  SocketLock lock(socket);
  const int result = lock.acquire();
  if (result != KYRN_SOCKET_OK) return result;
  if (setsockopt(socket->handle.load(), level, name, value, length) != 0) {
    return lock.finish(KYRN_SOCKET_FAILURE);
  }
  return lock.finish(KYRN_SOCKET_OK);
}

// text is a format string with one %d for errno. It is logged only on KYRN_SOCKET_FAILURE, not
// when the socket is closed.
int set_int_option(kyrn_socket* socket, int level, int name, int value, const char* text) {
  const int result = set_option(socket, level, name, &value, sizeof value);
  if (result == KYRN_SOCKET_FAILURE && text != nullptr) {
    kyrn_log_message(1, text, errno);
  }
  return result;
}

// FIONBIO switches non-blocking mode on when nonblocking is non-zero and off when it is 0.
int set_io_mode(kyrn_socket* socket, int nonblocking) {
  SocketLock lock(socket);
  const int result = lock.acquire();
  if (result != KYRN_SOCKET_OK) return result;
  if (ioctl(socket->handle.load(), FIONBIO, &nonblocking) != 0) {
    return lock.finish(KYRN_SOCKET_FAILURE);
  }
  return lock.finish(KYRN_SOCKET_OK);
}

timeval to_timeval(int milliseconds) {
  // A negative value becomes 0, which for SO_RCVTIMEO and SO_SNDTIMEO means no time-out at all.
  if (milliseconds < 0) milliseconds = 0;
  timeval value{};
  // For example, 2500 ms becomes 2 s and 500000 µs.
  value.tv_sec = milliseconds / 1000;
  value.tv_usec = (milliseconds % 1000) * 1000;
  return value;
}

int wait_pending_connect(int handle) {
  pollfd entry{handle, POLLOUT, 0};
  int ready;
  do {
    // An interrupted poll starts a full new wait of kPendingConnectWaitMs.
    ready = poll(&entry, 1, kPendingConnectWaitMs);
  } while (ready < 0 && errno == EINTR);
  // Both a time-out (0) and a poll error (negative) are reported as CONNECT_TIMED_OUT.
  if (ready <= 0) return KYRN_SOCKET_CONNECT_TIMED_OUT;
  int pending_error = 0;
  socklen_t length = sizeof pending_error;
  // Once the handle is writable, SO_ERROR holds the result of the connect that was in progress.
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &pending_error, &length) != 0) {
    return KYRN_SOCKET_FAILURE;
  }
  return pending_error == 0 ? KYRN_SOCKET_OK : KYRN_SOCKET_CONNECT_ERROR;
}

}  // namespace

// ---- Object and connection ------------------------------------------------------------------

kyrn_socket* kyrn_socket_init() {
  // Gives null while the TCP layer is not started, as it does when allocation or mutex setup
  // fails.
  if (!tcp_layer_started()) return nullptr;
  auto* socket = new (std::nothrow) kyrn_socket;
  if (socket == nullptr) return nullptr;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Recursive, so a thread already holding the socket lock can take it again.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  const int failed = pthread_mutex_init(&socket->lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (failed != 0) {
    delete socket;
    return nullptr;
  }
  return socket;
}

// Closes no handle and unregisters nothing from keep-alive. The mutex is destroyed and the object
// deleted as they are.
void kyrn_socket_uninit(kyrn_socket* socket) {
  if (socket == nullptr) return;
  if (pthread_mutex_destroy(&socket->lock) != 0) {
    kyrn_log_message(1, "[tcpsocket, kyrn_socket_uninit] Impossible to destroy the socket mutex.");
  }
  delete socket;
}

int kyrn_socket_create(kyrn_socket* socket) {
  SocketLock lock(socket);
  // A socket that is not yet created has no usable handle, so the usable check is skipped.
  const int result = lock.acquire(false);
  if (result != KYRN_SOCKET_OK) return result;
  if (socket->handle.load() >= 0) return lock.finish(KYRN_SOCKET_FAILURE);  // still open
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (handle < 0) {
    kyrn_log_message(1, "[tcpsocket, kyrn_socket_create] Impossible to create socket. Error: %d.",
                     errno);
    socket->handle.store(-1);
    return lock.finish(KYRN_SOCKET_CLOSED);
  }
  // The flag is cleared before the handle is published, so kyrn_socket_check never sees the new
  // handle together with a mark left by the old connection.
  socket->unusable.store(false);
  socket->handle.store(handle);
  return lock.finish(KYRN_SOCKET_OK);
}

int kyrn_socket_connect(kyrn_socket* socket, const char* host, int port) {
  SocketLock lock(socket);
  int result = lock.acquire();
  // Needs a socket made by kyrn_socket_create.
  if (result != KYRN_SOCKET_OK) return result;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Dotted-decimal only: a host name gives no address and the connect fails.
  if (host == nullptr || port < 0 || port > 65535 ||
      inet_pton(AF_INET, host, &address.sin_addr) != 1) {
    return lock.finish(KYRN_SOCKET_CONNECT_FAILED);
  }
  const int handle = socket->handle.load();
  if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A blocking connect whose send time-out expires (or that a signal interrupts) goes on in
    // the background and reports EINPROGRESS / EINTR: wait for it like a pending one.
    if (errno != EINPROGRESS && errno != EALREADY && errno != EINTR && errno != EWOULDBLOCK) {
      return lock.finish(KYRN_SOCKET_CONNECT_FAILED);
    }
    result = wait_pending_connect(handle);
    if (result != KYRN_SOCKET_OK) return lock.finish(result);
  }
  // Registered with the socket lock still held, and only once the connection is established.
  keepalive_register(socket);
  return lock.finish(KYRN_SOCKET_OK);
}

int kyrn_socket_shutdown_close(kyrn_socket* socket) {
  SocketLock lock(socket);
  // A socket that is still open but unusable is closed here all the same.
  int result = lock.acquire(false);  // an unusable socket is still closed here
  if (result != KYRN_SOCKET_OK) return result;
  if (socket->handle.load() < 0) return lock.finish(KYRN_SOCKET_CLOSED);
  // May release the socket lock and take it again while the keep-alive thread sends on this
  // socket.
  result = keepalive_unregister(socket);
  if (result != KYRN_SOCKET_OK) {
    lock.forget();  // the wait could not take the lock again
    return result;
  }
  const int handle = socket->handle.load();
  if (handle < 0) return lock.finish(KYRN_SOCKET_CLOSED);  // closed by another thread meanwhile
  kyrn_log_message(4, "[tcpsocket, kyrn_socket_shutdown_close] Shutdowns socket %d.", handle);
  shutdown(handle, SHUT_RDWR);
  {
    // Shares handle_guard with kyrn_socket_abort, so an abort sees either the open handle or -1,
    // never a handle already closed and reused by the OS.
    std::lock_guard guard(socket->handle_guard);  // an abort never meets a reused handle
    close(handle);
    socket->handle.store(-1);
  }
  // Cleared so the object can be created and connected again.
  socket->unusable.store(false);
  return lock.finish(KYRN_SOCKET_OK);
}

// Takes no socket lock, so it can cut off a thread that is blocked in recv or send while holding
// that lock. The handle stays open until kyrn_socket_shutdown_close.
int kyrn_socket_abort(kyrn_socket* socket) {
  if (socket == nullptr) return KYRN_SOCKET_CLOSED;
  std::lock_guard guard(socket->handle_guard);
  const int handle = socket->handle.load();
  if (handle < 0) return KYRN_SOCKET_CLOSED;
  // Logged only by the first mark. Later aborts repeat the shutdown silently.
  if (!socket->unusable.exchange(true)) {
    kyrn_log_message(4, "[tcpsocket, kyrn_socket_abort] Connection on socket %d aborted.", handle);
  }
  shutdown(handle, SHUT_RDWR);
  return KYRN_SOCKET_OK;
}

int kyrn_socket_bind(kyrn_socket* socket, const char* address_text, int port) {
  SocketLock lock(socket);
  const int result = lock.acquire();
  if (result != KYRN_SOCKET_OK) return result;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // The default is every address. A null address_text keeps it, and any other text must be dotted
  // IPv4.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const int handle = socket->handle.load();
  int reuse = 1;  // a restarted server may bind while old connections linger in TIME_WAIT
  // The result is not checked, so a failure here does not stop the bind.
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (port < 0 || port > 65535 ||
      (address_text != nullptr && inet_pton(AF_INET, address_text, &address.sin_addr) != 1) ||
      bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    kyrn_log_message(1, "[tcpsocket, kyrn_socket_bind] Impossible to bind socket. Error: %d",
                     errno);
    return lock.finish(KYRN_SOCKET_BIND_LISTEN_FAILED);
  }
  return lock.finish(KYRN_SOCKET_OK);
}

int kyrn_socket_listen(kyrn_socket* socket) {
  SocketLock lock(socket);
  const int result = lock.acquire();
  if (result != KYRN_SOCKET_OK) return result;
  // SOMAXCONN asks for the system's largest backlog of pending connections.
  if (listen(socket->handle.load(), SOMAXCONN) != 0) {
    kyrn_log_message(1, "[tcpsocket, kyrn_socket_listen] Impossible to listen to socket. Error: %d",
                     errno);
    return lock.finish(KYRN_SOCKET_BIND_LISTEN_FAILED);
  }
  return lock.finish(KYRN_SOCKET_OK);
}

int kyrn_socket_accept(kyrn_socket* listener, kyrn_socket* accepted, char** ip_out,
                       int* port_out) {
  // No lock: closing (shutting down) the listener from another thread must end the wait.
  if (listener == nullptr || accepted == nullptr || kyrn_socket_check(listener) != 0) {
    return KYRN_SOCKET_CLOSED;
  }
  // Takes one failure only while the count is positive. A failed compare_exchange reloads
  // pending_failures, so racing accepts never take the count below zero. For example, with a count
  // of 2 the next two accepts fail and the third reaches accept4.
  int pending_failures = g_injected_accept_failures.load();
  while (pending_failures > 0 &&
         !g_injected_accept_failures.compare_exchange_weak(pending_failures,
                                                           pending_failures - 1)) {
  }
  if (pending_failures > 0) {
    kyrn_log_message(1, "[tcpsocket, kyrn_socket_accept] Impossible to accept a new client. "
                        "Error: %d", EMFILE);
    return KYRN_SOCKET_ACCEPT_FAILED;
  }
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // Blocks with no lock held, on the listener's handle as it was loaded here.
  const int handle = accept4(listener->handle.load(), reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_CLOEXEC);
  if (handle < 0) {
    kyrn_log_message(1, "[tcpsocket, kyrn_socket_accept] Impossible to accept a new client. "
                        "Error: %d", errno);
    return KYRN_SOCKET_ACCEPT_FAILED;
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  // The copy is for the caller, who frees it with free. When ip_out is null it is freed here.
  char* ip = strdup(text);
  if (ip == nullptr) {
    close(handle);
    return KYRN_SOCKET_FAILURE;
  }
  // The accepted object only receives the handle. It is not locked here and not registered for
  // keep-alive.
  accepted->unusable.store(false);
  accepted->handle.store(handle);
  if (ip_out != nullptr) {
    *ip_out = ip;
  } else {
    std::free(ip);
  }
  // Converted to host byte order.
  if (port_out != nullptr) *port_out = ntohs(peer.sin_port);
  return KYRN_SOCKET_OK;
}

// ---- Options --------------------------------------------------------------------------------

int kyrn_socket_set_timeouts(kyrn_socket* socket, int receive_ms, int send_ms) {
  // Negative values become 0, which means no time-out.
  const timeval receive = to_timeval(receive_ms);
  const timeval send_limit = to_timeval(send_ms);
  int result = set_option(socket, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
  if (result == KYRN_SOCKET_FAILURE) {
    kyrn_log_message(1, "[tcpsocket, kyrn_socket_set_timeouts] Impossible to set recv timeout. "
                        "Error: %d (%s)", errno, strerror(errno));
  }
  // Set even when the receive time-out failed.
  const int send_result = set_option(socket, SOL_SOCKET, SO_SNDTIMEO, &send_limit,
                                     sizeof send_limit);
  if (send_result == KYRN_SOCKET_FAILURE) {
    kyrn_log_message(1, "[tcpsocket, kyrn_socket_set_timeouts] Impossible to set send timeout. "
                        "Error: %d (%s)", errno, strerror(errno));
  }
  // The receive result wins when both fail.
  if (result == KYRN_SOCKET_OK) result = send_result;
  return result;
}

int kyrn_socket_makenodelay(kyrn_socket* socket) {
  return set_int_option(socket, IPPROTO_TCP, TCP_NODELAY, 1,
                        "[tcpsocket, kyrn_socket_makenodelay] Impossible to make no delay. "
                        "Error: %d");
}

int kyrn_socket_sendbuf(kyrn_socket* socket, int size) {
  return set_int_option(socket, SOL_SOCKET, SO_SNDBUF, size,
                        "[tcpsocket, kyrn_socket_sendbuf] Impossible to set send buffer. "
                        "Error: %d");
}

int kyrn_socket_recvbuf(kyrn_socket* socket, int size) {
  return set_int_option(socket, SOL_SOCKET, SO_RCVBUF, size,
                        "[tcpsocket, kyrn_socket_recvbuf] Impossible to set receive buffer. "
                        "Error: %d");
}

int kyrn_socket_set_nonblocking(kyrn_socket* socket) { return set_io_mode(socket, 1); }
int kyrn_socket_set_blocking(kyrn_socket* socket) { return set_io_mode(socket, 0); }

// The port in host order, or -1 when the socket is not usable or getsockname fails. After a bind
// to port 0 this is the port the OS picked.
int socket_local_port(kyrn_socket* socket) {
  SocketLock lock(socket);
  if (lock.acquire() != KYRN_SOCKET_OK) return -1;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(socket->handle.load(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  return ntohs(address.sin_port);
}

// Unlike close, this keeps the handle, which only shutdown_close frees. It also works on an
// unusable socket.
void socket_shutdown_only(kyrn_socket* socket) {
  SocketLock lock(socket);
  if (lock.acquire(false) != KYRN_SOCKET_OK) return;
  const int handle = socket->handle.load();
  if (handle >= 0) shutdown(handle, SHUT_RDWR);
}

int socket_read_frame(kyrn_socket* socket, uint8_t** buffer, uint64_t* capacity, uint64_t* size,
                      const char* caller, FramePart* failed_part, FrameDeadline deadline) {
  // Reports which part failed, so a caller can tell a failure in the length from one in the
  // payload.
  if (failed_part != nullptr) *failed_part = FramePart::Header;
  uint8_t header[4];
  uint32_t length = 0;
  {
    SocketLock lock(socket);
    int result = lock.acquire();
    if (result != KYRN_SOCKET_OK) return result;
    // Not inside a frame, so a time-out before the first header byte leaves the socket usable.
    result = receive_exact(socket, header, sizeof header, false, caller, deadline);
    if (result != KYRN_SOCKET_OK) return lock.finish(result);
    length = decode_be32(header);
    // The per-socket limit, never more than KYRN_SOCKET_ABSOLUTE_MAX_FRAME_SIZE.
    const uint32_t cap = std::min(socket->max_frame_size.load(),
                                  KYRN_SOCKET_ABSOLUTE_MAX_FRAME_SIZE);
    if (length > cap) {
      kyrn_log_message(1, "[tcpsocket, %s] Frame of %u bytes over the limit of %u bytes on "
                          "socket %d.", caller, length, cap, socket->handle.load());
      // The announced payload is left unread, so the stream can no longer be followed.
      mark_unusable(socket, caller);
      return lock.finish(KYRN_SOCKET_FRAME_TOO_LARGE);
    }
    // The lock is released between header and payload, so another lock holder can run before
    // read_payload takes the lock again.
    result = lock.release();
    if (result != KYRN_SOCKET_OK) return result;
  }
  *size = 0;
  // An empty frame (keep-alive) leaves the buffer and capacity untouched and reports size 0.
  if (length == 0) return KYRN_SOCKET_OK;  // keep-alive
  if (failed_part != nullptr) *failed_part = FramePart::Payload;
  const int result = read_payload(socket, buffer, capacity, length, caller, deadline);
  // read_payload could not even take the lock usably after the header was consumed.
  if (result == KYRN_SOCKET_CLOSED) {
    // Closed or shut down between header and payload: the frame is cut all the same.
    SocketLock lock(socket);
    // Taken with require_usable false, and marked only while the handle is still open. A socket
    // already closed by shutdown_close is left as it is.
    if (lock.acquire(false) == KYRN_SOCKET_OK && socket->handle.load() >= 0) {
      mark_unusable(socket, caller);
    }
    return result;
  }
  // *size stays 0 on any failure.
  if (result == KYRN_SOCKET_OK) *size = length;
  return result;
}

// ---- Exported data operations ---------------------------------------------------------------

KYRN_API int kyrn_socket_check(kyrn_socket* socket) {
  if (socket == nullptr) return KYRN_SOCKET_CLOSED;
  // Usable only when a handle is open and no mark is set.
  return socket->handle.load() >= 0 && !socket->unusable.load() ? KYRN_SOCKET_OK
                                                                  : KYRN_SOCKET_CLOSED;
}

KYRN_API int kyrn_socket_get_socket(kyrn_socket* socket) {
  // The raw handle, or -1 for null. It can also be -1 while the socket is not created or is
  // closed.
  return socket == nullptr ? -1 : socket->handle.load();
}

KYRN_API int kyrn_socket_read_data(kyrn_socket* socket, void* buffer, uint64_t n) {
  SocketLock lock(socket);
  const int result = lock.acquire();
  if (result != KYRN_SOCKET_OK) return result;
  // Reading 0 bytes succeeds even with a null buffer, but only on a usable socket.
  if (n == 0) return lock.finish(KYRN_SOCKET_OK);
  if (buffer == nullptr) return lock.finish(KYRN_SOCKET_FAILURE);
  // A plain read with no deadline, so SO_RCVTIMEO alone limits the wait.
  return lock.finish(receive_exact(socket, static_cast<uint8_t*>(buffer), n, false,
                                   "kyrn_socket_read_data"));
}

KYRN_API int kyrn_socket_write_data(kyrn_socket* socket, const void* data, uint64_t n) {
  // Checked before the lock, so a write that is too large is refused even on a closed socket.
  if (n >= kMaxWriteBytes) return KYRN_SOCKET_TOO_LARGE;
  SocketLock lock(socket);
  const int result = lock.acquire();
  if (result != KYRN_SOCKET_OK) return result;
  if (n == 0) return lock.finish(KYRN_SOCKET_OK);
  if (data == nullptr) return lock.finish(KYRN_SOCKET_FAILURE);
  return lock.finish(send_exact(socket, static_cast<const uint8_t*>(data), n,
                                "kyrn_socket_write_data"));
}

namespace {

int read_blob_before(kyrn_socket* socket, kyrn_blob** blob_out, FrameDeadline deadline) {
  if (blob_out == nullptr) return KYRN_SOCKET_FAILURE;
  // Starts empty, so read_payload allocates exactly as the frame needs.
  uint8_t* buffer = nullptr;
  uint64_t capacity = 0;
  uint64_t size = 0;
  FramePart failed_part = FramePart::Header;
  int result = socket_read_frame(socket, &buffer, &capacity, &size, "kyrn_socket_read_blob",
                                 &failed_part, deadline);
  if (result != KYRN_SOCKET_OK) {
    // Frees whatever part of the payload arrived before the failure.
    std::free(buffer);
    kyrn_log_message(1, failed_part == FramePart::Header
                            ? "[tcpsocket, kyrn_socket_read_blob] Impossible to read datasize "
                              "on socket %d."
                            : "[tcpsocket, kyrn_socket_read_blob] Impossible to read data on "
                              "socket %d.",
                     kyrn_socket_get_socket(socket));
    return result;
  }
  kyrn_blob* blob = nullptr;
  // An empty frame gives a new empty blob. Otherwise the received bytes go to kyrn_blob_open.
  result = size == 0 ? kyrn_blob_create(&blob) : kyrn_blob_open(&blob, buffer, size);
  if (result != 0) {
    std::free(buffer);
    return KYRN_SOCKET_FAILURE;
  }
  // Here the buffer is freed only for an empty frame. On a failed blob it is freed above.
  if (size == 0) std::free(buffer);
  *blob_out = blob;
  return KYRN_SOCKET_OK;
}

}  // namespace

KYRN_API int kyrn_socket_read_blob(kyrn_socket* socket, kyrn_blob** blob_out) {
  // No deadline, so SO_RCVTIMEO alone limits each wait.
  return read_blob_before(socket, blob_out, FrameDeadline::max());
}

KYRN_API int kyrn_socket_read_blob_within(kyrn_socket* socket, kyrn_blob** blob_out,
                                          int timeout_ms) {
  // One deadline covers the header and the payload together. A negative timeout counts as 0.
  return read_blob_before(socket, blob_out,
                          std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(std::max(timeout_ms, 0)));
}

KYRN_API int kyrn_socket_write_blob(kyrn_socket* socket, kyrn_blob* blob) {
  // The blob's pointer and size go to write_frame unchanged.
  if (blob == nullptr) return KYRN_SOCKET_FAILURE;
  uint8_t* data = nullptr;
  kyrn_blob_get_pointer(blob, &data);
  const int64_t size = kyrn_blob_get_size(blob);
  if (size < 0) return KYRN_SOCKET_FAILURE;
  const int result = write_frame(socket, data, static_cast<uint64_t>(size));
  // TOO_LARGE is returned without being logged.
  if (result != KYRN_SOCKET_OK && result != KYRN_SOCKET_TOO_LARGE) {
    kyrn_log_message(1, "[tcpsocket, kyrn_socket_write_blob] Impossible to write blob on socket "
                        "%d.", kyrn_socket_get_socket(socket));
  }
  return result;
}

KYRN_API int kyrn_socket_read_frame(kyrn_socket* socket, uint8_t** buffer, uint64_t* capacity,
                                    uint64_t* size) {
  // The buffer comes from realloc and belongs to the caller, who frees it with free. It may be
  // kept and passed back in so its capacity is reused across frames.
  if (buffer == nullptr || capacity == nullptr || size == nullptr) return KYRN_SOCKET_FAILURE;
  // A null buffer forces capacity to 0, so the first frame allocates it.
  if (*buffer == nullptr) *capacity = 0;
  return socket_read_frame(socket, buffer, capacity, size, "kyrn_socket_read_frame", nullptr,
                           FrameDeadline::max());
}

KYRN_API int kyrn_socket_set_max_frame_size(kyrn_socket* socket, uint32_t max_size) {
  if (socket == nullptr) return KYRN_SOCKET_CLOSED;
  // Clamped, so a larger request is capped at the absolute limit instead of being refused.
  socket->max_frame_size.store(std::min(max_size, KYRN_SOCKET_ABSOLUTE_MAX_FRAME_SIZE));
  return KYRN_SOCKET_OK;
}

KYRN_API uint32_t kyrn_socket_get_max_frame_size(kyrn_socket* socket) {
  // 0 for a null object.
  return socket == nullptr ? 0 : socket->max_frame_size.load();
}

KYRN_INTERNAL void kyrn_tcp_internal_fail_next_accepts(int count) {
  // A negative count stores 0 and cancels any failures still pending.
  g_injected_accept_failures.store(count > 0 ? count : 0);
}
