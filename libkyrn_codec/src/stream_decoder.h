#pragma once
// One FFmpeg decoder set up for low delay, fed from padded copies of the caller's frames.

#include <cstdint>

#include "ffmpeg_ptr.h"

namespace kyrn::codec {

struct StreamSettings {
  AVCodecID codec = AV_CODEC_ID_NONE;
  const uint8_t *extraData = nullptr;
  int extraSize = 0;
  int sampleRate = 0;  // audio hints
  int channels = 0;
};

class StreamDecoder {
 public:
  // Returns 0 or a KYRN_CODEC_ERROR_* code.
  int open(const StreamSettings &settings);

  // Hands one frame to the decoder; returns 0, or KYRN_CODEC_ERROR_DECODE when the decoder
  // refuses it, KYRN_CODEC_ERROR_MEMORY when the copy cannot be made.
  int send(const uint8_t *frame, int length);
  // The next decoded frame: 0 when one is in `frame`, 1 when none is left for this packet,
  // KYRN_CODEC_ERROR_DECODE on a decoding error.
  int receive(AVFrame *frame);

 private:
  // A buffer reused for every frame while the decoder holds no reference to it, so steady
  // decoding allocates nothing; the padding after the data stays zero.
  int fillInput(const uint8_t *frame, int length);

  CodecContextPtr m_context;
  PacketPtr m_packet;
  BufferPtr m_input;
};

}  // namespace kyrn::codec
