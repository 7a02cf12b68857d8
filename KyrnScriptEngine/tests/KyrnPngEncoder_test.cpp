// The PNG encoder of bitmaps: what it writes reads back as the same pixels (straight alpha
// included), and a stop asked between its bands of rows ends it there.
#include <gtest/gtest.h>

#include <QImage>

#include "base/KyrnPngEncoder.h"

namespace {

QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = (uint32_t(1 + (x * 37 + y) % 255) << 24) | uint32_t(x * 2654435761u + y) >> 8;
  }
  return image;
}

TEST(KyrnPngEncoder, WritesWhatReadsBackAsTheSamePixels) {
  for (const QSize size : {QSize(1, 1), QSize(3, 200), QSize(257, 65)}) {
    SCOPED_TRACE(size.width());
    const QImage image = Pattern(size.width(), size.height());
    const QByteArray png = KyrnEncodePng(image, {});
    QImage read;
    ASSERT_TRUE(read.loadFromData(png, "PNG"));
    EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32), image);
  }
}

TEST(KyrnPngEncoder, AStopBetweenBandsEndsTheEncoding) {
  const QImage image = Pattern(64, 1000);
  int asked = 0;
  EXPECT_TRUE(KyrnEncodePng(image, [&asked] { return ++asked == 3; }).isNull());
  EXPECT_EQ(asked, 3);
  asked = 0;
  EXPECT_FALSE(KyrnEncodePng(image, [&asked] { return ++asked > 1000; }).isNull());
  EXPECT_EQ(asked, 16);  // a band of 64 rows at a time
}

}  // namespace
