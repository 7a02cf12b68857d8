// Fuzz target of the client's content parsing: the reply to a content request (command 0/1),
// behind its status byte, as the project parses it. Input: one byte, the content type, then the
// reply (the content version first).
//
// Seeds (corpus/contents): the content replies 1, 2, 3, 4 and 6 of the recorded session, and the
// test server's replies to every other content type it serves (5, 7 to 14, 19 to 21).
#include <cstdint>
#include <exception>

#include "FuzzClient.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TFuzzSession session;
  TKyrnBlobPtr reply = FuzzBlob(data + 1, size - 1);
  try {
    session.Project.ParseContent(data[0] % 24, reply.get());
  } catch (const std::exception&) {
    // A reply the client refuses: what it must do with a bad one.
  }
  return 0;
}
