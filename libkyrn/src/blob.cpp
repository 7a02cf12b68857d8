// kyrn_blob: lifecycle, cursor, raw bytes and the typed values.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "blob_access.h"
#include "charset.h"
#include "kyrn_encoding.h"
#include "value_codec.h"

namespace kyrn::blob {

namespace {

constexpr uint64_t k_growthStep = 1024;
// Largest size or capacity a blob can hold, because both are stored as int64_t.
constexpr uint64_t k_maxSize = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// True when the range [data, data + length) touches memory the blob owns or views. The extent is
// the larger of capacity and size, so a blob opened over memory (capacity 0) still counts its
// content.
bool overlapsBlob(const kyrn_blob* blob, const void* data, uint64_t length) {
  if (!blob->data || !data || length == 0)
    return false;
  // Negative fields are clamped to 0, so a broken blob gives an empty extent instead of a huge
  // unsigned one.
  uint64_t extent = std::max<int64_t>(std::max(blob->capacity, blob->size), 0);
  auto begin = reinterpret_cast<uintptr_t>(blob->data);
  auto start = reinterpret_cast<uintptr_t>(data);
  return start < begin + extent && begin < start + length;
}

} // namespace

// Makes the allocation at least end bytes, and never smaller than the content, growing from the
// current capacity in whole 1024-byte steps. Example: capacity 1024, size 1000, end 2500 gives
// steps (1476 + 1023) / 1024 = 2, so capacity becomes 3072. A negative capacity counts as 0, and
// on any failure the blob is left as it was.
int reserve(kyrn_blob* blob, uint64_t end) {
  // The room holds the content as well: a blob opened over memory has capacity 0 and may be
  // written in the middle of its content.
  end = std::max(end, static_cast<uint64_t>(std::max<int64_t>(blob->size, 0)));
  uint64_t capacity = blob->capacity > 0 ? static_cast<uint64_t>(blob->capacity) : 0;
  if (end <= capacity)
    return 0;
  // Rounding end up to the next step must stay within k_maxSize, so the grown capacity still fits
  // int64_t.
  if (end > k_maxSize - (k_growthStep - 1))
    return -1;
  uint64_t steps = (end - capacity + k_growthStep - 1) / k_growthStep;
  uint64_t grown = capacity + steps * k_growthStep;
  // On targets where size_t is narrower than 64 bits, a request larger than SIZE_MAX cannot go to
  // realloc.
  if (grown > SIZE_MAX)
    return -1;
  auto* data = static_cast<uint8_t*>(std::realloc(blob->data, grown));
  if (!data)
    return -1;
  blob->data = data;
  blob->capacity = static_cast<int64_t>(grown);
  return 0;
}

// First checks every part (null data with a length, and sum overflow), then makes room, copies the
// parts in order at the position, moves the position to the end and grows the size. A total of
// zero returns 0 without touching the position. Any -1 comes before the first byte is changed.
int writeParts(kyrn_blob* blob, std::initializer_list<Part> parts) {
  uint64_t total = 0;
  for (const Part& part : parts) {
    if (part.length && !part.data)
      return -1;
    if (part.length > k_maxSize - total)
      return -1;
    total += part.length;
  }
  if (total == 0)
    return 0;
  // The position is checked too, because seeks and fast writes keep it apart from the size.
  // Without this, position + total could pass k_maxSize or wrap.
  if (blob->position > k_maxSize || total > k_maxSize - blob->position)
    return -1;
  uint64_t end = blob->position + total;

  // Bytes that come from the blob itself are taken aside first: growing may move them and the
  // write itself may cover them.
  void* aside = nullptr;
  // One overlapping part is enough to stage every part, so the copy into the blob is a single
  // memcpy from the aside buffer.
  for (const Part& part : parts) {
    if (overlapsBlob(blob, part.data, part.length)) {
      aside = std::malloc(total);
      if (!aside)
        return -1;
      break;
    }
  }
  if (aside) {
    uint8_t* out = static_cast<uint8_t*>(aside);
    for (const Part& part : parts) {
      if (part.length)
        std::memcpy(out, part.data, part.length);
      out += part.length;
    }
  }
  // Reserving after the staging matters: realloc may move blob->data, and then pointers into the
  // old block would dangle.
  if (reserve(blob, end) != 0) {
    std::free(aside);
    return -1;
  }
  if (aside) {
    std::memcpy(blob->data + blob->position, aside, total);
    std::free(aside);
  } else {
    uint8_t* out = blob->data + blob->position;
    for (const Part& part : parts) {
      if (part.length)
        std::memcpy(out, part.data, part.length);
      out += part.length;
    }
  }
  blob->position = end;
  // The size only grows, so a write inside the content leaves the bytes behind it as part of the
  // content.
  blob->size = static_cast<int64_t>(std::max<uint64_t>(static_cast<uint64_t>(blob->size), end));
  return 0;
}

} // namespace kyrn::blob

using namespace kyrn::blob;
using namespace kyrn::codec;

// Lifecycle and access ---------------------------------------------------------------------------

KYRN_API int kyrn_blob_create(kyrn_blob** blob_out) {
  // calloc zeroes every field: null data, size 0, capacity 0, position 0. The first write then
  // allocates through reserve.
  auto* blob = static_cast<kyrn_blob*>(std::calloc(1, sizeof(kyrn_blob)));
  if (!blob)
    return -1;
  *blob_out = blob;
  return 0;
}

// Wraps caller memory without copying it. It returns -1 for null data or a size above int64_t's
// range, and -2 when the struct cannot be allocated. Capacity stays 0, so writes take the slow
// path through writeParts and reserve.
KYRN_API int kyrn_blob_open(kyrn_blob** blob_out, void* data, uint64_t size) {
  if (!data || size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return -1;
  auto* blob = static_cast<kyrn_blob*>(std::calloc(1, sizeof(kyrn_blob)));
  if (!blob)
    return -2;
  blob->data = static_cast<uint8_t*>(data);
  blob->size = static_cast<int64_t>(size);
  *blob_out = blob;
  return 0;
}

// Frees only the struct and leaves the data to whoever owns it; kyrn_blob_destroy frees both.
KYRN_API void kyrn_blob_close(kyrn_blob* blob) { std::free(blob); }

KYRN_API void kyrn_blob_destroy(kyrn_blob* blob) {
  if (!blob)
    return;
  std::free(blob->data);
  std::free(blob);
}

// Without free_data the buffer and its capacity stay, so later writes reuse the room without
// reallocating.
KYRN_API void kyrn_blob_clear(kyrn_blob* blob, int free_data) {
  blob->size = 0;
  blob->position = 0;
  if (free_data) {
    std::free(blob->data);
    blob->data = nullptr;
    blob->capacity = 0;
  }
}

KYRN_API int kyrn_blob_get_pointer(const kyrn_blob* blob, uint8_t** out) {
  *out = blob->data;
  return 0;
}

KYRN_API int64_t kyrn_blob_get_size(const kyrn_blob* blob) { return blob->size; }

KYRN_API uint64_t kyrn_blob_get_position(const kyrn_blob* blob) { return blob->position; }

KYRN_API int64_t kyrn_blob_get_remaining(const kyrn_blob* blob) {
  return static_cast<int64_t>(remaining(blob));
}

// The position may end up equal to the size, never beyond it. From the end, size 10 and offset 3
// give position 7. Each origin has its own failure code, and the position is kept on failure.
KYRN_API int kyrn_blob_seek(kyrn_blob* blob, uint64_t offset, int origin) {
  auto size = static_cast<uint64_t>(blob->size);
  switch (origin) {
  case KYRN_BLOB_SEEK_START:
    if (offset > size)
      return -1;
    blob->position = offset;
    return 0;
  case KYRN_BLOB_SEEK_FORWARD: {
    uint64_t target = blob->position + offset; // wraps modulo 2^64
    if (target > size)
      return -2;
    blob->position = target;
    return 0;
  }
  case KYRN_BLOB_SEEK_END:
    if (offset > size)
      return -3;
    blob->position = size - offset;
    return 0;
  default: return -4;
  }
}

// Null data with a nonzero length is -2. Otherwise the result is writeParts' 0 or -1.
KYRN_API int kyrn_blob_write_direct(kyrn_blob* blob, const void* data, uint64_t length) {
  if (length && !data)
    return -2;
  return writeParts(blob, {{data, length}});
}

// Returns -1 with the position unchanged when fewer than length bytes remain; a zero length always
// succeeds.
KYRN_API int kyrn_blob_read_direct(kyrn_blob* blob, void* out, uint64_t length) {
  if (length > remaining(blob))
    return -1;
  if (length)
    std::memcpy(out, cursor(blob), length);
  blob->position += length;
  return 0;
}

// Copies other's content at this blob's position, not necessarily at its end. other may be this
// same blob, because writeParts stages overlapping bytes.
KYRN_API int kyrn_blob_append_blob_data(kyrn_blob* blob, const kyrn_blob* other) {
  uint64_t size = other->size > 0 ? static_cast<uint64_t>(other->size) : 0;
  return writeParts(blob, {{other->data, size}});
}

// Fixed-width values -----------------------------------------------------------------------------

namespace {

// Fast path: encodes in place when the allocated capacity already covers position + N. The check
// end > position catches a position so large that adding N wraps. Otherwise the value is encoded
// on the stack and handed to writeParts, which grows the blob or fails with -1.
template <size_t N, typename Encode> int writeFixed(kyrn_blob* blob, Encode encode) {
  uint64_t end = blob->position + N;
  if (blob->capacity > 0 && end <= static_cast<uint64_t>(blob->capacity) && end > blob->position) {
    // Room is there: encode straight into the data.
    encode(blob->data + blob->position);
    blob->position = end;
    if (end > static_cast<uint64_t>(blob->size))
      blob->size = static_cast<int64_t>(end);
    return 0;
  }
  uint8_t bytes[N];
  encode(bytes);
  return writeParts(blob, {{bytes, N}});
}

// Returns -1 and consumes nothing when fewer than N bytes remain. Otherwise decode gets a pointer
// to exactly N readable bytes.
template <size_t N, typename Decode> int readFixed(kyrn_blob* blob, Decode decode) {
  if (remaining(blob) < N)
    return -1;
  decode(cursor(blob));
  blob->position += N;
  return 0;
}

} // namespace

// Each pair writes and reads sizeof(type) bytes, most significant byte first.
#define KYRN_BLOB_INTEGER(name, type)                                                              \
  KYRN_API int kyrn_blob_write_##name(kyrn_blob* blob, type value) {                               \
    return writeFixed<sizeof(type)>(blob, [&](uint8_t* out) { storeBigEndian(out, value); });      \
  }                                                                                                \
  KYRN_API int kyrn_blob_read_##name(kyrn_blob* blob, type* value) {                               \
    return readFixed<sizeof(type)>(blob,                                                           \
                                   [&](const uint8_t* in) { *value = loadBigEndian<type>(in); });  \
  }
KYRN_BLOB_INTEGER(int8, int8_t)
KYRN_BLOB_INTEGER(uint8, uint8_t)
KYRN_BLOB_INTEGER(int16, int16_t)
KYRN_BLOB_INTEGER(uint16, uint16_t)
KYRN_BLOB_INTEGER(int32, int32_t)
KYRN_BLOB_INTEGER(uint32, uint32_t)
KYRN_BLOB_INTEGER(int64, int64_t)
KYRN_BLOB_INTEGER(uint64, uint64_t)
#undef KYRN_BLOB_INTEGER

KYRN_API int kyrn_blob_write_float(kyrn_blob* blob, float value) {
  // The float travels as its bit pattern in a 32-bit word, stored big-endian like the integers.
  return writeFixed<KYRN_PACKED_FLOAT_SIZE>(
      blob, [&](uint8_t* out) { storeBigEndian(out, floatToWord(value)); });
}

KYRN_API int kyrn_blob_read_float(kyrn_blob* blob, float* value) {
  return readFixed<KYRN_PACKED_FLOAT_SIZE>(
      blob, [&](const uint8_t* in) { *value = wordToFloat(loadBigEndian<uint32_t>(in)); });
}

// The date, time, utime and datetime pairs use the fixed sizes and pack routines of the encoding
// header, and each reader mirrors its writer.
KYRN_API int kyrn_blob_write_date(kyrn_blob* blob, int32_t year, int32_t month, int32_t day) {
  return writeFixed<KYRN_PACKED_DATE_SIZE>(
      blob, [&](uint8_t* out) { kyrn_date_pack(out, year, month, day); });
}

KYRN_API int kyrn_blob_read_date(kyrn_blob* blob, int32_t* year, int32_t* month, int32_t* day) {
  return readFixed<KYRN_PACKED_DATE_SIZE>(
      blob, [&](const uint8_t* in) { kyrn_date_unpack(year, month, day, in); });
}

KYRN_API int kyrn_blob_write_time(kyrn_blob* blob, int32_t hour, int32_t minute, int32_t second) {
  return writeFixed<KYRN_PACKED_TIME_SIZE>(
      blob, [&](uint8_t* out) { kyrn_time_pack(out, hour, minute, second); });
}

KYRN_API int kyrn_blob_read_time(kyrn_blob* blob, int32_t* hour, int32_t* minute, int32_t* second) {
  return readFixed<KYRN_PACKED_TIME_SIZE>(
      blob, [&](const uint8_t* in) { kyrn_time_unpack(hour, minute, second, in); });
}

KYRN_API int kyrn_blob_write_utime(kyrn_blob* blob, int32_t hour, int32_t minute, int32_t second,
                                   int32_t microsecond) {
  return writeFixed<KYRN_PACKED_UTIME_SIZE>(
      blob, [&](uint8_t* out) { kyrn_utime_pack(out, hour, minute, second, microsecond); });
}

KYRN_API int kyrn_blob_read_utime(kyrn_blob* blob, int32_t* hour, int32_t* minute, int32_t* second,
                                  int32_t* microsecond) {
  return readFixed<KYRN_PACKED_UTIME_SIZE>(
      blob, [&](const uint8_t* in) { kyrn_utime_unpack(hour, minute, second, microsecond, in); });
}

KYRN_API int kyrn_blob_write_datetime(kyrn_blob* blob, int32_t year, int32_t month, int32_t day,
                                      int32_t hour, int32_t minute, int32_t second) {
  return writeFixed<KYRN_PACKED_DATETIME_SIZE>(
      blob, [&](uint8_t* out) { kyrn_datetime_pack(out, year, month, day, hour, minute, second); });
}

KYRN_API int kyrn_blob_read_datetime(kyrn_blob* blob, int32_t* year, int32_t* month, int32_t* day,
                                     int32_t* hour, int32_t* minute, int32_t* second) {
  return readFixed<KYRN_PACKED_DATETIME_SIZE>(blob, [&](const uint8_t* in) {
    kyrn_datetime_unpack(year, month, day, hour, minute, second, in);
  });
}

// Length-prefixed values -------------------------------------------------------------------------

namespace {

// Writes a length prefix and the bytes as one write.
int writePrefixed(kyrn_blob* blob, const void* data, uint64_t length) {
  uint8_t prefix[k_maxPrefixBytes];
  // writeLengthPrefix reports 0 bytes when the length cannot be encoded, which becomes -1. Prefix
  // and data go in as one writeParts, so a failure writes neither.
  size_t prefixBytes = writeLengthPrefix(prefix, length);
  if (prefixBytes == 0)
    return -1;
  return writeParts(blob, {{prefix, prefixBytes}, {data, length}});
}

// Where the data of the length-prefixed value at the position lies. The prefix and the data
// must both lie before the size.
struct PrefixedValue {
  int status = -1; // 0: found; 1: no prefix (an empty value, nothing consumed); -1: past the size
  const uint8_t* bytes = nullptr;
  uint64_t length = 0;
  uint64_t consumed = 0;
};

// When nothing remains, the cursor is passed as null with a count of 0. A missing prefix yields
// status 1 with length 0 and consumed 0, so readers return an empty value without moving.
PrefixedValue locatePrefixed(const kyrn_blob* blob) {
  PrefixedValue value;
  uint64_t available = remaining(blob);
  LengthPrefix prefix = readLengthPrefix(available ? cursor(blob) : nullptr, available);
  if (prefix.status == PrefixStatus::noPrefix) {
    value.status = 1;
    return value;
  }
  if (prefix.status != PrefixStatus::ok)
    return value;
  // The data must fit in what is left after the prefix, so prefix and data together stay inside
  // the size.
  if (prefix.length > available - prefix.prefixBytes)
    return value;
  value.status = 0;
  value.bytes = cursor(blob) + prefix.prefixBytes;
  value.length = prefix.length;
  value.consumed = prefix.prefixBytes + prefix.length;
  return value;
}

} // namespace

KYRN_API int kyrn_blob_write_binary(kyrn_blob* blob, const void* data, uint64_t length) {
  if (length && !data)
    return -1;
  return writePrefixed(blob, data, length);
}

// An empty value sets *data to null and *length to 0. Otherwise *data is a malloc copy the caller
// frees. Only a successful read moves the position.
KYRN_API int kyrn_blob_read_binary(kyrn_blob* blob, uint8_t** data, uint64_t* length) {
  PrefixedValue value = locatePrefixed(blob);
  if (value.status < 0)
    return -1;
  uint8_t* copy = nullptr;
  if (value.length) {
    copy = static_cast<uint8_t*>(std::malloc(value.length));
    if (!copy)
      return -1;
    std::memcpy(copy, value.bytes, value.length);
  }
  *data = copy;
  *length = value.length;
  blob->position += value.consumed;
  return 0;
}

KYRN_API int kyrn_blob_write_string(kyrn_blob* blob, const kyrn_char* text) {
  char* utf8 = nullptr;
  size_t count = 0;
  // The UTF-8 buffer is freed whether or not the prefixed write succeeds.
  if (!kyrn::charset::utf16ToUtf8(text, 0, &utf8, &count))
    return -1;
  int rc = writePrefixed(blob, utf8, count);
  std::free(utf8);
  return rc;
}

KYRN_API int kyrn_blob_read_string(kyrn_blob* blob, kyrn_char** text) {
  PrefixedValue value = locatePrefixed(blob);
  if (value.status < 0)
    return -1;
  // An empty or missing value still goes through the conversion with length 0. A null result is -1
  // and leaves the position unchanged.
  kyrn_char* result =
      kyrn::charset::utf8ToUtf16(reinterpret_cast<const char*>(value.bytes), value.length);
  if (!result)
    return -1;
  *text = result;
  blob->position += value.consumed;
  return 0;
}

KYRN_API int kyrn_blob_write_ansistring(kyrn_blob* blob, const char* text) {
  // A null text is written as an empty value, the same as "".
  return writePrefixed(blob, text, text ? std::strlen(text) : 0);
}

KYRN_API int kyrn_blob_read_ansistring(kyrn_blob* blob, char** text) {
  PrefixedValue value = locatePrefixed(blob);
  // The SIZE_MAX check keeps length + 1 from wrapping to a zero-byte allocation.
  if (value.status < 0 || value.length >= SIZE_MAX)
    return -1;
  auto* copy = static_cast<char*>(std::malloc(value.length + 1));
  if (!copy)
    return -1;
  if (value.length)
    std::memcpy(copy, value.bytes, value.length);
  // The copy is always NUL-terminated, even for an empty value. A NUL inside the data would cut
  // the C string short.
  copy[value.length] = '\0';
  *text = copy;
  blob->position += value.consumed;
  return 0;
}
