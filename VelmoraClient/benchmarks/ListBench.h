#pragma once
// What the benchmarks of the server's lists share: the thread's processor time, messages built
// in the wire form, and the counters that compare a cost per item (or per update) at a size
// with the same cost at 1,000 items in the same run (the size-ratio harness, SizeRatios.h).

#include <QString>
#include <cstdint>
#include <functional>

#include "SizeRatios.h"
#include "binding/Kyrn.h"
#include "utils/KyrnBuffers.h"
#include "utils/Utils.h"

namespace velmora::list_bench {

using kyrn_bench::ThreadNs;

constexpr uint32_t kBaselineItems = 1000;

// A message under construction, read from its start by Blob() (the library bound on first use).
class TWire {
 public:
  TWire() {
    LoadKyrnLibrary();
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
inline void RunAgainstBaseline(benchmark::State& state, const kyrn_bench::NsPerItemAndRun& nsPerItem) {
  kyrn_bench::RunAgainstBaseline(state, kBaselineItems, nsPerItem);
}

}  // namespace velmora::list_bench
