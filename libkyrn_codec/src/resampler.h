#pragma once
// Converts samples of any format, rate and layout to the output PCM: signed 16-bit
// interleaved, 48,000 Hz, stereo.

#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "ffmpeg_ptr.h"

namespace kyrn::codec {

inline constexpr int kOutputRate = 48000;
inline constexpr int kOutputChannels = 2;
inline constexpr int kOutputBytesPerSample = 2 * kOutputChannels;

class Resampler {
 public:
  Resampler();
  ~Resampler();
  Resampler(const Resampler &) = delete;
  Resampler &operator=(const Resampler &) = delete;

  // Converts `samples` samples per channel at `input` into output, which has room for
  // `capacity` bytes; returns the bytes written or a KYRN_CODEC_ERROR_* code. Input that
  // already is the output format is copied unchanged. Nothing is converted when the result
  // might not fit.
  int convert(const uint8_t *const *input, int samples, AVSampleFormat format, int rate,
              const AVChannelLayout &layout, uint8_t *output, int capacity);

 private:
  int configure(AVSampleFormat format, int rate, const AVChannelLayout &layout);

  ResamplePtr m_context;
  AVSampleFormat m_format = AV_SAMPLE_FMT_NONE;
  int m_rate = 0;
  AVChannelLayout m_layout{};
};

}  // namespace kyrn::codec
