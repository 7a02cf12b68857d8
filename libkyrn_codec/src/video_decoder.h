#pragma once
// Video: encoded pictures (or raw ARGB) in, one output picture of the wanted size out.

#include <memory>

#include "decoder.h"
#include "picture_writer.h"
#include "stream_decoder.h"

namespace kyrn::codec {

struct VideoSettings {
  AVCodecID codec;  // AV_CODEC_ID_NONE: raw ARGB frames of inputWidth x inputHeight
  const uint8_t *extraData;
  int extraSize;
  int inputWidth;
  int inputHeight;
  AVPixelFormat outputFormat;
  int outputWidth;
  int outputHeight;
};

class VideoDecoder final : public Decoder {
 public:
  explicit VideoDecoder(const VideoSettings &settings);
  // Returns 0 or a KYRN_CODEC_ERROR_* code; the decoder is usable only after 0.
  int open();
  int outputSize() const { return m_writer.outputSize(); }

  int convert(const uint8_t *frame, int length, uint8_t *output, int capacity,
              int &outputLength) override;

 private:
  int convertRaw(const uint8_t *frame, int length, uint8_t *output, int capacity,
                 int &outputLength);
  int convertEncoded(const uint8_t *frame, int length, uint8_t *output, int capacity,
                     int &outputLength);

  VideoSettings m_settings;
  PictureWriter m_writer;
  StreamDecoder m_stream;
  FramePtr m_received;
  FramePtr m_picture;
};

}  // namespace kyrn::codec
