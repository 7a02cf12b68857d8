// The exported functions: argument checks and the hand-over of buffers to blobs.

#include "kyrn_archive.h"

#include "archive_codec.h"
#include "archive_file.h"

namespace kyrn::archive {

namespace {

// Hands the buffer to a new blob (an empty blob for an empty buffer).
int toBlob(OwnedBuffer& buffer, kyrn_blob** blob_out) {
  kyrn_blob* blob = nullptr;
  // Empty content gets a blob from kyrn_blob_create rather than kyrn_blob_open.
  int status = buffer.length ? kyrn_blob_open(&blob, buffer.data.get(), buffer.length)
                             : kyrn_blob_create(&blob);
  // On failure, ownership stays with buffer, which frees the data when the caller's OwnedBuffer
  // goes out of scope, and *blob_out is left untouched.
  if (status != 0)
    return KYRN_ARCHIVE_ERROR_MEMORY;
  (void)buffer.data.release(); // the blob owns it now
  *blob_out = blob;
  return KYRN_ARCHIVE_OK;
}

// Null data is accepted only together with a length of zero.
bool validInput(const void* data, uint64_t length) { return data || length == 0; }

// Checks arguments, packs in memory, then writes the archive in one call. A packing error is
// returned unchanged and no file is touched.
int packToFile(const void* data, uint64_t length, const char* path) {
  if (!path || !validInput(data, length))
    return KYRN_ARCHIVE_ERROR_ARGUMENT;
  OwnedBuffer archive;
  int status = pack(data, length, archive);
  return status == KYRN_ARCHIVE_OK ? writeWholeFile(path, archive.data.get(), archive.length)
                                   : status;
}

int unpackFromFile(const char* path, OwnedBuffer& content) {
  OwnedBuffer archive;
  // The file read is capped at maxArchiveLength(), so an oversized file is refused before any
  // unpacking.
  int status = readWholeFile(path, maxArchiveLength(), archive);
  return status == KYRN_ARCHIVE_OK ? unpack(archive.data.get(), archive.length, content) : status;
}

} // namespace

} // namespace kyrn::archive

using namespace kyrn::archive;

KYRN_API int kyrn_archive_blob_compress(kyrn_blob** archive_out, const void* data,
                                        uint64_t length) {
  // Output is stored only through toBlob after pack succeeds.
  if (!archive_out || !validInput(data, length))
    return KYRN_ARCHIVE_ERROR_ARGUMENT;
  OwnedBuffer archive;
  int status = pack(data, length, archive);
  return status == KYRN_ARCHIVE_OK ? toBlob(archive, archive_out) : status;
}

KYRN_API int kyrn_archive_blob_decompress(kyrn_blob** content_out, const void* data,
                                          uint64_t length) {
  if (!content_out || !validInput(data, length))
    return KYRN_ARCHIVE_ERROR_ARGUMENT;
  OwnedBuffer content;
  // unpack takes bytes, so the untyped pointer is cast here.
  int status = unpack(static_cast<const uint8_t*>(data), length, content);
  return status == KYRN_ARCHIVE_OK ? toBlob(content, content_out) : status;
}

KYRN_API int kyrn_archive_read_file(const char* path, uint8_t** data_out, uint64_t* length_out) {
  if (!path || !data_out || !length_out)
    return KYRN_ARCHIVE_ERROR_ARGUMENT;
  OwnedBuffer content;
  int status = unpackFromFile(path, content);
  // On failure *data_out and *length_out stay untouched.
  if (status != KYRN_ARCHIVE_OK)
    return status;
  *length_out = content.length;
  *data_out = content.data.release();
  return KYRN_ARCHIVE_OK;
}

KYRN_API int kyrn_archive_write_file(const char* path, const void* data, uint64_t length) {
  return packToFile(data, length, path);
}

KYRN_API int kyrn_archive_blob_to_file(const kyrn_blob* blob, const char* path) {
  uint8_t* data = nullptr;
  // A negative size is rejected before the cast below, where it would wrap to a huge unsigned
  // length.
  if (!blob || kyrn_blob_get_size(blob) < 0 || kyrn_blob_get_pointer(blob, &data) != 0)
    return KYRN_ARCHIVE_ERROR_ARGUMENT;
  return packToFile(data, static_cast<uint64_t>(kyrn_blob_get_size(blob)), path);
}

KYRN_API int kyrn_archive_file_to_blob(kyrn_blob** content_out, const char* path) {
  if (!content_out || !path)
    return KYRN_ARCHIVE_ERROR_ARGUMENT;
  OwnedBuffer content;
  int status = unpackFromFile(path, content);
  // Shares unpackFromFile with kyrn_archive_read_file but hands the content over as a blob instead
  // of a raw buffer.
  return status == KYRN_ARCHIVE_OK ? toBlob(content, content_out) : status;
}
