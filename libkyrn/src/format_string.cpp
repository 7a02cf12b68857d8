// printf-style formatting into a wide (UTF-16) buffer. The conversion specifications are those
// of printf; "%s" takes a wide string, "%hs" a byte string (UTF-8), "%c" a wide character.
// Numbers are formatted by the C library and widened.

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "charset.h"
#include "kyrn_string.h"

namespace {

// Collects output units up to the buffer's room; the rest is cut.
class WideSink {
public:
  // room is the buffer's capacity in units, terminator included.
  WideSink(kyrn_char* buffer, size_t room) : m_buffer(buffer), m_room(room) {}
  void put(kyrn_char unit) {
    if (m_used < m_room)
      m_buffer[m_used] = unit;
    // m_used keeps counting past the room, so it ends as the length the full output would have
    // had; only the units that fit are stored.
    ++m_used;
  }
  void putRepeated(kyrn_char unit, size_t count) {
    for (size_t i = 0; i < count; ++i)
      put(unit);
  }
  void putAscii(const std::string& text) {
    for (char c : text)
      put(static_cast<unsigned char>(c));
  }
  // Example: with room 4 and "hello", the units h, e, l, l are stored and m_used reaches 5, so the
  // NUL goes to index 3 and the buffer reads "hel". A room of 0 writes nothing.
  void terminate() {
    if (m_room == 0)
      return;
    m_buffer[m_used < m_room ? m_used : m_room - 1] = 0;
  }

private:
  kyrn_char* m_buffer;
  size_t m_room;
  size_t m_used = 0;
};

// One parsed directive. A width or precision of -1 means it was omitted.
struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;
  std::string length; // hh, h, l, ll, j, z, t, L
  char conversion = 0;
  bool leftAlign() const { return flags.find('-') != std::string::npos; }
};

// Widths and precisions are capped: the formats come from code, but a typo must not ask for
// gigabytes.
constexpr int k_maxField = 65536;
// value is at most k_maxField before each step, so value * 10 + 9 stays within int.
int clampedDigit(int value, kyrn_char digit) {
  value = value * 10 + (digit - u'0');
  return value > k_maxField ? k_maxField : value;
}

// Reads the directive behind '%'; false when it ends before a conversion character.
bool parseSpec(const kyrn_char*& p, va_list& args, Spec& spec) {
  static const std::u16string_view k_flags = u"-+ #0";
  while (*p && k_flags.find(*p) != std::u16string_view::npos)
    spec.flags += static_cast<char>(*p++);
  // INT_MIN is replaced before the sign test because negating it overflows int. Any other negative
  // width becomes the '-' flag with its magnitude as the width.
  if (*p == u'*') {
    spec.width = va_arg(args, int);
    if (spec.width == INT_MIN)
      spec.width = k_maxField;
    if (spec.width < 0) {
      spec.flags += '-';
      spec.width = -spec.width;
    }
    if (spec.width > k_maxField)
      spec.width = k_maxField;
    ++p;
  } else {
    for (; *p >= u'0' && *p <= u'9'; ++p)
      spec.width = clampedDigit(spec.width < 0 ? 0 : spec.width, *p);
  }
  // A '.' with no digits after it means precision 0.
  if (*p == u'.') {
    ++p;
    spec.precision = 0;
    if (*p == u'*') {
      spec.precision = va_arg(args, int);
      if (spec.precision < 0)
        spec.precision = -1; // as if omitted
      if (spec.precision > k_maxField)
        spec.precision = k_maxField;
      ++p;
    } else {
      for (; *p >= u'0' && *p <= u'9'; ++p)
        spec.precision = clampedDigit(spec.precision, *p);
    }
  }
  // Every length letter in a run is collected, so "hh" and "ll" arrive as two letters.
  // Combinations that formatInteger does not match are read as int.
  static const std::u16string_view k_lengths = u"hljztL";
  while (*p && k_lengths.find(*p) != std::u16string_view::npos)
    spec.length += static_cast<char>(*p++);
  if (!*p)
    return false;
  // A non-ASCII conversion unit becomes '?', which reaches the default case and ends the output.
  spec.conversion = static_cast<char>(*p < 128 ? *p : '?');
  ++p;
  return true;
}

// This rebuilds "%", the flags, the width and ".precision", leaving the length and conversion for
// callers to append. Both numbers are at most 65536, so 16 bytes suffice.
std::string narrowSpec(const Spec& spec) {
  std::string format = "%" + spec.flags;
  char number[16];
  if (spec.width >= 0) {
    std::snprintf(number, sizeof number, "%d", spec.width);
    format += number;
  }
  if (spec.precision >= 0) {
    std::snprintf(number, sizeof number, ".%d", spec.precision);
    format += number;
  }
  return format;
}

// snprintf first measures with a null buffer, then writes into a string one longer to hold its
// NUL, which resize then drops. An error or an empty output gives an empty string.
template <typename T> std::string formatNumber(const std::string& format, T value) {
  int needed = std::snprintf(nullptr, 0, format.c_str(), value);
  if (needed <= 0)
    return {};
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), value);
  text.resize(static_cast<size_t>(needed));
  return text;
}

// d and i are signed; u, o, x and X are unsigned. The lengths l, ll, j, z and t read a long long
// and format with "ll". hh and h read the promoted int and narrow it: "%hhd" of 200 prints -56,
// and "%hhu" of -1 prints 255.
std::string formatInteger(const Spec& spec, va_list& args) {
  bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  std::string format = narrowSpec(spec);
  std::string suffix(1, spec.conversion);
  const std::string& len = spec.length;
  if (len == "ll" || len == "j" || len == "z" || len == "t" || len == "l") {
    long long value = isSigned ? va_arg(args, long long)
                               : static_cast<long long>(va_arg(args, unsigned long long));
    if (isSigned)
      return formatNumber(format + "ll" + suffix, value);
    return formatNumber(format + "ll" + suffix, static_cast<unsigned long long>(value));
  }
  int value = va_arg(args, int);
  if (len == "hh")
    value = isSigned ? static_cast<signed char>(value) : static_cast<unsigned char>(value);
  else if (len == "h")
    value = isSigned ? static_cast<short>(value) : static_cast<unsigned short>(value);
  if (isSigned)
    return formatNumber(format + suffix, value);
  return formatNumber(format + suffix, static_cast<unsigned>(value));
}

// The precision cuts the text to that many UTF-16 units before padding. The padding is always
// spaces, even with the '0' flag.
void putPadded(WideSink& sink, const Spec& spec, std::u16string_view text) {
  if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
    text = text.substr(0, static_cast<size_t>(spec.precision));
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > text.size()
                   ? static_cast<size_t>(spec.width) - text.size()
                   : 0;
  if (!spec.leftAlign())
    sink.putRepeated(u' ', pad);
  for (kyrn_char unit : text)
    sink.put(unit);
  if (spec.leftAlign())
    sink.putRepeated(u' ', pad);
}

// Directives consume the va_list in order. Output stops at the first incomplete or unknown
// directive, and the rest of the format is dropped.
void formatInto(WideSink& sink, const kyrn_char* p, va_list& args) {
  while (*p) {
    if (*p != u'%') {
      sink.put(*p++);
      continue;
    }
    ++p;
    if (*p == u'%') {
      sink.put(*p++);
      continue;
    }
    Spec spec;
    if (!parseSpec(p, args, spec))
      return;
    switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X': sink.putAscii(formatInteger(spec, args)); break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      // "L" selects long double; any other length is ignored and a double is read.
      bool longDouble = spec.length == "L";
      std::string format = narrowSpec(spec);
      if (longDouble)
        format += 'L';
      format += spec.conversion;
      if (longDouble)
        sink.putAscii(formatNumber(format, va_arg(args, long double)));
      else
        sink.putAscii(formatNumber(format, va_arg(args, double)));
      break;
    }
    case 'p': sink.putAscii(formatNumber(narrowSpec(spec) + "p", va_arg(args, void*))); break;
    // The int argument is narrowed to one UTF-16 unit, so values above 0xFFFF lose their high
    // bits.
    case 'c': {
      kyrn_char unit = static_cast<kyrn_char>(va_arg(args, int));
      putPadded(sink, spec, std::u16string_view(&unit, 1));
      break;
    }
    case 's':
    case 'S': {
      // "%hs" and "%hS" take a UTF-8 string, converted on each call, and a null prints "(null)".
      // Invalid UTF-8, or a null from running out of memory, prints nothing.
      bool bytes = spec.length == "h";
      if (bytes) {
        const char* text = va_arg(args, const char*);
        kyrn_char* wide = kyrn::charset::utf8ToUtf16(
            text ? text : "(null)", std::char_traits<char>::length(text ? text : "(null)"));
        putPadded(sink, spec, wide ? std::u16string_view(wide) : std::u16string_view());
        std::free(wide);
      } else {
        const kyrn_char* text = va_arg(args, const kyrn_char*);
        putPadded(sink, spec, text ? std::u16string_view(text) : std::u16string_view(u"(null)"));
      }
      break;
    }
    // The pointer is consumed so that the arguments after it stay aligned.
    case 'n':
      (void)va_arg(args, void*); // never written through
      break;
    default: return; // an unknown conversion ends the output
    }
  }
}

} // namespace

// count is the room in kyrn_char units, terminator included. A null buffer or format, or a zero
// count, leaves the buffer untouched. Otherwise the output is always NUL-terminated, and anything
// that does not fit is cut off without notice.
KYRN_API void format_string(kyrn_char* buffer, uint32_t count, const kyrn_char* format, ...) {
  if (!format || !buffer || count == 0)
    return;
  va_list args;
  va_start(args, format);
  WideSink sink(buffer, count);
  formatInto(sink, format, args);
  va_end(args);
  sink.terminate();
}
