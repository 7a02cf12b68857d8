#pragma once
// Library-internal entry points of libkyrn_cli. The settings are never exported from
// libkyrn_cli.so (the tests link the static test build); the thread entries and the teardown
// are exported under the names the protocol gives them.

#include "kyrn_cli.h"

#ifdef __cplusplus
extern "C" {
#endif

// Receive and send time-out of every connection the library opens (the command connection and
// the three channels), in milliseconds: how long one answer may take, and how soon an idle
// channel thread notices the end of its session. 3000 unless a test shortens it; a value <= 0
// restores 3000. Applies to connections made after the call.
KYRN_INTERNAL void kyrn_cli_internal_set_timeout_ms(int milliseconds);
KYRN_INTERNAL int kyrn_cli_internal_timeout_ms(void);

// The channel thread entries and the teardown, under the names the protocol gives them. The
// library calls its own hidden copies; these only forward.
KYRN_API void* VideoThread(void* client);
KYRN_API void* AudioThread(void* client);
KYRN_API void* DataThread(void* client);
KYRN_API void Destroy(kyrn_cli* client, int video, int data, int audio);

#ifdef __cplusplus
}
#endif
