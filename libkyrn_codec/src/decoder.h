#pragma once
// The common face of the video and audio decoders behind a kyrn_codec handle.

#include <cstdint>
#include <memory>

#include "kyrn_codec.h"

namespace kyrn::codec {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes one frame into output (capacity bytes); returns 0 or a KYRN_CODEC_ERROR_* code and
  // sets outputLength to the bytes written (0 on failure).
  virtual int convert(const uint8_t *frame, int length, uint8_t *output, int capacity,
                      int &outputLength) = 0;
  // Video decoders: the size of the pictures from the next frame on; sets outputSize to the
  // bytes one of them takes. Returns 0 or a KYRN_CODEC_ERROR_* code (the size stays then).
  virtual int setOutputSize(int width, int height, int &outputSize) {
    (void)width;
    (void)height;
    (void)outputSize;
    return KYRN_CODEC_ERROR_ARGUMENT;  // not a video decoder
  }
};

}  // namespace kyrn::codec

struct kyrn_codec {
  std::unique_ptr<kyrn::codec::Decoder> impl;
};
