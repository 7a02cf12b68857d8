#pragma once
// What the benchmarks of the server's lists share: the thread's processor time, messages built
// in the wire form, and the counters that compare a cost per item (or per update) at a size
// with the same cost at 1,000 items in the same run.

#include <benchmark/benchmark.h>

#include <QString>
#include <cstdint>
#include <ctime>
#include <functional>

#include "binding/Kyrn.h"
#include "utils/KyrnBuffers.h"
#include "utils/Utils.h"

namespace velmora::list_bench {

// The calling thread's processor time in nanoseconds.
inline double ThreadNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

constexpr uint32_t kBaselineItems = 1000;

// A message under construction, read from its start by Blob().
class TWire {
 public:
  TWire() {
    kyrn_blob* raw = nullptr;
    kyrn_api.kyrn_blob_create(&raw);
    m_blob.reset(raw);
  }
  TWire& U8(uint8_t value) {
    kyrn_api.kyrn_blob_write_uint8(m_blob.get(), value);
    return *this;
  }
  TWire& U32(uint32_t value) {
    kyrn_api.kyrn_blob_write_uint32(m_blob.get(), value);
    return *this;
  }
  TWire& F32(float value) {
    kyrn_api.kyrn_blob_write_float(m_blob.get(), value);
    return *this;
  }
  TWire& Str(const QString& value) {
    WriteBlobString(m_blob.get(), value, "write");
    return *this;
  }
  TWire& Date() {
    kyrn_api.kyrn_blob_write_datetime(m_blob.get(), 2026, 12, 1, 10, 20, 30);
    return *this;
  }
  kyrn_blob* Blob() {
    kyrn_api.kyrn_blob_seek(m_blob.get(), 0, 1);
    return m_blob.get();
  }
  int64_t Size() const { return kyrn_api.kyrn_blob_get_size(m_blob.get()); }

 private:
  TKyrnBlobPtr m_blob;
};

// Runs `nsPerItem` at the benchmark's size (range 0) and at kBaselineItems, alternately, and
// reports the cost at the size (ns_per_item), its ratio to the baseline's (over_1000) and the
// longest single run at the size in milliseconds (longest_ms) when `runNs` gives it.
inline void RunAgainstBaseline(benchmark::State& state, const std::function<double(uint32_t items, double& runNs)>& nsPerItem) {
  LoadKyrnLibrary();
  const uint32_t items = uint32_t(state.range(0));
  double perItem = 0, baselinePerItem = 0, longest = 0, runNs = 0;
  nsPerItem(kBaselineItems, runNs);  // warms the allocator up for both
  for (auto _ : state) {
    baselinePerItem += nsPerItem(kBaselineItems, runNs);
    perItem += nsPerItem(items, runNs);
    longest = std::max(longest, runNs);
  }
  state.counters["ns_per_item"] = perItem / double(state.iterations());
  state.counters["over_1000"] = perItem / baselinePerItem;
  state.counters["longest_ms"] = longest / 1e6;
}

}  // namespace velmora::list_bench
