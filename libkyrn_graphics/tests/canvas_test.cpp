// The canvas: what each object kind draws and where a hit test finds it, placement, the
// highlight, the drawing order, point editing, and indexes, values and sizes out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kyrn_graphics.h"
#include "CasePrinting.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kClear = 0x00000000u;

class Canvas : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kyrn_graphics_new(&m_canvas), 0);
    kyrn_graphics_set_size(m_canvas, 100, 60);
    kyrn_graphics_set_current_line_color(m_canvas, kClear);
    kyrn_graphics_set_current_fill_color(m_canvas, kRed);
  }
  void TearDown() override { kyrn_graphics_free(m_canvas); }

  uint32_t Pixel(int x, int y, int highlight = 0) {
    const uint32_t* pixels = nullptr;
    EXPECT_EQ(kyrn_graphics_read_pixels(m_canvas, &pixels, highlight), 0);
    return pixels != nullptr ? pixels[y * kyrn_graphics_get_width(m_canvas) + x] : 0xDEADBEEFu;
  }

  kyrn_graphics* m_canvas = nullptr;
};

// ---- each kind, by its pixels and by hit tests -----------------------------------------------

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct KindCase {
  const char* name;
  std::function<kyrn_graphics_object*(kyrn_graphics*)> create;
  uint32_t flags;
  int inside_x, inside_y;   // a pixel the object covers, in the colour below
  uint32_t inside_color;
  int outside_x, outside_y;  // a pixel inside its bounds or near it that stays clear
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

const std::vector<uint32_t>& CheckerPixels() {
  static const std::vector<uint32_t> pixels = {kGreen, kBlue, kBlue, kGreen};
  return pixels;
}

const KindCase kKinds[] = {
    {"Rectangle", [](kyrn_graphics* c) { return kyrn_graphics_object_create_rectangle(c, 10, 10, 30, 20); },
     KYRN_GRAPHICS_FLAG_HAS_LINE | KYRN_GRAPHICS_FLAG_HAS_FILL, 20, 20, kRed, 45, 20},
    {"Circle", [](kyrn_graphics* c) { return kyrn_graphics_object_create_circle(c, 50, 30, 20); },
     KYRN_GRAPHICS_FLAG_HAS_LINE | KYRN_GRAPHICS_FLAG_HAS_FILL, 50, 30, kRed, 33, 13},
    {"Ellipse", [](kyrn_graphics* c) { return kyrn_graphics_object_create_ellipse(c, 10, 20, 80, 20); },
     KYRN_GRAPHICS_FLAG_HAS_LINE | KYRN_GRAPHICS_FLAG_HAS_FILL, 80, 30, kRed, 12, 22},
    {"Polygon",
     [](kyrn_graphics* c) {
       kyrn_graphics_object* o = kyrn_graphics_object_create_polygon(c);
       kyrn_graphics_object_add_point(o, 10, 10);
       kyrn_graphics_object_add_point(o, 60, 10);
       kyrn_graphics_object_add_point(o, 10, 50);
       return o;
     },
     KYRN_GRAPHICS_FLAG_HAS_LINE | KYRN_GRAPHICS_FLAG_HAS_FILL, 15, 15, kRed, 55, 45},
    {"Polyline",
     [](kyrn_graphics* c) {
       kyrn_graphics_object* o = kyrn_graphics_object_create_polyline(c);
       kyrn_graphics_object_set_line_color(o, kBlue);
       kyrn_graphics_object_set_line_width(o, 4);
       kyrn_graphics_object_add_point(o, 10, 30);
       kyrn_graphics_object_add_point(o, 90, 30);
       kyrn_graphics_object_add_point(o, 90, 50);
       return o;
     },
     KYRN_GRAPHICS_FLAG_HAS_LINE, 50, 30, kBlue, 50, 40},
    {"Bitmap",
     [](kyrn_graphics* c) {
       kyrn_graphics_object* o = kyrn_graphics_object_create_bitmap_rgba(c, CheckerPixels().data(), 2, 2);
       // Scaled 10 times about its centre (1, 1): covers (-9, -9) to (11, 11), moved by (20, 20).
       kyrn_graphics_object_set_scale_x(o, 10);
       kyrn_graphics_object_set_scale_y(o, 10);
       kyrn_graphics_object_set_translate_x(o, 20);
       kyrn_graphics_object_set_translate_y(o, 20);
       return o;
     },
     KYRN_GRAPHICS_FLAG_HAS_BITMAP, 28, 13, kBlue, 35, 20},
};

class CanvasKinds : public Canvas, public testing::WithParamInterface<KindCase> {};

TEST_P(CanvasKinds, DrawsWhereItStandsAndIsFoundThere) {
  const KindCase& c = GetParam();
  kyrn_graphics_object* object = c.create(m_canvas);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(kyrn_graphics_object_get_flags(object), c.flags);
  EXPECT_EQ(kyrn_graphics_get_object(m_canvas, 0), object);

  EXPECT_EQ(Pixel(c.inside_x, c.inside_y), c.inside_color);
  EXPECT_EQ(Pixel(c.outside_x, c.outside_y), kClear);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, c.inside_x, c.inside_y), 0);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, c.outside_x, c.outside_y), -1);
}

INSTANTIATE_TEST_SUITE_P(EachKind, CanvasKinds, testing::ValuesIn(kKinds),
                         kyrn_testing::CaseName());

TEST_F(Canvas, ABitmapKeepsItsPixelsAndStraightAlphaReadsBackUnchanged) {
  const uint32_t pixels[] = {0x80FF0000u, 0x4000FF00u, 0xFF0000FFu, 0x00000000u};
  kyrn_graphics_object* object = kyrn_graphics_object_create_bitmap_rgba(m_canvas, pixels, 2, 2);
  ASSERT_NE(object, nullptr);
  kyrn_graphics_object_set_translate_x(object, 5);  // whole pixels: no filtering in between
  EXPECT_EQ(Pixel(5, 0), 0x80FF0000u);
  EXPECT_EQ(Pixel(6, 0), 0x4000FF00u);
  EXPECT_EQ(Pixel(5, 1), 0xFF0000FFu);
  EXPECT_EQ(Pixel(6, 1), 0u);
}

// ---- placement, highlight, drawing order -----------------------------------------------------

TEST_F(Canvas, PlacementTurnsAndScalesAboutTheCentreAndMoves) {
  kyrn_graphics_object* bar = kyrn_graphics_object_create_rectangle(m_canvas, 30, 25, 40, 10);  // centre (50, 30)
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 35, 30), 0);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 50, 15), -1);

  kyrn_graphics_object_set_rotate_angle(bar, 90);
  EXPECT_FLOAT_EQ(kyrn_graphics_object_get_rotate_angle(bar), 90);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 35, 30), -1);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 50, 15), 0);
  EXPECT_EQ(Pixel(50, 15), kRed);

  kyrn_graphics_object_set_rotate_angle(bar, 0);
  kyrn_graphics_object_set_scale_y(bar, 2);  // 40 x 20 about (50, 30)
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 50, 22), 0);
  kyrn_graphics_object_set_scale_y(bar, 0);  // flattened: nothing left to draw or hit
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 50, 30), -1);
  EXPECT_EQ(Pixel(50, 30), kClear);

  kyrn_graphics_object_set_scale_y(bar, 1);
  kyrn_graphics_object_set_translate_x(bar, -25);
  kyrn_graphics_object_set_translate_y(bar, 20);  // now 5..45 x 45..55
  EXPECT_EQ(Pixel(6, 50), kRed);
  EXPECT_EQ(Pixel(60, 30), kClear);
  EXPECT_FLOAT_EQ(kyrn_graphics_object_get_translate_x(bar), -25);
  EXPECT_FLOAT_EQ(kyrn_graphics_object_get_scale_y(bar), 1);
}

TEST_F(Canvas, AHighlightedObjectIsMarkedOnlyWhenAskedFor) {
  kyrn_graphics_object* box = kyrn_graphics_object_create_rectangle(m_canvas, 30, 20, 40, 20);
  EXPECT_EQ(kyrn_graphics_object_highlight(box, 1), 0);
  EXPECT_EQ(Pixel(28, 30, 0), kClear);
  EXPECT_NE(Pixel(28, 30, 1), kClear);
  EXPECT_EQ(Pixel(50, 30, 1), kRed);  // the object itself drawn as always
  kyrn_graphics_object_highlight(box, 0);
  EXPECT_EQ(Pixel(28, 30, 1), kClear);
}

TEST_F(Canvas, TheLastObjectIsOnTopUntilExchanged) {
  kyrn_graphics_object* below = kyrn_graphics_object_create_rectangle(m_canvas, 10, 10, 40, 40);
  kyrn_graphics_object* above = kyrn_graphics_object_create_rectangle(m_canvas, 30, 10, 40, 40);
  kyrn_graphics_object_set_fill_color(above, kGreen);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 40, 20), 1);
  EXPECT_EQ(Pixel(40, 20), kGreen);

  EXPECT_EQ(kyrn_graphics_exchange_objects(m_canvas, 0, 1), 0);
  EXPECT_EQ(kyrn_graphics_get_object(m_canvas, 1), below);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 40, 20), 1);
  EXPECT_EQ(Pixel(40, 20), kRed);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 65, 20), 0);

  kyrn_graphics_delete_object(m_canvas, 1);
  EXPECT_EQ(kyrn_graphics_count_objects(m_canvas), 1);
  EXPECT_EQ(Pixel(40, 20), kGreen);
  kyrn_graphics_clear_objects(m_canvas);
  EXPECT_EQ(kyrn_graphics_count_objects(m_canvas), 0);
  EXPECT_EQ(Pixel(40, 20), kClear);
}

TEST_F(Canvas, NewObjectsTakeTheCurrentSettings) {
  kyrn_graphics_set_current_line_color(m_canvas, kBlue);
  kyrn_graphics_set_current_line_width(m_canvas, 3.5f);
  kyrn_graphics_set_current_fill_color(m_canvas, kGreen);
  kyrn_graphics_object* object = kyrn_graphics_object_create_polygon(m_canvas);
  EXPECT_EQ(kyrn_graphics_object_get_line_color(object), kBlue);
  EXPECT_FLOAT_EQ(kyrn_graphics_object_get_line_width(object), 3.5f);
  EXPECT_EQ(kyrn_graphics_object_get_fill_color(object), kGreen);
  kyrn_graphics_set_current_line_width(m_canvas, 1);
  EXPECT_FLOAT_EQ(kyrn_graphics_object_get_line_width(object), 3.5f);
  EXPECT_EQ(kyrn_graphics_get_current_fill_color(m_canvas), kGreen);
}

// ---- points ------------------------------------------------------------------------------------

TEST_F(Canvas, PointsAreAddedMovedAndDeletedWithinTheirList) {
  kyrn_graphics_object* line = kyrn_graphics_object_create_polyline(m_canvas);
  kyrn_graphics_object_set_line_color(line, kBlue);
  kyrn_graphics_object_set_line_width(line, 3);
  kyrn_graphics_object_add_point(line, 10, 10);
  kyrn_graphics_object_add_point(line, 90, 10);
  kyrn_graphics_object_add_point(line, NAN, 5);  // no number: ignored
  EXPECT_EQ(kyrn_graphics_object_get_point_count(line), 2);
  EXPECT_EQ(Pixel(50, 10), kBlue);

  EXPECT_EQ(kyrn_graphics_object_update_point(line, 1, 90, 50), 0);
  EXPECT_EQ(Pixel(80, 10), kClear);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 50, 30), 0);

  for (int bad : {-1, 2, 1000}) {
    EXPECT_LT(kyrn_graphics_object_update_point(line, bad, 1, 1), 0) << bad;
    EXPECT_LT(kyrn_graphics_object_delete_point(line, bad), 0) << bad;
  }
  EXPECT_EQ(kyrn_graphics_object_delete_point(line, 0), 0);
  EXPECT_EQ(kyrn_graphics_object_get_point_count(line), 1);
  EXPECT_EQ(Pixel(90, 50), kClear);  // one point draws nothing

  kyrn_graphics_object* rect = kyrn_graphics_object_create_rectangle(m_canvas, 0, 0, 5, 5);
  kyrn_graphics_object_add_point(rect, 1, 1);
  EXPECT_EQ(kyrn_graphics_object_get_point_count(rect), 0);
}

// ---- out of range --------------------------------------------------------------------------------

TEST_F(Canvas, IndexesOutsideTheListGiveNullOrAnError) {
  kyrn_graphics_object_create_rectangle(m_canvas, 0, 0, 10, 10);
  for (int bad : {-1, 1, 2, -1000, 1 << 30}) {
    EXPECT_EQ(kyrn_graphics_get_object(m_canvas, bad), nullptr) << bad;
    EXPECT_LT(kyrn_graphics_exchange_objects(m_canvas, 0, bad), 0) << bad;
    kyrn_graphics_delete_object(m_canvas, bad);
  }
  EXPECT_EQ(kyrn_graphics_count_objects(m_canvas), 1);
  // A failed hit test's answer names no object.
  EXPECT_EQ(kyrn_graphics_get_object(m_canvas, kyrn_graphics_hittest(m_canvas, 50, 50)), nullptr);
  for (auto [x, y] : {std::pair{-1, 5}, {5, -1}, {100, 5}, {5, 60}}) {
    EXPECT_EQ(kyrn_graphics_hittest(m_canvas, x, y), -1) << x << "," << y;
  }
}

TEST_F(Canvas, NullHandlesAreAnsweredWithTheFailureValue) {
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(this);
  EXPECT_LT(kyrn_graphics_read_pixels(nullptr, &pixels, 0), 0);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_LT(kyrn_graphics_new(nullptr), 0);
  EXPECT_EQ(kyrn_graphics_get_width(nullptr), 0);
  EXPECT_EQ(kyrn_graphics_hittest(nullptr, 1, 1), -1);
  EXPECT_EQ(kyrn_graphics_save_to_blob(nullptr), nullptr);
  EXPECT_LT(kyrn_graphics_load_from_blob(m_canvas, nullptr), 0);
  EXPECT_EQ(kyrn_graphics_object_create_polyline(nullptr), nullptr);
  EXPECT_EQ(kyrn_graphics_object_create_bitmap_rgba(m_canvas, nullptr, 1, 1), nullptr);
  EXPECT_EQ(kyrn_graphics_object_get_flags(nullptr), 0u);
  EXPECT_LT(kyrn_graphics_object_highlight(nullptr, 1), 0);
  kyrn_graphics_object_add_point(nullptr, 1, 1);
  kyrn_graphics_object_set_scale_x(nullptr, 2);
  kyrn_graphics_set_size(nullptr, 10, 10);
}

TEST_F(Canvas, SizesCountsAndValuesAreHeldToTheirLimits) {
  // Sizes past the limits are refused and the canvas keeps its own.
  for (auto [w, h] : {std::pair{-1, 10}, {10, 0}, {8193, 10}, {8192, 8192}}) {
    kyrn_graphics_set_size(m_canvas, w, h);
    EXPECT_EQ(kyrn_graphics_get_width(m_canvas), 100) << w << "x" << h;
    EXPECT_EQ(kyrn_graphics_get_height(m_canvas), 60);
  }
  kyrn_graphics_set_size(m_canvas, 0, 0);
  const uint32_t* pixels = nullptr;
  EXPECT_LT(kyrn_graphics_read_pixels(m_canvas, &pixels, 0), 0);  // nothing to render
  kyrn_graphics_set_size(m_canvas, 8192, 16);
  EXPECT_EQ(kyrn_graphics_get_stride(m_canvas), 8192 * 4);

  const uint32_t pixel = 0;
  EXPECT_EQ(kyrn_graphics_object_create_bitmap_rgba(m_canvas, &pixel, 0, 1), nullptr);
  EXPECT_EQ(kyrn_graphics_object_create_bitmap_rgba(m_canvas, &pixel, 8193, 1), nullptr);
  EXPECT_EQ(kyrn_graphics_object_create_rectangle(m_canvas, INFINITY, 0, 1, 1), nullptr);

  // Values that are no numbers are ignored; the rest are clamped.
  kyrn_graphics_object* object = kyrn_graphics_object_create_polyline(m_canvas);
  kyrn_graphics_object_set_line_width(object, NAN);
  EXPECT_FLOAT_EQ(kyrn_graphics_object_get_line_width(object), 1);
  kyrn_graphics_object_set_line_width(object, -5);
  EXPECT_FLOAT_EQ(kyrn_graphics_object_get_line_width(object), 0);
  kyrn_graphics_object_set_scale_x(object, 1e30f);
  EXPECT_FLOAT_EQ(kyrn_graphics_object_get_scale_x(object), 1000);
  kyrn_graphics_object_set_translate_y(object, -INFINITY);
  EXPECT_FLOAT_EQ(kyrn_graphics_object_get_translate_y(object), 0);

  // The object list stops at its limit.
  kyrn_graphics_clear_objects(m_canvas);
  int made = 0;
  while (kyrn_graphics_object_create_polyline(m_canvas) != nullptr && made <= 100000) ++made;
  EXPECT_EQ(made, 100000);
  EXPECT_EQ(kyrn_graphics_count_objects(m_canvas), 100000);
}

TEST_F(Canvas, SavesThePictureAsPng) {
  kyrn_graphics_object_create_circle(m_canvas, 50, 30, 20);
  const std::string path = testing::TempDir() + "kyrn_graphics_canvas.png";
  ASSERT_EQ(kyrn_graphics_save_png(m_canvas, path.c_str()), 0);
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  unsigned char signature[8] = {};
  EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
  std::fclose(file);
  std::remove(path.c_str());
  EXPECT_EQ(signature[1], 'P');
  EXPECT_EQ(signature[2], 'N');
  EXPECT_LT(kyrn_graphics_save_png(m_canvas, "/nonexistent-folder/x.png"), 0);
}

// Removing objects by their address, the oldest among them, leaves the others in their order
// for every call that takes an index; an object that is not the canvas's is refused.
TEST_F(Canvas, ObjectsRemovedByAddressLeaveTheOthersInOrder) {
  std::vector<kyrn_graphics_object*> made;
  for (int i = 0; i < 10; ++i) made.push_back(kyrn_graphics_object_create_rectangle(m_canvas, float(i), 0, 5, 5));
  kyrn_graphics* other = nullptr;
  ASSERT_EQ(kyrn_graphics_new(&other), 0);
  kyrn_graphics_object* foreign = kyrn_graphics_object_create_rectangle(other, 0, 0, 5, 5);
  for (const int i : {0, 1, 2, 5, 9}) EXPECT_EQ(kyrn_graphics_remove_object(m_canvas, made[size_t(i)]), 0);
  EXPECT_EQ(kyrn_graphics_remove_object(m_canvas, foreign), -1);
  EXPECT_EQ(kyrn_graphics_remove_object(m_canvas, nullptr), -1);
  EXPECT_EQ(kyrn_graphics_remove_object(nullptr, foreign), -1);
  const int left[] = {3, 4, 6, 7, 8};
  ASSERT_EQ(kyrn_graphics_count_objects(m_canvas), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(kyrn_graphics_get_object(m_canvas, i), made[size_t(left[i])]);
  // Swapped and deleted by index, then removed by address again: each still knows its place.
  EXPECT_EQ(kyrn_graphics_exchange_objects(m_canvas, 0, 4), 0);
  kyrn_graphics_delete_object(m_canvas, 1);
  EXPECT_EQ(kyrn_graphics_remove_object(m_canvas, made[3]), 0);
  ASSERT_EQ(kyrn_graphics_count_objects(m_canvas), 3);
  EXPECT_EQ(kyrn_graphics_get_object(m_canvas, 0), made[8]);
  EXPECT_EQ(kyrn_graphics_get_object(m_canvas, 1), made[6]);
  EXPECT_EQ(kyrn_graphics_get_object(m_canvas, 2), made[7]);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 8, 2), 2);  // the rectangle at 7, topmost
  kyrn_graphics_free(other);
}

// ---- work: an interruption between objects, a bound on one object ------------------------------

// The interruption is asked before each object: a rendering or hit test that it stops fails,
// and a later one without it runs whole.
TEST_F(Canvas, AnInterruptionEndsARenderingOrAHitTestBetweenTwoObjects) {
  for (int i = 0; i < 10; ++i) kyrn_graphics_object_create_rectangle(m_canvas, 10, 10, 30, 20);
  struct Asked {
    int calls = 0;
    int stopAt = 0;
  } asked;
  kyrn_graphics_set_interrupt(
      m_canvas, [](void* data) { auto* a = static_cast<Asked*>(data); return ++a->calls >= a->stopAt ? 1 : 0; },
      &asked);
  for (const int stopAt : {1, 4}) {
    SCOPED_TRACE(stopAt);
    asked = {0, stopAt};
    const uint32_t* pixels = nullptr;
    EXPECT_LT(kyrn_graphics_read_pixels(m_canvas, &pixels, 0), 0);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(asked.calls, stopAt);
    asked = {0, stopAt};
    EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 90, 50), -1);  // a place no object covers: all are asked
    EXPECT_EQ(asked.calls, stopAt);
  }
  kyrn_graphics_set_interrupt(m_canvas, nullptr, nullptr);
  EXPECT_EQ(Pixel(20, 20), kRed);
  EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 20, 20), 9);
}

// Points zigzagging over the canvas make Cairo work for every row each edge crosses: a polygon
// of 10,000 such points took it 15 s to fill. It is left out (and found by hit tests all the
// same); one of 100 points is drawn. What decides is the object's counted cost, not a time, so
// a slow render of the large one shows as the test's time-out.
TEST_F(Canvas, AnObjectTooCostlyToDrawIsLeftOut) {
  kyrn_graphics_set_size(m_canvas, 4096, 4096);
  for (const int points : {100, 10000}) {
    SCOPED_TRACE(points);
    kyrn_graphics_clear_objects(m_canvas);
    kyrn_graphics_object* zigzag = kyrn_graphics_object_create_polygon(m_canvas);
    for (int i = 0; i < points; ++i) {
      kyrn_graphics_object_add_point(zigzag, float(i) * 4096 / float(points), i % 2 == 0 ? 4095.f : 0.f);
    }
    // A small object after it is drawn all the same.
    kyrn_graphics_set_current_fill_color(m_canvas, kBlue);
    kyrn_graphics_object_create_rectangle(m_canvas, 4000, 10, 20, 20);
    kyrn_graphics_set_current_fill_color(m_canvas, kRed);
    const uint32_t drawn = Pixel(3, 4000);  // inside the first tooth
    EXPECT_EQ(drawn, points == 100 ? kRed : kClear);
    EXPECT_EQ(kyrn_graphics_count_left_out(m_canvas), points == 100 ? 0 : 1);
    EXPECT_EQ(Pixel(4010, 20), kBlue);
    EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 3, 4000), 0);
  }
}

// A rendering draws what Cairo can draw in about half a second, counted from what the objects
// make it do: 100,000 ellipses over the whole canvas took it minutes, each cheap enough alone.
// The objects are drawn in order while their work fits, and the first past it is left out with
// all those after it: the pixel they all cover shows the last one drawn, and the count says how
// many were left out. Each kind's work counts what it costs Cairo (the pixels of a fill, the
// rows its edges cross, the pixels of a turned bitmap, the edges and paints of many small
// objects), so each is cut; a slow rendering of any shows as the test's time-out, not a verdict.
struct DrawingCase {
  const char* name;
  int count;
  std::function<kyrn_graphics_object*(kyrn_graphics*, int)> create;
  bool allCoverTheMiddle;
};

void PrintTo(const DrawingCase& c, std::ostream* out) { *out << c.name; }

const std::vector<uint32_t>& HalfTransparentPixels() {
  static const std::vector<uint32_t> pixels(64 * 64, 0x80FF00FFu);
  return pixels;
}

const DrawingCase kDrawings[] = {
    {"EllipsesOverTheCanvas", 100000, [](kyrn_graphics* c, int) { return kyrn_graphics_object_create_ellipse(c, 0, 0, 1000, 1000); },
     true},
    {"OutlinedEllipses", 20000,
     [](kyrn_graphics* c, int) {
       kyrn_graphics_object* o = kyrn_graphics_object_create_ellipse(c, 0, 0, 1000, 1000);
       kyrn_graphics_object_set_fill_color(o, kClear);
       kyrn_graphics_object_set_line_color(o, kBlue);
       return o;
     },
     false},
    {"Zigzags", 2000,
     [](kyrn_graphics* c, int) {
       kyrn_graphics_object* o = kyrn_graphics_object_create_polygon(c);
       for (int k = 0; k < 100; ++k) kyrn_graphics_object_add_point(o, float(k) * 10.1f, k % 2 != 0 ? 0.f : 1000.f);
       return o;
     },
     false},
    {"TurnedBitmaps", 2000,
     [](kyrn_graphics* c, int) {
       kyrn_graphics_object* o = kyrn_graphics_object_create_bitmap_rgba(c, HalfTransparentPixels().data(), 64, 64);
       kyrn_graphics_object_set_scale_x(o, 40);
       kyrn_graphics_object_set_scale_y(o, 40);
       kyrn_graphics_object_set_translate_x(o, 468);
       kyrn_graphics_object_set_translate_y(o, 468);
       kyrn_graphics_object_set_rotate_angle(o, 30);
       return o;
     },
     false},
    {"SmallEllipses", 100000,
     [](kyrn_graphics* c, int i) {
       kyrn_graphics_object* o = kyrn_graphics_object_create_ellipse(c, float(i % 997), float(i % 991), 2, 2);
       kyrn_graphics_object_set_line_color(o, kBlue);
       return o;
     },
     false},
};

class CanvasDrawings : public Canvas, public testing::WithParamInterface<DrawingCase> {};

TEST_P(CanvasDrawings, ARenderingDrawsInOrderAsFarAsItsWorkReaches) {
  const DrawingCase& drawing = GetParam();
  kyrn_graphics_set_size(m_canvas, 1000, 1000);
  for (int i = 0; i < drawing.count; ++i) {
    kyrn_graphics_object* object = drawing.create(m_canvas, i);
    ASSERT_NE(object, nullptr);
    if (drawing.allCoverTheMiddle) kyrn_graphics_object_set_fill_color(object, 0xFF000000u | uint32_t(i + 1));
  }
  const uint32_t middle = Pixel(500, 500);
  const int leftOut = kyrn_graphics_count_left_out(m_canvas);
  EXPECT_GT(leftOut, 0);
  EXPECT_LT(leftOut, drawing.count - 10);
  if (drawing.allCoverTheMiddle) {
    EXPECT_EQ(middle, 0xFF000000u | uint32_t(drawing.count - leftOut));  // each its own colour
  }
  // What was drawn draws whole again.
  for (int i = drawing.count - 1; i >= drawing.count - leftOut; --i) kyrn_graphics_delete_object(m_canvas, i);
  Pixel(0, 0);
  EXPECT_EQ(kyrn_graphics_count_left_out(m_canvas), 0);
  if (drawing.allCoverTheMiddle) {
    EXPECT_EQ(Pixel(500, 500), middle);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CanvasDrawings, testing::ValuesIn(kDrawings),
                         [](const testing::TestParamInfo<DrawingCase>& info) { return std::string(info.param.name); });

// A wide line covers its width's rows with each edge and each round join, however flat the
// edges: a polyline zigzagging along one row, 1000 pixels wide, took Cairo 15 s over 10,000
// points, and one of 6,000 is left out; the same polyline 1 pixel wide is drawn, and so is the
// wide one highlighted over a few points. The bound counts the work, not the time.
TEST_F(Canvas, AWideLineIsBoundByTheRowsItsOutlineCovers) {
  kyrn_graphics_set_size(m_canvas, 1200, 1200);
  kyrn_graphics_set_current_line_color(m_canvas, kRed);
  kyrn_graphics_set_current_fill_color(m_canvas, kClear);
  struct Case {
    float width;
    int points;
    bool drawn;
  };
  for (const Case& c : {Case{1, 6000, true}, Case{1000, 6000, false}, Case{1000, 20, true}}) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.points);
    kyrn_graphics_clear_objects(m_canvas);
    kyrn_graphics_set_current_line_width(m_canvas, c.width);
    kyrn_graphics_object* line = kyrn_graphics_object_create_polyline(m_canvas);
    for (int i = 0; i < c.points; ++i) kyrn_graphics_object_add_point(line, i % 2 == 0 ? 100.f : 1100.f, 600.5f);
    kyrn_graphics_object_highlight(line, 1);
    EXPECT_EQ(Pixel(600, 600, 1), c.drawn ? kRed : kClear);
    // Nor is a line left out found by hit tests: Cairo's test of a point against it costs about
    // as much as its drawing (a minute for a million points 1000 pixels wide).
    EXPECT_EQ(kyrn_graphics_hittest(m_canvas, 600, 600), c.drawn ? 0 : -1);
  }
}

// A long stroke is drawn in pieces with the interruption asked between them, so that a clock
// stops it in the middle of one object; the pieces make the same picture as one path.
TEST_F(Canvas, ALongStrokeAsksTheInterruptionBetweenItsPieces) {
  kyrn_graphics_set_size(m_canvas, 1000, 1000);
  kyrn_graphics_set_current_line_color(m_canvas, kRed);
  kyrn_graphics_set_current_fill_color(m_canvas, kClear);
  kyrn_graphics_set_current_line_width(m_canvas, 9);
  kyrn_graphics_object* zigzag = kyrn_graphics_object_create_polyline(m_canvas);
  for (int i = 0; i < 400; ++i) kyrn_graphics_object_add_point(zigzag, float(i) * 2.5f, i % 2 == 0 ? 990.f : 10.f);
  int asked = 0;
  kyrn_graphics_set_interrupt(
      m_canvas, [](void* data) { return ++*static_cast<int*>(data) >= 3 ? 1 : 0; }, &asked);
  const uint32_t* pixels = nullptr;
  EXPECT_LT(kyrn_graphics_read_pixels(m_canvas, &pixels, 0), 0);
  EXPECT_EQ(asked, 3);  // before the object, then between its first pieces
  kyrn_graphics_set_interrupt(m_canvas, nullptr, nullptr);
  // Every join drawn, where two pieces meet too: each turn's round end reaches past its point.
  ASSERT_EQ(kyrn_graphics_read_pixels(m_canvas, &pixels, 0), 0);
  for (int i = 1; i < 399; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pixels[(i % 2 == 0 ? 993 : 7) * 1000 + int(float(i) * 2.5f)], kRed);
  }
}

}  // namespace
