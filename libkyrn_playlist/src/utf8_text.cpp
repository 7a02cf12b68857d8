/*
 * Converts text between the UTF-8 of the XML tree and the UTF-16 fields of fixed capacity in the
 * records, cutting only at character boundaries. utf8_prefix cuts UTF-8 before a lead byte, and
 * copy_to_field cuts UTF-16 before a high surrogate. xml_safe strips control bytes from text bound
 * for a document. The conversions and trimming hand off to the library's utf8_to_wchar,
 * wchar_to_utf8 and trim_string, and free their results with kyrn_free.
 */
#include "utf8_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kyrn_string.h"

namespace kyrn_playlist_detail {

namespace {

// UTF-8 continuation bytes have the bit pattern 10xxxxxx; every other byte starts a character.
bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }
bool is_high_surrogate(kyrn_char unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
// These are the C0 controls that XML 1.0 does not allow; DEL and bytes at or above 0x80 pass.
bool is_xml_forbidden(unsigned char byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

}  // namespace

std::string utf8_prefix(const char* text, std::size_t max_bytes) {
  // Scanning at most max_bytes + 1 bytes is enough to tell whether the text is longer than
  // max_bytes, without reading further into a long text.
  std::size_t length = strnlen(text, max_bytes + 1);
  if (length <= max_bytes) return std::string(text, length);
  length = max_bytes;
  // Back up to the lead byte of the character that the cut would split.
  while (length > 0 && is_continuation_byte(static_cast<unsigned char>(text[length]))) --length;
  return std::string(text, length);
}

std::u16string to_utf16(const std::string& text) {
  // The converter takes a 32-bit length, so a longer text is treated as invalid and gives an empty
  // result, like an empty input.
  if (text.empty() || text.size() > UINT32_MAX) return {};
  kyrn_char* converted = nullptr;
  utf8_to_wchar(&converted, text.data(), static_cast<uint32_t>(text.size()));
  std::u16string result = converted ? std::u16string(converted) : std::u16string();
  kyrn_free(converted);
  return result;
}

std::string to_utf8(const kyrn_char* text) {
  if (!text || !*text) return {};
  char* converted = nullptr;
  uint32_t length = 0;
  wchar_to_utf8(&converted, &length, text);
  std::string result = converted ? std::string(converted, length) : std::string();
  kyrn_free(converted);
  return result;
}

std::u16string trim_blanks(const std::u16string& text) {
  kyrn_char* trimmed = trim_string(text.c_str());
  std::u16string result = trimmed ? std::u16string(trimmed) : std::u16string();
  kyrn_free(trimmed);
  return result;
}

std::string xml_safe(std::string text) {
  std::erase_if(text, [](char c) { return is_xml_forbidden(static_cast<unsigned char>(c)); });
  return text;
}

void copy_to_field(kyrn_char* field, std::size_t capacity, const std::u16string& text) {
  if (capacity == 0) return;
  // One unit is kept for the terminator. With capacity 16, at most 15 units of text are copied.
  std::size_t length = std::min(text.size(), capacity - 1);
  // A cut right behind a high surrogate would leave half a pair.
  if (length < text.size() && length > 0 && is_high_surrogate(text[length - 1])) --length;
  std::copy_n(text.data(), length, field);
  field[length] = 0;
}

std::u16string field_text(const kyrn_char* field, std::size_t capacity) {
  // The search stops at capacity, so a field filled to the end without a NUL is read whole and
  // never past its end.
  const kyrn_char* end = std::find(field, field + capacity, kyrn_char{0});
  return std::u16string(field, end);
}

}  // namespace kyrn_playlist_detail
