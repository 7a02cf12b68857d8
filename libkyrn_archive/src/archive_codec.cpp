// Packing and unpacking of archives with zlib. Unpacking allocates the stated length once and
// inflates into it in one pass, so no content is copied after inflation.

#include "archive_codec.h"

#include <zlib.h>

#include <cstring>

#include "kyrn_archive.h"

namespace kyrn::archive {

namespace {

constexpr size_t k_magicLength = 4;
// Deflate codes at most 258 bytes in 2 bits, so no stream inflates to more than 1032 times
// its length (plus one such code): a stated size beyond that is a lie told before a byte is
// inflated, and is refused before anything is allocated for it.
constexpr uint64_t k_maxInflateRatio = 1032;
constexpr uint64_t k_longestMatch = 258;

void storeBigEndian64(uint8_t* out, uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

uint64_t loadBigEndian64(const uint8_t* in) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i)
    value = (value << 8) | in[i];
  return value;
}

// Inflates the whole stream into exactly out_length bytes at out. A stream that needs a byte
// more, ends early, is damaged or leaves input behind fails.
int inflateExactly(const uint8_t* in, uint64_t in_length, uint8_t* out, uint64_t out_length) {
  uint8_t spare = 0; // zlib wants an output pointer even when there is no room
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK)
    return KYRN_ARCHIVE_ERROR_MEMORY;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(in_length);
  stream.next_out = out_length ? out : &spare;
  stream.avail_out = static_cast<uInt>(out_length);
  int status = inflate(&stream, Z_FINISH);
  if (status != Z_STREAM_END && stream.avail_out == 0) {
    // The stated length is filled, so the stream must end without producing another byte.
    stream.next_out = &spare;
    stream.avail_out = 1;
    status = inflate(&stream, Z_FINISH);
    if (stream.avail_out == 0)
      status = Z_DATA_ERROR;
  }
  bool exact = status == Z_STREAM_END && stream.total_out == out_length && stream.avail_in == 0;
  int memory = status == Z_MEM_ERROR;
  inflateEnd(&stream);
  if (memory)
    return KYRN_ARCHIVE_ERROR_MEMORY;
  return exact ? KYRN_ARCHIVE_OK : KYRN_ARCHIVE_ERROR_DATA;
}

} // namespace

uint64_t maxArchiveLength() {
  return KYRN_ARCHIVE_HEADER_SIZE + compressBound(KYRN_ARCHIVE_MAX_SIZE);
}

int pack(const void* data, uint64_t length, OwnedBuffer& archive) {
  if (length > KYRN_ARCHIVE_MAX_SIZE)
    return KYRN_ARCHIVE_ERROR_TOO_LARGE;
  uLong bound = compressBound(length);
  if (!archive.allocate(KYRN_ARCHIVE_HEADER_SIZE + bound))
    return KYRN_ARCHIVE_ERROR_MEMORY;
  uint8_t* out = archive.data.get();
  std::memcpy(out, KYRN_ARCHIVE_MAGIC, k_magicLength);
  storeBigEndian64(out + k_magicLength, length);
  uLongf stream_length = bound;
  int status = compress2(out + KYRN_ARCHIVE_HEADER_SIZE, &stream_length,
                         static_cast<const Bytef*>(data), length, Z_DEFAULT_COMPRESSION);
  if (status != Z_OK)
    return status == Z_MEM_ERROR ? KYRN_ARCHIVE_ERROR_MEMORY : KYRN_ARCHIVE_ERROR_DATA;
  archive.length = KYRN_ARCHIVE_HEADER_SIZE + stream_length;
  // Give back the unused end of the bound; a failed shrink keeps the larger block.
  if (auto* shrunk = static_cast<uint8_t*>(std::realloc(out, archive.length))) {
    (void)archive.data.release(); // realloc already freed the old block
    archive.data.reset(shrunk);
  }
  return KYRN_ARCHIVE_OK;
}

int unpack(const uint8_t* data, uint64_t length, OwnedBuffer& content) {
  if (length < KYRN_ARCHIVE_HEADER_SIZE || std::memcmp(data, KYRN_ARCHIVE_MAGIC, k_magicLength))
    return KYRN_ARCHIVE_ERROR_HEADER;
  uint64_t stated = loadBigEndian64(data + k_magicLength);
  if (stated > KYRN_ARCHIVE_MAX_SIZE || length > maxArchiveLength())
    return KYRN_ARCHIVE_ERROR_TOO_LARGE;
  uint64_t stream_length = length - KYRN_ARCHIVE_HEADER_SIZE;
  if (stated > stream_length * k_maxInflateRatio + k_longestMatch)
    return KYRN_ARCHIVE_ERROR_DATA;
  if (!content.allocate(stated))
    return KYRN_ARCHIVE_ERROR_MEMORY;
  int status =
      inflateExactly(data + KYRN_ARCHIVE_HEADER_SIZE, stream_length, content.data.get(), stated);
  if (status != KYRN_ARCHIVE_OK)
    content = OwnedBuffer{};
  return status;
}

} // namespace kyrn::archive
