// The two records of kyrn_blob: the file record (uint32 length and the bytes of a disk file) and
// the nested-blob record (uint64 length and the content of another blob).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "blob_access.h"
#include "regular_file.h"
#include "value_codec.h"

using namespace kyrn::blob;
using namespace kyrn::codec;

namespace {

constexpr uint64_t k_fileRecordLimit = uint64_t{1} << 32; // the length is a uint32
constexpr size_t k_fileChunk = 64 * 1024;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Reads exactly length bytes; false when the file ends early or fails.
bool readExactly(FILE* file, uint8_t* out, uint64_t length) {
  while (length) {
    size_t want = length < k_fileChunk ? static_cast<size_t>(length) : k_fileChunk;
    size_t got = std::fread(out, 1, want, file);
    if (got == 0)
      return false;
    out += got;
    length -= got;
  }
  return true;
}

} // namespace

KYRN_API int kyrn_blob_write_file(kyrn_blob* blob, const char* path) {
  // The type is checked before anything is read: a FIFO or a device is refused, never waited on.
  const int fd = kyrn::file::open_regular_file(path);
  if (fd < 0)
    return fd;
  FilePtr file(fdopen(fd, "rb"));
  if (!file) {
    close(fd);
    return -1;
  }
  if (fseeko(file.get(), 0, SEEK_END) != 0)
    return -2;
  off_t measured = ftello(file.get());
  if (measured < 0 || static_cast<uint64_t>(measured) >= k_fileRecordLimit ||
      fseeko(file.get(), 0, SEEK_SET) != 0)
    return -2;
  auto length = static_cast<uint64_t>(measured);

  uint8_t prefix[4];
  storeBigEndian(prefix, static_cast<uint32_t>(length));

  // Appending: read straight into the spare room behind the content, which is no content
  // until the record is complete. Overwriting after a seek back: read aside first, so a file
  // that comes up short leaves the blob as it was.
  if (blob->position == static_cast<uint64_t>(blob->size)) {
    if (reserve(blob, blob->position + sizeof prefix + length) != 0)
      return -3;
    uint8_t* spare = blob->data + blob->position;
    if (!readExactly(file.get(), spare + sizeof prefix, length))
      return -4;
    std::memcpy(spare, prefix, sizeof prefix);
    blob->position += sizeof prefix + length;
    blob->size = static_cast<int64_t>(blob->position);
    return 0;
  }
  std::unique_ptr<uint8_t, decltype(&std::free)> aside(
      static_cast<uint8_t*>(std::malloc(length ? length : 1)), &std::free);
  if (!aside)
    return -3;
  if (!readExactly(file.get(), aside.get(), length))
    return -4;
  return writeParts(blob, {{prefix, sizeof prefix}, {aside.get(), length}}) == 0 ? 0 : -3;
}

KYRN_API int kyrn_blob_read_file(kyrn_blob* blob, const char* path) {
  uint64_t available = remaining(blob);
  if (available < 4)
    return -3;
  uint64_t length = loadBigEndian<uint32_t>(cursor(blob));
  if (length > available - 4)
    return -3;
  const uint8_t* bytes = cursor(blob) + 4;
  uint64_t end = blob->position + 4 + length;

  FilePtr file(path ? std::fopen(path, "wb") : nullptr);
  if (!file) {
    blob->position = end;
    return -2;
  }
  bool written = length == 0 || std::fwrite(bytes, 1, length, file.get()) == length;
  bool closed = std::fclose(file.release()) == 0;
  blob->position = end;
  return written && closed ? 0 : -1;
}

KYRN_API int kyrn_blob_write_blob(kyrn_blob* blob, const kyrn_blob* nested) {
  uint64_t size = nested && nested->size > 0 ? static_cast<uint64_t>(nested->size) : 0;
  uint8_t prefix[8];
  storeBigEndian(prefix, size);
  return writeParts(blob, {{prefix, sizeof prefix}, {size ? nested->data : nullptr, size}});
}

KYRN_API int kyrn_blob_read_blob(kyrn_blob* blob, kyrn_blob** blob_out) {
  uint64_t available = remaining(blob);
  if (available < 8)
    return -2;
  auto length = loadBigEndian<uint64_t>(cursor(blob));
  if (length == 0) {
    *blob_out = nullptr;
    blob->position += 8;
    return 0;
  }
  if (length > available - 8)
    return -3;
  auto* copy = static_cast<uint8_t*>(std::malloc(length));
  if (!copy)
    return -4;
  std::memcpy(copy, cursor(blob) + 8, length);
  int rc = kyrn_blob_open(blob_out, copy, length);
  if (rc != 0) {
    std::free(copy);
    return rc;
  }
  blob->position += 8 + length;
  return 0;
}
