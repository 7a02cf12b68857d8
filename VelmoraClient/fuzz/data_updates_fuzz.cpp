// Fuzz target of the client's data-update parsing: one message of the data channel, split into
// its updates (origin, code, size, payload) and each update handled by the project as the data
// dispatch does. Input: the message.
//
// Seeds (corpus/data_updates): messages of the recorded session's data channel and of the test
// server's --chaos 7 data channel.
#include <cstdint>
#include <exception>

#include "FuzzClient.h"
#include "streams/DataUpdates.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TProject* project = &FuzzProject();
  TKyrnBlobPtr message = FuzzBlob(data, size);
  // Bounds no message can reach, so that the split never waits for a consumer.
  TKyrnDataUpdateQueue queue(SIZE_MAX, SIZE_MAX);
  try {
    queue.Split(message.get());
  } catch (const std::exception&) {
    // A cut update ends the split; the updates before it are queued.
  }
  while (TKyrnDataChunkPtr update = queue.Pop()) {
    try {
      project->HandleUpdate(*update);
    } catch (const std::exception&) {
      // An update the client refuses is dropped.
    }
  }
  return 0;
}
