#pragma once
// The whole-buffer charset converter behind the conversion helpers and the string encoding.

#include <cstddef>

#include "kyrn_common.h"

// Converts [inBegin, inEnd) from fromCode to toCode, sizing the result exactly with a counting
// pass. *resultLength receives the byte count. With a result pointer, *result (null or a
// malloc'd buffer) is reallocated to the count and filled; a count of 0 leaves it as it is.
// An incomplete sequence at the end of the input is dropped. The from-codes
// "autodetect_utf8", "autodetect_jp" and "autodetect_kr" try their lists in turn.
// 0; -1 on failure, with errno EILSEQ (invalid input), EINVAL (unknown code) or ENOMEM.
int charset_convert_buffer(const char* toCode, const char* fromCode, const char* inBegin,
                           const char* inEnd, char** result, size_t* resultLength);

namespace kyrn::charset {

// The UTF-16 code name of kyrn_char in memory.
const char* utf16CodeName();

// A new malloc'd NUL-terminated UTF-16 string of count UTF-8 bytes; an empty string when the
// input is not valid. Null only when memory runs out.
kyrn_char* utf8ToUtf16(const char* bytes, size_t count);

// New malloc'd UTF-8 bytes of a NUL-terminated UTF-16 string (null text is empty), with
// extraBytes zero bytes of room behind them (the buffer always has at least one byte). Text
// that is not valid gives length 0. False only when memory runs out.
bool utf16ToUtf8(const kyrn_char* text, size_t extraBytes, char** out, size_t* length);

// Units before the terminator.
size_t utf16Length(const kyrn_char* text);

} // namespace kyrn::charset
