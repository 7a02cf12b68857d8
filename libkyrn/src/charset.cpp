// The whole-buffer charset converter (iconv) and the four exported conversion helpers.

#include "charset.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

#include "kyrn_string.h"

namespace {

constexpr size_t k_scratchBytes = 4096;
constexpr const char* k_utf8 = "UTF-8";

struct Autodetect {
  const char* name;
  const char* codes[3];
};
constexpr Autodetect k_autodetect[] = {
    {"autodetect_utf8", {"UTF-8", "ISO-8859-1", nullptr}},
    {"autodetect_jp", {"ISO-2022-JP-2", "EUC-JP", "SHIFT_JIS"}},
    {"autodetect_kr", {"ISO-2022-KR", "EUC-KR", nullptr}},
};

// Runs one pass of the conversion over the whole input into out (a window of outBytes that is
// reused when it fills, when reuseWindow is set; *wrapped then tells whether it was). Returns
// the bytes produced, or -1 with errno on an error. An incomplete tail of the input ends the
// pass without an error.
long long convertPass(iconv_t cd, const char* inBegin, const char* inEnd, char* out,
                      size_t outBytes, bool reuseWindow, bool* wrapped = nullptr) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(inBegin);
  size_t inLeft = static_cast<size_t>(inEnd - inBegin);
  long long produced = 0;
  char* cursor = out;
  size_t outLeft = outBytes;
  for (;;) {
    size_t before = outLeft;
    size_t rc = iconv(cd, inLeft ? &in : nullptr, inLeft ? &inLeft : nullptr, &cursor, &outLeft);
    produced += static_cast<long long>(before - outLeft);
    if (rc != static_cast<size_t>(-1)) {
      if (inLeft == 0)
        break;
      continue;
    }
    if (errno == E2BIG && reuseWindow) {
      cursor = out;
      outLeft = outBytes;
      if (wrapped)
        *wrapped = true;
      continue;
    }
    if (errno == EINVAL)
      break; // incomplete sequence at the end: dropped
    return -1;
  }
  // Flush the conversion state.
  for (;;) {
    size_t before = outLeft;
    size_t rc = iconv(cd, nullptr, nullptr, &cursor, &outLeft);
    produced += static_cast<long long>(before - outLeft);
    if (rc != static_cast<size_t>(-1))
      break;
    if (errno == E2BIG && reuseWindow) {
      cursor = out;
      outLeft = outBytes;
      if (wrapped)
        *wrapped = true;
      continue;
    }
    return -1;
  }
  return produced;
}

int convertWith(iconv_t cd, const char* inBegin, const char* inEnd, char** result,
                size_t* resultLength) {
  char scratch[k_scratchBytes];
  bool wrapped = false;
  long long counted = convertPass(cd, inBegin, inEnd, scratch, sizeof scratch, true, &wrapped);
  if (counted < 0)
    return -1;
  *resultLength = static_cast<size_t>(counted);
  if (!result || counted == 0)
    return 0;
  char* buffer = static_cast<char*>(std::realloc(*result, static_cast<size_t>(counted)));
  if (!buffer) {
    errno = ENOMEM;
    return -1;
  }
  *result = buffer;
  if (!wrapped) {
    // The whole output is still in the scratch buffer: no second pass needed.
    std::memcpy(buffer, scratch, static_cast<size_t>(counted));
    return 0;
  }
  long long filled = convertPass(cd, inBegin, inEnd, buffer, static_cast<size_t>(counted), false);
  if (filled != counted) {
    if (filled >= 0)
      errno = EILSEQ;
    return -1;
  }
  return 0;
}

// Opening a conversion is costly (it loads and initialises the converter modules), so each
// thread keeps the few it has opened, reset before every use.
class ConverterCache {
public:
  ConverterCache() = default;
  ConverterCache(const ConverterCache&) = delete;
  ConverterCache& operator=(const ConverterCache&) = delete;
  ~ConverterCache() {
    for (Entry& entry : m_entries)
      iconv_close(entry.cd);
  }

  // A cached or newly opened conversion; *cached tells whether the cache keeps it (else the
  // caller closes it).
  iconv_t open(const char* toCode, const char* fromCode, bool* cached) {
    for (Entry& entry : m_entries) {
      if (entry.to == toCode && entry.from == fromCode) {
        *cached = true;
        return entry.cd;
      }
    }
    iconv_t cd = iconv_open(toCode, fromCode);
    *cached = false;
    if (cd != reinterpret_cast<iconv_t>(-1) && m_entries.size() < k_maxEntries) {
      m_entries.push_back({toCode, fromCode, cd});
      *cached = true;
    }
    return cd;
  }

private:
  static constexpr size_t k_maxEntries = 8;
  struct Entry {
    std::string to;
    std::string from;
    iconv_t cd;
  };
  std::vector<Entry> m_entries;
};

thread_local ConverterCache t_converters;

} // namespace

int charset_convert_buffer(const char* toCode, const char* fromCode, const char* inBegin,
                           const char* inEnd, char** result, size_t* resultLength) {
  bool cached = false;
  iconv_t cd = t_converters.open(toCode, fromCode, &cached);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (errno != EINVAL)
      return -1;
    for (const Autodetect& list : k_autodetect) {
      if (std::strcmp(list.name, fromCode) != 0)
        continue;
      int rc = -1;
      for (const char* code : list.codes) {
        if (!code)
          break;
        rc = charset_convert_buffer(toCode, code, inBegin, inEnd, result, resultLength);
        if (rc == 0 || errno != EILSEQ)
          break;
      }
      return rc;
    }
    errno = EINVAL;
    return -1;
  }
  int rc = convertWith(cd, inBegin, inEnd, result, resultLength);
  if (!cached) {
    int savedErrno = errno;
    iconv_close(cd);
    errno = savedErrno;
  }
  return rc;
}

namespace kyrn::charset {

const char* utf16CodeName() {
  return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

size_t utf16Length(const kyrn_char* text) {
  size_t n = 0;
  if (text)
    while (text[n])
      ++n;
  return n;
}

kyrn_char* utf8ToUtf16(const char* bytes, size_t count) {
  char* converted = nullptr;
  size_t convertedBytes = 0;
  if (!bytes || count == 0 ||
      charset_convert_buffer(utf16CodeName(), k_utf8, bytes, bytes + count, &converted,
                             &convertedBytes) != 0) {
    convertedBytes = 0; // not valid: the empty string
  }
  size_t units = convertedBytes / sizeof(kyrn_char);
  auto* text = static_cast<kyrn_char*>(std::malloc((units + 1) * sizeof(kyrn_char)));
  if (text) {
    if (units)
      std::memcpy(text, converted, units * sizeof(kyrn_char));
    text[units] = 0;
  }
  std::free(converted);
  return text;
}

bool utf16ToUtf8(const kyrn_char* text, size_t extraBytes, char** out, size_t* length) {
  size_t units = utf16Length(text);
  char* converted = nullptr;
  size_t convertedBytes = 0;
  if (units) {
    const char* begin = reinterpret_cast<const char*>(text);
    if (charset_convert_buffer(k_utf8, utf16CodeName(), begin, begin + units * sizeof(kyrn_char),
                               &converted, &convertedBytes) != 0) {
      if (errno == ENOMEM) {
        std::free(converted);
        return false;
      }
      convertedBytes = 0; // not valid: the empty string
    }
  }
  // At least one byte, so that even an empty result is a valid, freeable buffer.
  size_t room = convertedBytes + (extraBytes ? extraBytes : 1);
  char* grown = static_cast<char*>(std::realloc(converted, room));
  if (!grown) {
    std::free(converted);
    return false;
  }
  std::memset(grown + convertedBytes, 0, room - convertedBytes);
  converted = grown;
  *out = converted;
  *length = convertedBytes;
  return true;
}

} // namespace kyrn::charset

namespace {

// Hands a new wide string out through *out, reallocating what it held.
void handOutWide(kyrn_char** out, const char* bytes, size_t count) {
  if (!out)
    return;
  kyrn_char* text = kyrn::charset::utf8ToUtf16(bytes, count);
  std::free(*out);
  *out = text;
}

void handOutBytes(char** out, uint32_t* length, const kyrn_char* text, size_t terminatorBytes) {
  char* bytes = nullptr;
  size_t count = 0;
  bool converted = kyrn::charset::utf16ToUtf8(text, terminatorBytes, &bytes, &count);
  if (!converted || count > UINT32_MAX - terminatorBytes) {
    // Out of memory or too long for the length: an empty result.
    std::free(bytes);
    count = 0;
    bytes = static_cast<char*>(std::calloc(1, 1));
  }
  if (out) {
    std::free(*out);
    *out = bytes;
  } else {
    std::free(bytes);
  }
  if (length)
    *length = bytes ? static_cast<uint32_t>(count + terminatorBytes) : 0;
}

} // namespace

KYRN_API void utf8_to_wchar(kyrn_char** out, const char* bytes, uint32_t count) {
  handOutWide(out, bytes, count);
}

KYRN_API void char_to_wchar(kyrn_char** out, const char* bytes, uint32_t count) {
  if (bytes && count && bytes[count - 1] == '\0')
    --count;
  handOutWide(out, bytes, count);
}

KYRN_API void wchar_to_utf8(char** out, uint32_t* length, const kyrn_char* text) {
  handOutBytes(out, length, text, 0);
}

KYRN_API void wchar_to_char(char** out, uint32_t* length, const kyrn_char* text) {
  handOutBytes(out, length, text, 1);
}
