// Fuzz target of the client's data-update parsing: one message of the data channel, split into
// its updates (origin, code, size, payload) by the queue with the session's bounds on a thread of
// its own, as the data thread does, and each update handled by the project as the data dispatch
// does, the server's info messages by the overlay (data 32 and 33).
//
// Each input starts from a project that holds what updates name: the models Office (11) and
// Oak (12), the collaboration's palette and its categories Notes and Documents, an icon (1), a
// content in each category (Notes 2, Documents 3) and in Notes a comment (4) with a reply (5)
// (data_updates_project.inc, cut from the test server).
//
// Input: a big-endian uint32 count and uint16 length, then the message, whose first `length`
// bytes stand for `count` copies of themselves (at most kMostCopies, and the message at most
// kMostMessageBytes), so that an input reaches the queue's bounds on updates and bytes. The
// project handles nothing before the split has filled the queue or ended. An input that
// reaches a bound takes seconds: run the target with -entropic_scale_per_exec_time=1, so that
// the run does not spend most of its time on the mutations of such inputs (8 inputs a second
// against 0.5 with the seeds below).
//
// Seeds (corpus/data_updates, cut with testing/fuzz/ask_test_server.py): the test server's info
// messages (--info-messages), the collaboration notifications on the project's items and the
// models' updates (new, renamed, thumbnail, error report), and messages of the recorded
// session's data channel and of the test server's --chaos 7 data channel; and copies of an
// update past each bound.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "FuzzClient.h"
#include "forms/InfoMessageUnit.h"
#include "streams/DataUpdates.h"

using namespace velmora;

namespace {

#include "data_updates_project.inc"

constexpr uint32_t kMostCopies = 1u << 17;
constexpr size_t kMostMessageBytes = size_t(48) << 20;
constexpr size_t kHeaderBytes = 6;

// The project's items, as the content replies and the notifications that made them on the test
// server.
void FillProject(TProject& project) {
  TKyrnBlobPtr models = FuzzBlob(kProjectModels, sizeof kProjectModels);
  project.ParseContent(21, models.get());
  TKyrnBlobPtr collaboration = FuzzBlob(kProjectCollaboration, sizeof kProjectCollaboration);
  project.ParseContent(20, collaboration.get());
  TKyrnBlobPtr updates = FuzzBlob(kProjectUpdates, sizeof kProjectUpdates);
  TKyrnDataUpdateQueue queue;
  queue.Split(updates.get());
  while (TKyrnDataChunkPtr update = queue.Pop()) project.HandleUpdate(*update);
}

// The message the input stands for.
std::vector<uint8_t> Message(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return {};
  const uint32_t count = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
  const size_t length = std::min<size_t>((size_t(data[4]) << 8) | data[5], size - kHeaderBytes);
  const uint8_t* message = data + kHeaderBytes;
  const size_t rest = size - kHeaderBytes - length;
  size_t copies = std::max<uint32_t>(std::min(count, kMostCopies), 1);
  if (length > 0) copies = std::min(copies, std::max<size_t>((kMostMessageBytes - rest) / length, 1));
  std::vector<uint8_t> bytes;
  bytes.reserve(copies * length + rest);
  for (size_t i = 0; i < copies; ++i) bytes.insert(bytes.end(), message, message + length);
  bytes.insert(bytes.end(), message + length, message + length + rest);
  return bytes;
}

// The queue never holds more than its bounds, but for one batch alone over the bytes.
void CheckBounds(const TKyrnDataUpdateQueue& queue) {
  const size_t count = queue.Count();
  if (count > queue.MaxUpdates()) std::abort();
  if (queue.Bytes() > queue.MaxBytes() && count > TKyrnDataUpdateQueue::kBatchUpdates) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzSession session;
  FillProject(session.Project);
  TInfoMessageForm infoMessages;
  session.Project.OnAddInfoMessage = [&](kyrn_blob* payload) { infoMessages.AddServerMessage(payload); };
  session.Project.OnRemoveInfoMessage = [&](kyrn_blob* payload) { infoMessages.RemoveServerMessage(payload); };

  const std::vector<uint8_t> bytes = Message(data, size);
  TKyrnBlobPtr message = FuzzBlob(bytes.data(), bytes.size());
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
  // The project starts once the queue is full or the split is over, so that a message longer
  // than the bounds reaches them.
  while (!split.load() && !queue.IsWaitingForRoom()) std::this_thread::yield();
  for (bool last = false; !last;) {
    last = split.load();
    CheckBounds(queue);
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
