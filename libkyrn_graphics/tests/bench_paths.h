#pragma once
// The drawing both graphics benchmarks time: 1,000 polylines of 10 points on a 1920 x 1080
// picture, and Cairo drawing them straight into a surface (the baseline).

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kyrn_bench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLines = 1000;
constexpr int kPointsPerLine = 10;

using Clock = std::chrono::steady_clock;

inline double NanosecondsSince(Clock::time_point start) {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

struct Line {
  uint32_t color;
  float width;
  float xy[kPointsPerLine * 2];
};

// Lines spread over the picture, short segments, from a fixed pseudo-random sequence.
inline std::vector<Line> MakeLines() {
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

// Clears the surface and strokes the lines with the canvas's colours, widths and joins.
inline void DrawDirect(cairo_surface_t* surface, const std::vector<Line>& lines) {
  cairo_surface_flush(surface);
  std::memset(cairo_image_surface_get_data(surface), 0, size_t(cairo_image_surface_get_stride(surface)) * kHeight);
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

// Times `measured` against the direct drawing, order alternating so that neither always finds
// the caches warm; sets the counters <name>_ms, direct_ms and <name>_over_direct.
template <class State, class Measured>
void TimeAgainstDirect(State& state, const char* name, Measured&& measured) {
  const std::vector<Line> lines = MakeLines();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  double directNs = 0, measuredNs = 0;
  bool directFirst = true;
  for ([[maybe_unused]] auto _ : state) {
    auto direct = [&] {
      const auto start = Clock::now();
      DrawDirect(surface, lines);
      directNs += NanosecondsSince(start);
    };
    auto other = [&] {
      const auto start = Clock::now();
      measured();
      measuredNs += NanosecondsSince(start);
    };
    if (directFirst) {
      direct();
      other();
    } else {
      other();
      direct();
    }
    directFirst = !directFirst;
  }
  const double n = double(state.iterations());
  state.counters["direct_ms"] = directNs / n / 1e6;
  state.counters[std::string(name) + "_ms"] = measuredNs / n / 1e6;
  state.counters[std::string(name) + "_over_direct"] = measuredNs / directNs;
  cairo_surface_destroy(surface);
}

}  // namespace kyrn_bench
