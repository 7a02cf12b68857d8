// Throughput of the blob against a plain memcpy of the same bytes: one million uint32 values,
// floats and short strings written into a fresh blob and read back. The ratio table at the end
// divides each blob time by the memcpy time of its byte count. Allocations are counted by
// wrapping malloc and realloc (glibc's __libc_ entry points), so fixed-width values can be seen
// to allocate nothing per value (only the kilobyte growth steps of the blob).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kyrn_blob.h"
#include "kyrn_string.h"

// glibc's internal allocators. The wrappers below call them to count a call and still allocate,
// without calling themselves.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);

namespace {
std::atomic<uint64_t> g_allocations{0};
} // namespace

// Replaces malloc for the whole program, so every call bumps the counter, whether from the blob or
// from the benchmark library. Relaxed order is enough because only the total is read.
extern "C" void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

extern "C" void* realloc(void* pointer, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}

namespace {

constexpr int k_values = 1000000;
const char16_t k_shortString[] = u"item-0042"; // 9 units: 1 prefix byte + 9 UTF-8 bytes

// Encoded sizes of the three workloads.
constexpr size_t k_uint32Bytes = 4u * k_values;
constexpr size_t k_floatBytes = 4u * k_values;
constexpr size_t k_stringBytes = 10u * k_values;

// Allocations per value over all iterations, e.g. 12 allocations over 3 iterations give 12 /
// 3,000,000 = 4e-6.
void reportPerValue(benchmark::State& state, uint64_t allocations) {
  state.counters["allocs_per_value"] =
      static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * k_values);
  state.SetItemsProcessed(state.iterations() * int64_t{k_values});
}

template <typename Write> void writeBench(benchmark::State& state, Write write) {
  uint64_t allocations = 0;
  for (auto _ : state) {
    kyrn_blob* blob = nullptr;
    kyrn_blob_create(&blob);
    // The counter is read after kyrn_blob_create, so creating the blob is left out and only
    // allocations made while writing are counted.
    uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (int i = 0; i < k_values; ++i)
      write(blob, i);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    // Uses the blob's buffer so the compiler cannot drop the writes as dead stores.
    benchmark::DoNotOptimize(blob->data);
    kyrn_blob_destroy(blob);
  }
  reportPerValue(state, allocations);
}

template <typename Write, typename Read>
void readBench(benchmark::State& state, Write write, Read read) {
  // The blob is filled once, before the timed loop. Each iteration seeks back to the start and
  // reads all million values, so only reading is timed.
  kyrn_blob* blob = nullptr;
  kyrn_blob_create(&blob);
  for (int i = 0; i < k_values; ++i)
    write(blob, i);
  uint64_t allocations = 0;
  for (auto _ : state) {
    kyrn_blob_seek(blob, 0, KYRN_BLOB_SEEK_START);
    uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (int i = 0; i < k_values; ++i)
      read(blob);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  kyrn_blob_destroy(blob);
  reportPerValue(state, allocations);
}

auto writeUint32 = [](kyrn_blob* blob, int i) {
  kyrn_blob_write_uint32(blob, static_cast<uint32_t>(i));
};
auto writeFloat = [](kyrn_blob* blob, int i) {
  kyrn_blob_write_float(blob, static_cast<float>(i) * 0.25f);
};
auto writeString = [](kyrn_blob* blob, int) { kyrn_blob_write_string(blob, k_shortString); };

void BM_BlobWriteUint32(benchmark::State& state) { writeBench(state, writeUint32); }
void BM_BlobWriteFloat(benchmark::State& state) { writeBench(state, writeFloat); }
void BM_BlobWriteString(benchmark::State& state) { writeBench(state, writeString); }

void BM_BlobReadUint32(benchmark::State& state) {
  readBench(state, writeUint32, [](kyrn_blob* blob) {
    uint32_t value;
    kyrn_blob_read_uint32(blob, &value);
    benchmark::DoNotOptimize(value);
  });
}
void BM_BlobReadFloat(benchmark::State& state) {
  readBench(state, writeFloat, [](kyrn_blob* blob) {
    float value;
    kyrn_blob_read_float(blob, &value);
    benchmark::DoNotOptimize(value);
  });
}
void BM_BlobReadString(benchmark::State& state) {
  readBench(state, writeString, [](kyrn_blob* blob) {
    // Each string read hands back a buffer owned by the caller, which is freed here at once.
    kyrn_char* text = nullptr;
    kyrn_blob_read_string(blob, &text);
    benchmark::DoNotOptimize(text);
    kyrn_free(text);
  });
}

// The baseline: one memcpy of the same byte count into a fresh buffer.
void BM_Memcpy(benchmark::State& state) {
  // range(0) is the byte count. malloc and free sit inside the timed loop, as a fresh blob's
  // buffer would.
  auto bytes = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> source(bytes, 0x5A);
  for (auto _ : state) {
    auto* target = static_cast<uint8_t*>(std::malloc(bytes));
    std::memcpy(target, source.data(), bytes);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
    std::free(target);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_BlobWriteUint32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobReadUint32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobWriteFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobReadFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobWriteString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobReadString)->Unit(benchmark::kMillisecond);
// Float writes take the same 4,000,000 bytes as uint32 writes, so these two sizes cover all six
// rows of the ratio table.
BENCHMARK(BM_Memcpy)->Arg(k_uint32Bytes)->Arg(k_stringBytes)->Unit(benchmark::kMillisecond);

// Keeps every run's time for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Only plain iteration runs are kept, not aggregates, keyed by benchmark_name() such as
  // BM_Memcpy/4000000. A repeated run overwrites the earlier time.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    struct Row {
      const char* blob;
      size_t bytes;
    };
    const Row rows[] = {
        {"BM_BlobWriteUint32", k_uint32Bytes}, {"BM_BlobReadUint32", k_uint32Bytes},
        {"BM_BlobWriteFloat", k_floatBytes},   {"BM_BlobReadFloat", k_floatBytes},
        {"BM_BlobWriteString", k_stringBytes}, {"BM_BlobReadString", k_stringBytes}};
    std::printf("\n%-22s %12s %12s %8s\n", "blob / memcpy", "blob", "memcpy", "ratio");
    for (const Row& row : rows) {
      auto blob = m_times.find(row.blob);
      auto copy = m_times.find("BM_Memcpy/" + std::to_string(row.bytes));
      // A row is skipped when either side did not run, as under a filter, or when the memcpy time
      // is not positive, which would make the ratio meaningless.
      if (blob == m_times.end() || copy == m_times.end() || copy->second <= 0)
        continue;
      // E.g. a 12 ms blob write against a 1.5 ms memcpy prints 8.0x.
      std::printf("%-22s %9.3f ms %9.3f ms %7.1fx\n", row.blob, blob->second, copy->second,
                  blob->second / copy->second);
    }
  }

private:
  std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // The reporter must be handed to RunSpecifiedBenchmarks, since only it collects the times that
  // printRatios reads afterwards.
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
