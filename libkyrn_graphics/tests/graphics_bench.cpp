// Rendering and reading back a 1920 x 1080 canvas of 1,000 polylines of 10 points, against
// Cairo drawing the same paths straight into a surface of the same size, in the same run.
//
//   CanvasVsDirectCairo  each iteration renders both (order alternating): the canvas through
//                        kyrn_graphics_read_pixels (clear, draw, straight-ARGB copy), Cairo by
//                        clearing its surface and stroking the paths with the same colours,
//                        widths and joins; counters: ms per render of each, and the ratio.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
