// Bit patterns of the value encoding: every row is part of the wire protocol.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kyrn_encoding.h"
#include "kyrn_string.h"

namespace {

using Bytes = std::vector<uint8_t>;

// digits holds a space, two hex digits and the terminator; only bytes after the first get the
// leading space, giving "AB CD EF".
std::string hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char digits[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
    text += digits;
  }
  return text;
}
std::string hex(const Bytes& bytes) { return hex(bytes.data(), bytes.size()); }

// Length prefixes ---------------------------------------------------------------------------------

struct PrefixCase {
  uint64_t length;
  Bytes prefix;
};

TEST(EncodingLengthPrefix, EncoderTakesTheShortestForm) {
  // Each row gives the prefix the encoder must choose for a length; the larger rows need sources
  // of up to about 512 MiB.
  const PrefixCase cases[] = {
      {0, {0x80}},
      {126, {0xFE}},
      {127, {0x40, 0x7F}},
      {16382, {0x7F, 0xFE}},
      {16383, {0x20, 0x00, 0x3F, 0xFF}},
      {536870910, {0x3F, 0xFF, 0xFF, 0xFE}},
      {536870911, {0x10, 0x00, 0x00, 0x00, 0x1F, 0xFF, 0xFF, 0xFF}},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.length);
    // calloc leaves the large sources as untouched zero pages.
    auto* data = static_cast<uint8_t*>(std::calloc(c.length + 1, 1));
    ASSERT_NE(data, nullptr);
    // A marker in the first source byte shows that the body starts right after the prefix.
    data[0] = 0xAB;
    uint8_t* packed = nullptr;
    int64_t total = kyrn_binary_pack(&packed, data, c.length);
    std::free(data);
    // pack returns the total encoded size: prefix plus body.
    ASSERT_EQ(total, static_cast<int64_t>(c.prefix.size() + c.length));
    EXPECT_EQ(hex(packed, c.prefix.size()), hex(c.prefix));
    if (c.length) {
      EXPECT_EQ(packed[c.prefix.size()], 0xAB);
    }
    kyrn_free(packed);
  }
}

TEST(EncodingLengthPrefix, DecoderAcceptsEveryValueOfItsForm) {
  // The decoder accepts every length its form can hold, including 127 in one byte and values such
  // as 5 or 3 in longer forms than the encoder would choose.
  const PrefixCase cases[] = {
      {127, {0xFF}},
      {16383, {0x7F, 0xFF}},
      {5, {0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}},
      {3, {0x20, 0x00, 0x00, 0x03}},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(hex(c.prefix));
    Bytes encoded = c.prefix;
    encoded.resize(encoded.size() + c.length, 0x5A);
    uint8_t* data = nullptr;
    // Sentinel showing that unpack overwrites the length.
    uint64_t length = 99;
    int64_t consumed = kyrn_binary_unpack(&data, &length, encoded.data());
    // unpack returns the bytes consumed, prefix plus body.
    EXPECT_EQ(consumed, static_cast<int64_t>(encoded.size()));
    EXPECT_EQ(length, c.length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0x5A);
    kyrn_free(data);
  }
}

TEST(EncodingLengthPrefix, NoPrefixAndUnencodableLengths) {
  // Every first byte from 0x00 to 0x0F reads as having no prefix: nothing is consumed, binary
  // gives null and 0, and both string kinds give an allocated empty string.
  for (uint8_t first = 0; first <= 0x0F; ++first) {
    const uint8_t encoded[] = {first, 0x41, 0x42};
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint64_t length = 7;
    EXPECT_EQ(kyrn_binary_unpack(&data, &length, encoded), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    kyrn_char* text = nullptr;
    EXPECT_EQ(kyrn_string_unpack(&text, encoded), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    kyrn_free(text);
    char* bytes = nullptr;
    EXPECT_EQ(kyrn_ansistring_unpack(&bytes, encoded), 0);
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(bytes, "");
    kyrn_free(bytes);
  }
  uint8_t* packed = nullptr;
  uint8_t one = 0;
  // Lengths at KYRN_LENGTH_LIMIT or above cannot be encoded, so pack returns 0.
  EXPECT_EQ(kyrn_binary_pack(&packed, &one, KYRN_LENGTH_LIMIT), 0);
  EXPECT_EQ(kyrn_binary_pack(&packed, &one, UINT64_MAX), 0);
  // The null checked here is the state after both refused packs; packed was never set.
  EXPECT_EQ(packed, nullptr);
}

// Strings -----------------------------------------------------------------------------------------

TEST(EncodingStrings, EmptyNullAndNonAscii) {
  uint8_t* packed = nullptr;
  // A null string and an empty string both pack to the single byte 0x80, a zero-length prefix.
  ASSERT_EQ(kyrn_string_pack(&packed, nullptr), 1);
  EXPECT_EQ(packed[0], 0x80);
  kyrn_free(packed);
  ASSERT_EQ(kyrn_string_pack(&packed, u""), 1);
  EXPECT_EQ(packed[0], 0x80);
  kyrn_free(packed);
  ASSERT_EQ(kyrn_ansistring_pack(&packed, ""), 1);
  EXPECT_EQ(packed[0], 0x80);
  kyrn_free(packed);
  ASSERT_EQ(kyrn_ansistring_pack(&packed, nullptr), 1);
  kyrn_free(packed);

  ASSERT_EQ(kyrn_string_pack(&packed, u"\u00E9"), 3);
  // é is the two UTF-8 bytes C3 A9 after the prefix 0x82, which gives a length of 2.
  EXPECT_EQ(hex(packed, 3), "82 C3 A9");
  kyrn_char* text = nullptr;
  EXPECT_EQ(kyrn_string_unpack(&text, packed), 3);
  EXPECT_EQ(std::u16string(text), u"\u00E9");
  kyrn_free(text);
  kyrn_free(packed);

  const uint8_t empty[] = {0x80};
  EXPECT_EQ(kyrn_string_unpack(&text, empty), 1);
  EXPECT_EQ(text[0], 0);
  kyrn_free(text);

  const uint8_t ansi[] = {0x83, 'a', 0xFF, 'c'}; // bytes as they are, no conversion
  char* bytes = nullptr;
  EXPECT_EQ(kyrn_ansistring_unpack(&bytes, ansi), 4);
  EXPECT_EQ(std::string(bytes), std::string("a\xFF"
                                            "c"));
  kyrn_free(bytes);
}

TEST(EncodingStrings, InvalidUtf8DecodesAsEmptyStringButConsumesTheValue) {
  const uint8_t encoded[] = {0x82, 0xC3, 0x28};
  kyrn_char* text = nullptr;
  // 0x28 is not a valid continuation byte after 0xC3; the text becomes empty, but all 3 bytes are
  // still reported as consumed, so a reader keeps its place.
  EXPECT_EQ(kyrn_string_unpack(&text, encoded), 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  kyrn_free(text);
}

// Integers ----------------------------------------------------------------------------------------

TEST(EncodingIntegers, BigEndianTwosComplement) {
  uint8_t out[8];
  kyrn_int16_pack(out, -2);
  EXPECT_EQ(hex(out, 2), "FF FE");
  // Every byte of the 8-byte form is written, most significant first.
  kyrn_uint64_pack(out, 1);
  EXPECT_EQ(hex(out, 8), "00 00 00 00 00 00 00 01");
  kyrn_int32_pack(out, 0x01020304);
  EXPECT_EQ(hex(out, 4), "01 02 03 04");
  kyrn_int8_pack(out, -128);
  EXPECT_EQ(out[0], 0x80);

  int64_t i64 = 0;
  kyrn_int64_pack(out, std::numeric_limits<int64_t>::min());
  // The most negative int64 must round-trip through its unsigned byte form without change.
  kyrn_int64_unpack(&i64, out);
  EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
  uint32_t u32 = 0;
  kyrn_uint32_pack(out, 0xDEADBEEF);
  EXPECT_EQ(hex(out, 4), "DE AD BE EF");
  kyrn_uint32_unpack(&u32, out);
  EXPECT_EQ(u32, 0xDEADBEEFu);
  int16_t i16 = 0;
  kyrn_int16_unpack(&i16, reinterpret_cast<const uint8_t*>("\xFF\xFE"));
  EXPECT_EQ(i16, -2);
  int8_t i8 = 0;
  kyrn_int8_unpack(&i8, reinterpret_cast<const uint8_t*>("\xFF"));
  EXPECT_EQ(i8, -1);
}

// Floats ------------------------------------------------------------------------------------------

struct FloatCase {
  float value;
  uint32_t word;
  // A NaN here means the decoded value is not checked for this row.
  float decoded; // NaN: not checked
};

TEST(EncodingFloat, WordsOfTheWire) {
  // Marks rows whose decoded value is not exactly the input.
  const float unchecked = std::numeric_limits<float>::quiet_NaN();
  const FloatCase cases[] = {
      {0.0f, 0x70000000, 0.0f},
      {1.0f, 0x61000000, 1.0f},
      {1.5f, 0x61800000, 1.5f},
      {-3.0f, 0xE3000000, -3.0f},
      {-0.25f, 0xF4000000, -0.25f},
      {0.1f, 0x7199999A, unchecked},
      {100.75f, 0x564BFFFF, unchecked},
      {300000.5f, 0x2493E080, 300000.5f},
      {20000000.0f, 0x01312D00, 20000000.0f},
      {268435456.0f, 0x00000000, 0.0f},
      {-268435456.0f, 0x80000000, -0.0f},
      {-0.0f, 0x70000000, 0.0f},
      {std::numeric_limits<float>::infinity(), 0x00000000, 0.0f},
      {-std::numeric_limits<float>::infinity(), 0x80000000, -0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0x00000000, 0.0f},
      {15.0f, 0x6F000000, 15.0f},
      {16.0f, 0x51000000, 16.0f},
      {16777215.0f, 0x1FFFFFF0, 16777215.0f},
      {0.9999999f, 0x7FFFFFDF, unchecked},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value);
    uint8_t out[4];
    kyrn_float_pack(out, c.value);
    uint32_t word = 0;
    // Reading the four bytes as a big-endian uint32 gives the word in the order the table writes
    // it.
    kyrn_uint32_unpack(&word, out);
    EXPECT_EQ(word, c.word) << std::hex << word;
    if (!std::isnan(c.decoded)) {
      float back = 1234.0f;
      kyrn_float_unpack(&back, out);
      EXPECT_EQ(back, c.decoded);
      // signbit is checked too, since EXPECT_EQ treats 0.0 and -0.0 as equal.
      EXPECT_EQ(std::signbit(back), std::signbit(c.decoded));
    }
  }
}

TEST(EncodingFloat, RoundTripStaysWithinTheFractionStep) {
  const float values[] = {0.1f, 100.75f, -12.345f, 4095.999f, 65535.5f, 1e6f + 0.25f, 3.14159f};
  for (float value : values) {
    uint8_t out[4];
    kyrn_float_pack(out, value);
    float back = 0;
    kyrn_float_unpack(&back, out);
    // Tolerance is one part per million of the value plus 1e-7 for values near zero.
    EXPECT_NEAR(back, value, std::fabs(value) * 1e-6 + 1e-7) << value;
  }
}

// Dates and times ---------------------------------------------------------------------------------

struct TimeCase {
  int32_t hour, minute, second;
  Bytes encoded;
  int32_t backHour, backMinute, backSecond;
};

TEST(EncodingTime, TwoByteWord) {
  // Rows give the input, the exact two bytes and what decodes back; 12:00:00 and 0:00:02 come back
  // one second later, while 23:59:59, 0:00:00 and 24:00:00 come back unchanged.
  const TimeCase cases[] = {
      {12, 0, 0, {0x80, 0x00}, 12, 0, 1},     {0, 0, 2, {0x00, 0x02}, 0, 0, 3},
      {23, 59, 59, {0xFF, 0xFE}, 23, 59, 59}, {0, 0, 0, {0x00, 0x00}, 0, 0, 0},
      {24, 0, 0, {0xFF, 0xFF}, 24, 0, 0},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << ":" << c.second);
    uint8_t out[KYRN_PACKED_TIME_SIZE];
    kyrn_time_pack(out, c.hour, c.minute, c.second);
    EXPECT_EQ(hex(out, sizeof out), hex(c.encoded));
    // -1 sentinels show that unpack sets every field.
    int32_t h = -1, m = -1, s = -1;
    kyrn_time_unpack(&h, &m, &s, out);
    EXPECT_EQ(h, c.backHour);
    EXPECT_EQ(m, c.backMinute);
    EXPECT_EQ(s, c.backSecond);
  }
}

struct UtimeCase {
  int32_t hour, minute, second, micro;
  Bytes encoded;
  int32_t backHour, backMinute, backSecond, backMicro;
};

TEST(EncodingTime, MicroTimeWord) {
  // 12:00:00.000000 comes back as 11:59:59.999989 and 21 microseconds as 20, while 0 and 24:00 are
  // exact.
  const UtimeCase cases[] = {
      {12, 0, 0, 0, {0x7F, 0xFF, 0xFF, 0xFF}, 11, 59, 59, 999989},
      {0, 0, 0, 21, {0x00, 0x00, 0x00, 0x01}, 0, 0, 0, 20},
      {0, 0, 0, 0, {0x00, 0x00, 0x00, 0x00}, 0, 0, 0, 0},
      {24, 0, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 24, 0, 0, 0},
  };
  for (const UtimeCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.hour << ":" << c.minute << ":" << c.second << "." << c.micro);
    uint8_t out[KYRN_PACKED_UTIME_SIZE];
    kyrn_utime_pack(out, c.hour, c.minute, c.second, c.micro);
    EXPECT_EQ(hex(out, sizeof out), hex(c.encoded));
    int32_t h = -1, m = -1, s = -1, us = -1;
    kyrn_utime_unpack(&h, &m, &s, &us, out);
    EXPECT_EQ(h, c.backHour);
    EXPECT_EQ(m, c.backMinute);
    EXPECT_EQ(s, c.backSecond);
    EXPECT_EQ(us, c.backMicro);
  }
}

TEST(EncodingDate, PackedWordAndDatetime) {
  // Sized for a datetime so the same buffer also serves the three-byte date.
  uint8_t out[KYRN_PACKED_DATETIME_SIZE];
  kyrn_date_pack(out, 2013, 5, 27);
  EXPECT_EQ(hex(out, 3), "1F 74 BB");
  int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  kyrn_date_unpack(&y, &mo, &d, out);
  EXPECT_EQ(y, 2013);
  EXPECT_EQ(mo, 5);
  EXPECT_EQ(d, 27);

  // Components are taken as they are: a day above 31 spills its high bit into the month.
  kyrn_date_pack(out, 2000, 2, 33);
  kyrn_date_unpack(&y, &mo, &d, out);
  EXPECT_EQ(y, 2000);
  // Day 33 is 32 + 1: the 32 carries into the month, so February 33 comes back as March 1.
  EXPECT_EQ(mo, 3);
  EXPECT_EQ(d, 1);

  kyrn_datetime_pack(out, 2013, 5, 27, 12, 0, 0);
  // A datetime is the three date bytes followed by the two-byte time word, here the same 80 00 as
  // the time table's 12:00:00 row.
  EXPECT_EQ(hex(out, 5), "1F 74 BB 80 00");
  kyrn_datetime_unpack(&y, &mo, &d, &h, &mi, &s, out);
  EXPECT_EQ(y, 2013);
  EXPECT_EQ(mo, 5);
  EXPECT_EQ(d, 27);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(mi, 0);
  // The second comes back as 1, exactly as the two-byte time word gives for 12:00:00.
  EXPECT_EQ(s, 1);
}

} // namespace
