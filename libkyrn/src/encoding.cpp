// The value encoding: fixed-width integers, length prefixes, binary and strings, the fixed-point
// float and the packed date and time words.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "charset.h"
#include "kyrn_encoding.h"
#include "value_codec.h"

namespace kyrn::codec {

namespace {

// Each form of the length prefix is form.bytes long, with the length stored big-endian. The first
// byte carries the form's marker bit and, below it, the length's high bits. The marker bits are
// tested from 0x80 downwards, so the highest set bit among the top four names the form.
struct PrefixForm {
  uint64_t maxEncoded; // largest n the encoder writes in this form
  size_t bytes;
  uint8_t marker; // bits of the first byte that name the form
};
// The forms run from smallest to largest, and the encoder takes the first that fits. Example: 300
// exceeds 126, so it gets two bytes, 0x41 0x2C: the marker 0x40 or'd with 300 >> 8 = 1, then 300 &
// 0xFF. The decoder masks the first byte with marker - 1, so a one-byte prefix can also read 127,
// which the encoder never writes.
constexpr PrefixForm k_prefixForms[] = {
    {126, 1, 0x80},
    {16382, 2, 0x40},
    {0x1FFFFFFE, 4, 0x20},
    {0x0FFFFFFFFFFFFFFE, 8, 0x10},
};

// Forms of the float word by the integer part's magnitude: the form number k, the bits of the
// fraction field and its scale (2^bits - 1).
struct FloatForm {
  uint32_t maxMagnitude;
  uint32_t k;
  uint32_t fractionBits;
};
// The forms are ordered by growing magnitude, so the first that fits keeps the most fraction bits.
// fractionBits is always 4 * k, which is how wordToFloat recovers it from k alone. maxMagnitude is
// 2^(28 - fractionBits) - 1, so the integer and the fraction together fill the 28-bit field
// exactly.
constexpr FloatForm k_floatForms[] = {
    {15, 6, 24}, {255, 5, 20}, {4095, 4, 16}, {65535, 3, 12}, {1048575, 2, 8}, {16777215, 1, 4},
};
// The word's layout: bit 31 is the sign, bits 28 to 30 are the form k, and bits 0 to 27 are the
// field.
constexpr uint32_t k_signBit = 0x80000000u;
constexpr uint32_t k_fieldMask = 0x0FFFFFFFu;
constexpr double k_pureFractionScale = 268435455.0;       // k 7 encodes with 2^28 - 1 ...
constexpr float k_pureFractionUnit = 1.0f / 268435456.0f; // ... and decodes with 2^-28

// The time word divides a day into 65535 steps of about 1.32 s each, and the utime word into 2^32
// - 1 steps.
constexpr int64_t k_secondsPerDay = 86400;
constexpr int64_t k_timeSteps = 65535;
constexpr int64_t k_microsecondsPerDay = 86400000000LL;
constexpr int64_t k_utimeSteps = 4294967295LL;

// Rounds num / den (den > 0) to the nearest integer, halves away from zero.
int64_t roundedQuotient(__int128 num, __int128 den) {
  // Rounding the magnitude and then restoring the sign makes halves round away from zero on both
  // sides. __int128 keeps seconds * steps from overflowing for any int32 inputs. Example: num 5,
  // den 2 gives (10 + 2) / 4 = 3, and num -5 gives -3.
  __int128 magnitude = num < 0 ? -num : num;
  __int128 rounded = (2 * magnitude + den) / (2 * den);
  return static_cast<int64_t>(num < 0 ? -rounded : rounded);
}

} // namespace

// The prefix takes 1 byte up to 126, 2 up to 16382, 4 up to 0x1FFFFFFE and 8 up to
// 0x0FFFFFFFFFFFFFFE. A return of 0 means n cannot be encoded, which packBytes treats as failure.
size_t lengthPrefixSize(uint64_t n) {
  for (const PrefixForm& form : k_prefixForms)
    if (n <= form.maxEncoded)
      return form.bytes;
  return 0;
}

size_t writeLengthPrefix(uint8_t* out, uint64_t n) {
  for (const PrefixForm& form : k_prefixForms) {
    if (n > form.maxEncoded)
      continue;
    // This fills out from the last byte backwards with n's low bytes. Whatever remains in n after
    // the shifts is the high bits that share the first byte with the marker, and the maxEncoded
    // limits keep those bits below the marker bit.
    for (size_t i = form.bytes; i-- > 1;) {
      out[i] = static_cast<uint8_t>(n & 0xFF);
      n >>= 8;
    }
    out[0] = static_cast<uint8_t>(form.marker | n);
    return form.bytes;
  }
  return 0;
}

// available is checked only against the form's own size, so the caller must still make sure
// prefix.length bytes follow. On a short buffer the default-constructed prefix is returned
// unchanged.
LengthPrefix readLengthPrefix(const uint8_t* in, uint64_t available) {
  LengthPrefix prefix;
  if (available == 0)
    return prefix;
  for (const PrefixForm& form : k_prefixForms) {
    // A first byte with none of the top four bits set (0x00 to 0x0F) matches no form and ends as
    // noPrefix.
    if (!(in[0] & form.marker))
      continue;
    if (available < form.bytes)
      return prefix;
    uint64_t value = in[0] & static_cast<uint8_t>(form.marker - 1);
    for (size_t i = 1; i < form.bytes; ++i)
      value = (value << 8) | in[i];
    prefix.status = PrefixStatus::ok;
    prefix.length = value;
    prefix.prefixBytes = form.bytes;
    return prefix;
  }
  prefix.status = PrefixStatus::noPrefix;
  return prefix;
}

// NaN becomes 0, which decodes as 0.0. Infinities and magnitudes of 2^28 or more keep only their
// sign, which decodes as a zero of that sign.
uint32_t floatToWord(float value) {
  double x = value;
  if (std::isnan(x))
    return 0;
  uint32_t sign = x < 0 ? k_signBit : 0;
  if (std::isinf(x) || std::fabs(x) >= 268435456.0)
    return sign;
  double whole = std::trunc(x);
  double fraction = std::fabs(x - whole);
  auto magnitude = static_cast<uint32_t>(std::fabs(whole));
  // A pure fraction uses form 7, with all 28 bits for the fraction. -0.0 is not below zero, so it
  // encodes as 0x70000000, just like 0.0.
  if (magnitude == 0)
    return sign | 0x70000000u | static_cast<uint32_t>(std::round(fraction * k_pureFractionScale));
  // Example: for 3.5, the magnitude 3 fits form 6 with 24 fraction bits. The fraction field is
  // round(0.5 * 16777215) = 8388608, giving the word 0x60000000 | 0x03000000 | 0x00800000 =
  // 0x63800000.
  for (const FloatForm& form : k_floatForms) {
    if (magnitude > form.maxMagnitude)
      continue;
    double scale = static_cast<double>((1u << form.fractionBits) - 1);
    return sign | form.k << 28 | magnitude << form.fractionBits |
           static_cast<uint32_t>(std::round(fraction * scale));
  }
  // Magnitudes from 2^24 up to 2^28 - 1 drop the fraction and fill the whole field with the
  // integer.
  return sign | magnitude; // k 0: the whole number only
}

// The field is read according to k: form 7 scales it by 2^-28, form 0 is the integer, and any
// other form splits it at 4 * k bits into an integer and a fraction over the mask. Example:
// 0x63800000 gives 3 + 8388608 / 16777215, which rounds to 3.5f.
float wordToFloat(uint32_t word) {
  uint32_t k = (word >> 28) & 7;
  uint32_t field = word & k_fieldMask;
  float magnitude;
  if (k == 7) {
    magnitude = static_cast<float>(field) * k_pureFractionUnit;
  } else if (k == 0) {
    magnitude = static_cast<float>(field);
  } else {
    uint32_t fractionBits = 4 * k;
    uint32_t fractionMask = (1u << fractionBits) - 1;
    double value = static_cast<double>(field >> fractionBits) +
                   static_cast<double>(field & fractionMask) / static_cast<double>(fractionMask);
    magnitude = static_cast<float>(value);
  }
  return (word & k_signBit) ? -magnitude : magnitude;
}

// Example: year 1, month 2, day 3 gives 0x400 | 0x40 | 3 = 0x443. Month and day must be below 32,
// or they spill into the field above them. storeDate keeps only the low 24 bits, so years above
// 16383 lose their high bits.
uint32_t dateToWord(int32_t year, int32_t month, int32_t day) {
  return static_cast<uint32_t>(year) << 10 | static_cast<uint32_t>(month) << 5 |
         static_cast<uint32_t>(day);
}

void wordToDate(uint32_t word, int32_t* year, int32_t* month, int32_t* day) {
  word &= 0xFFFFFF;
  *year = static_cast<int32_t>(word >> 10);
  *month = static_cast<int32_t>((word >> 5) & 31);
  *day = static_cast<int32_t>(word & 31);
}

// The three bytes are stored most significant first.
void storeDate(uint8_t* out, int32_t year, int32_t month, int32_t day) {
  uint32_t word = dateToWord(year, month, day);
  out[0] = static_cast<uint8_t>(word >> 16);
  out[1] = static_cast<uint8_t>(word >> 8);
  out[2] = static_cast<uint8_t>(word);
}

uint32_t loadDate(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
}

// Example: 12:00:00 is 43200 s, and 43200 * 65535 / 86400 = 32767.5, which rounds to 32768.
// 24:00:00 gives 65535. A result outside 0 to 65535 keeps only its low 16 bits.
uint16_t timeToWord(int32_t hour, int32_t minute, int32_t second) {
  int64_t seconds = int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  int64_t steps = roundedQuotient(static_cast<__int128>(seconds) * k_timeSteps, k_secondsPerDay);
  return static_cast<uint16_t>(static_cast<uint64_t>(steps) & 0xFFFF);
}

// The word is scaled back with the same rounding and then split into hours, minutes and seconds.
// Each word gives 0 to 86400 seconds, so the hour reaches 24 only for the word 65535.
void wordToTime(uint16_t word, int32_t* hour, int32_t* minute, int32_t* second) {
  int64_t seconds = roundedQuotient(int64_t{word} * k_secondsPerDay, k_timeSteps);
  *hour = static_cast<int32_t>(seconds / 3600);
  *minute = static_cast<int32_t>(seconds % 3600 / 60);
  *second = static_cast<int32_t>(seconds % 60);
}

// Unlike timeToWord, this truncates instead of rounding. Example: 12:00:00.000000 is 43200000000
// µs, and 43200000000 * (2^32 - 1) / 86400000000 = 2147483647.5, which is stored as 2147483647.
uint32_t utimeToWord(int32_t hour, int32_t minute, int32_t second, int32_t microsecond) {
  int64_t micros = int64_t{hour} * 3600000000LL + int64_t{minute} * 60000000LL +
                   int64_t{second} * 1000000LL + microsecond;
  __int128 steps = static_cast<__int128>(micros) * k_utimeSteps / k_microsecondsPerDay;
  return static_cast<uint32_t>(static_cast<unsigned __int128>(steps) & 0xFFFFFFFFu);
}

// Decoding truncates as well. The word 2^32 - 1 maps to exactly 86400000000 µs, which reads as
// 24:00:00.000000.
void wordToUtime(uint32_t word, int32_t* hour, int32_t* minute, int32_t* second,
                 int32_t* microsecond) {
  auto micros =
      static_cast<int64_t>(static_cast<__int128>(word) * k_microsecondsPerDay / k_utimeSteps);
  *hour = static_cast<int32_t>(micros / 3600000000LL);
  micros %= 3600000000LL;
  *minute = static_cast<int32_t>(micros / 60000000LL);
  micros %= 60000000LL;
  *second = static_cast<int32_t>(micros / 1000000LL);
  *microsecond = static_cast<int32_t>(micros % 1000000LL);
}

} // namespace kyrn::codec

using namespace kyrn::codec;

// Fixed-width integers ---------------------------------------------------------------------------

#define KYRN_INTEGER_CODEC(name, type)                                                             \
  KYRN_API void kyrn_##name##_pack(uint8_t* out, type value) { storeBigEndian(out, value); }       \
  KYRN_API void kyrn_##name##_unpack(type* value, const uint8_t* in) {                             \
    *value = loadBigEndian<type>(in);                                                              \
  }
// Each line defines kyrn_<name>_pack, which writes the value to out through storeBigEndian, and
// kyrn_<name>_unpack, which reads it back. The caller provides room for the type's width.
KYRN_INTEGER_CODEC(int8, int8_t)
KYRN_INTEGER_CODEC(uint8, uint8_t)
KYRN_INTEGER_CODEC(int16, int16_t)
KYRN_INTEGER_CODEC(uint16, uint16_t)
KYRN_INTEGER_CODEC(int32, int32_t)
KYRN_INTEGER_CODEC(uint32, uint32_t)
KYRN_INTEGER_CODEC(int64, int64_t)
KYRN_INTEGER_CODEC(uint64, uint64_t)
#undef KYRN_INTEGER_CODEC

KYRN_API void kyrn_float_pack(uint8_t* out, float value) {
  // The float travels as the 32-bit fixed-point word from floatToWord, so the fraction bits it
  // keeps depend on the magnitude of its integer part.
  storeBigEndian(out, floatToWord(value));
}

KYRN_API void kyrn_float_unpack(float* value, const uint8_t* in) {
  *value = wordToFloat(loadBigEndian<uint32_t>(in));
}

// Binary and strings -----------------------------------------------------------------------------

namespace {

// The caller vouches for the whole encoded value: the raw unpack functions have no length.
constexpr uint64_t k_unbounded = std::numeric_limits<uint64_t>::max();

// This returns the size of a new malloc'd buffer, stored in *out, that holds the prefix followed
// by n bytes. It returns 0 and leaves *out untouched when out is null, when n has no prefix form,
// when the size would overflow size_t, or when malloc fails. Example: n 0 gives the single byte
// 0x80 and returns 1.
int64_t packBytes(uint8_t** out, const void* data, uint64_t n) {
  size_t prefixBytes = lengthPrefixSize(n);
  if (!out || prefixBytes == 0 || n > SIZE_MAX - prefixBytes)
    return 0;
  auto* buffer = static_cast<uint8_t*>(std::malloc(prefixBytes + n));
  if (!buffer)
    return 0;
  writeLengthPrefix(buffer, n);
  if (n)
    std::memcpy(buffer + prefixBytes, data, n);
  *out = buffer;
  return static_cast<int64_t>(prefixBytes + n);
}

} // namespace

KYRN_API int64_t kyrn_binary_pack(uint8_t** out, const void* data, uint64_t n) {
  // Null data is accepted only for an empty value, because the memcpy is then skipped.
  if (n && !data)
    return 0;
  return packBytes(out, data, n);
}

// The outputs are cleared first, so every failure leaves a null *data and a zero *n. The return is
// the number of bytes consumed, or 0 on failure. An empty value leaves *data null and still
// returns the prefix size.
KYRN_API int64_t kyrn_binary_unpack(uint8_t** data, uint64_t* n, const uint8_t* in) {
  *data = nullptr;
  *n = 0;
  LengthPrefix prefix = readLengthPrefix(in, k_unbounded);
  if (prefix.status != PrefixStatus::ok)
    return 0;
  if (prefix.length) {
    // This guards the cast to size_t where size_t is narrower than 64 bits.
    if (prefix.length > SIZE_MAX)
      return 0;
    auto* copy = static_cast<uint8_t*>(std::malloc(prefix.length));
    if (!copy)
      return 0;
    std::memcpy(copy, in + prefix.prefixBytes, prefix.length);
    *data = copy;
  }
  *n = prefix.length;
  return static_cast<int64_t>(prefix.prefixBytes + prefix.length);
}

// Invalid UTF-16 converts to length 0 and so packs as an empty string; only running out of memory
// returns 0.
KYRN_API int64_t kyrn_string_pack(uint8_t** out, const kyrn_char* text) {
  char* utf8 = nullptr;
  size_t count = 0;
  if (!kyrn::charset::utf16ToUtf8(text, 0, &utf8, &count))
    return 0;
  int64_t total = packBytes(out, utf8, count);
  std::free(utf8);
  return total;
}

// *text is overwritten without freeing what it held. Without a valid prefix it becomes an empty
// string and the return is 0, so callers must test the return, not the text.
KYRN_API int64_t kyrn_string_unpack(kyrn_char** text, const uint8_t* in) {
  LengthPrefix prefix = readLengthPrefix(in, k_unbounded);
  bool hasData = prefix.status == PrefixStatus::ok;
  const char* bytes = hasData ? reinterpret_cast<const char*>(in + prefix.prefixBytes) : nullptr;
  *text = kyrn::charset::utf8ToUtf16(bytes, hasData ? prefix.length : 0);
  return hasData ? static_cast<int64_t>(prefix.prefixBytes + prefix.length) : 0;
}

KYRN_API int64_t kyrn_ansistring_pack(uint8_t** out, const char* text) {
  return packBytes(out, text, text ? std::strlen(text) : 0);
}

// Even without a prefix, an empty NUL-terminated copy is handed out while the return is 0. The
// length >= SIZE_MAX test keeps length + 1 from wrapping.
KYRN_API int64_t kyrn_ansistring_unpack(char** text, const uint8_t* in) {
  LengthPrefix prefix = readLengthPrefix(in, k_unbounded);
  uint64_t length = prefix.status == PrefixStatus::ok ? prefix.length : 0;
  *text = nullptr;
  if (length >= SIZE_MAX)
    return 0;
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy)
    return 0;
  if (length)
    std::memcpy(copy, in + prefix.prefixBytes, length);
  copy[length] = '\0';
  *text = copy;
  return prefix.status == PrefixStatus::ok ? static_cast<int64_t>(prefix.prefixBytes + length) : 0;
}

// Dates and times --------------------------------------------------------------------------------

KYRN_API void kyrn_date_pack(uint8_t* out, int32_t year, int32_t month, int32_t day) {
  storeDate(out, year, month, day);
}

KYRN_API void kyrn_date_unpack(int32_t* year, int32_t* month, int32_t* day, const uint8_t* in) {
  wordToDate(loadDate(in), year, month, day);
}

KYRN_API void kyrn_time_pack(uint8_t* out, int32_t hour, int32_t minute, int32_t second) {
  storeBigEndian(out, timeToWord(hour, minute, second));
}

KYRN_API void kyrn_time_unpack(int32_t* hour, int32_t* minute, int32_t* second, const uint8_t* in) {
  wordToTime(loadBigEndian<uint16_t>(in), hour, minute, second);
}

KYRN_API void kyrn_utime_pack(uint8_t* out, int32_t hour, int32_t minute, int32_t second,
                              int32_t microsecond) {
  storeBigEndian(out, utimeToWord(hour, minute, second, microsecond));
}

KYRN_API void kyrn_utime_unpack(int32_t* hour, int32_t* minute, int32_t* second,
                                int32_t* microsecond, const uint8_t* in) {
  wordToUtime(loadBigEndian<uint32_t>(in), hour, minute, second, microsecond);
}

// The date comes first, and the time follows it at offset KYRN_PACKED_DATE_SIZE;
// kyrn_datetime_unpack reads the same layout.
KYRN_API void kyrn_datetime_pack(uint8_t* out, int32_t year, int32_t month, int32_t day,
                                 int32_t hour, int32_t minute, int32_t second) {
  kyrn_date_pack(out, year, month, day);
  kyrn_time_pack(out + KYRN_PACKED_DATE_SIZE, hour, minute, second);
}

KYRN_API void kyrn_datetime_unpack(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                   int32_t* minute, int32_t* second, const uint8_t* in) {
  kyrn_date_unpack(year, month, day, in);
  kyrn_time_unpack(hour, minute, second, in + KYRN_PACKED_DATE_SIZE);
}
