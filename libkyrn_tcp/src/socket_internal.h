#pragma once
/* The socket record and the socket operations the TCP client and server build on. */

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "kyrn_tcp.h"

struct kyrn_socket {
  std::atomic<int> handle{-1};                /* OS handle; < 0 while closed */
  std::atomic<bool> unusable{false};          /* stream can no longer be trusted */
  std::atomic<uint32_t> max_frame_size{KYRN_SOCKET_DEFAULT_MAX_FRAME_SIZE};
  pthread_mutex_t lock;                       /* recursive; around every operation */
  std::mutex handle_guard;                    /* around closing the handle and aborting: never
                                                 held while waiting on the network */
};

/* When a frame read must be over; FrameDeadline::max() means no deadline beyond the socket's
 * own time-out for each receive. */
using FrameDeadline = std::chrono::steady_clock::time_point;

/* Where a frame read failed, for callers that report the two halves differently. */
enum class FramePart { Header, Payload };

/* Frames of at most this many payload bytes are built on the stack when written. */
constexpr uint64_t kSmallFrameBytes = 4096;
/* A frame buffer never runs more than this far ahead of the bytes that arrived. */
constexpr uint64_t kFrameGrowthStep = 1024 * 1024;
/* Sends and receives go in chunks of at most this many bytes. */
constexpr uint64_t kIoChunkBytes = 65535;

kyrn_socket* kyrn_socket_init();
void kyrn_socket_uninit(kyrn_socket* socket);
int kyrn_socket_create(kyrn_socket* socket);
int kyrn_socket_connect(kyrn_socket* socket, const char* host, int port);
int kyrn_socket_shutdown_close(kyrn_socket* socket);
int kyrn_socket_bind(kyrn_socket* socket, const char* address, int port);
int kyrn_socket_listen(kyrn_socket* socket);
int kyrn_socket_accept(kyrn_socket* listener, kyrn_socket* accepted, char** ip_out, int* port_out);
int kyrn_socket_set_timeouts(kyrn_socket* socket, int receive_ms, int send_ms);
int kyrn_socket_makenodelay(kyrn_socket* socket);
int kyrn_socket_sendbuf(kyrn_socket* socket, int size);
int kyrn_socket_recvbuf(kyrn_socket* socket, int size);
int kyrn_socket_set_nonblocking(kyrn_socket* socket);
int kyrn_socket_set_blocking(kyrn_socket* socket);

/* Port the socket is bound to (host order), or -1. */
int socket_local_port(kyrn_socket* socket);
/* Shuts both directions down without closing the handle: wakes a thread blocked in accept or
 * receive on it while the handle stays valid (so it cannot be reused under that thread). */
void socket_shutdown_only(kyrn_socket* socket);
/* Shuts both directions down and marks the socket unusable without the socket's lock: a thread
 * blocked in a read, a write or a connect on it returns at once. The handle stays open until the
 * owner closes the socket. KYRN_SOCKET_CLOSED when no handle is open. Any thread. */
int kyrn_socket_abort(kyrn_socket* socket);
/* The frame reader behind kyrn_socket_read_blob and kyrn_socket_read_frame; failed_part tells
 * which half failed (may be null). The whole frame must arrive before the deadline. */
int socket_read_frame(kyrn_socket* socket, uint8_t** buffer, uint64_t* capacity, uint64_t* size,
                      const char* caller, FramePart* failed_part, FrameDeadline deadline);
