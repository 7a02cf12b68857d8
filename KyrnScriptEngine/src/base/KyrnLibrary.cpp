#include "KyrnLibrary.h"

#include "KyrnLibraryLoader.h"

TKyrnApi kyrn_api;

namespace {

// Never destroyed: the package's detach may run after the static objects are gone.
TKyrnLibraryModule& KyrnModule() {
  static TKyrnLibraryModule& module = *new TKyrnLibraryModule("libkyrn.so");
  return module;
}

}  // namespace

void LoadKyrnLibrary() { KyrnModule().Load(kyrn_api); }

void UnloadKyrnLibrary() { KyrnModule().Unload(kyrn_api); }

bool KyrnLibraryLoaded() { return KyrnModule().Loaded(kyrn_api); }

void KyrnEnsureLibrary() {
  if (!KyrnLibraryLoaded()) LoadKyrnLibrary();
}
