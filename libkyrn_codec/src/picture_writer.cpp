#include "picture_writer.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "kyrn_codec.h"

namespace kyrn::codec {

PictureWriter::PictureWriter(AVPixelFormat outputFormat, int width, int height)
    : m_outputFormat(outputFormat),
      m_width(width),
      m_height(height),
      m_outputSize(av_image_get_buffer_size(outputFormat, width, height, 1)) {}

PictureWriter::~PictureWriter() { sws_freeContext(m_resizer); }

PictureWriter::Converter::~Converter() { sws_freeContext(m_context); }

SwsContext *PictureWriter::Converter::get(const SourcePicture &source, int sourceWidth,
                                          int sourceHeight, AVPixelFormat outputFormat,
                                          int width, int height) {
  SwsContext *context =
      sws_getCachedContext(m_context, sourceWidth, sourceHeight, source.format, width, height,
                           outputFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (context == nullptr) {
    m_context = nullptr;  // sws_getCachedContext freed the old one
    return nullptr;
  }
  if (context != m_context || !m_detailsSet || source.fullRange != m_lastFullRange ||
      source.colorSpace != m_lastColorSpace) {
    m_context = context;
    // The source's matrix and range; the output is always full-range RGB or video-range YUV.
    const int *coefficients = sws_getCoefficients(source.colorSpace);
    const bool outputFullRange = outputFormat == AV_PIX_FMT_RGB32;
    sws_setColorspaceDetails(context, coefficients, source.fullRange ? 1 : 0, coefficients,
                             outputFullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    m_detailsSet = true;
    m_lastFullRange = source.fullRange;
    m_lastColorSpace = source.colorSpace;
  }
  return context;
}

int PictureWriter::write(const SourcePicture &source, uint8_t *output, int capacity,
                         int &written) {
  written = 0;
  if (m_outputSize <= 0 || capacity < m_outputSize) return KYRN_CODEC_ERROR_OUTPUT_SPACE;
  if (source.width <= 0 || source.height <= 0) return KYRN_CODEC_ERROR_DECODE;
  const bool sameArgb = source.format == AV_PIX_FMT_RGB32 && m_outputFormat == AV_PIX_FMT_RGB32 &&
                        source.width == m_width && source.height == m_height;
  const int result = sameArgb ? copyArgb(source, output) : scale(source, output);
  if (result == KYRN_CODEC_OK) written = m_outputSize;
  return result;
}

int PictureWriter::copyArgb(const SourcePicture &source, uint8_t *output) {
  // Pixels are copied as they are but with an opaque alpha, as every ARGB output has.
  auto *target = reinterpret_cast<uint32_t *>(output);
  for (int row = 0; row < m_height; ++row) {
    const uint8_t *line = source.planes[0] + static_cast<ptrdiff_t>(row) * source.strides[0];
    for (int column = 0; column < m_width; ++column) {
      uint32_t pixel;
      std::memcpy(&pixel, line + static_cast<size_t>(column) * 4, sizeof pixel);
      *target++ = pixel | 0xFF000000u;
    }
  }
  return KYRN_CODEC_OK;
}

int PictureWriter::resizeThenConvert(const SourcePicture &source, uint8_t *output) {
  // Shrinking averages the pixels each output pixel covers; enlarging interpolates.
  const bool shrinks = m_width < source.width || m_height < source.height;
  SwsContext *resizer = sws_getCachedContext(
      m_resizer, source.width, source.height, AV_PIX_FMT_YUV420P, m_width, m_height,
      AV_PIX_FMT_YUV420P, shrinks ? SWS_AREA : SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  m_resizer = resizer;
  if (resizer == nullptr) return KYRN_CODEC_ERROR_DECODE;
  // Its default details leave the samples' range and matrix as they are: the conversion after
  // it applies the source's.

  // Rows as wide as the picture: the converter after it writes no pixel past a row's end then.
  // The slack after the planes takes what the vector code reads and writes beyond the last row.
  constexpr size_t kSlack = 256;
  const int chromaWidth = (m_width + 1) / 2;
  const int chromaHeight = (m_height + 1) / 2;
  const size_t lumaBytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  const size_t chromaBytes = static_cast<size_t>(chromaWidth) * static_cast<size_t>(chromaHeight);
  m_resized.resize(lumaBytes + 2 * chromaBytes + kSlack);
  uint8_t *planes[4] = {m_resized.data(), m_resized.data() + lumaBytes,
                        m_resized.data() + lumaBytes + chromaBytes, nullptr};
  const int strides[4] = {m_width, chromaWidth, chromaWidth, 0};
  if (sws_scale(resizer, source.planes, source.strides, 0, source.height, planes, strides) !=
      m_height) {
    return KYRN_CODEC_ERROR_DECODE;
  }
  const SourcePicture resized{planes,   strides,  AV_PIX_FMT_YUV420P, m_width,
                              m_height, source.fullRange, source.colorSpace};
  return scale(resized, output);
}

int PictureWriter::scale(const SourcePicture &source, uint8_t *output) {
  if (m_outputFormat == AV_PIX_FMT_RGB32 && source.format == AV_PIX_FMT_YUV420P &&
      (source.width != m_width || source.height != m_height)) {
    return resizeThenConvert(source, output);
  }
  SwsContext *scaler = m_scaler.get(source, source.width, source.height, m_outputFormat,
                                     m_width, m_height);
  if (scaler == nullptr) return KYRN_CODEC_ERROR_DECODE;

  if (m_outputFormat == AV_PIX_FMT_RGB32) return writeArgbRows(scaler, source, output);
  uint8_t *planes[4] = {};
  int strides[4] = {};
  if (av_image_fill_arrays(planes, strides, output, m_outputFormat, m_width, m_height, 1) < 0) {
    return KYRN_CODEC_ERROR_DECODE;
  }
  const int rows =
      sws_scale(scaler, source.planes, source.strides, 0, source.height, planes, strides);
  return rows == m_height ? KYRN_CODEC_OK : KYRN_CODEC_ERROR_DECODE;
}

int PictureWriter::writeArgbRows(SwsContext *scaler, const SourcePicture &source,
                                 uint8_t *output) {
  // swscale's vector code writes whole blocks of pixels, up to kRowOverrun bytes past the end
  // of a row whose width is no multiple of a block (the next row overwrites them, the last
  // row's would leave the picture). Such pictures are written into a buffer with room after
  // each row and copied from there.
  constexpr int kBlockPixels = 32;
  constexpr int kRowOverrun = 128;
  const int rowBytes = m_width * 4;
  const bool wholeBlocks = m_width % kBlockPixels == 0;
  const int writtenRowBytes = wholeBlocks ? rowBytes : rowBytes + kRowOverrun;
  uint8_t *target = output;
  if (!wholeBlocks) {
    m_paddedRows.resize(static_cast<size_t>(writtenRowBytes) * static_cast<size_t>(m_height));
    target = m_paddedRows.data();
  }
  uint8_t *planes[4] = {target, nullptr, nullptr, nullptr};
  const int strides[4] = {writtenRowBytes, 0, 0, 0};
  if (sws_scale(scaler, source.planes, source.strides, 0, source.height, planes, strides) !=
      m_height) {
    return KYRN_CODEC_ERROR_DECODE;
  }
  if (!wholeBlocks) {
    for (int row = 0; row < m_height; ++row) {
      std::memcpy(output + static_cast<size_t>(row) * static_cast<size_t>(rowBytes),
                  target + static_cast<size_t>(row) * static_cast<size_t>(writtenRowBytes),
                  static_cast<size_t>(rowBytes));
    }
  }
  return KYRN_CODEC_OK;
}

}  // namespace kyrn::codec
