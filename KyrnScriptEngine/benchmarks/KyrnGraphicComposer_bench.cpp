// A script's composer of 1920 x 1080 with 1,000 polylines of 10 points, rendered into its
// bitmap (GetBitmap: the library renders, the pixels are copied into the bitmap), against
// Cairo drawing the same paths straight into a surface, in the same run.
//
//   ComposerVsDirectCairo  counters: ms per render of each, and the ratio.
#include <benchmark/benchmark.h>

#include "KyrnBitmap.h"
#include "KyrnGraphicsLibrary.h"
#include "KyrnScriptGraphics.h"
#include "bench_paths.h"

namespace {

using namespace kyrn_bench;

void ComposerVsDirectCairo(benchmark::State& state) {
  LoadKyrnGraphicsLibrary();
  TKyrnGraphicComposer composer;
  composer.SetSize(kWidth, kHeight);
  for (const Line& line : MakeLines()) {
    TKyrnGraphicComposerObject* object = composer.CreatePolyline();
    kyrn_graphics_api.kyrn_graphics_object_set_line_color(object->Handle(), line.color);
    kyrn_graphics_api.kyrn_graphics_object_set_line_width(object->Handle(), line.width);
    for (int p = 0; p < kPointsPerLine; ++p) {
      TKyrnGraphicComposerObject::ScriptAddPoint(line.xy[p * 2], line.xy[p * 2 + 1], object);
    }
  }
  TimeAgainstDirect(state, "composer", [&composer] { benchmark::DoNotOptimize(composer.GetBitmap(false)); });
}
BENCHMARK(ComposerVsDirectCairo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
