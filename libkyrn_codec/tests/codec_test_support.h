#pragma once
// Helpers shared by the decoder tests: records, an owning decoder handle, picture comparison.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kyrn_codec.h"

namespace kyrn::codec::test {

// The stream the decode tests encode: its picture size and its length in frames.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 8;

inline kyrn_codec_params videoParams(uint8_t format, int width, int height) {
  kyrn_codec_params params;
  kyrn_codec_params_init(&params);
  params.format = format;
  params.width = width;
  params.height = height;
  return params;
}

inline kyrn_codec_params audioParams(uint8_t format, int sampleRate, int channels) {
  kyrn_codec_params params;
  kyrn_codec_params_init(&params);
  params.format = format;
  params.sample_rate = sampleRate;
  params.channels = channels;
  return params;
}

// Puts a malloc() copy of `data` into the record, as the protocol library does.
inline void setExtraData(kyrn_codec_params &params, const std::vector<uint8_t> &data) {
  kyrn_codec_params_freedata(&params);
  if (data.empty()) return;
  params.extra_data = static_cast<uint8_t *>(std::malloc(data.size()));
  std::memcpy(params.extra_data, data.data(), data.size());
  params.extra_size = static_cast<int>(data.size());
}

// A decoder with an output buffer of exactly the reported size, so that a write past it is
// caught by the address sanitizer.
class TestDecoder {
 public:
  TestDecoder(const kyrn_codec_params &input, const kyrn_codec_params &output) {
    result = kyrn_codec_create(&decoder, &input, &output, &decodedSize);
    if (result == KYRN_CODEC_OK) buffer.resize(static_cast<size_t>(decodedSize));
  }
  ~TestDecoder() { kyrn_codec_destroy(decoder); }
  TestDecoder(const TestDecoder &) = delete;
  TestDecoder &operator=(const TestDecoder &) = delete;

  // Decodes one frame into the buffer; outputLength receives the bytes written.
  int convert(const std::vector<uint8_t> &frame) {
    return kyrn_codec_convert(decoder, frame.data(), static_cast<int>(frame.size()),
                              buffer.data(), decodedSize, &outputLength);
  }
  const uint32_t *pixels() const { return reinterpret_cast<const uint32_t *>(buffer.data()); }

  kyrn_codec *decoder = nullptr;
  int result = 0;
  int decodedSize = 0;
  int outputLength = 0;
  std::vector<uint8_t> buffer;
};

// Mean absolute difference per colour component between two ARGB pictures.
inline double meanAbsError(const uint32_t *a, const uint32_t *b, size_t pixels) {
  uint64_t sum = 0;
  for (size_t i = 0; i < pixels; ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      sum += static_cast<uint64_t>(std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                            static_cast<int>((b[i] >> shift) & 0xFF)));
    }
  }
  return pixels == 0 ? 0.0 : static_cast<double>(sum) / (pixels * 3.0);
}

inline bool allOpaque(const uint32_t *pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if ((pixels[i] >> 24) != 0xFF) return false;
  }
  return true;
}

inline std::vector<uint8_t> asBytes(const std::vector<uint32_t> &pixels) {
  const auto *begin = reinterpret_cast<const uint8_t *>(pixels.data());
  return {begin, begin + pixels.size() * 4};
}

inline std::vector<uint8_t> asBytes(const std::vector<int16_t> &samples) {
  const auto *begin = reinterpret_cast<const uint8_t *>(samples.data());
  return {begin, begin + samples.size() * 2};
}

}  // namespace kyrn::codec::test
