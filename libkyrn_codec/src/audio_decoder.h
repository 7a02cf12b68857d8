#pragma once
// Audio: encoded frames (or raw PCM) in, PCM at 48,000 Hz stereo out.

#include "channel_decoder.h"
#include "resampler.h"

namespace kyrn::codec {

// The input: codec AV_CODEC_ID_NONE means raw signed 16-bit interleaved PCM; sampleRate and
// channels describe the input either way.
using AudioSettings = StreamSettings;

class AudioDecoder final : public ChannelDecoder {
 public:
  explicit AudioDecoder(const AudioSettings &settings);
  ~AudioDecoder() override;
  // Returns 0 or a KYRN_CODEC_ERROR_* code; the decoder is usable only after 0.
  int open();

 private:
  int convertRaw(const uint8_t *frame, int length, uint8_t *output, int capacity,
                 int &outputLength) override;
  int convertEncoded(const uint8_t *frame, int length, uint8_t *output, int capacity,
                     int &outputLength) override;

  AVChannelLayout m_rawLayout{};
  Resampler m_resampler;
  FramePtr m_received;
};

}  // namespace kyrn::codec
