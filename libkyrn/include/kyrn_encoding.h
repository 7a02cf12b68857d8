#pragma once
/* The value encoding of the wire: big-endian, unpadded. Pack functions write into caller memory
 * of the encoded width (or allocate, for binary and strings); unpack functions read from a raw
 * pointer that must hold the whole encoded value (use the blob reads for untrusted input: they
 * check every length against the bytes available). Buffers handed out are freed with kyrn_free.
 *
 * Length prefix of n data bytes, shortest form:
 *   n <= 126                 1 byte   1xxxxxxx
 *   n <= 16,382              2 bytes  01xxxxxx ...
 *   n <= 0x1FFFFFFE          4 bytes  001xxxxx ...
 *   n <= 0x0FFFFFFFFFFFFFFE  8 bytes  0001xxxx ...
 * A first byte of 0x00 to 0x0F is no prefix. */

#include "kyrn_common.h"

/* Fixed widths: 1, 2, 4 and 8 bytes, most significant byte first. */
#define KYRN_PACKED_FLOAT_SIZE 4
#define KYRN_PACKED_DATE_SIZE 3
#define KYRN_PACKED_TIME_SIZE 2
#define KYRN_PACKED_UTIME_SIZE 4
#define KYRN_PACKED_DATETIME_SIZE 5
/* Lengths from this value on cannot be encoded. */
#define KYRN_LENGTH_LIMIT UINT64_C(0x0FFFFFFFFFFFFFFF)

KYRN_API void kyrn_int8_pack(uint8_t* out, int8_t value);
KYRN_API void kyrn_int8_unpack(int8_t* value, const uint8_t* in);
KYRN_API void kyrn_uint8_pack(uint8_t* out, uint8_t value);
KYRN_API void kyrn_uint8_unpack(uint8_t* value, const uint8_t* in);
KYRN_API void kyrn_int16_pack(uint8_t* out, int16_t value);
KYRN_API void kyrn_int16_unpack(int16_t* value, const uint8_t* in);
KYRN_API void kyrn_uint16_pack(uint8_t* out, uint16_t value);
KYRN_API void kyrn_uint16_unpack(uint16_t* value, const uint8_t* in);
KYRN_API void kyrn_int32_pack(uint8_t* out, int32_t value);
KYRN_API void kyrn_int32_unpack(int32_t* value, const uint8_t* in);
KYRN_API void kyrn_uint32_pack(uint8_t* out, uint32_t value);
KYRN_API void kyrn_uint32_unpack(uint32_t* value, const uint8_t* in);
KYRN_API void kyrn_int64_pack(uint8_t* out, int64_t value);
KYRN_API void kyrn_int64_unpack(int64_t* value, const uint8_t* in);
KYRN_API void kyrn_uint64_pack(uint8_t* out, uint64_t value);
KYRN_API void kyrn_uint64_unpack(uint64_t* value, const uint8_t* in);

/* The 4-byte fixed-point float word (sign, form, integer and fraction fields). */
KYRN_API void kyrn_float_pack(uint8_t* out, float value);
KYRN_API void kyrn_float_unpack(float* value, const uint8_t* in);

/* Length prefix and n bytes in one new buffer; the total size, or 0 when n cannot be encoded
 * (nothing allocated). data may be null when n is 0. */
KYRN_API int64_t kyrn_binary_pack(uint8_t** out, const void* data, uint64_t n);
/* Bytes consumed (prefix + n); *data a new buffer, or null when n is 0. A first byte that is no
 * prefix consumes nothing: null, length 0, result 0. */
KYRN_API int64_t kyrn_binary_unpack(uint8_t** data, uint64_t* n, const uint8_t* in);
/* A UTF-16 string (null allowed) as UTF-8 bytes with a length prefix; total size. Text that is
 * not valid UTF-16 (an unpaired surrogate) packs as the empty string. */
KYRN_API int64_t kyrn_string_pack(uint8_t** out, const kyrn_char* text);
/* Bytes consumed; *text always a new NUL-terminated string (empty when there is no data or
 * the bytes are not valid UTF-8). */
KYRN_API int64_t kyrn_string_unpack(kyrn_char** text, const uint8_t* in);
/* A byte string (null allowed) as it is, with a length prefix; total size. */
KYRN_API int64_t kyrn_ansistring_pack(uint8_t** out, const char* text);
KYRN_API int64_t kyrn_ansistring_unpack(char** text, const uint8_t* in);

/* Date: year << 10 | month << 5 | day in 3 bytes. Time: second of the day scaled to 0..65535
 * in 2 bytes. Micro-time: microsecond of the day scaled to 0..4,294,967,295 in 4 bytes.
 * Datetime: date bytes then time bytes. */
KYRN_API void kyrn_date_pack(uint8_t* out, int32_t year, int32_t month, int32_t day);
KYRN_API void kyrn_date_unpack(int32_t* year, int32_t* month, int32_t* day, const uint8_t* in);
KYRN_API void kyrn_time_pack(uint8_t* out, int32_t hour, int32_t minute, int32_t second);
KYRN_API void kyrn_time_unpack(int32_t* hour, int32_t* minute, int32_t* second, const uint8_t* in);
KYRN_API void kyrn_utime_pack(uint8_t* out, int32_t hour, int32_t minute, int32_t second,
                              int32_t microsecond);
KYRN_API void kyrn_utime_unpack(int32_t* hour, int32_t* minute, int32_t* second,
                                int32_t* microsecond, const uint8_t* in);
KYRN_API void kyrn_datetime_pack(uint8_t* out, int32_t year, int32_t month, int32_t day,
                                 int32_t hour, int32_t minute, int32_t second);
KYRN_API void kyrn_datetime_unpack(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                   int32_t* minute, int32_t* second, const uint8_t* in);
