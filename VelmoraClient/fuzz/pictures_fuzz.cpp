// Fuzz target of the pictures the client decodes, each through the client's own path: a
// thumbnail of the content site, read from its cache file by the start screen's thumbnail cache
// (on its worker thread, fitted into a tile's square, then asked for again and found in the
// cache), or a model's thumbnail from the server (data 58), decoded under the allocation limit,
// checked against the bitmap's size limits (IsValidSize) and shown in the model's bitmap.
//
// Input: one byte, its lowest bit choosing the source (0 the content site, 1 the server) and the
// next two the side of the tile (64 to 512), then the picture's bytes.
//
// Seeds (corpus/pictures): the thumbnails of the test server's content site (the demo
// contents' pictures and the one of 4,000 x 4,000 pixels that compresses to a few kilobytes) and
// the picture the test server sends back for an empty upload (255/0) (cut with
// testing/fuzz/ask_test_server.py).
#include <cstdint>
#include <cstdlib>
#include <exception>

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QObject>

#include <KyrnBitmap.h>

#include "FuzzClient.h"
#include "forms/ThumbnailCache.h"
#include "fuzz_input_file.h"
#include "modules/ModelContents.h"
#include "project/ProjectUnit.h"

using namespace velmora;

namespace {

#include "data_updates_project.inc"

constexpr uint32_t kModelId = 11;  // Office, among the project's models

void SiteThumbnail(const uint8_t* data, size_t size, int side) {
  static kyrn_fuzz::InputFile file(".jpg");  // the cache names every thumbnail so
  const QString path = QString::fromLocal8Bit(file.Write(data, size));
  // A cache of the input's own: the file's name and time may be those of the input before.
  TThumbnailCache cache;
  QObject receiver;
  bool ready = false;
  QImage picture;
  if (!cache.Picture(path, side, &picture, &receiver, [&](const QImage&) { ready = true; })) {
    while (!ready) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  // Decoded once: the cache answers the second order at once.
  if (!cache.Picture(path, side, &picture, &receiver, [](const QImage&) { std::abort(); })) std::abort();
  if (picture.width() > side || picture.height() > side) std::abort();
}

void ServerThumbnail(const uint8_t* data, size_t size) {
  TFuzzSession session;
  TKyrnBlobPtr models = FuzzBlob(kProjectModels, sizeof kProjectModels);
  session.Project.ParseContent(21, models.get());
  TModelList* list = TModelList::Of(session.Project.ContentList.get());
  if (list == nullptr) std::abort();
  TKyrnBlobPtr payload = FuzzBlob(nullptr, 0);
  if (velmora::kyrn_api.kyrn_blob_write_uint32(payload.get(), kModelId) != 0 ||
      velmora::kyrn_api.kyrn_blob_write_binary(payload.get(), data, size) != 0) {
    std::abort();
  }
  velmora::kyrn_api.kyrn_blob_seek(payload.get(), 0, KYRN_BLOB_SEEK_START);
  try {
    TModelContent::ParseThumbnail(*list, payload.get());
  } catch (const std::exception&) {
    // A picture the client refuses leaves the model as it was.
  }
  const TModelContent* model = TModelContent::GetModelFromModelID(*list, kModelId);
  if (model == nullptr) std::abort();
  if (model->ThumbnailLoaded && !TKyrnBitmapInstance::IsValidSize(model->Bitmap->Width(), model->Bitmap->Height())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  if ((choice & 1) == 0) {
    SiteThumbnail(data + 1, size - 1, 64 << ((choice >> 1) & 3));
  } else {
    ServerThumbnail(data + 1, size - 1);
  }
  return 0;
}
