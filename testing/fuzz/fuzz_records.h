#pragma once
// For fuzz targets whose input is a sequence of parts (frames, answers, files): each part is a
// record, a big-endian uint32 length and that many bytes. A record whose length runs past the
// end of the input takes what is left; fewer than four bytes left make no record.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kyrn_fuzz {

inline std::vector<std::string_view> SplitRecords(const uint8_t* data, size_t size) {
  std::vector<std::string_view> records;
  for (size_t at = 0; at + 4 <= size;) {
    const size_t length = (size_t{data[at]} << 24) | (size_t{data[at + 1]} << 16) | (size_t{data[at + 2]} << 8) |
                          size_t{data[at + 3]};
    at += 4;
    const size_t taken = length < size - at ? length : size - at;
    records.emplace_back(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
  }
  return records;
}

}  // namespace kyrn_fuzz
