// The data path: 10,000 data updates of 64 bytes arriving in messages of 100 updates, split
// into updates and queued as the data thread does it, against a plain memcpy of the same
// message bytes in the same run. Counters: microseconds for the 10,000 updates each way and
// their ratio (split_over_memcpy). The queue is emptied outside the timed part.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "binding/Kyrn.h"
#include "streams/DataUpdates.h"
#include "utils/KyrnBuffers.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessages = 100;
constexpr int kUpdatesPerMessage = 100;
constexpr int kPayloadBytes = 64;

double Nanoseconds(Clock::duration d) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); }

// One message in the wire form: {string "velmora", uint8 code, uint32 size, payload} x 100.
std::vector<uint8_t> Message(int index) {
  std::vector<uint8_t> message;
  for (int i = 0; i < kUpdatesPerMessage; ++i) {
    const char origin[] = "velmora";
    message.push_back(uint8_t(0x80 | (sizeof origin - 1)));
    message.insert(message.end(), origin, origin + sizeof origin - 1);
    message.push_back(uint8_t(i));
    for (int shift : {24, 16, 8, 0}) message.push_back(uint8_t(kPayloadBytes >> shift));
    for (int j = 0; j < kPayloadBytes; ++j) message.push_back(uint8_t(index + i + j));
  }
  return message;
}

void SplitVsMemcpy(benchmark::State& state) {
  LoadKyrnLibrary();
  std::vector<std::vector<uint8_t>> messages;
  for (int m = 0; m < kMessages; ++m) messages.push_back(Message(m));
  std::vector<uint8_t> target(messages.front().size() * kMessages);
  // Blobs over the messages, as the data thread hands them over (closed, never destroyed).
  std::vector<kyrn_blob*> blobs(kMessages, nullptr);
  for (int m = 0; m < kMessages; ++m) kyrn_api.kyrn_blob_open(&blobs[m], messages[m].data(), messages[m].size());

  TKyrnDataUpdateQueue queue;
  double memcpyNs = 0;
  double splitNs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    size_t offset = 0;
    for (const std::vector<uint8_t>& message : messages) {
      std::memcpy(target.data() + offset, message.data(), message.size());
      offset += message.size();
    }
    benchmark::ClobberMemory();
    memcpyNs += Nanoseconds(Clock::now() - start);

    start = Clock::now();
    for (kyrn_blob* blob : blobs) {
      kyrn_api.kyrn_blob_seek(blob, 0, 1);
      queue.Split(blob);
    }
    benchmark::ClobberMemory();
    splitNs += Nanoseconds(Clock::now() - start);

    state.PauseTiming();
    while (queue.Pop()) {
    }
    state.ResumeTiming();
  }
  for (kyrn_blob* blob : blobs) kyrn_api.kyrn_blob_close(blob);
  const double n = double(state.iterations());
  state.counters["memcpy_us"] = memcpyNs / n / 1000;
  state.counters["split_us"] = splitNs / n / 1000;
  state.counters["split_over_memcpy"] = splitNs / memcpyNs;
  state.SetItemsProcessed(int64_t(state.iterations()) * kMessages * kUpdatesPerMessage);
}
BENCHMARK(SplitVsMemcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

}  // namespace velmora

BENCHMARK_MAIN();
