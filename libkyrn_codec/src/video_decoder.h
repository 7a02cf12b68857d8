#pragma once
// Video: encoded pictures (or raw ARGB) in, one output picture of the wanted size out.

#include "channel_decoder.h"
#include "picture_writer.h"

#include <memory>

namespace kyrn::codec {

struct VideoSettings {
  StreamSettings stream;  // codec AV_CODEC_ID_NONE: raw ARGB frames of inputWidth x inputHeight
  int inputWidth;
  int inputHeight;
  AVPixelFormat outputFormat;
  int outputWidth;
  int outputHeight;
};

class VideoDecoder final : public ChannelDecoder {
 public:
  explicit VideoDecoder(const VideoSettings &settings);
  // Returns 0 or a KYRN_CODEC_ERROR_* code; the decoder is usable only after 0.
  int open();
  int outputSize() const { return m_writer->outputSize(); }
  int setOutputSize(int width, int height, int &outputSize) override;

 private:
  int convertRaw(const uint8_t *frame, int length, uint8_t *output, int capacity,
                 int &outputLength) override;
  int convertEncoded(const uint8_t *frame, int length, uint8_t *output, int capacity,
                     int &outputLength) override;

  int m_inputWidth;
  int m_inputHeight;
  AVPixelFormat m_outputFormat;
  std::unique_ptr<PictureWriter> m_writer;
  FramePtr m_received;
  FramePtr m_picture;
};

}  // namespace kyrn::codec
