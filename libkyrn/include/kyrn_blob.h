#pragma once
/* kyrn_blob: the growable byte buffer with one cursor that carries every serialised value.
 * Values are written and read in the value encoding (kyrn_encoding.h). Integer results: 0 for
 * success, negative for errors. One thread uses a blob at a time.
 *
 * Writes put bytes at the position and advance it; the size becomes max(size, position +
 * length), so a write after a seek back overwrites in place. Room grows in 1024-byte steps from
 * the capacity. A write that cannot grow (memory, or a size past 2^63 - 1) returns -1 and
 * leaves the blob unchanged.
 *
 * Every read checks the bytes left first: a value that does not lie wholly before the size
 * fails, hands out nothing and leaves the position where it was. Strings and buffers handed
 * out are new allocations freed with kyrn_free. */

#include "kyrn_common.h"

typedef struct kyrn_blob kyrn_blob;
struct kyrn_blob {
  int64_t size;      /* content bytes */
  uint64_t position; /* where the next read takes and the next write puts bytes */
  int64_t capacity;  /* bytes allocated; 0 for a blob opened over given memory */
  uint8_t* data;     /* the content; null for a new, empty blob */
};

/* Origins of kyrn_blob_seek. */
#define KYRN_BLOB_SEEK_START 1   /* target = offset */
#define KYRN_BLOB_SEEK_FORWARD 2 /* target = position + offset (modulo 2^64) */
#define KYRN_BLOB_SEEK_END 3     /* target = size - offset */

/* Lifecycle and access. */
/* 0; -1 when the record cannot be allocated (*blob_out untouched). */
KYRN_API int kyrn_blob_create(kyrn_blob** blob_out);
/* Wraps data without copying (position 0, capacity 0). Such a blob may be written to or
 * destroyed only when data came from the library's allocator; otherwise read it and close it.
 * 0; -1 when data is null; -2 when the record cannot be allocated. */
KYRN_API int kyrn_blob_open(kyrn_blob** blob_out, void* data, uint64_t size);
/* Frees the record only. */
KYRN_API void kyrn_blob_close(kyrn_blob* blob);
/* Frees data and record; null is ignored. */
KYRN_API void kyrn_blob_destroy(kyrn_blob* blob);
/* Size and position to 0; with free_data non-zero the data is freed too (capacity 0). */
KYRN_API void kyrn_blob_clear(kyrn_blob* blob, int free_data);
/* Stores the start of the data (not the position); 0. */
KYRN_API int kyrn_blob_get_pointer(const kyrn_blob* blob, uint8_t** out);
KYRN_API int64_t kyrn_blob_get_size(const kyrn_blob* blob);
KYRN_API uint64_t kyrn_blob_get_position(const kyrn_blob* blob);
KYRN_API int64_t kyrn_blob_get_remaining(const kyrn_blob* blob);
/* 0; -1, -2 or -3 when the target lies past the size (start, forward, end); -4 for an unknown
 * origin. A failed seek does not move the position. */
KYRN_API int kyrn_blob_seek(kyrn_blob* blob, uint64_t offset, int origin);

/* Raw bytes. write_direct: 0; -1 when the blob cannot grow; -2 when data is null and length is
 * not 0. read_direct: 0; -1 when fewer than length bytes remain (nothing copied or moved). */
KYRN_API int kyrn_blob_write_direct(kyrn_blob* blob, const void* data, uint64_t length);
KYRN_API int kyrn_blob_read_direct(kyrn_blob* blob, void* out, uint64_t length);
/* Writes the whole content of other (whatever its position) at blob's position. other may be
 * blob itself. */
KYRN_API int kyrn_blob_append_blob_data(kyrn_blob* blob, const kyrn_blob* other);

/* Typed writes return the write's result (0, or -1 when the blob cannot grow or a length
 * cannot be encoded). Typed reads return 0, or -1 when the value does not lie wholly before
 * the size. */
KYRN_API int kyrn_blob_write_int8(kyrn_blob* blob, int8_t value);
KYRN_API int kyrn_blob_read_int8(kyrn_blob* blob, int8_t* value);
KYRN_API int kyrn_blob_write_int16(kyrn_blob* blob, int16_t value);
KYRN_API int kyrn_blob_read_int16(kyrn_blob* blob, int16_t* value);
KYRN_API int kyrn_blob_write_int32(kyrn_blob* blob, int32_t value);
KYRN_API int kyrn_blob_read_int32(kyrn_blob* blob, int32_t* value);
KYRN_API int kyrn_blob_write_int64(kyrn_blob* blob, int64_t value);
KYRN_API int kyrn_blob_read_int64(kyrn_blob* blob, int64_t* value);
KYRN_API int kyrn_blob_write_uint8(kyrn_blob* blob, uint8_t value);
KYRN_API int kyrn_blob_read_uint8(kyrn_blob* blob, uint8_t* value);
KYRN_API int kyrn_blob_write_uint16(kyrn_blob* blob, uint16_t value);
KYRN_API int kyrn_blob_read_uint16(kyrn_blob* blob, uint16_t* value);
KYRN_API int kyrn_blob_write_uint32(kyrn_blob* blob, uint32_t value);
KYRN_API int kyrn_blob_read_uint32(kyrn_blob* blob, uint32_t* value);
KYRN_API int kyrn_blob_write_uint64(kyrn_blob* blob, uint64_t value);
KYRN_API int kyrn_blob_read_uint64(kyrn_blob* blob, uint64_t* value);
KYRN_API int kyrn_blob_write_float(kyrn_blob* blob, float value);
KYRN_API int kyrn_blob_read_float(kyrn_blob* blob, float* value);

/* Length-prefixed values. A null or empty string writes as the empty string and reads back as a
 * new empty string (never null); binary of length 0 reads back as null with length 0. A first
 * byte that is no length prefix (0x00 to 0x0F) reads as an empty value, consumes nothing and
 * returns 0. The string outputs are overwritten (not freed first). */
KYRN_API int kyrn_blob_write_binary(kyrn_blob* blob, const void* data, uint64_t length);
KYRN_API int kyrn_blob_read_binary(kyrn_blob* blob, uint8_t** data, uint64_t* length);
KYRN_API int kyrn_blob_write_string(kyrn_blob* blob, const kyrn_char* text);
KYRN_API int kyrn_blob_read_string(kyrn_blob* blob, kyrn_char** text);
KYRN_API int kyrn_blob_write_ansistring(kyrn_blob* blob, const char* text);
KYRN_API int kyrn_blob_read_ansistring(kyrn_blob* blob, char** text);

/* Dates and times (components are 32-bit integers). */
KYRN_API int kyrn_blob_write_date(kyrn_blob* blob, int32_t year, int32_t month, int32_t day);
KYRN_API int kyrn_blob_read_date(kyrn_blob* blob, int32_t* year, int32_t* month, int32_t* day);
KYRN_API int kyrn_blob_write_time(kyrn_blob* blob, int32_t hour, int32_t minute, int32_t second);
KYRN_API int kyrn_blob_read_time(kyrn_blob* blob, int32_t* hour, int32_t* minute,
                                 int32_t* second);
KYRN_API int kyrn_blob_write_utime(kyrn_blob* blob, int32_t hour, int32_t minute,
                                   int32_t second, int32_t microsecond);
KYRN_API int kyrn_blob_read_utime(kyrn_blob* blob, int32_t* hour, int32_t* minute,
                                  int32_t* second, int32_t* microsecond);
KYRN_API int kyrn_blob_write_datetime(kyrn_blob* blob, int32_t year, int32_t month, int32_t day,
                                      int32_t hour, int32_t minute, int32_t second);
KYRN_API int kyrn_blob_read_datetime(kyrn_blob* blob, int32_t* year, int32_t* month,
                                     int32_t* day, int32_t* hour, int32_t* minute,
                                     int32_t* second);

/* File record: uint32 length and the bytes of a disk file.
 * write_file: 0; -1 when the file cannot be opened for reading; -2 when it is not a regular
 * file (a folder, FIFO or device is refused without waiting on it), 4 GiB or more, or cannot be
 * measured; -3 when the blob cannot grow; -4 when the file delivered fewer bytes than
 * measured. On any failure the blob is unchanged.
 * read_file: 0; -3 when the length cannot be read or the record runs past the size (nothing
 * moved, no file created); -2 when the file cannot be created and -1 when writing it falls
 * short (both skip the record: the position ends behind it). */
KYRN_API int kyrn_blob_write_file(kyrn_blob* blob, const char* path);
KYRN_API int kyrn_blob_read_file(kyrn_blob* blob, const char* path);

/* Nested-blob record: uint64 length and the whole content of another blob.
 * write_blob: a null nested blob writes the uint64 0; nested may be blob itself.
 * read_blob: 0 with a new blob over a copy of the record (null for length 0); -2 when the
 * length cannot be read; -3 when the record runs past the size; -4 when the copy cannot be
 * allocated; else the result of kyrn_blob_open. On failure nothing moves and *blob_out is
 * untouched. */
KYRN_API int kyrn_blob_write_blob(kyrn_blob* blob, const kyrn_blob* nested);
KYRN_API int kyrn_blob_read_blob(kyrn_blob* blob, kyrn_blob** blob_out);
