#pragma once
// The archive format: "KYZ1", the content length as a big-endian uint64, one zlib stream.

#include <cstdint>

#include "owned_buffer.h"

namespace kyrn::archive {

// The longest archive that can hold KYRN_ARCHIVE_MAX_SIZE bytes of content.
uint64_t maxArchiveLength();

// Archives length bytes at data (null allowed for length 0). KYRN_ARCHIVE_* result.
int pack(const void* data, uint64_t length, OwnedBuffer& archive);

// Unpacks the archive of length bytes at data: the content must inflate to exactly the stated
// length and the stream must end exactly at the archive's end. KYRN_ARCHIVE_* result.
int unpack(const uint8_t* data, uint64_t length, OwnedBuffer& content);

} // namespace kyrn::archive
