#pragma once
// Writes a picture of any size and pixel format into the caller's buffer as tightly packed
// output pixels (ARGB or I420) of the output size, scaling when the sizes differ.

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace kyrn::codec {

struct SourcePicture {
  const uint8_t *const *planes;
  const int *strides;
  AVPixelFormat format;
  int width;
  int height;
  bool fullRange;  // JPEG-range YUV
  int colorSpace;  // AVColorSpace of YUV sources
};

class PictureWriter {
 public:
  PictureWriter(AVPixelFormat outputFormat, int width, int height);
  ~PictureWriter();
  PictureWriter(const PictureWriter &) = delete;
  PictureWriter &operator=(const PictureWriter &) = delete;

  // Bytes of one output picture.
  int outputSize() const { return m_outputSize; }

  // Returns 0 and sets written to outputSize(), or a KYRN_CODEC_ERROR_* code.
  int write(const SourcePicture &source, uint8_t *output, int capacity, int &written);

 private:
  int copyArgb(const SourcePicture &source, uint8_t *output);
  int scale(const SourcePicture &source, uint8_t *output);
  // 4:2:0 pictures of another size to ARGB: scaled as planes first, then converted at the
  // output size, which together take a fraction of swscale's scaling straight into ARGB.
  int resizeThenConvert(const SourcePicture &source, uint8_t *output);
  // The ARGB picture through `scaler`, never a byte past the output.
  int writeArgbRows(SwsContext *scaler, const SourcePicture &source, uint8_t *output);

  AVPixelFormat m_outputFormat;
  int m_width;
  int m_height;
  int m_outputSize;
  // A conversion context with the source's colour details, kept while the sizes and formats
  // stay (sws_getCachedContext).
  class Converter {
   public:
    Converter() = default;
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    // Null when swscale offers no such conversion.
    SwsContext *get(const SourcePicture &source, int sourceWidth, int sourceHeight,
                    AVPixelFormat outputFormat, int width, int height);

   private:
    SwsContext *m_context = nullptr;
    bool m_detailsSet = false;
    bool m_lastFullRange = false;
    int m_lastColorSpace = -1;
  };

  Converter m_scaler;
  SwsContext *m_resizer = nullptr;  // the planes' scaler of resizeThenConvert, the same way
  std::vector<uint8_t> m_resized;   // its planes at the output size, rows unpadded
  std::vector<uint8_t> m_paddedRows;  // writeArgbRows' picture, with room after each row
};

}  // namespace kyrn::codec
