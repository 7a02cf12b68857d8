// Loading configuration files and looking their entries up.

#include "kyrn_conf.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "conf_line.h"
#include "kyrn_string.h"

struct kyrn_conf {
  std::vector<kyrn::conf::Entry> entries;  // in file order; duplicates kept
};

namespace {

using kyrn::conf::Entry;
using kyrn::conf::LineReader;

constexpr size_t k_entryGrowth = 1024;

const char16_t* asUtf16(const kyrn_char* text) { return reinterpret_cast<const char16_t*>(text); }
const kyrn_char* asKyrn(const std::u16string& text) {
  return reinterpret_cast<const kyrn_char*>(text.c_str());
}

const Entry* firstEntryOf(const kyrn_conf* conf, const kyrn_char* key) {
  if (conf == nullptr || key == nullptr) return nullptr;
  const std::u16string_view wanted(asUtf16(key));
  for (const Entry& entry : conf->entries) {
    if (entry.key == wanted) return &entry;
  }
  return nullptr;
}

// The value of the first entry of the file whose key equals key; nothing when the file cannot
// be opened or has no such entry.
std::optional<std::u16string> findInFile(const char* path, const kyrn_char* key) {
  if (key == nullptr) return std::nullopt;
  const std::u16string_view wanted(asUtf16(key));
  LineReader reader(path);
  std::u16string line;
  while (reader.next(line)) {
    std::optional<Entry> entry = kyrn::conf::conf_parse_line(line);
    if (entry && entry->key == wanted) return std::move(entry->value);
  }
  return std::nullopt;
}

int copyWide(kyrn_char** out, const kyrn_char* text) {
  static const kyrn_char k_empty[1] = {0};
  return copy_string(out, text != nullptr ? text : k_empty);
}

int copyUtf8(char** out, const char* text) { return copy_ansistring(out, text != nullptr ? text : ""); }

// *out becomes the wide value converted to NUL-terminated UTF-8.
int copyAsUtf8(char** out, const std::u16string& value) {
  char* converted = nullptr;
  uint32_t length = 0;
  wchar_to_char(&converted, &length, asKyrn(value));
  if (converted == nullptr) return -1;
  const int result = copy_ansistring(out, converted);
  kyrn_free(converted);
  return result;
}

bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Reads the value as atoi does: leading white space, an optional sign, the leading digits.
// Values past the int range are clamped rather than left undefined.
int leadingInteger(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - u'0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1) break;
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

const Entry* entryAt(const kyrn_conf* conf, int index) {
  if (conf == nullptr || index < 0 || static_cast<size_t>(index) >= conf->entries.size()) return nullptr;
  return &conf->entries[static_cast<size_t>(index)];
}

// Runs body, turning an exhausted allocator into the result given.
template <typename Body>
int guarded(int outOfMemory, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
}

}  // namespace

KYRN_API int kyrn_conf_load(kyrn_conf** conf_out, const char* path) {
  return guarded(-2, [&] {
    LineReader reader(path);
    if (!reader.isOpen()) return -1;
    auto conf = std::make_unique<kyrn_conf>();
    std::u16string line;
    while (reader.next(line)) {
      std::optional<Entry> entry = kyrn::conf::conf_parse_line(line);
      if (!entry) continue;
      if (conf->entries.size() == conf->entries.capacity()) {
        conf->entries.reserve(conf->entries.capacity() + k_entryGrowth);
      }
      conf->entries.push_back(std::move(*entry));
    }
    if (conf_out != nullptr) *conf_out = conf.release();
    return 0;
  });
}

KYRN_API void kyrn_conf_unload(kyrn_conf* conf) { delete conf; }

KYRN_API int kyrn_conf_get_string(const kyrn_conf* conf, kyrn_char** out,
                                             const kyrn_char* key, const kyrn_char* default_value) {
  const Entry* entry = firstEntryOf(conf, key);
  return copyWide(out, entry != nullptr ? asKyrn(entry->value) : default_value);
}

KYRN_API int kyrn_conf_get_ansistring(const kyrn_conf* conf, char** out,
                                                 const kyrn_char* key, const char* default_value) {
  const Entry* entry = firstEntryOf(conf, key);
  return entry != nullptr ? copyAsUtf8(out, entry->value) : copyUtf8(out, default_value);
}

KYRN_API int kyrn_conf_get_int(const kyrn_conf* conf, const kyrn_char* key,
                                          int default_value) {
  const Entry* entry = firstEntryOf(conf, key);
  if (entry == nullptr || entry->value.empty()) return default_value;
  return leadingInteger(entry->value);
}

KYRN_API int kyrn_conf_find_string(const char* path, kyrn_char** out,
                                              const kyrn_char* key, const kyrn_char* default_value) {
  return guarded(-1, [&] {
    const std::optional<std::u16string> value = findInFile(path, key);
    return copyWide(out, value ? asKyrn(*value) : default_value);
  });
}

KYRN_API int kyrn_conf_find_ansistring(const char* path, char** out,
                                                  const kyrn_char* key, const char* default_value) {
  return guarded(-1, [&] {
    const std::optional<std::u16string> value = findInFile(path, key);
    return value ? copyAsUtf8(out, *value) : copyUtf8(out, default_value);
  });
}

KYRN_API int kyrn_conf_get_tag_count(const kyrn_conf* conf) {
  if (conf == nullptr) return 0;
  return static_cast<int>(std::min<size_t>(conf->entries.size(), INT_MAX));
}

KYRN_API int kyrn_conf_get_tag_name(const kyrn_conf* conf, kyrn_char** out, int index) {
  const Entry* entry = entryAt(conf, index);
  return entry != nullptr ? copyWide(out, asKyrn(entry->key)) : -1;
}

KYRN_API int kyrn_conf_get_tag_value(const kyrn_conf* conf, kyrn_char** out, int index) {
  const Entry* entry = entryAt(conf, index);
  return entry != nullptr ? copyWide(out, asKyrn(entry->value)) : -1;
}
