/*
 * Decodes image bytes through QImageReader with an allocation limit in megabytes; empty bytes or
 * any failure give a null QImage.
 */
#include "ImageDecoding.h"

#include <QBuffer>
#include <QImageReader>

namespace velmora {

QImage DecodeLimitedImage(const QByteArray& bytes, int allocationLimitMb) {
  if (bytes.isEmpty()) return QImage();
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return QImage();
  QImageReader reader(&buffer);
  reader.setAllocationLimit(allocationLimitMb);
  return reader.read();
}

}  // namespace velmora
