// The TCP client: one outgoing connection with fixed time-outs and TCP_NODELAY, registered
// for keep-alive while connected (the registration happens in kyrn_socket_connect).

#include <cstdlib>
#include <cstring>
#include <new>

#include "kyrn_log.h"
#include "socket_internal.h"

struct kyrn_tcpclient {
  kyrn_socket* socket = nullptr;  // closed and reopened by disconnect and connect
  char* host = nullptr;           // copy of the host of the last connect
  int port = 0;
  int send_timeout_ms = 0;
  int receive_timeout_ms = 0;
};

KYRN_API kyrn_tcpclient* kyrn_tcpclient_init(void) {
  kyrn_socket* socket = kyrn_socket_init();
  if (socket == nullptr) return nullptr;
  auto* client = new (std::nothrow) kyrn_tcpclient;
  if (client == nullptr) {
    kyrn_socket_uninit(socket);
    return nullptr;
  }
  client->socket = socket;
  return client;
}

KYRN_API void kyrn_tcpclient_uninit(kyrn_tcpclient* client) {
  if (client == nullptr) return;
  // A socket still open (usable or not) is closed and unregistered first: the keep-alive
  // thread must never be left holding a freed socket.
  if (kyrn_socket_get_socket(client->socket) >= 0) kyrn_socket_shutdown_close(client->socket);
  kyrn_socket_uninit(client->socket);
  std::free(client->host);
  delete client;
}

KYRN_API int kyrn_tcpclient_connect(kyrn_tcpclient* client, const char* host, int port,
                                    int receive_timeout_ms, int send_timeout_ms) {
  if (client == nullptr) return KYRN_SOCKET_CLOSED;
  // A connection still open is closed first, so its handle and registration do not leak.
  if (kyrn_socket_get_socket(client->socket) >= 0) kyrn_socket_shutdown_close(client->socket);

  int result = kyrn_socket_create(client->socket);
  if (result != KYRN_SOCKET_OK) {
    kyrn_log_message(1, "[tcpclient, kyrn_tcpclient_connect] Failed to create client socket");
    return result;
  }
  client->receive_timeout_ms = receive_timeout_ms;
  client->send_timeout_ms = send_timeout_ms;
  if (kyrn_socket_set_timeouts(client->socket, receive_timeout_ms, send_timeout_ms) !=
      KYRN_SOCKET_OK) {
    kyrn_log_message(1, "[tcpclient, kyrn_tcpclient_connect] Failed to create set timeouts");
    return KYRN_SOCKET_FAILURE;
  }
  char* host_copy = host != nullptr ? strdup(host) : nullptr;
  if (host != nullptr && host_copy == nullptr) return KYRN_SOCKET_FAILURE;
  std::free(client->host);
  client->host = host_copy;
  client->port = port;

  result = kyrn_socket_connect(client->socket, client->host, client->port);
  if (result != KYRN_SOCKET_OK) {
    kyrn_log_message(1, "[tcpclient, kyrn_tcpclient_connect] Failed to connect the server socket");
    return result;
  }
  if (kyrn_socket_makenodelay(client->socket) != KYRN_SOCKET_OK) {
    kyrn_log_message(1, "[tcpclient, kyrn_tcpclient_connect] Failed to make the socket in no "
                        "delay mode");
    return KYRN_SOCKET_FAILURE;
  }
  kyrn_log_message(4, "[tcpclient, kyrn_tcpclient_connect] TCP connection on %s:%d",
                   client->host != nullptr ? client->host : "", client->port);
  return KYRN_SOCKET_OK;
}

KYRN_API int kyrn_tcpclient_disconnect(kyrn_tcpclient* client) {
  if (client == nullptr) return KYRN_SOCKET_CLOSED;
  return kyrn_socket_shutdown_close(client->socket);
}

KYRN_API int kyrn_tcpclient_abort(kyrn_tcpclient* client) {
  if (client == nullptr) return KYRN_SOCKET_CLOSED;
  return kyrn_socket_abort(client->socket);
}

KYRN_API int kyrn_tcpclient_get_socket(kyrn_tcpclient* client, kyrn_socket** socket_out) {
  if (client == nullptr) return KYRN_SOCKET_CLOSED;
  const int result = kyrn_socket_check(client->socket);
  if (result == KYRN_SOCKET_OK && socket_out != nullptr) *socket_out = client->socket;
  return result;
}
