// The one LLVMFuzzerInitialize of the client's fuzz targets (linked into each of them): the
// application and the libraries, made before the first input.
#include "FuzzClient.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velmora::StartClientForFuzzing();
  return 0;
}

// Fontconfig keeps a few hundred bytes of its configuration's parse, made once when the font
// database is loaded, where the leak checker finds no pointer to them; libFuzzer's check after
// an input would report them.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
