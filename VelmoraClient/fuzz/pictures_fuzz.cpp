// Fuzz target of the pictures the client decodes: a thumbnail of the content site, read from its
// cache file and fitted into a tile's square as the thumbnail cache does, or a picture of the
// server (a project's or a model's thumbnail), decoded under the allocation limit and checked
// into the bitmap a script reads. Input: one byte, its lowest bit choosing the source (0 the
// content site, 1 the server) and the next two the side of the tile (64 to 512), then the
// picture's bytes.
//
// Seeds (corpus/pictures): the thumbnails of the test server's content site (the demo
// contents' pictures and the one of 4,000 x 4,000 pixels that compresses to a few kilobytes) and
// the picture the test server sends back for an empty upload (255/0) (cut with
// cmake/fuzz/ask_test_server.py).
#include <cstdint>

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <KyrnBitmap.h>

#include "FuzzClient.h"
#include "forms/HomeMenuItem.h"
#include "fuzz_input_file.h"
#include "modules/ModelContents.h"
#include "utils/ImageDecoding.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  ++data;
  --size;
  if ((choice & 1) == 0) {
    static kyrn_fuzz::InputFile file(".jpg");  // the cache names every thumbnail so
    const int side = 64 << ((choice >> 1) & 3);
    LoadPicture(QString::fromLocal8Bit(file.Write(data, size)), QSize(side, side));
  } else {
    const QImage picture = DecodeLimitedImage(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)),
                                              TModelContent::kThumbnailAllocationLimitMb);
    TKyrnBitmapInstance* bitmap = TKyrnBitmapInstance::Create();
    bitmap->SetImage(picture);
    TKyrnBitmapInstance::Destroy(bitmap);
  }
  return 0;
}
