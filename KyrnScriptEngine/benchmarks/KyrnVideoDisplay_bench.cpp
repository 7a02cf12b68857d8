// Cost of a 1920 x 1080 frame on its way into the video display, against a plain memcpy of the
// same bytes in the same run, and how long the video thread waits for the lock while the UI
// thread paints.
//
//   UpdateFrameVsMemcpy   each iteration copies one frame with memcpy and pushes another through
//                         UpdateFrame (order alternating, two sources so neither copy finds
//                         the other's bytes cached); counters: ns per copy of each, and ratio.
//   PaintWhileStreaming   the UI thread paints the display (1280 x 720 view, letterboxed and
//                         scaled) while a video thread pushes frames back to back (/0) or at
//                         60 frames per second (/60);
//                         counters: paints and frames per second, mean UpdateFrame time, the
//                         longest wait of UpdateFrame on the lock, that wait over the mean
//                         copy time, and the longest time painting waited for and held the lock.
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <kyrn_toolkit/ControlView.h>

#include "KyrnVideoDisplay.h"
#include "QtBenchmarkMain.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

using Clock = std::chrono::steady_clock;

double Nanoseconds(Clock::duration d) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); }

std::vector<uint32_t> Frame(uint32_t seed) {
  std::vector<uint32_t> pixels(kPixels);
  for (size_t i = 0; i < kPixels; ++i) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u + seed);
  return pixels;
}

void UpdateFrameVsMemcpy(benchmark::State& state) {
  kyrn::ui::ControlView view;
  auto* display = new TKyrnVideoSurface(view.root());
  display->SetFrameSurfaceSize(kWidth, kHeight);
  const std::vector<uint32_t> forMemcpy = Frame(1);
  const std::vector<uint32_t> forUpdate = Frame(2);
  std::vector<uint32_t> target(kPixels, 0);
  double memcpyNs = 0;
  double updateNs = 0;
  bool memcpyFirst = true;
  for (auto _ : state) {
    auto copy = [&] {
      const auto start = Clock::now();
      std::memcpy(target.data(), forMemcpy.data(), kPixels * 4);
      benchmark::ClobberMemory();
      memcpyNs += Nanoseconds(Clock::now() - start);
    };
    auto update = [&] {
      const auto start = Clock::now();
      benchmark::DoNotOptimize(display->PushFrame(forUpdate.data()));
      benchmark::ClobberMemory();
      updateNs += Nanoseconds(Clock::now() - start);
    };
    if (memcpyFirst) {
      copy();
      update();
    } else {
      update();
      copy();
    }
    memcpyFirst = !memcpyFirst;
  }
  const double n = double(state.iterations());
  state.counters["memcpy_us"] = memcpyNs / n / 1000;
  state.counters["update_us"] = updateNs / n / 1000;
  state.counters["update_over_memcpy"] = updateNs / memcpyNs;
  state.counters["update_fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 4 * 2);
  QCoreApplication::processEvents();
  delete display;
}
BENCHMARK(UpdateFrameVsMemcpy)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Argument: frames per second of the video thread (0: back to back, as fast as it can).
void PaintWhileStreaming(benchmark::State& state) {
  const int64_t pacedFps = state.range(0);
  kyrn::ui::ControlView view;
  view.resize(1280, 720);
  view.show();
  QCoreApplication::processEvents();
  auto* display = new TKyrnVideoSurface(view.root());
  display->setBounds(0, 0, 1280, 720);
  display->SetFrameSurfaceSize(kWidth, kHeight);
  std::shared_ptr<TKyrnVideoFrameSink> sink = display->Sink();

  std::atomic<bool> stop{false};
  std::atomic<int64_t> frames{0};
  std::atomic<double> updateNs{0};
  std::thread video([&] {
    const std::vector<uint32_t> a = Frame(3);
    const std::vector<uint32_t> b = Frame(4);
    double total = 0;
    int64_t count = 0;
    auto next = Clock::now();
    while (!stop) {
      const auto start = Clock::now();
      sink->UpdateFrame((count & 1) ? a.data() : b.data(), kPixels * 4);
      total += Nanoseconds(Clock::now() - start);
      ++count;
      if (pacedFps > 0) {
        next += std::chrono::nanoseconds(1000000000LL / pacedFps);
        std::this_thread::sleep_until(next);
      }
    }
    frames = count;
    updateNs = total;
  });

  sink->ResetLockWait();
  const auto begin = Clock::now();
  for (auto _ : state) {
    QCoreApplication::processEvents();  // the repaint requests
    benchmark::DoNotOptimize(view.renderToImage());
  }
  const double seconds = Nanoseconds(Clock::now() - begin) / 1e9;
  stop = true;
  video.join();

  const double meanUpdate = updateNs / double(frames.load());
  const double longestWait = double(sink->LongestLockWait());
  state.counters["paint_fps"] = double(state.iterations()) / seconds;
  state.counters["frames_fps"] = double(frames.load()) / seconds;
  state.counters["update_us"] = meanUpdate / 1000;
  state.counters["longest_wait_us"] = longestWait / 1000;
  state.counters["wait_over_update"] = longestWait / meanUpdate;
  state.counters["paint_hold_us"] = double(sink->LongestPaintHold()) / 1000;
  state.counters["paint_wait_us"] = double(sink->LongestPaintWait()) / 1000;
  QCoreApplication::processEvents();
  delete display;
}
BENCHMARK(PaintWhileStreaming)->Arg(0)->Arg(60)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
