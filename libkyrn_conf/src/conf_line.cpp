#include "conf_line.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "kyrn_string.h"

namespace kyrn::conf {
namespace {

constexpr bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
constexpr bool endsContent(char16_t c) { return c == u'#' || c == u';' || c == u'\n'; }

// Each backslash-n becomes one LF; every other backslash stays as written.
std::u16string expandLineFeeds(std::u16string_view value) {
  std::u16string expanded;
  expanded.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u'n') {
      expanded.push_back(u'\n');
      ++i;
    } else {
      expanded.push_back(value[i]);
    }
  }
  return expanded;
}

}  // namespace

std::optional<Entry> conf_parse_line(std::u16string_view line) {
  // The wide line ends at its first NUL, as a C string would.
  line = line.substr(0, line.find(u'\0'));
  if (line.empty() || endsContent(line.front())) return std::nullopt;

  size_t end = 1;
  while (end < line.size() && !endsContent(line[end])) ++end;
  while (end > 0 && isBlank(line[end - 1])) --end;
  const std::u16string_view content = line.substr(0, end);
  if (content.empty()) return std::nullopt;

  size_t blank = 0;
  while (blank < content.size() && !isBlank(content[blank])) ++blank;
  if (blank == content.size()) return std::nullopt;

  size_t valueStart = blank;
  while (valueStart < content.size() && isBlank(content[valueStart])) ++valueStart;
  return Entry{std::u16string(content.substr(0, blank)),
               expandLineFeeds(content.substr(valueStart))};
}

LineReader::LineReader(const char* path)
    : m_file(path != nullptr ? std::fopen(path, "rb") : nullptr) {
  // A folder opens but cannot be read as text: it counts as a file that cannot be opened.
  struct stat info{};
  if (m_file != nullptr && (::fstat(::fileno(m_file), &info) != 0 || S_ISDIR(info.st_mode))) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

LineReader::~LineReader() {
  if (m_file != nullptr) std::fclose(m_file);
  std::free(m_bytes);
  kyrn_free(m_wide);
}

bool LineReader::next(std::u16string& line) {
  if (m_file == nullptr) return false;
  errno = 0;
  const ssize_t read = ::getline(&m_bytes, &m_capacity, m_file);
  if (read < 0) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return false;
  }
  // The text ends at the first NUL byte; then the LF and a CR before it are dropped.
  size_t length = std::strlen(m_bytes);
  if (length > 0 && m_bytes[length - 1] == '\n') --length;
  if (length > 0 && m_bytes[length - 1] == '\r') --length;

  line.clear();
  if (length == 0) return true;
  if (length > UINT32_MAX) return true;  // beyond what the converter takes: skipped as empty
  utf8_to_wchar(&m_wide, m_bytes, static_cast<uint32_t>(length));
  if (m_wide == nullptr) throw std::bad_alloc();
  line.assign(reinterpret_cast<const char16_t*>(m_wide));
  return true;
}

}  // namespace kyrn::conf
