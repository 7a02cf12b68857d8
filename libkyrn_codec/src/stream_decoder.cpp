#include "stream_decoder.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "kyrn_codec.h"

namespace kyrn::codec {

int StreamDecoder::open(const StreamSettings &settings) {
  const AVCodec *codec = avcodec_find_decoder(settings.codec);
  if (codec == nullptr) return KYRN_CODEC_ERROR_UNSUPPORTED;
  m_context.reset(avcodec_alloc_context3(codec));
  m_packet.reset(av_packet_alloc());
  if (!m_context || !m_packet) return KYRN_CODEC_ERROR_MEMORY;

  AVCodecContext *context = m_context.get();
  if (settings.extraSize > 0) {
    context->extradata = static_cast<uint8_t *>(
        av_mallocz(static_cast<size_t>(settings.extraSize) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context->extradata == nullptr) return KYRN_CODEC_ERROR_MEMORY;
    std::memcpy(context->extradata, settings.extraData, static_cast<size_t>(settings.extraSize));
    context->extradata_size = settings.extraSize;
  }
  if (codec->type == AVMEDIA_TYPE_VIDEO) {
    // The announced size is not passed on: the stream's own headers give it, and a hint can
    // mislead (the MJPEG decoder takes a picture of half the hinted height for one field).
    // Pictures larger than the biggest announced size are refused by the decoder itself.
    context->max_pixels = static_cast<int64_t>(KYRN_CODEC_MAX_DIMENSION) * KYRN_CODEC_MAX_DIMENSION;
  } else {
    context->sample_rate = settings.sampleRate;
    av_channel_layout_default(&context->ch_layout, settings.channels);
  }
  // One frame in, one frame out: no reordering delay and no frame threads (each frame
  // thread holds back one frame); slice threads add no delay. Minor stream errors do not
  // abort a picture: the decoder conceals them, so one damaged packet costs a blemish until
  // the next key frame rather than a frozen picture.
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  context->thread_type = FF_THREAD_SLICE;
  context->thread_count = 0;

  if (avcodec_open2(context, codec, nullptr) < 0) return KYRN_CODEC_ERROR_DECODER;
  return KYRN_CODEC_OK;
}

int StreamDecoder::fillInput(const uint8_t *frame, int length) {
  const size_t needed = static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE;
  if (!m_input || !av_buffer_is_writable(m_input.get()) || m_input->size < needed) {
    m_input.reset(av_buffer_alloc(needed));
    if (!m_input) return KYRN_CODEC_ERROR_MEMORY;
  }
  std::memcpy(m_input->data, frame, static_cast<size_t>(length));
  std::memset(m_input->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return KYRN_CODEC_OK;
}

int StreamDecoder::send(const uint8_t *frame, int length) {
  if (length <= 0 || length > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return KYRN_CODEC_ERROR_DECODE;
  if (int result = fillInput(frame, length); result != KYRN_CODEC_OK) return result;

  AVPacket *packet = m_packet.get();
  packet->buf = av_buffer_ref(m_input.get());
  if (packet->buf == nullptr) return KYRN_CODEC_ERROR_MEMORY;
  packet->data = m_input->data;
  packet->size = length;
  const int sent = avcodec_send_packet(m_context.get(), packet);
  av_packet_unref(packet);
  if (sent == AVERROR(EAGAIN)) {
    // A frame of the previous packet is still waiting: cannot happen when every packet is
    // drained, but a decoder that does so is reset rather than left stuck.
    avcodec_flush_buffers(m_context.get());
    return KYRN_CODEC_ERROR_DECODE;
  }
  return sent < 0 ? KYRN_CODEC_ERROR_DECODE : KYRN_CODEC_OK;
}

int StreamDecoder::receive(AVFrame *frame) {
  const int received = avcodec_receive_frame(m_context.get(), frame);
  if (received == 0) return 0;
  if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return 1;
  return KYRN_CODEC_ERROR_DECODE;
}

}  // namespace kyrn::codec
