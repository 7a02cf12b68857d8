// What a log call costs while its level is off, against an empty call of the same shape and
// against a line that is written.

#include "kyrn_log.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

__attribute__((noinline)) void emptyCall(unsigned level, const char* format, ...) {
  benchmark::DoNotOptimize(level);
  benchmark::DoNotOptimize(format);
}

void BM_Baseline_EmptyCall(benchmark::State& state) {
  for (auto _ : state) emptyCall(KYRN_LOG_DEBUG, "[tcpclient, kyrn_tcpclient_read] Read %d bytes.", 42);
}

void BM_LevelOff(benchmark::State& state) {
  char folder[] = "/nonexistent";
  kyrn_log_configure(folder, KYRN_LOG_ERROR);
  for (auto _ : state) kyrn_log_message(KYRN_LOG_DEBUG, "[tcpclient, kyrn_tcpclient_read] Read %d bytes.", 42);
}

void BM_LevelOn(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "kyrn_log_bench_XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temp folder");
    return;
  }
  kyrn_log_configure(folder.data(), KYRN_LOG_DEBUG);
  for (auto _ : state) kyrn_log_message(KYRN_LOG_DEBUG, "[tcpclient, kyrn_tcpclient_read] Read %d bytes.", 42);
  char none[] = "";
  kyrn_log_configure(none, 0);
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_Baseline_EmptyCall);
BENCHMARK(BM_LevelOff);
BENCHMARK(BM_LevelOn);

}  // namespace

BENCHMARK_MAIN();
