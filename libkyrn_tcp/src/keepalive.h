#pragma once
/* The keep-alive registry of the TCP layer: the connected client sockets and their timers,
 * served by one thread that sends an empty frame on a connection idle for the set time. */

#include "kyrn_tcp.h"

/* True between kyrn_tcp_init and kyrn_tcp_uninit. */
bool tcp_layer_started();
/* Appends the socket with a timer started now. Nothing when the layer is not started. */
void keepalive_register(kyrn_socket* socket);
/* Removes the socket and its timer. Called with the socket's lock held once; while the
 * keep-alive thread is sending on this socket (and the caller is not that thread) it releases
 * that lock, waits 5 ms and takes it again. 0, or -3 when the lock cannot be taken again
 * (the lock is then not held). */
int keepalive_unregister(kyrn_socket* socket);
