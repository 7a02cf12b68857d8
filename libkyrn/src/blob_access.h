#pragma once
// Internal write and read primitives of kyrn_blob, shared by the typed values and the records.

#include <cstdint>
#include <initializer_list>

#include "kyrn_blob.h"

namespace kyrn::blob {

// One run of bytes of a write.
struct Part {
  const void* data;
  uint64_t length;
};

// Writes the parts one after the other at the position, as one write: either all of them go in
// (0) or the blob is left unchanged (-1: it cannot grow). Parts may point into the blob itself.
int writeParts(kyrn_blob* blob, std::initializer_list<Part> parts);

// Makes room so that end bytes and the content fit (the growth rule of every write): capacity
// grows in 1024-byte steps. 0 or -1 (unchanged).
int reserve(kyrn_blob* blob, uint64_t end);

// Bytes between the position and the size (0 if a caller broke the invariant).
inline uint64_t remaining(const kyrn_blob* blob) {
  uint64_t size = blob->size > 0 ? static_cast<uint64_t>(blob->size) : 0;
  return blob->position < size ? size - blob->position : 0;
}

inline const uint8_t* cursor(const kyrn_blob* blob) { return blob->data + blob->position; }

} // namespace kyrn::blob
