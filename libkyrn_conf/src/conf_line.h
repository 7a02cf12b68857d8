#pragma once
// Reading and parsing the lines of a configuration file.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "kyrn_common.h"

namespace kyrn::conf {

struct Entry {
  std::u16string key;
  std::u16string value;
};

// One line, already converted to UTF-16 and without its line end, gives an entry or nothing.
std::optional<Entry> conf_parse_line(std::u16string_view line);

// Reads a file one whole line at a time, whatever the length of the line, and hands out each
// line converted from UTF-8 with its LF (and a CR before it) removed.
class LineReader {
public:
  explicit LineReader(const char* path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool isOpen() const { return m_file != nullptr; }
  // False at the end of the file. Throws std::bad_alloc when memory runs out.
  bool next(std::u16string& line);

private:
  std::FILE* m_file = nullptr;
  char* m_bytes = nullptr;  // getline's buffer, grown as needed
  size_t m_capacity = 0;
  kyrn_char* m_wide = nullptr;  // the converter's output, reused from line to line
};

}  // namespace kyrn::conf
