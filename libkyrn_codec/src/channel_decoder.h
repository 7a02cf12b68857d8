#pragma once
// What the video and audio decoders share: raw frames when the channel names no codec,
// otherwise encoded frames through one FFmpeg decoder.

#include "decoder.h"
#include "stream_decoder.h"

namespace kyrn::codec {

class ChannelDecoder : public Decoder {
 public:
  int convert(const uint8_t *frame, int length, uint8_t *output, int capacity,
              int &outputLength) final;

 protected:
  explicit ChannelDecoder(const StreamSettings &source) : m_source(source) {}

  bool isRaw() const { return m_source.codec == AV_CODEC_ID_NONE; }
  const StreamSettings &source() const { return m_source; }
  // Opens the FFmpeg decoder. It copies the extra data, so the caller's block may go after.
  int openStream();
  StreamDecoder &stream() { return m_stream; }

 private:
  virtual int convertRaw(const uint8_t *frame, int length, uint8_t *output, int capacity,
                         int &outputLength) = 0;
  virtual int convertEncoded(const uint8_t *frame, int length, uint8_t *output, int capacity,
                             int &outputLength) = 0;

  StreamSettings m_source;
  StreamDecoder m_stream;
};

}  // namespace kyrn::codec
