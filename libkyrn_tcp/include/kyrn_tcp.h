#pragma once
/* libkyrn_tcp: length-framed TCP transport.
 *
 * The unit of every exchange is the frame: a 32-bit big-endian length followed by that many
 * bytes. A frame of length 0 is a keep-alive and carries nothing; receivers skip it.
 *
 * kyrn_socket      one TCP socket with its own recursive lock around every read and write.
 * kyrn_tcpclient   one outgoing connection (dotted IPv4, no name lookup) with receive and send
 *                  time-outs and TCP_NODELAY, registered for keep-alive while connected.
 * kyrn_tcpserver   a listener that gives every accepted connection a thread that reads its
 *                  frames and hands each non-empty one to the owner's data callback.
 *
 * kyrn_tcp_init starts the layer (and its keep-alive thread) once per process; no socket,
 * client or server can be made before it. Results are int codes: 0 success, negative errors
 * below. Log texts go through kyrn_log_message. */

#include "kyrn_common.h"
#include "kyrn_blob.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kyrn_socket kyrn_socket;
typedef struct kyrn_tcpclient kyrn_tcpclient;
typedef struct kyrn_tcpserver kyrn_tcpserver;
typedef struct kyrn_tcpserver_client kyrn_tcpserver_client;

/* ---- Result codes of the socket layer ---------------------------------------------------- */
#define KYRN_SOCKET_OK 0
#define KYRN_SOCKET_BIND_LISTEN_FAILED (-1)  /* bind or listen failed */
#define KYRN_SOCKET_CLOSED (-2)              /* no socket object, socket closed or unusable,
                                                or no OS socket can be opened */
#define KYRN_SOCKET_FAILURE (-3)             /* lock, socket option, allocation, SO_ERROR */
#define KYRN_SOCKET_TOO_LARGE (-4)           /* write of 2^32 bytes or more refused */
#define KYRN_SOCKET_WOULD_BLOCK (-5)         /* (kept for the table; time-outs give -6) */
#define KYRN_SOCKET_TIMED_OUT (-6)           /* the socket's time-out expired before the first
                                                byte of the read or write moved: the stream is
                                                intact and the caller may retry */
#define KYRN_SOCKET_SEND_FAILED (-7)         /* send failed */
#define KYRN_SOCKET_RECEIVE_FAILED (-8)      /* peer closed, receive failed, or a time-out
                                                after part of the data had arrived */
#define KYRN_SOCKET_SHORT_SEND (-9)          /* send accepted fewer bytes than offered, or failed
                                                after part of the data had gone out */
#define KYRN_SOCKET_CONNECT_FAILED (-11)     /* connect failed at once (refused, bad address) */
#define KYRN_SOCKET_CONNECT_TIMED_OUT (-12)  /* a pending connect did not complete in 3 s */
#define KYRN_SOCKET_CONNECT_ERROR (-13)      /* a pending connect completed with an error */
#define KYRN_SOCKET_ACCEPT_FAILED (-15)      /* accept failed */
#define KYRN_SOCKET_FRAME_TOO_LARGE (-16)    /* a received frame length is over the socket's
                                                frame cap */

/* Fatal stream errors: a failure after part of a read or write had moved (a frame cut in the
 * middle, a partial send, a time-out inside a frame) and a received frame over the cap leave
 * the byte stream untrustworthy. The socket is then marked unusable: its peer sees the
 * connection shut down, every later operation gives KYRN_SOCKET_CLOSED and kyrn_socket_check
 * gives KYRN_SOCKET_CLOSED. Its owner still closes it (kyrn_tcpclient_disconnect) as usual. */

/* ---- Frame caps ---------------------------------------------------------------------------- */
/* Default cap on the length of one received frame (the command connection). */
#define KYRN_SOCKET_DEFAULT_MAX_FRAME_SIZE (256u * 1024u * 1024u)
/* Cap for media and data channels (set with kyrn_socket_set_max_frame_size). */
#define KYRN_SOCKET_CHANNEL_MAX_FRAME_SIZE (64u * 1024u * 1024u)
/* No reader accepts a frame longer than this, whatever its cap. */
#define KYRN_SOCKET_ABSOLUTE_MAX_FRAME_SIZE 0x7FFFFFFFu

/* ---- Sockets and frames ------------------------------------------------------------------ */

/* 0 while the socket is open and usable, KYRN_SOCKET_CLOSED otherwise. Takes no lock. */
KYRN_API int kyrn_socket_check(kyrn_socket* socket);
/* The OS handle; -1 for null (and while closed). */
KYRN_API int kyrn_socket_get_socket(kyrn_socket* socket);

/* Reads exactly n bytes into buffer. 0, -2, -3, -6 (nothing arrived before the time-out),
 * -8 (peer closed, error, or a time-out after some bytes arrived: the socket is then marked
 * unusable). */
KYRN_API int kyrn_socket_read_data(kyrn_socket* socket, void* buffer, uint64_t n);
/* Writes exactly n bytes in one hold of the socket lock. 0, -2, -3, -4, -6 (nothing went out
 * before the time-out), -7 (send failed before anything went out), -9 (partial send, or a
 * failure after part of the data went out: the socket is then marked unusable). */
KYRN_API int kyrn_socket_write_data(kyrn_socket* socket, const void* data, uint64_t n);

/* Reads one frame into a new blob (*blob_out) that owns the payload; a keep-alive gives an
 * empty blob. 0 or a read error; KYRN_SOCKET_FRAME_TOO_LARGE when the length is over the
 * socket's cap. Any failure after the first byte of the frame marks the socket unusable.
 * *blob_out is untouched on failure. */
KYRN_API int kyrn_socket_read_blob(kyrn_socket* socket, kyrn_blob** blob_out);
/* Reads one frame like kyrn_socket_read_blob, but the whole frame (header and payload) must
 * arrive within timeout_ms, however slowly its bytes come: -6 when nothing of it arrived in
 * that time (the stream is intact), -8 when part of it had (the socket is marked unusable). */
KYRN_API int kyrn_socket_read_blob_within(kyrn_socket* socket, kyrn_blob** blob_out,
                                          int timeout_ms);
/* Writes the blob's whole content (from its first byte, whatever its position) as one frame.
 * The blob is left untouched. 0, a write error, -4 (2^32 - 4 bytes or more), -3 (no memory). */
KYRN_API int kyrn_socket_write_blob(kyrn_socket* socket, kyrn_blob* blob);

/* Reads one frame into a caller-owned buffer that is reused from call to call: *buffer (may
 * be null) is a malloc allocation of *capacity bytes, grown with realloc as the payload
 * arrives (never from the announced length alone) and never shrunk; free it with kyrn_free.
 * *size receives the payload length; 0 means a keep-alive frame, which callers skip.
 * Results as kyrn_socket_read_blob (a time-out before the first byte is KYRN_SOCKET_TIMED_OUT
 * and leaves the socket usable). */
KYRN_API int kyrn_socket_read_frame(kyrn_socket* socket, uint8_t** buffer, uint64_t* capacity,
                                    uint64_t* size);

/* Cap on the length of one received frame for this socket; kept across reconnects.
 * Default KYRN_SOCKET_DEFAULT_MAX_FRAME_SIZE; values above KYRN_SOCKET_ABSOLUTE_MAX_FRAME_SIZE
 * are lowered to it. 0, or -2 for a null socket. Takes no lock. */
KYRN_API int kyrn_socket_set_max_frame_size(kyrn_socket* socket, uint32_t max_size);
/* The cap in force (0 for a null socket). */
KYRN_API uint32_t kyrn_socket_get_max_frame_size(kyrn_socket* socket);

/* ---- TCP layer and client ---------------------------------------------------------------- */

/* Starts the TCP layer and its keep-alive thread. 0, or -1 (also when already started). */
KYRN_API int kyrn_tcp_init(void);
/* Stops and joins the keep-alive thread and frees its registry. Registered sockets are neither
 * closed nor freed: their owners disconnect them first. Nothing when not started. */
KYRN_API void kyrn_tcp_uninit(void);

/* A new client with a closed socket; null when the TCP layer is not started. */
KYRN_API kyrn_tcpclient* kyrn_tcpclient_init(void);
/* Frees the client. A connection still open (usable or not) is closed and unregistered from
 * the keep-alive first. Null is ignored. */
KYRN_API void kyrn_tcpclient_uninit(kyrn_tcpclient* client);
/* Connects to host (dotted IPv4 text) and port with the given time-outs (ms), sets TCP_NODELAY
 * and registers the connection for keep-alive. 0, -2, -3, -11, -12, -13. After a failure the
 * socket may be open: disconnect before reconnecting or freeing. */
KYRN_API int kyrn_tcpclient_connect(kyrn_tcpclient* client, const char* host, int port,
                                    int receive_timeout_ms, int send_timeout_ms);
/* Closes the connection and unregisters it. 0, or -2 when already closed. */
KYRN_API int kyrn_tcpclient_disconnect(kyrn_tcpclient* client);
/* Ends the connection's traffic from any thread without waiting for its socket's lock: both
 * directions are shut down and the socket is marked unusable, so a thread blocked reading,
 * writing or connecting on it returns at once with an error. The owner still disconnects it.
 * 0, or -2 when no connection is open. */
KYRN_API int kyrn_tcpclient_abort(kyrn_tcpclient* client);
/* 0 and *socket_out set while the connection is open and usable; -2 (out untouched) else. */
KYRN_API int kyrn_tcpclient_get_socket(kyrn_tcpclient* client, kyrn_socket** socket_out);

/* ---- TCP server -------------------------------------------------------------------------- */

/* Connected: on the client's thread before its first read. Disconnected: on the client's
 * thread after it left the server's list and before its socket closes. */
typedef void (*kyrn_tcpserver_client_cb)(kyrn_tcpserver* server, kyrn_tcpserver_client* client);
/* Once per non-empty frame, on the client's thread; payload valid during the call only.
 * A non-zero result drops the client. */
typedef int (*kyrn_tcpserver_data_cb)(kyrn_tcpserver* server, kyrn_tcpserver_client* client,
                                      const uint8_t* payload, uint64_t size);

/* A new stopped server; null when the TCP layer is not started or memory runs out. */
KYRN_API kyrn_tcpserver* kyrn_tcpserver_init(void);
/* Frees a stopped server (stops it first when still started). Null is ignored. */
KYRN_API void kyrn_tcpserver_uninit(kyrn_tcpserver* server);
/* Listens on port (0: an ephemeral port, see kyrn_tcpserver_get_port) on every address.
 * 0; -2 no socket; -1 bind or listen failed; -3 listen thread failed or already started. */
KYRN_API int kyrn_tcpserver_start(kyrn_tcpserver* server, int port,
                                  kyrn_tcpserver_client_cb connected_cb,
                                  kyrn_tcpserver_client_cb disconnected_cb,
                                  kyrn_tcpserver_data_cb data_cb);
/* Stops accepting, ends every client thread and joins the listen thread. */
KYRN_API void kyrn_tcpserver_stop(kyrn_tcpserver* server);
/* 1 while the listening socket is open, else 0. */
KYRN_API int kyrn_tcpserver_is_started(kyrn_tcpserver* server);

KYRN_API void* kyrn_tcpserver_get_data(kyrn_tcpserver* server);
KYRN_API void kyrn_tcpserver_set_data(kyrn_tcpserver* server, void* data);
/* The port given to start, or the port actually bound when start was given 0. */
KYRN_API int kyrn_tcpserver_get_port(kyrn_tcpserver* server);

KYRN_API kyrn_socket* kyrn_tcpserver_get_client_socket(kyrn_tcpserver_client* client);
KYRN_API const char* kyrn_tcpserver_get_client_ip(kyrn_tcpserver_client* client);
KYRN_API int kyrn_tcpserver_get_client_port(kyrn_tcpserver_client* client);
/* Seconds since 1970 (UTC) when the connection was accepted. */
KYRN_API uint32_t kyrn_tcpserver_get_client_connectiondatetime(kyrn_tcpserver_client* client);
KYRN_API void* kyrn_tcpserver_get_client_data(kyrn_tcpserver_client* client);
KYRN_API void kyrn_tcpserver_set_client_data(kyrn_tcpserver_client* client, void* data);
KYRN_API kyrn_tcpserver* kyrn_tcpserver_get_client_server(kyrn_tcpserver_client* client);
/* Asks the client's thread to end; it does within one receive time-out. */
KYRN_API void kyrn_tcpserver_request_client_disconnection(kyrn_tcpserver_client* client);

#ifdef __cplusplus
}
#endif
