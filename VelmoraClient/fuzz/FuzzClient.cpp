// The one LLVMFuzzerInitialize of the client's fuzz targets (linked into each of them): the
// application and the libraries, and the session's project the parsing targets use, all made
// before the first input.
#include "FuzzClient.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velmora::StartClientForFuzzing();
  velmora::FuzzProject();
  return 0;
}
