// String helpers: trims, copies, appends, parsing, formatting, conversions and random strings.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kyrn_string.h"

namespace {

// Takes a helper's result and frees it.
std::u16string takeWide(kyrn_char* text) {
  // A null result maps to the "<null>" sentinel, which differs from every expected text including
  // the empty one, so a failing helper shows up as a mismatch rather than a crash on constructing
  // a string from null.
  if (!text)
    return u"<null>";
  // The copy has to be taken before kyrn_free releases the helper's buffer.
  std::u16string copy(text);
  kyrn_free(text);
  return copy;
}
std::string takeBytes(char* text) {
  if (!text)
    return "<null>";
  std::string copy(text);
  kyrn_free(text);
  return copy;
}
// Copies a literal into a fresh library-allocated buffer for the in-place trims. EXPECT is used
// rather than ASSERT because gtest allows ASSERT only in functions returning void.
kyrn_char* newWide(const char16_t* text) {
  kyrn_char* copy = nullptr;
  EXPECT_EQ(copy_string(&copy, text), 0);
  return copy;
}
char* newBytes(const char* text) {
  char* copy = nullptr;
  EXPECT_EQ(copy_ansistring(&copy, text), 0);
  return copy;
}

// Trims -------------------------------------------------------------------------------------------

struct TrimCase {
  // Each row holds a source and the expected result of each trim. left and right serve both the
  // wide and byte forms. Row two shows that '\r' is never trimmed. Row three shows that
  // trim_ansistring also drops inner blanks and newlines: " x  y\nz " becomes "xyz".
  const char* source;
  const char* left;
  const char* right;
  const char* both;       // trim_string
  const char* everyBlank; // trim_ansistring
};

TEST(StringTrim, WideAndByteTrimsAgreeOnEveryRow) {
  const TrimCase cases[] = {
      {"  \tab \n", "ab \n", "  \tab", "ab", "ab"},
      {"ab\r", "ab\r", "ab\r", "ab\r", "ab\r"},
      {" x  y\nz ", "x  y\nz ", " x  y\nz", "x  y\nz", "xyz"},
      {"   ", "", "", "", ""},
      {"", "", "", "", ""},
      {"plain", "plain", "plain", "plain", "plain"},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.source);
    // Widening one char per unit is exact only because every source row is ASCII.
    std::u16string wide(c.source, c.source + std::strlen(c.source));
    auto widen = [](const char* text) { return std::u16string(text, text + std::strlen(text)); };
    EXPECT_EQ(takeWide(trimleft_string(wide.c_str())), widen(c.left));
    EXPECT_EQ(takeWide(trimright_string(wide.c_str())), widen(c.right));
    EXPECT_EQ(takeWide(trim_string(wide.c_str())), widen(c.both));
    EXPECT_EQ(takeBytes(trimleft_ansistring(c.source)), c.left);
    EXPECT_EQ(takeBytes(trimright_ansistring(c.source)), c.right);
    EXPECT_EQ(takeBytes(trim_ansistring(c.source)), c.everyBlank);

    // In-place forms hold the same results.
    kyrn_char* w = newWide(wide.c_str());
    // The in-place forms take the pointer's address because they may hand back a different buffer
    // in it.
    trimleft_string_inplace(&w);
    EXPECT_EQ(takeWide(w), widen(c.left));
    // A fresh copy is needed each time because takeWide has freed the previous one.
    w = newWide(wide.c_str());
    trimright_string_inplace(&w);
    EXPECT_EQ(takeWide(w), widen(c.right));
    w = newWide(wide.c_str());
    trim_string_inplace(&w);
    EXPECT_EQ(takeWide(w), widen(c.both));
    char* b = newBytes(c.source);
    trimleft_ansistring_inplace(&b);
    EXPECT_EQ(takeBytes(b), c.left);
    b = newBytes(c.source);
    trimright_ansistring_inplace(&b);
    EXPECT_EQ(takeBytes(b), c.right);
    b = newBytes(c.source);
    trim_ansistring_inplace(&b);
    EXPECT_EQ(takeBytes(b), c.everyBlank);
  }
}

// Allocating trims return null for null input, and in-place trims leave a null pointer as it is.
// kyrn_free must accept null.
TEST(StringTrim, NullGivesNull) {
  EXPECT_EQ(trimleft_string(nullptr), nullptr);
  EXPECT_EQ(trim_string(nullptr), nullptr);
  EXPECT_EQ(trim_ansistring(nullptr), nullptr);
  EXPECT_EQ(trimright_ansistring(nullptr), nullptr);
  kyrn_char* w = nullptr;
  trim_string_inplace(&w);
  EXPECT_EQ(w, nullptr);
  kyrn_free(nullptr);
}

// Copy, append, parse -----------------------------------------------------------------------------

TEST(StringCopy, CopyAndAppendReallocateTheTarget) {
  // The second copy is longer than the first, so copy_string has to replace or grow the buffer the
  // target already holds.
  kyrn_char* w = nullptr;
  ASSERT_EQ(copy_string(&w, u"first"), 0);
  ASSERT_EQ(copy_string(&w, u"a much longer second text"), 0);
  EXPECT_EQ(std::u16string(w), u"a much longer second text");
  append_string(&w, u"!");
  EXPECT_EQ(std::u16string(w), u"a much longer second text!");
  kyrn_free(w);
  w = nullptr;
  // Appending to a null target acts as a plain copy.
  append_string(&w, u"from null");
  EXPECT_EQ(takeWide(w), u"from null");

  char* b = nullptr;
  ASSERT_EQ(copy_ansistring(&b, "ab"), 0);
  append_ansistring(&b, "cd");
  // Appending an empty string leaves the target unchanged.
  append_ansistring(&b, "");
  EXPECT_EQ(takeBytes(b), "abcd");
}

// The rows show scan-like parsing. Leading whitespace and one sign are skipped, and parsing stops
// at the first non-digit. Input with no digits gives 0, and out-of-range values clamp:
// "99999999999" gives 2147483647. The minimum is written as -2147483647 - 1 because the literal
// 2147483648 does not fit an int.
TEST(StringParse, WcharToIntReadsLikeAScan) {
  struct Case {
    const char16_t* text;
    int value;
  };
  const Case cases[] = {
      {u"42abc", 42},
      {u"abc", 0},
      {u" -7", -7},
      {u"\t\n+15", 15},
      {u"", 0},
      {u"-", 0},
      {u"2147483647", 2147483647},
      {u"99999999999", 2147483647},
      {u"-2147483648", -2147483647 - 1},
      {u"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wchar_to_int(c.text), c.value);
  EXPECT_EQ(wchar_to_int(nullptr), 0);
}

// Formatting --------------------------------------------------------------------------------------

TEST(StringFormat, WideFormatWithWideStrings) {
  kyrn_char buffer[64];
  // %s takes a wide string, %hs a byte string and %c a wide char. 2.25 is exact in binary, and
  // %5.1f gives "  2.2", the even last digit.
  format_string(buffer, 64, u"%s=%d (%5.1f) %x %hs %c%%", u"name", -12, 2.25, 255u, "bytes", u'Z');
  EXPECT_EQ(std::u16string(buffer), u"name=-12 (  2.2) ff bytes Z%");
  // %-4s pads on the right, %4s on the left, and %.2s cuts to two units. 1LL << 40 is
  // 1099511627776.
  format_string(buffer, 64, u"[%-4s][%4s][%.2s][%lld]", u"ab", u"cd", u"xyz", 1LL << 40);
  EXPECT_EQ(std::u16string(buffer), u"[ab  ][  cd][xy][1099511627776]");
  // A non-BMP character passes through as its surrogate pair unchanged.
  format_string(buffer, 64, u"%s%s", u"\u00E9", u"\U0001F600");
  EXPECT_EQ(std::u16string(buffer), u"\u00E9\U0001F600");
}

// A count of 5 leaves room for four characters plus the terminator at buffer[4], so buffer[5]
// keeps its '#'.
TEST(StringFormat, CountLimitsTheOutputIncludingTheTerminator) {
  kyrn_char buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  format_string(buffer, 5, u"%s", u"abcdefgh");
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  EXPECT_EQ(buffer[5], u'#');
  // buffer[0] is reset so the following call can show that it writes nothing.
  buffer[0] = u'#';
  format_string(buffer, 8, nullptr);
  EXPECT_EQ(buffer[0], u'#'); // a null format does nothing
}

// Conversions -------------------------------------------------------------------------------------

TEST(StringConvert, Utf8AndUtf16BothWays) {
  kyrn_char* w = nullptr;
  char_to_wchar(&w, "ab", 3);
  EXPECT_EQ(std::u16string(w), u"ab");
  // The length 3 includes the source's NUL, which is converted too, so w[2] is that converted NUL
  // and w[3] the added terminator.
  utf8_to_wchar(&w, "ab", 3); // reallocates what w held
  EXPECT_EQ(w[0], u'a');
  EXPECT_EQ(w[1], u'b');
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[3], 0);
  kyrn_free(w);

  char* b = nullptr;
  uint32_t length = 0;
  // wchar_to_char counts the terminator (2 bytes for U+00E9 plus 1 = 3), while wchar_to_utf8 below
  // does not (2).
  wchar_to_char(&b, &length, u"\u00E9");
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(std::string(b, 3), std::string("\xC3\xA9\0", 3));
  wchar_to_utf8(&b, &length, u"\u00E9");
  ASSERT_EQ(length, 2u);
  EXPECT_EQ(std::string(b, 2), "\xC3\xA9");
  kyrn_free(b);

  // Surrogate pairs and the empty string.
  b = nullptr;
  // The surrogate pair becomes a single 4-byte UTF-8 sequence.
  wchar_to_utf8(&b, &length, u"\U0001F600");
  EXPECT_EQ(std::string(b, length), "\xF0\x9F\x98\x80");
  wchar_to_char(&b, &length, u"");
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(b[0], '\0');
  kyrn_free(b);
  w = nullptr;
  // Zero input bytes still yield an allocated empty string, never null.
  utf8_to_wchar(&w, "", 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0], 0);
  kyrn_free(w);
}

TEST(StringConvert, IncompleteTailIsDroppedInvalidInputGivesEmpty) {
  kyrn_char* w = nullptr;
  utf8_to_wchar(&w, "ab\xE2\x82", 4); // the euro sign cut after two of its three bytes
  EXPECT_EQ(takeWide(w), u"ab");
  w = nullptr;
  // A single invalid byte empties the whole result instead of giving a partial one.
  utf8_to_wchar(&w,
                "ab\xFF"
                "cd",
                5);
  EXPECT_EQ(takeWide(w), u"");
  w = nullptr;
  char_to_wchar(&w, "\xC0\x80", 2); // overlong NUL
  EXPECT_EQ(takeWide(w), u"");

  char* b = nullptr;
  // Preset to 99 so the check shows that the length is overwritten on failure.
  uint32_t length = 99;
  // 0xD800 is a high surrogate followed by 'b' instead of a low surrogate.
  const kyrn_char lone[] = {u'a', 0xD800, u'b', 0};
  wchar_to_utf8(&b, &length, lone);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(length, 0u);
  kyrn_free(b);
  b = nullptr;
  wchar_to_char(&b, &length, lone);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(length, 1u);
  EXPECT_STREQ(b, "");
  kyrn_free(b);
}

TEST(StringConvert, LongTextCrossesTheScratchBuffer) {
  std::u16string text;
  // Each repeat takes 4 UTF-16 units and 2 + 4 + 1 = 7 UTF-8 bytes, so 3000 repeats give 21000
  // bytes.
  for (int i = 0; i < 3000; ++i)
    text += u"\u00E9\U0001F600x";
  char* b = nullptr;
  uint32_t length = 0;
  wchar_to_utf8(&b, &length, text.c_str());
  EXPECT_EQ(length, 3000u * (2 + 4 + 1));
  kyrn_char* w = nullptr;
  // Converting back must give the original text, so both directions are checked on long input.
  utf8_to_wchar(&w, b, length);
  EXPECT_EQ(std::u16string(w), text);
  kyrn_free(w);
  kyrn_free(b);
}

// Random strings ----------------------------------------------------------------------------------

TEST(StringRandom, AlphabetAndLength) {
  init_random_generator();
  char* text = nullptr;
  ASSERT_EQ(generate_random_string(&text, 8), 0);
  ASSERT_EQ(std::strlen(text), 8u);
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(text[i])));
  // Zero and negative lengths both succeed with an empty string.
  ASSERT_EQ(generate_random_string(&text, 0), 0);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(generate_random_string(&text, -3), 0);
  EXPECT_STREQ(text, "");
  kyrn_free(text);
}

} // namespace
