// Appending, copying, trimming and parsing of wide and byte strings, and random identifiers.

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

#include "charset.h"
#include "kyrn_string.h"

namespace {

// Only tab, newline and space count as blanks, so a carriage return or a form feed survives every
// trim.
template <typename Char> bool isBlank(Char c) {
  return c == Char('\t') || c == Char('\n') || c == Char(' ');
}

// A new NUL-terminated copy of view (null when memory runs out).
template <typename Char> Char* newString(std::basic_string_view<Char> view) {
  // The copy is allocated with malloc, so kyrn_free releases it.
  auto* copy = static_cast<Char*>(std::malloc((view.size() + 1) * sizeof(Char)));
  if (!copy)
    return nullptr;
  // An empty view may have a null data pointer, so the copy is skipped.
  if (!view.empty())
    std::memcpy(copy, view.data(), view.size() * sizeof(Char));
  copy[view.size()] = Char(0);
  return copy;
}

template <typename Char> std::basic_string_view<Char> viewOf(const Char* text) {
  // A null pointer reads as an empty string in every helper below.
  return text ? std::basic_string_view<Char>(text) : std::basic_string_view<Char>();
}

template <typename Char>
std::basic_string_view<Char> trimmedLeft(std::basic_string_view<Char> text) {
  size_t first = 0;
  while (first < text.size() && isBlank(text[first]))
    ++first;
  return text.substr(first);
}

template <typename Char>
std::basic_string_view<Char> trimmedRight(std::basic_string_view<Char> text) {
  size_t end = text.size();
  while (end > 0 && isBlank(text[end - 1]))
    --end;
  return text.substr(0, end);
}

// A null source gives null, while an empty source gives a new empty string.
template <typename Char> Char* trimLeft(const Char* source) {
  return source ? newString(trimmedLeft(viewOf(source))) : nullptr;
}

template <typename Char> Char* trimRight(const Char* source) {
  return source ? newString(trimmedRight(viewOf(source))) : nullptr;
}

template <typename Char> Char* trimBoth(const Char* source) {
  return source ? newString(trimmedRight(trimmedLeft(viewOf(source)))) : nullptr;
}

template <typename Char> int copyInto(Char** target, const Char* source) {
  std::basic_string_view<Char> text = viewOf(source);
  // A null source copies as the empty string. On failure the old buffer is freed and *target
  // becomes null.
  auto* copy = static_cast<Char*>(std::realloc(*target, (text.size() + 1) * sizeof(Char)));
  if (!copy) {
    std::free(*target);
    *target = nullptr;
    return -1;
  }
  if (!text.empty())
    std::memmove(copy, text.data(), text.size() * sizeof(Char));
  copy[text.size()] = Char(0);
  *target = copy;
  return 0;
}

// Replaces *target by trim(*target) through the copy helper.
template <typename Char, typename Trim> void trimInPlace(Char** target, Trim trim) {
  if (!target || !*target)
    return;
  // If the trim cannot allocate, *target stays as it was. Otherwise the trimmed text is copied
  // back into *target's buffer, resized by realloc, and the temporary copy is freed.
  Char* trimmed = trim(*target);
  if (!trimmed)
    return;
  copyInto(target, trimmed);
  std::free(trimmed);
}

} // namespace

// Appending and copying --------------------------------------------------------------------------

KYRN_API void append_string(kyrn_char** target, const kyrn_char* add) {
  std::u16string_view added = viewOf(add);
  // target itself must not be null. A null *target becomes a fresh copy of add, and a null add
  // gives a fresh empty string.
  if (!*target) {
    *target = newString(added);
    return;
  }
  std::u16string_view old(*target);
  size_t units = old.size() + added.size();
  auto* joined = static_cast<kyrn_char*>(std::malloc((units + 1) * sizeof(kyrn_char)));
  // Running out of memory leaves *target untouched.
  if (!joined)
    return;
  std::memcpy(joined, old.data(), old.size() * sizeof(kyrn_char));
  if (!added.empty())
    std::memcpy(joined + old.size(), added.data(), added.size() * sizeof(kyrn_char));
  joined[units] = 0;
  std::free(*target);
  *target = joined;
}

KYRN_API void append_ansistring(char** target, const char* add) {
  std::string_view added = viewOf(add);
  size_t oldLength = *target ? std::strlen(*target) : 0;
  // realloc grows the caller's buffer in place when it can; on failure *target is kept unchanged.
  auto* joined = static_cast<char*>(std::realloc(*target, oldLength + added.size() + 1));
  if (!joined)
    return;
  if (!added.empty())
    std::memcpy(joined + oldLength, added.data(), added.size());
  joined[oldLength + added.size()] = '\0';
  *target = joined;
}

KYRN_API int copy_string(kyrn_char** target, const kyrn_char* source) {
  return copyInto(target, source);
}

KYRN_API int copy_ansistring(char** target, const char* source) { return copyInto(target, source); }

KYRN_API int wchar_to_int(const kyrn_char* text) {
  if (!text)
    return 0;
  auto isSpace = [](kyrn_char c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  // Example: "  -12abc" skips the blanks, reads the sign, stops at 'a' and returns -12. Text
  // without digits gives 0.
  while (isSpace(*text))
    ++text;
  bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+')
    ++text;
  // The clamp is INT_MAX + 1 so that a negated value can still reach INT_MIN: "-99999999999" gives
  // -2147483648, and "99999999999" gives INT_MAX through the check below.
  constexpr int64_t k_limit = int64_t{std::numeric_limits<int>::max()} + 1;
  int64_t value = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    // Clamping after each digit keeps value at most ten times the limit plus 9, well inside
    // int64_t.
    value = value * 10 + (*text - u'0');
    if (value > k_limit)
      value = k_limit; // saturate, as a scan clamps to the type's range
  }
  if (negative)
    value = -value;
  if (value > std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

// Trimming ---------------------------------------------------------------------------------------

KYRN_API kyrn_char* trimleft_string(const kyrn_char* source) { return trimLeft(source); }
KYRN_API kyrn_char* trimright_string(const kyrn_char* source) { return trimRight(source); }
KYRN_API kyrn_char* trim_string(const kyrn_char* source) { return trimBoth(source); }
KYRN_API char* trimleft_ansistring(const char* source) { return trimLeft(source); }
KYRN_API char* trimright_ansistring(const char* source) { return trimRight(source); }

// Unlike trim_string, this drops every blank, inner ones included: "a b" followed by a tab becomes
// "ab".
KYRN_API char* trim_ansistring(const char* source) {
  if (!source)
    return nullptr;
  std::string_view text(source);
  auto* result = static_cast<char*>(std::malloc(text.size() + 1));
  if (!result)
    return nullptr;
  size_t kept = 0;
  for (char c : text)
    if (!isBlank(c))
      result[kept++] = c;
  result[kept] = '\0';
  return result;
}

KYRN_API void trimleft_string_inplace(kyrn_char** target) { trimInPlace(target, trimleft_string); }
KYRN_API void trimright_string_inplace(kyrn_char** target) {
  trimInPlace(target, trimright_string);
}
KYRN_API void trim_string_inplace(kyrn_char** target) { trimInPlace(target, trim_string); }
KYRN_API void trimleft_ansistring_inplace(char** target) {
  trimInPlace(target, trimleft_ansistring);
}
KYRN_API void trimright_ansistring_inplace(char** target) {
  trimInPlace(target, trimright_ansistring);
}
KYRN_API void trim_ansistring_inplace(char** target) { trimInPlace(target, trim_ansistring); }

// Random identifiers -----------------------------------------------------------------------------

namespace {
constexpr char k_randomAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Keeps the % 62 below in step with the alphabet's length.
static_assert(sizeof k_randomAlphabet - 1 == 62);
} // namespace

// The generator is seeded from the current second, so two seedings within one second give the same
// identifiers.
KYRN_API void init_random_generator(void) { std::srand(static_cast<unsigned>(std::time(nullptr))); }

KYRN_API int generate_random_string(char** target, int n) {
  // An n of zero or less gives an empty string. The buffer is zero-filled to n + 1 bytes so the
  // result is always terminated. A failed realloc returns -1 with *target unchanged.
  size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  auto* text = static_cast<char*>(std::realloc(*target, count + 1));
  if (!text)
    return -1;
  std::memset(text, 0, count + 1);
  for (size_t i = 0; i < count; ++i)
    text[i] = k_randomAlphabet[std::rand() % 62];
  *target = text;
  return 0;
}
