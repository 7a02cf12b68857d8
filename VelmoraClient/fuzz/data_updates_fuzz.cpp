// Fuzz target of the client's data-update parsing: one message of the data channel, split into
// its updates (origin, code, size, payload) by the queue with the session's bounds on a thread of
// its own, as the data thread does, and each update handled by the project as the data dispatch
// does, the server's info messages by the overlay (data 32 and 33). Input: the message.
//
// Seeds (corpus/data_updates): messages of the recorded session's data channel and of the test
// server's --chaos 7 data channel, and the test server's info messages (--info-messages).
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

#include "FuzzClient.h"
#include "forms/InfoMessageUnit.h"
#include "streams/DataUpdates.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzSession session;
  TInfoMessageForm infoMessages;
  session.Project.OnAddInfoMessage = [&](kyrn_blob* payload) { infoMessages.AddServerMessage(payload); };
  session.Project.OnRemoveInfoMessage = [&](kyrn_blob* payload) { infoMessages.RemoveServerMessage(payload); };

  TKyrnBlobPtr message = FuzzBlob(data, size);
  TKyrnDataUpdateQueue queue;
  std::atomic<bool> split{false};
  // The split waits for room once the queue is full: this thread makes it as the UI does.
  std::thread dataThread([&] {
    try {
      queue.Split(message.get());
    } catch (const std::exception&) {
      // A cut update ends the split; the updates before it are queued.
    }
    split = true;
  });
  for (bool last = false; !last;) {
    last = split.load();
    while (TKyrnDataChunkPtr update = queue.Pop()) {
      try {
        session.Project.HandleUpdate(*update);
      } catch (const std::exception&) {
        // An update the client refuses is dropped.
      }
    }
    if (!last) std::this_thread::yield();
  }
  dataThread.join();
  infoMessages.Tick();
  return 0;
}
