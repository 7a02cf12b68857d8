#pragma once
/* libkyrn: blob and value encoding, string and charset helpers, files, time and timers,
 * HTTP download and the library's identity. Everything it hands out is freed with kyrn_free. */

#include "kyrn_common.h"
#include "kyrn_string.h"
#include "kyrn_encoding.h"
#include "kyrn_blob.h"
#include "kyrn_file.h"
#include "kyrn_http.h"
