#include "KyrnGraphicsLibrary.h"

#include <utility>

#include "KyrnLibraryLoader.h"

TKyrnGraphicsApi kyrn_graphics_api;

namespace {

// Never destroyed, like the libkyrn module: the library stays loaded until the process ends.
TKyrnLibraryModule& GraphicsModule() {
  static TKyrnLibraryModule& module = *new TKyrnLibraryModule("libkyrn_graphics.so");
  return module;
}

}  // namespace

void LoadKyrnGraphicsLibrary() { GraphicsModule().Load(kyrn_graphics_api); }

void UnloadKyrnGraphicsLibrary() { GraphicsModule().Unload(kyrn_graphics_api); }

// The tests' choice of the graphics library's file (declared in tests/KyrnEngineTestHooks.h).
KYRN_SCRIPT_EXPORT void SetKyrnGraphicsLibraryFile(std::string path) {
  GraphicsModule().SetFileOverride(std::move(path));
}
