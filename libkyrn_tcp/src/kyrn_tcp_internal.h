#pragma once
/* Internal settings and hooks of libkyrn_tcp for its own tests and those of the protocol
 * client. Never exported from libkyrn_tcp.so: the tests link the static test build. */

#include "kyrn_common.h"

/* Keep-alive: idle seconds before a registered connection gets a keep-alive (240.0) and the
 * keep-alive thread's tick in milliseconds (500). Values <= 0 restore the defaults. */
KYRN_INTERNAL void kyrn_tcp_internal_set_keepalive_timing(double idle_seconds, int tick_ms);

/* TCP server: receive and send time-out of accepted connections in milliseconds (3000) and
 * the seconds without any frame after which a client is dropped (300.0). Values <= 0 restore
 * the defaults. */
KYRN_INTERNAL void kyrn_tcp_internal_set_server_timing(int socket_timeout_ms, double idle_seconds);

/* TCP server: the address the listening socket binds to, as dotted IPv4 text; null or ""
 * restores the default (every address). */
KYRN_INTERNAL void kyrn_tcp_internal_set_server_bind_address(const char* dotted_ipv4);

/* Makes the next count accepts fail with KYRN_SOCKET_ACCEPT_FAILED before they reach the OS. */
KYRN_INTERNAL void kyrn_tcp_internal_fail_next_accepts(int count);

/* Number of sockets registered for keep-alive; -1 when the TCP layer is not started. */
KYRN_INTERNAL int kyrn_tcp_internal_registered_count(void);
