#pragma once
// The canvas and its objects: geometry, style and placement of each object, the limits every
// value is held to, and the drawing and hit testing on Cairo.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kyrn_graphics.h"
#include "kyrn_holed_vector.hpp"

namespace kyrn::graphics {

// Limits. A canvas side, a bitmap object's side, and the pixels either may hold.
constexpr int kMaxSide = 8192;
constexpr int64_t kMaxPixels = int64_t{4096} * 4096;
constexpr int kMaxObjects = 100000;
constexpr int kMaxPoints = 1000000;
// Coordinates, scales and line widths are clamped into these ranges; a value that is no number
// (NaN, infinity) is refused.
constexpr float kMaxCoordinate = 1.0e6f;
constexpr float kMaxScale = 1.0e3f;
constexpr float kMaxLineWidth = 1.0e3f;
// The work Cairo does to draw, counted from what each object makes it do and never timed, in
// units of about a nanosecond of a current machine:
// - each object drawn kObjectWork, and each paint of it (its fill, its outline, its highlight,
//   its bitmap) kPaintWork more;
// - each edge of the path as Cairo draws it (an ellipse flattened into short edges):
//   kFillWorkPerEdge for a fill, kLineWorkPerEdge for an outline (its round join);
// - each pixel row that each edge crosses: kFillWorkPerRow for a fill, kLineWorkPerRow for an
//   outline, over the rows its width and its round join cover (a line 1000 pixels wide covers
//   1000 rows or more with each edge, however flat);
// - each pixel a paint covers, clipped to the canvas: the box of a fill, and of an outline its
//   length by its width at most its box, kPixelWork each; the box of a bitmap
//   kBitmapPixelWork each, kTurnedBitmapPixelWork when its placement rotates or skews it; and
//   the bitmap's own pixels kPixelWork each the first time it is drawn.
constexpr int64_t kObjectWork = 1000;
constexpr int64_t kPaintWork = 6000;
constexpr int64_t kFillWorkPerEdge = 300;
constexpr int64_t kLineWorkPerEdge = 1500;
constexpr int64_t kFillWorkPerRow = 160;
constexpr int64_t kLineWorkPerRow = 200;
constexpr int64_t kPixelWork = 2;
constexpr int64_t kBitmapPixelWork = 6;
constexpr int64_t kTurnedBitmapPixelWork = 20;
// An object that alone costs more than this (half a second) is left out of renderings, and the
// objects after it are drawn.
constexpr int64_t kMaxObjectWork = 500000000;
// What one rendering may spend on all its objects together (half a second): the objects are
// drawn in order while their work fits, and the first that would take the rendering past it is
// left out with all those after it.
constexpr int64_t kMaxDrawingWork = 500000000;
// A stroke whose outline covers more rows than this is drawn in pieces of about as many, and
// the canvas's interruption is asked between them: however its edges overlap, one piece stays
// within a small part of a second.
constexpr int64_t kStrokeRowsPerPiece = 20000;

// The range each kind of float value is held to.
enum class ValueRange { Coordinate, Scale, Angle, LineWidth };
// v clamped into its range; false (nothing written) for NaN and infinities.
bool CleanValue(ValueRange range, float v, float& out);

enum class Kind : uint8_t { Polyline = 1, Polygon, Rectangle, Circle, Ellipse, Bitmap };
constexpr uint8_t kFirstKind = 1;
constexpr uint8_t kLastKind = 6;

struct Point {
  float x = 0;
  float y = 0;
};

struct Box {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

struct Style {
  uint32_t line_color = 0xFF000000u;
  float line_width = 1.0f;
  uint32_t fill_color = 0x00000000u;
};

// Translation, scale and rotation (degrees) about the object's centre.
struct Placement {
  float translate_x = 0;
  float translate_y = 0;
  float scale_x = 1;
  float scale_y = 1;
  float rotate_angle = 0;
};

// The placement's fields with their ranges, in their saved order.
struct PlacementField {
  float Placement::*field;
  ValueRange range;
};
inline constexpr PlacementField kPlacementFields[] = {
    {&Placement::translate_x, ValueRange::Coordinate}, {&Placement::translate_y, ValueRange::Coordinate},
    {&Placement::scale_x, ValueRange::Scale},          {&Placement::scale_y, ValueRange::Scale},
    {&Placement::rotate_angle, ValueRange::Angle}};

bool ValidCanvasSize(int width, int height);
bool ValidBitmapSize(int width, int height);

// Straight (not premultiplied) ARGB pixels of a bitmap object, with the premultiplied Cairo
// surface made from them for drawing.
struct BitmapPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  cairo_surface_t* surface = nullptr;
  ~BitmapPixels();
};

}  // namespace kyrn::graphics

struct kyrn_graphics_object {
  kyrn::graphics::Kind kind = kyrn::graphics::Kind::Polyline;
  kyrn::graphics::Style style;
  kyrn::graphics::Placement placement;
  bool highlighted = false;
  std::vector<kyrn::graphics::Point> points;  // polylines and polygons
  kyrn::graphics::Box box;                    // rectangles, circles, ellipses
  std::unique_ptr<kyrn::graphics::BitmapPixels> bitmap;
  size_t place = 0;  // in the canvas's object list, holes counted

  uint32_t Flags() const;
  bool HasPoints() const;
  bool HasFill() const;
  // The untransformed outline's centre, about which the placement scales and rotates.
  kyrn::graphics::Point Centre() const;
  // Object space to canvas space.
  cairo_matrix_t Matrix() const;
};

namespace kyrn::graphics {
struct ObjectPlaces {
  static void SetPlace(std::unique_ptr<kyrn_graphics_object>& object, size_t place) { object->place = place; }
};
using ObjectList = kyrn::HoledVector<std::unique_ptr<kyrn_graphics_object>, ObjectPlaces>;
}  // namespace kyrn::graphics

struct kyrn_graphics {
  int width = 0;
  int height = 0;
  kyrn::graphics::Style current;
  // In drawing order; an object taken out by its address (Remove) leaves a hole for a while.
  kyrn::graphics::ObjectList objects;

  // The rendering: the Cairo surface (premultiplied) and the straight ARGB copy handed out.
  cairo_surface_t* surface = nullptr;
  std::vector<uint32_t> pixels;
  // A 1 x 1 surface whose context answers hit tests.
  cairo_surface_t* probe_surface = nullptr;
  cairo_t* probe = nullptr;
  // Asked before each object of a rendering or a hit test (kyrn_graphics_set_interrupt).
  kyrn_graphics_interrupt interrupted = nullptr;
  void* interrupt_data = nullptr;
  // The objects the last rendering left out for their work (kMaxObjectWork, kMaxDrawingWork).
  int left_out = 0;

  ~kyrn_graphics();
  // Sizes the surface and buffer; false (nothing changed) when they cannot be made.
  bool Resize(int new_width, int new_height);
  // Draws the objects in list order, as far as the work one rendering may do reaches, into the
  // surface and unpremultiplies it into pixels; false when interrupted.
  bool Render(bool with_highlight);
  // Index of the topmost object covering the pixel (x, y); -1 for none or when interrupted.
  int HitTest(int x, int y);
  bool Interrupted() const { return interrupted != nullptr && interrupted(interrupt_data) != 0; }
  // An object with the current settings, appended; null at the object limit.
  kyrn_graphics_object* Append(kyrn::graphics::Kind kind);
  bool ValidIndex(int index) const { return index >= 0 && index < static_cast<int>(objects.Size()); }
  // Ends `object`, one of this canvas's, without moving the others; false for any other.
  bool Remove(const kyrn_graphics_object* object);
};

namespace kyrn::graphics {

// The saved form of a canvas (see canvas_format.cpp).
kyrn_blob* SaveCanvas(const kyrn_graphics& canvas);
int LoadCanvas(kyrn_graphics& canvas, kyrn_blob& blob);

// Makes the drawing surface of a bitmap object; false when Cairo cannot.
bool PrepareBitmapSurface(BitmapPixels& bitmap);

}  // namespace kyrn::graphics
