#pragma once
// Limits of one HTTP download. kyrn_http_get uses the defaults below; tests reach the
// limited form (not exported from libkyrn.so) to show time-outs and the size cap without long
// waits.

#include <cstdint>

#include "kyrn_common.h"

struct kyrn_http_limits {
    long connect_timeout_ms;       // time to set up the connection
    long total_timeout_ms;         // whole transfer, headers and body
    long low_speed_bytes_per_second; // a transfer slower than this ...
    long low_speed_seconds;        // ... for this long is ended
    int64_t max_body_bytes;        // a larger body ends the download
};

inline constexpr kyrn_http_limits k_defaultHttpLimits = {
    15 * 1000, 300 * 1000, 1, 30, int64_t{512} * 1024 * 1024,
};

// kyrn_http_get with explicit limits (null: the defaults). Same steps and result codes.
KYRN_INTERNAL int kyrn_http_get_limited(const kyrn_char* url, const kyrn_char* path,
                                   const kyrn_http_limits* limits);
