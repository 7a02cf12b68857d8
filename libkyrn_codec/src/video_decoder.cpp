#include "video_decoder.h"

#include "kyrn_codec.h"

namespace kyrn::codec {
namespace {

// The JPEG-range formats are the plain YUV formats with full-range samples; the scaler wants
// the plain format and the range stated separately.
AVPixelFormat plainFormat(AVPixelFormat format, bool &fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

}  // namespace

VideoDecoder::VideoDecoder(const VideoSettings &settings)
    : ChannelDecoder(settings.stream),
      m_inputWidth(settings.inputWidth),
      m_inputHeight(settings.inputHeight),
      m_outputFormat(settings.outputFormat),
      m_writer(std::make_unique<PictureWriter>(settings.outputFormat, settings.outputWidth,
                                               settings.outputHeight)) {}

int VideoDecoder::open() {
  if (m_writer->outputSize() <= 0) return KYRN_CODEC_ERROR_SIZE;
  if (isRaw()) return KYRN_CODEC_OK;
  m_received.reset(av_frame_alloc());
  m_picture.reset(av_frame_alloc());
  if (!m_received || !m_picture) return KYRN_CODEC_ERROR_MEMORY;
  return openStream();
}

int VideoDecoder::convertRaw(const uint8_t *frame, int length, uint8_t *output, int capacity,
                             int &outputLength) {
  const int stride = m_inputWidth * 4;
  if (static_cast<int64_t>(length) != static_cast<int64_t>(stride) * m_inputHeight) {
    return KYRN_CODEC_ERROR_DECODE;
  }
  const uint8_t *planes[4] = {frame, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  const SourcePicture source{planes,   strides, AV_PIX_FMT_RGB32, m_inputWidth,
                             m_inputHeight, false, AVCOL_SPC_UNSPECIFIED};
  return m_writer->write(source, output, capacity, outputLength);
}

int VideoDecoder::convertEncoded(const uint8_t *frame, int length, uint8_t *output,
                                 int capacity, int &outputLength) {
  if (int sent = stream().send(frame, length); sent != KYRN_CODEC_OK) return sent;

  // Everything the packet yields is drained so the decoder never holds frames back; the
  // last picture is the one shown.
  bool havePicture = false;
  bool damaged = false;
  for (;;) {
    const int received = stream().receive(m_received.get());
    if (received == 1) break;
    if (received != 0) {
      damaged = true;
      break;
    }
    av_frame_unref(m_picture.get());
    av_frame_move_ref(m_picture.get(), m_received.get());
    havePicture = true;
  }
  if (!havePicture) return damaged ? KYRN_CODEC_ERROR_DECODE : KYRN_CODEC_ERROR_NO_PICTURE;

  // A picture with concealed errors (decode_error_flags, AV_FRAME_FLAG_CORRUPT) is shown: it
  // is the best picture the stream gives until its next key frame.
  const AVFrame &picture = *m_picture;
  bool fullRange = picture.color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format = plainFormat(static_cast<AVPixelFormat>(picture.format), fullRange);
  const SourcePicture source{picture.data, picture.linesize, format,       picture.width,
                             picture.height, fullRange,      picture.colorspace};
  const int result = m_writer->write(source, output, capacity, outputLength);
  av_frame_unref(m_picture.get());
  return result;
}

int VideoDecoder::setOutputSize(int width, int height, int &outputSize) {
  if (width == 0 && height == 0) {
    width = m_inputWidth;
    height = m_inputHeight;
  }
  // The new writer is made before the old one goes, so a failure leaves the decoder as it was.
  auto writer = std::make_unique<PictureWriter>(m_outputFormat, width, height);
  if (writer->outputSize() <= 0) return KYRN_CODEC_ERROR_SIZE;
  m_writer = std::move(writer);
  outputSize = m_writer->outputSize();
  return KYRN_CODEC_OK;
}

}  // namespace kyrn::codec
