#pragma once
// What the client's fuzz targets share: the application the units expect (offscreen) and the
// eight libraries bound from the program's folder, once per process.
#include <QApplication>

#include <cstdint>
#include <cstdlib>

#include "ProjectFixture.h"
#include "binding/KyrnLibraries.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

inline void StartClientForFuzzing() {
  static int argc = 1;
  static char name[] = "velmora-fuzz";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication application(argc, argv);
  static const bool bound = (LoadKyrnLibraries(), true);
  (void)bound;
}

// The session's project the targets parse with, made on the first call and kept for the
// process. The targets' initializer (FuzzClient.cpp) makes it: what the first input allocates
// and keeps, libFuzzer reports as that input's leak.
inline TProject& FuzzProject() {
  static TProject* project = [] {
    auto* made = new TProject;
    GiveSessionObjects(*made);
    return made;
  }();
  return *project;
}

// A blob holding a copy of the bytes, positioned at its start.
inline TKyrnBlobPtr FuzzBlob(const uint8_t* data, size_t size) {
  kyrn_blob* blob = nullptr;
  if (kyrn_api.kyrn_blob_create(&blob) != 0) std::abort();
  TKyrnBlobPtr owned(blob);
  if (size > 0 && kyrn_api.kyrn_blob_write_direct(blob, data, size) != 0) std::abort();
  kyrn_api.kyrn_blob_seek(blob, 0, KYRN_BLOB_SEEK_START);
  return owned;
}

}  // namespace velmora
