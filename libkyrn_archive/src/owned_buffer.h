#pragma once
// A malloc() block with its length: the form every buffer takes before it is handed out,
// since the family frees what it hands out with free() (kyrn_free).

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kyrn::archive {

struct FreeDeleter {
  void operator()(uint8_t* pointer) const { std::free(pointer); }
};

struct OwnedBuffer {
  std::unique_ptr<uint8_t, FreeDeleter> data; // null when length is 0
  uint64_t length = 0;

  // Null when the block cannot be had; length 0 allocates nothing and succeeds.
  bool allocate(uint64_t bytes) {
    length = bytes;
    if (bytes == 0)
      return true;
    if (bytes > SIZE_MAX)
      return false;
    data.reset(static_cast<uint8_t*>(std::malloc(bytes)));
    return data != nullptr;
  }
};

} // namespace kyrn::archive
