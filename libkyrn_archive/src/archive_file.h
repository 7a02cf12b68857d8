#pragma once
// Whole-file reads and writes for archive files.

#include <cstdint>

#include "owned_buffer.h"

namespace kyrn::archive {

// Reads the regular file at path whole. KYRN_ARCHIVE_ERROR_TOO_LARGE when it is longer than
// max_length (nothing is allocated then), KYRN_ARCHIVE_ERROR_FILE when it cannot be read.
int readWholeFile(const char* path, uint64_t max_length, OwnedBuffer& contents);

// Creates or replaces the file at path with length bytes at data; a file that cannot be
// written completely is removed. KYRN_ARCHIVE_OK or KYRN_ARCHIVE_ERROR_FILE.
int writeWholeFile(const char* path, const uint8_t* data, uint64_t length);

} // namespace kyrn::archive
