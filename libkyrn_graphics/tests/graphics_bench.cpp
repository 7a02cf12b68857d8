// Rendering and reading back a 1920 x 1080 canvas of 1,000 polylines of 10 points, against
// Cairo drawing the same paths straight into a surface of the same size, in the same run.
//
//   CanvasVsDirectCairo  each iteration renders both (order alternating): the canvas through
//                        kyrn_graphics_read_pixels (clear, draw, straight-ARGB copy), Cairo by
//                        clearing its surface and stroking the paths with the same colours,
//                        widths and joins; counters: ms per render of each, and the ratio.
//   RenderingPastItsWork one rendering of n half-transparent ellipses over a 512-square canvas,
//                        in processor time, against 1,000 of them (SizeRatios.h): past the work
//                        one rendering may do (some 700 of them) the rest are left out, so a
//                        rendering costs the same for any number of them (it grew with each).
#include <benchmark/benchmark.h>

#include "SizeRatios.h"
#include "bench_paths.h"
#include "kyrn_graphics.h"

namespace {

using namespace kyrn_bench;

void CanvasVsDirectCairo(benchmark::State& state) {
  kyrn_graphics* canvas = nullptr;
  kyrn_graphics_new(&canvas);
  kyrn_graphics_set_size(canvas, kWidth, kHeight);
  for (const Line& line : MakeLines()) {
    kyrn_graphics_object* object = kyrn_graphics_object_create_polyline(canvas);
    kyrn_graphics_object_set_line_color(object, line.color);
    kyrn_graphics_object_set_line_width(object, line.width);
    for (int p = 0; p < kPointsPerLine; ++p) kyrn_graphics_object_add_point(object, line.xy[p * 2], line.xy[p * 2 + 1]);
  }
  TimeAgainstDirect(state, "canvas", [canvas] {
    const uint32_t* pixels = nullptr;
    kyrn_graphics_read_pixels(canvas, &pixels, 0);
    benchmark::DoNotOptimize(pixels);
  });
  kyrn_graphics_free(canvas);
}
BENCHMARK(CanvasVsDirectCairo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Processor nanoseconds of one rendering of `ellipses` half-transparent ellipses over the whole
// of a 512-square canvas (a step that must not grow with them).
double RenderingNs(uint32_t ellipses) {
  kyrn_graphics* canvas = nullptr;
  kyrn_graphics_new(&canvas);
  kyrn_graphics_set_size(canvas, 512, 512);
  kyrn_graphics_set_current_line_color(canvas, 0xFF000000u);
  kyrn_graphics_set_current_fill_color(canvas, 0x80FF0000u);
  for (uint32_t i = 0; i < ellipses; ++i) kyrn_graphics_object_create_ellipse(canvas, 0, 0, 512, 512);
  const uint32_t* pixels = nullptr;
  const double start = kyrn_bench::ThreadNs();
  kyrn_graphics_read_pixels(canvas, &pixels, 0);
  const double ns = kyrn_bench::ThreadNs() - start;
  kyrn_graphics_free(canvas);
  return ns;
}
KYRN_SIZE_RATIO_CHECK(RenderingPastItsWork, &RenderingNs);

void RenderingPastItsWork(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &RenderingNs); }
BENCHMARK(RenderingPastItsWork)->Arg(16000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

KYRN_BENCHMARK_MAIN();
