/*
 * Sends each frame down the raw or encoded path, chosen by whether the source names a codec, after
 * resetting outputLength so failures report 0.
 */
#include "channel_decoder.h"

namespace kyrn::codec {

int ChannelDecoder::convert(const uint8_t *frame, int length, uint8_t *output, int capacity,
                            int &outputLength) {
  outputLength = 0;
  if (isRaw()) return convertRaw(frame, length, output, capacity, outputLength);
  return convertEncoded(frame, length, output, capacity, outputLength);
}

int ChannelDecoder::openStream() {
  const int result = m_stream.open(m_source);
  // The caller's block may be freed once the decoder is open, so no pointer to it is kept.
  m_source.extraData = nullptr;
  return result;
}

}  // namespace kyrn::codec
