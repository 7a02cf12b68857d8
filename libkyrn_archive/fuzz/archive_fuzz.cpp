// Fuzz target of the archive reader (the server's script package is one archive): the input is
// the archive. What it unpacks must archive and unpack again to the same bytes.
//
// Seeds (corpus/archive): the script packages the test server sent: the sample session's and its
// hostile ones (--script-package hostile:...).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kyrn_archive.h"
#include "kyrn_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kyrn_blob* content = nullptr;
  if (kyrn_archive_blob_decompress(&content, data, size) != KYRN_ARCHIVE_OK) return 0;
  uint8_t* bytes = nullptr;
  kyrn_blob_get_pointer(content, &bytes);
  const uint64_t length = static_cast<uint64_t>(kyrn_blob_get_size(content));

  kyrn_blob* archive = nullptr;
  if (kyrn_archive_blob_compress(&archive, bytes, length) != KYRN_ARCHIVE_OK) std::abort();
  uint8_t* packed = nullptr;
  kyrn_blob_get_pointer(archive, &packed);
  kyrn_blob* again = nullptr;
  if (kyrn_archive_blob_decompress(&again, packed, static_cast<uint64_t>(kyrn_blob_get_size(archive))) !=
      KYRN_ARCHIVE_OK)
    std::abort();
  uint8_t* unpacked = nullptr;
  kyrn_blob_get_pointer(again, &unpacked);
  if (static_cast<uint64_t>(kyrn_blob_get_size(again)) != length ||
      (length > 0 && std::memcmp(unpacked, bytes, length) != 0))
    std::abort();
  kyrn_blob_destroy(again);
  kyrn_blob_destroy(archive);
  kyrn_blob_destroy(content);
  return 0;
}
