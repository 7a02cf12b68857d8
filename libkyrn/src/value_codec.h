#pragma once
// Building blocks of the value encoding, shared by the raw pack/unpack functions and the
// bounded blob reads. Every decoder here takes the number of bytes available and never reads
// past it.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kyrn::codec {

template <typename T> inline void storeBigEndian(uint8_t* out, T value) {
  using U = std::make_unsigned_t<T>;
  U bits = static_cast<U>(value);
  for (size_t i = sizeof(T); i-- > 0;) {
    out[i] = static_cast<uint8_t>(bits & 0xFFu);
    bits = static_cast<U>(bits >> 8);
  }
}

template <typename T> inline T loadBigEndian(const uint8_t* in) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    bits = static_cast<U>((bits << 8) | in[i]);
  return static_cast<T>(bits);
}

// Length prefix -------------------------------------------------------------------------------

constexpr size_t k_maxPrefixBytes = 8;

// Bytes of the shortest prefix for n; 0 when n cannot be encoded.
size_t lengthPrefixSize(uint64_t n);
// Writes the shortest prefix for n (n must be encodable) and returns its size.
size_t writeLengthPrefix(uint8_t* out, uint64_t n);

enum class PrefixStatus {
  ok,       // length and prefixBytes are set
  noPrefix, // the first byte (0x00..0x0F) is no prefix
  truncated // fewer bytes available than the prefix needs (or none at all)
};
struct LengthPrefix {
  PrefixStatus status = PrefixStatus::truncated;
  uint64_t length = 0;
  size_t prefixBytes = 0;
};
LengthPrefix readLengthPrefix(const uint8_t* in, uint64_t available);

// Fixed-point float, date and time words ------------------------------------------------------

uint32_t floatToWord(float value);
float wordToFloat(uint32_t word);

uint32_t dateToWord(int32_t year, int32_t month, int32_t day); // low 24 bits used
void wordToDate(uint32_t word, int32_t* year, int32_t* month, int32_t* day);
uint16_t timeToWord(int32_t hour, int32_t minute, int32_t second);
void wordToTime(uint16_t word, int32_t* hour, int32_t* minute, int32_t* second);
uint32_t utimeToWord(int32_t hour, int32_t minute, int32_t second, int32_t microsecond);
void wordToUtime(uint32_t word, int32_t* hour, int32_t* minute, int32_t* second,
                 int32_t* microsecond);

void storeDate(uint8_t* out, int32_t year, int32_t month, int32_t day);
uint32_t loadDate(const uint8_t* in);

} // namespace kyrn::codec
