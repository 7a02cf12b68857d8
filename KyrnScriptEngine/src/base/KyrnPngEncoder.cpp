/*
 * Turns a QImage into a PNG file. Rows are converted to ARGB32 a band of 64 at a time, written as
 * Sub-filtered RGBA bytes and fed into one deflate stream, with `stop` asked before each band. The
 * finished stream becomes the IDAT chunk between IHDR and IEND, and AppendChunk frames each chunk.
 */
#include "base/KyrnPngEncoder.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The rows converted and compressed between two questions to `stop`.
constexpr int kRowsPerBand = 64;

void AppendU32(QByteArray& out, uint32_t value) {
  // Big-endian, the byte order PNG uses for chunk lengths and header fields.
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}

void AppendChunk(QByteArray& out, const char type[4], const QByteArray& data) {
  AppendU32(out, uint32_t(data.size()));
  const qsizetype start = out.size();
  out.append(type, 4);
  out.append(data);
  const auto* typed = reinterpret_cast<const Bytef*>(out.constData() + start);
  // The CRC covers the type and the data but not the length, so it starts where the type was
  // appended.
  AppendU32(out, uint32_t(crc32(crc32(0, nullptr, 0), typed, uInt(out.size() - start))));
}

// Runs deflate over `in` (flushing the stream with Z_FINISH), appending what it makes.
void Deflate(z_stream& stream, const uint8_t* in, size_t size, int flush, QByteArray& out) {
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = uInt(size);
  uint8_t buffer[1 << 16];
  do {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    // The loop repeats while deflate fills the whole buffer, since more output may be waiting;
    // under Z_FINISH it also repeats while input remains.
    deflate(&stream, flush);
    out.append(reinterpret_cast<const char*>(buffer), qsizetype(sizeof buffer - stream.avail_out));
  } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in != 0));
}

}  // namespace

QByteArray KyrnEncodePng(const QImage& image, const std::function<bool()>& stop) {
  const int width = image.width(), height = image.height();
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) throw std::bad_alloc();
  QByteArray compressed;
  // One filter-type byte and then 4 bytes a pixel: a width of 100 gives 401 bytes.
  std::vector<uint8_t> row(size_t(width) * 4 + 1);
  for (int top = 0; top < height; top += kRowsPerBand) {
    if (stop && stop()) {
      deflateEnd(&stream);
      // The stream is freed first, and a null array tells the caller the encoding stopped.
      return {};
    }
    const int rows = std::min(kRowsPerBand, height - top);
    const QImage band = image.copy(0, top, width, rows).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rows; ++y) {
      const auto* pixels = reinterpret_cast<const uint32_t*>(band.constScanLine(y));
      row[0] = 1;  // Sub: each byte less the same byte of the pixel to its left
      uint8_t left[4] = {0, 0, 0, 0};
      for (int x = 0; x < width; ++x) {
        const uint32_t p = pixels[x];
        // ARGB32 keeps a pixel as 0xAARRGGBB in a uint32, so the shifts give R, G, B, A on either
        // byte order.
        const uint8_t rgba[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
        for (int c = 0; c < 4; ++c) {
          // Wraps modulo 256: 10 after 250 is stored as 16. `left` starts at zero, so the first
          // pixel goes in unchanged.
          row[1 + size_t(x) * 4 + size_t(c)] = uint8_t(rgba[c] - left[c]);
          left[c] = rgba[c];
        }
      }
      Deflate(stream, row.data(), row.size(), Z_NO_FLUSH, compressed);
    }
  }
  // With no input, Z_FINISH drains the stream and writes the zlib trailer.
  Deflate(stream, nullptr, 0, Z_FINISH, compressed);
  deflateEnd(&stream);

  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  AppendU32(header, uint32_t(width));
  AppendU32(header, uint32_t(height));
  header.append(char(8));  // bits per sample
  header.append(char(6));  // RGBA
  header.append(3, char(0));  // deflate, adaptive filtering, no interlace
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", compressed);
  AppendChunk(png, "IEND", QByteArray());
  return png;
}
