// The canvas's model: limits, object geometry and placement, sizing and the object list.

#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace kyrn::graphics {

// Angles share the coordinate range. A NaN or infinity returns false and leaves out untouched. For
// example, a LineWidth of -3 becomes 0 and a Scale of 5000 becomes 1000.
bool CleanValue(ValueRange range, float v, float& out) {
  if (!std::isfinite(v)) return false;
  switch (range) {
    case ValueRange::Coordinate:
    case ValueRange::Angle:
      out = std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
      break;
    case ValueRange::Scale:
      out = std::clamp(v, -kMaxScale, kMaxScale);
      break;
    case ValueRange::LineWidth:
      out = std::clamp(v, 0.0f, kMaxLineWidth);
      break;
  }
  return true;
}

// A zero side is accepted only as the empty 0 x 0 canvas. Both limits must hold: 8192 x 2048
// (16777216 pixels) passes, but 8192 x 8192 fails on kMaxPixels.
bool ValidCanvasSize(int width, int height) {
  if (width == 0 && height == 0) return true;
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         int64_t{width} * height <= kMaxPixels;
}

// Unlike a canvas, a bitmap may not be 0 x 0.
bool ValidBitmapSize(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         int64_t{width} * height <= kMaxPixels;
}

BitmapPixels::~BitmapPixels() {
  if (surface != nullptr) cairo_surface_destroy(surface);
}

// The stored pixels are straight ARGB, so each colour channel is premultiplied with rounding. For
// example, a = 128 and c = 255 gives (32640 + 127) / 255 = 128. On failure the previous surface is
// kept.
bool PrepareBitmapSurface(BitmapPixels& bitmap) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  // Cairo needs a flush before its data is written directly, and mark_dirty after the writing.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < bitmap.height; ++y) {
    // Surface rows are addressed by Cairo's stride, which may exceed width x 4. Source rows are
    // packed at width values each.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    const uint32_t* source = bitmap.argb.data() + static_cast<size_t>(y) * bitmap.width;
    for (int x = 0; x < bitmap.width; ++x) {
      const uint32_t p = source[x];
      const uint32_t a = p >> 24;
      if (a == 255) {
        row[x] = p;
      } else if (a == 0) {
        row[x] = 0;
      } else {
        const auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
        row[x] = (a << 24) | (premultiply((p >> 16) & 0xFF) << 16) | (premultiply((p >> 8) & 0xFF) << 8) |
                 premultiply(p & 0xFF);
      }
    }
  }
  cairo_surface_mark_dirty(surface);
  if (bitmap.surface != nullptr) cairo_surface_destroy(bitmap.surface);
  bitmap.surface = surface;
  return true;
}

}  // namespace kyrn::graphics

using namespace kyrn::graphics;

// A bitmap reports only the bitmap bit, a polyline only the line bit, and every other kind reports
// line and fill.
uint32_t kyrn_graphics_object::Flags() const {
  if (kind == Kind::Bitmap) return KYRN_GRAPHICS_FLAG_HAS_BITMAP;
  return KYRN_GRAPHICS_FLAG_HAS_LINE | (HasFill() ? KYRN_GRAPHICS_FLAG_HAS_FILL : 0u);
}

bool kyrn_graphics_object::HasPoints() const { return kind == Kind::Polyline || kind == Kind::Polygon; }

bool kyrn_graphics_object::HasFill() const { return kind != Kind::Polyline && kind != Kind::Bitmap; }

// For points this is the centre of their bounding box, so (0,0) and (10,4) give (5,2). An empty
// point list gives the origin.
Point kyrn_graphics_object::Centre() const {
  if (kind == Kind::Bitmap) return {bitmap->width / 2.0f, bitmap->height / 2.0f};
  if (!HasPoints()) return {box.x + box.width / 2, box.y + box.height / 2};
  if (points.empty()) return {};
  float left = points[0].x, right = left, top = points[0].y, bottom = top;
  for (const Point& p : points) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  return {(left + right) / 2, (top + bottom) / 2};
}

// Cairo applies the last composed step first. For a 10 x 10 box at 0,0 with translate (5,0) and
// scale 2, the point (0,0) becomes (-5,-5), then (-10,-10), then (0,-5).
cairo_matrix_t kyrn_graphics_object::Matrix() const {
  // canvas = T(translate + centre) R(angle) S(scale) T(-centre) object
  const Point c = Centre();
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, double{placement.translate_x} + c.x, double{placement.translate_y} + c.y);
  cairo_matrix_rotate(&m, placement.rotate_angle * M_PI / 180.0);
  cairo_matrix_scale(&m, placement.scale_x, placement.scale_y);
  cairo_matrix_translate(&m, -double{c.x}, -double{c.y});
  return m;
}

// The probe context is destroyed before the surface it draws on.
kyrn_graphics::~kyrn_graphics() {
  objects.Clear();
  if (surface != nullptr) cairo_surface_destroy(surface);
  if (probe != nullptr) cairo_destroy(probe);
  if (probe_surface != nullptr) cairo_surface_destroy(probe_surface);
}

// The new surface is built before the old one is destroyed, so a failure changes nothing. The
// surface is refused unless its rows are packed at width x 4 bytes. A 0 x 0 size leaves no surface
// and an empty buffer.
bool kyrn_graphics::Resize(int new_width, int new_height) {
  if (!ValidCanvasSize(new_width, new_height)) return false;
  if (new_width == width && new_height == height) return true;
  cairo_surface_t* made = nullptr;
  std::vector<uint32_t> made_pixels;
  if (new_width > 0) {
    made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, new_width, new_height);
    if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_stride(made) != new_width * 4) {
      cairo_surface_destroy(made);
      return false;
    }
    made_pixels.assign(static_cast<size_t>(new_width) * new_height, 0u);
  }
  if (surface != nullptr) cairo_surface_destroy(surface);
  surface = made;
  pixels = std::move(made_pixels);
  width = new_width;
  height = new_height;
  return true;
}

// The object takes a copy of the current style, so later changes to the current settings do not
// reach it.
kyrn_graphics_object* kyrn_graphics::Append(Kind kind) {
  if (objects.Size() >= static_cast<size_t>(kMaxObjects)) return nullptr;
  auto object = std::make_unique<kyrn_graphics_object>();
  object->kind = kind;
  object->style = current;
  kyrn_graphics_object* appended = object.get();
  objects.Append(std::move(object));
  return appended;
}

// The stored place indexes the list with its holes. Checking the held pointer refuses an object
// from another canvas or one already removed. Take leaves a hole instead of shifting the others.
bool kyrn_graphics::Remove(const kyrn_graphics_object* object) {
  const auto& held = objects.WithHoles();
  if (object == nullptr || object->place >= held.size() || held[object->place].get() != object) return false;
  objects.Take(object->place);
  return true;
}
