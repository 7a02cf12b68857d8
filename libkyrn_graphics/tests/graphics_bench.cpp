// Rendering and reading back a 1920 x 1080 canvas of 1,000 polylines of 10 points, against
// Cairo drawing the same paths straight into a surface of the same size, in the same run.
//
//   CanvasVsDirectCairo  each iteration renders both (order alternating): the canvas through
//                        kyrn_graphics_read_pixels (clear, draw, straight-ARGB copy), Cairo by
//                        clearing its surface and stroking the paths with the same colours,
//                        widths and joins; counters: ms per render of each, and the ratio.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "kyrn_graphics.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLines = 1000;
constexpr int kPointsPerLine = 10;

using Clock = std::chrono::steady_clock;

struct Line {
  uint32_t color;
  float width;
  float xy[kPointsPerLine * 2];
};

// Lines spread over the picture, short segments, from a fixed pseudo-random sequence.
std::vector<Line> MakeLines() {
  uint32_t state = 12345;
  auto next = [&state](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  std::vector<Line> lines(kLines);
  for (Line& line : lines) {
    line.color = 0xFF000000u | next(0xFFFFFF);
    line.width = 1.0f + float(next(3));
    float x = float(next(kWidth)), y = float(next(kHeight));
    for (int p = 0; p < kPointsPerLine; ++p) {
      line.xy[p * 2] = x;
      line.xy[p * 2 + 1] = y;
      x += float(next(81)) - 40.0f;
      y += float(next(81)) - 40.0f;
    }
  }
  return lines;
}

void DrawDirect(cairo_surface_t* surface, const std::vector<Line>& lines) {
  cairo_surface_flush(surface);
  std::memset(cairo_image_surface_get_data(surface), 0,
              size_t(cairo_image_surface_get_stride(surface)) * kHeight);
  cairo_surface_mark_dirty(surface);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const Line& line : lines) {
    cairo_move_to(cr, line.xy[0], line.xy[1]);
    for (int p = 1; p < kPointsPerLine; ++p) cairo_line_to(cr, line.xy[p * 2], line.xy[p * 2 + 1]);
    cairo_set_source_rgba(cr, ((line.color >> 16) & 0xFF) / 255.0, ((line.color >> 8) & 0xFF) / 255.0,
                          (line.color & 0xFF) / 255.0, 1.0);
    cairo_set_line_width(cr, line.width);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

void CanvasVsDirectCairo(benchmark::State& state) {
  const std::vector<Line> lines = MakeLines();
  kyrn_graphics* canvas = nullptr;
  kyrn_graphics_new(&canvas);
  kyrn_graphics_set_size(canvas, kWidth, kHeight);
  for (const Line& line : lines) {
    kyrn_graphics_object* object = kyrn_graphics_object_create_polyline(canvas);
    kyrn_graphics_object_set_line_color(object, line.color);
    kyrn_graphics_object_set_line_width(object, line.width);
    for (int p = 0; p < kPointsPerLine; ++p) kyrn_graphics_object_add_point(object, line.xy[p * 2], line.xy[p * 2 + 1]);
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);

  double directNs = 0, canvasNs = 0;
  bool directFirst = true;
  for (auto _ : state) {
    auto direct = [&] {
      const auto start = Clock::now();
      DrawDirect(surface, lines);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
      directNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    };
    auto viaCanvas = [&] {
      const auto start = Clock::now();
      const uint32_t* pixels = nullptr;
      kyrn_graphics_read_pixels(canvas, &pixels, 0);
      benchmark::DoNotOptimize(pixels);
      canvasNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    };
    if (directFirst) {
      direct();
      viaCanvas();
    } else {
      viaCanvas();
      direct();
    }
    directFirst = !directFirst;
  }
  const double n = double(state.iterations());
  state.counters["direct_ms"] = directNs / n / 1e6;
  state.counters["canvas_ms"] = canvasNs / n / 1e6;
  state.counters["canvas_over_direct"] = canvasNs / directNs;
  cairo_surface_destroy(surface);
  kyrn_graphics_free(canvas);
}
BENCHMARK(CanvasVsDirectCairo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
