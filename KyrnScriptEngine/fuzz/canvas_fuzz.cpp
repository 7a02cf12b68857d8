// Fuzz target of the saved canvas a script loads into a graphic composer
// (GraphicComposer.LoadFromBlob): the drawing is read, drawn with and without highlights, hit
// tested on a grid over it, saved again and loaded back from what was saved.
//
// Input: the saved drawing, as DataBlob's bytes from its position 0 (what
// GraphicComposer.SaveToBlob writes).
//
// One composer serves the whole process (one host, FuzzScriptHost.h): each input starts it
// empty, 100 x 100, with the colours and line width a new composer has.
//
// Seeds (corpus/canvas): drawings saved by the canvas library itself
// (make_canvas_seeds.py <bin folder> <corpus folder>): an empty canvas, each kind of object alone,
// every kind together with rotations and scales, and a bitmap object.
#include <cstdint>

#include "FuzzScriptHost.h"

namespace {

const char* const kScript = R"(
GraphicComposer@ g;
Color startLine;
Color startFill;
float startWidth;
void main() {
  @g = GraphicComposer();
  startLine = g.LineColor;
  startFill = g.FillColor;
  startWidth = g.LineWidth;
}
void Load(DataBlob@ saved) {
  g.Clear();
  g.SetSize(100, 100);
  g.LineColor = startLine;
  g.FillColor = startFill;
  g.LineWidth = startWidth;
  g.LoadFromBlob(saved);
  g.GetBitmap(false);
  g.GetBitmap(true);
  const int width = g.InternalWidth;
  const int height = g.InternalHeight;
  for (int y = 0; y <= 4; ++y) {
    for (int x = 0; x <= 4; ++x) g.HitTest(width * x / 4, height * y / 4);
  }
  DataBlob@ again = g.SaveToBlob();
  again.Seek(0, SeekOrigin::Begin);
  g.LoadFromBlob(again);
  g.GetBitmap(true);
}
)";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kyrn_fuzz::StartScriptApplication();
  kyrn_fuzz::BuildProcessScript(kScript);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kyrn_fuzz::CallWithDataBlob("void Load(DataBlob@)", data, size);
  return 0;
}
