#pragma once
// Audio: encoded frames (or raw PCM) in, PCM at 48,000 Hz stereo out.

#include "decoder.h"
#include "resampler.h"
#include "stream_decoder.h"

namespace kyrn::codec {

struct AudioSettings {
  AVCodecID codec;  // AV_CODEC_ID_NONE: raw signed 16-bit interleaved PCM
  const uint8_t *extraData;
  int extraSize;
  int sampleRate;
  int channels;
};

class AudioDecoder final : public Decoder {
 public:
  explicit AudioDecoder(const AudioSettings &settings);
  ~AudioDecoder() override;
  // Returns 0 or a KYRN_CODEC_ERROR_* code; the decoder is usable only after 0.
  int open();

  int convert(const uint8_t *frame, int length, uint8_t *output, int capacity,
              int &outputLength) override;

 private:
  int convertRaw(const uint8_t *frame, int length, uint8_t *output, int capacity,
                 int &outputLength);
  int convertEncoded(const uint8_t *frame, int length, uint8_t *output, int capacity,
                     int &outputLength);

  AudioSettings m_settings;
  AVChannelLayout m_rawLayout{};
  Resampler m_resampler;
  StreamDecoder m_stream;
  FramePtr m_received;
};

}  // namespace kyrn::codec
