/*
 * Turns one channel's audio into the library's PCM. Raw S16 input goes straight to the Resampler.
 * Encoded packets go through the FFmpeg stream decoder, and each frame it yields goes through the
 * same Resampler. open() must succeed before any convert; the raw path needs no FFmpeg decoder or
 * frame.
 */
#include "audio_decoder.h"

#include "kyrn_codec.h"

namespace kyrn::codec {

AudioDecoder::AudioDecoder(const AudioSettings &settings) : ChannelDecoder(settings) {
  // Raw input carries no layout of its own, so the default layout for its channel count stands for
  // it in every raw conversion.
  av_channel_layout_default(&m_rawLayout, settings.channels);
}

AudioDecoder::~AudioDecoder() { av_channel_layout_uninit(&m_rawLayout); }

int AudioDecoder::open() {
  if (isRaw()) return KYRN_CODEC_OK;
  // One frame is reused for every receive; it is unreferenced after each one, so it holds no data
  // between calls.
  m_received.reset(av_frame_alloc());
  if (!m_received) return KYRN_CODEC_ERROR_MEMORY;
  return openStream();
}

int AudioDecoder::convertRaw(const uint8_t *frame, int length, uint8_t *output, int capacity,
                             int &outputLength) {
  const int bytesPerSample = 2 * source().channels;
  // Only whole sample frames are accepted: with 2 channels a frame is 4 bytes, so a 10-byte input
  // is refused.
  if (length % bytesPerSample != 0) return KYRN_CODEC_ERROR_DECODE;
  const uint8_t *planes[1] = {frame};
  const int written = m_resampler.convert(planes, length / bytesPerSample, AV_SAMPLE_FMT_S16,
                                          source().sampleRate, m_rawLayout, output, capacity);
  if (written < 0) return written;
  outputLength = written;
  return KYRN_CODEC_OK;
}

int AudioDecoder::convertEncoded(const uint8_t *frame, int length, uint8_t *output, int capacity,
                                 int &outputLength) {
  if (int sent = stream().send(frame, length); sent != KYRN_CODEC_OK) return sent;

  // Every frame the packet yields is appended; after a failure the rest is still drained so
  // the decoder is ready for the next packet.
  int result = KYRN_CODEC_OK;
  int written = 0;
  for (;;) {
    const int received = stream().receive(m_received.get());
    // 1 ends the drain with no error; any other non-zero code becomes the result.
    if (received == 1) break;
    if (received != 0) {
      result = received;
      break;
    }
    if (result == KYRN_CODEC_OK) {
      const AVFrame &samples = *m_received;
      const int converted = m_resampler.convert(
          samples.extended_data, samples.nb_samples, static_cast<AVSampleFormat>(samples.format),
          samples.sample_rate, samples.ch_layout, output + written, capacity - written);
      if (converted < 0) {
        result = converted;
      } else {
        written += converted;
      }
    }
    av_frame_unref(m_received.get());
  }
  if (result != KYRN_CODEC_OK) return result;
  outputLength = written;
  return KYRN_CODEC_OK;
}

}  // namespace kyrn::codec
