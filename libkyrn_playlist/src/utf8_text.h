#pragma once
// Text conversions between the XML side (UTF-8) and the record side (UTF-16 fields of fixed
// capacity).

#include <cstddef>
#include <string>

#include "kyrn_common.h"

namespace kyrn_playlist_detail {

// At most max_bytes of text, cut before a UTF-8 lead byte so no character is split.
std::string utf8_prefix(const char* text, std::size_t max_bytes);

// UTF-8 to UTF-16 (invalid input gives an empty text).
std::u16string to_utf16(const std::string& text);

// UTF-16 to UTF-8 (null or invalid input gives an empty text).
std::string to_utf8(const kyrn_char* text);

// text without blanks (TAB, LF, space) at both ends.
std::u16string trim_blanks(const std::u16string& text);

// The text with the control characters that XML 1.0 forbids removed (TAB, LF and CR stay), so
// that a saved document always loads again.
std::string xml_safe(std::string text);

// Copies text into a field of capacity units (terminator included): cut so that no surrogate
// pair is split, always NUL-terminated.
void copy_to_field(kyrn_char* field, std::size_t capacity, const std::u16string& text);

// The text of a field that may lack its terminator: read up to capacity units.
std::u16string field_text(const kyrn_char* field, std::size_t capacity);

}  // namespace kyrn_playlist_detail
