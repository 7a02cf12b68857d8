/*
 * Turns samples of any format, rate and layout into interleaved signed 16-bit output at the output
 * rate and channel count. Input that is already in that form is copied as it is. Anything else
 * goes through one swresample context, which configure rebuilds only when the format, rate or
 * layout differs from the last one set up.
 */
#include "resampler.h"

#include <cstring>

#include "kyrn_codec.h"

namespace kyrn::codec {
namespace {

bool isOutputFormat(AVSampleFormat format, int rate, const AVChannelLayout &layout) {
  return format == AV_SAMPLE_FMT_S16 && rate == kOutputRate &&
         layout.nb_channels == kOutputChannels;
}

}  // namespace

Resampler::Resampler() = default;

Resampler::~Resampler() { av_channel_layout_uninit(&m_layout); }

int Resampler::configure(AVSampleFormat format, int rate, const AVChannelLayout &layout) {
  if (m_context && format == m_format && rate == m_rate &&
      av_channel_layout_compare(&layout, &m_layout) == 0) {
    return KYRN_CODEC_OK;
  }
  m_context.reset();
  av_channel_layout_uninit(&m_layout);
  // With the context gone and the format cleared, a failed rebuild can never match the cache test
  // on the next call.
  m_format = AV_SAMPLE_FMT_NONE;

  AVChannelLayout outputLayout{};
  av_channel_layout_default(&outputLayout, kOutputChannels);
  SwrContext *context = nullptr;
  // FFmpeg 5.1 takes the layouts as non-const pointers but only reads them.
  const int made = swr_alloc_set_opts2(&context, &outputLayout, AV_SAMPLE_FMT_S16, kOutputRate,
                                       const_cast<AVChannelLayout *>(&layout), format, rate, 0,
                                       nullptr);
  av_channel_layout_uninit(&outputLayout);
  m_context.reset(context);
  // Mono plays on both channels at its own level (the default mix lowers a lone centre
  // channel by 3 dB).
  if (made >= 0 && m_context && layout.nb_channels == 1) {
    // This is set before swr_init: two rows of one coefficient each, at stride 1, copy the lone
    // channel to left and right at full level.
    const double monoToStereo[kOutputChannels] = {1.0, 1.0};
    swr_set_matrix(m_context.get(), monoToStereo, 1);
  }
  if (made < 0 || !m_context || swr_init(m_context.get()) < 0) {
    m_context.reset();
    return KYRN_CODEC_ERROR_DECODE;
  }
  // The key is stored only after the context is ready, so the cache test never matches a
  // half-built state.
  if (av_channel_layout_copy(&m_layout, &layout) < 0) {
    m_context.reset();
    return KYRN_CODEC_ERROR_MEMORY;
  }
  m_format = format;
  m_rate = rate;
  return KYRN_CODEC_OK;
}

int Resampler::convert(const uint8_t *const *input, int samples, AVSampleFormat format, int rate,
                       const AVChannelLayout &layout, uint8_t *output, int capacity) {
  if (samples < 0 || rate <= 0 || layout.nb_channels <= 0) return KYRN_CODEC_ERROR_DECODE;
  if (samples == 0) return 0;
  // room counts whole output sample frames: with 4-byte stereo 16-bit frames, a capacity of 1,002
  // bytes gives 250.
  const int room = capacity / kOutputBytesPerSample;

  if (isOutputFormat(format, rate, layout)) {
    if (samples > room) return KYRN_CODEC_ERROR_OUTPUT_SPACE;
    const size_t bytes = static_cast<size_t>(samples) * kOutputBytesPerSample;
    // Interleaved S16 has one plane, so input[0] holds all of the samples.
    std::memcpy(output, input[0], bytes);
    return static_cast<int>(bytes);
  }

  if (int result = configure(format, rate, layout); result != KYRN_CODEC_OK) return result;
  // An upper bound of what this call can produce, including what the resampler holds back.
  const int64_t expected = swr_get_out_samples(m_context.get(), samples);
  if (expected < 0) return KYRN_CODEC_ERROR_DECODE;
  if (expected > room) return KYRN_CODEC_ERROR_OUTPUT_SPACE;
  uint8_t *planes[1] = {output};
  const int converted = swr_convert(m_context.get(), planes, room,
                                    const_cast<const uint8_t **>(input), samples);
  if (converted < 0) return KYRN_CODEC_ERROR_DECODE;
  return converted * kOutputBytesPerSample;
}

}  // namespace kyrn::codec
