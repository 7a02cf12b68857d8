// The library's C functions. Null handles are answered with the failure value; nothing throws
// across the boundary (an allocation that fails gives the failure value too).

#include <new>

#include "canvas.h"
#include "kyrn_blob.h"

using namespace kyrn::graphics;

namespace {

// Runs body, answering `failure` when it throws.
template <class R, class Body>
R Guarded(R failure, Body&& body) noexcept {
  // The try covers the whole call, so whatever body() returns reaches the caller unchanged, and an
  // exception of any type is stopped inside this noexcept function instead of crossing into C
  // code.
  try {
    return body();
  } catch (...) {
    // The failure value is given for every exception type, not only std::bad_alloc.
    return failure;
  }
}

// The style of a canvas's current settings or of an object; null for a null handle.
Style* StyleOf(kyrn_graphics* canvas) { return canvas != nullptr ? &canvas->current : nullptr; }
// The pointer leads into the object itself, so writes through it change that object's style
// directly.
Style* StyleOf(kyrn_graphics_object* object) { return object != nullptr ? &object->style : nullptr; }

// The member pointer picks the field, so one function serves line_color and fill_color for both
// the canvas settings and an object. For example, SetStyleColor(StyleOf(canvas),
// &Style::fill_color, c) writes canvas->current.fill_color.
void SetStyleColor(Style* style, uint32_t Style::*field, uint32_t color) {
  if (style != nullptr) style->*field = color;
}
// A null style reads as 0, the same value as a colour whose alpha byte is 0.
uint32_t GetColor(const Style* style, uint32_t Style::*field) { return style != nullptr ? style->*field : 0; }
// A width that is no number is ignored.
void SetLineWidth(Style* style, float width) {
  // CleanValue's result is dropped here, so a rejected width leaves line_width as it was and the
  // caller gets no sign of it.
  if (style != nullptr) CleanValue(ValueRange::LineWidth, width, style->line_width);
}
float GetLineWidth(const Style* style) { return style != nullptr ? style->line_width : 0.0f; }

// Writes one placement field through its range; a value that is no number is ignored.
void SetPlacement(kyrn_graphics_object* object, float Placement::*field, ValueRange range, float value) {
  // The caller picks the range: Coordinate for translations, Scale for scales and Angle for the
  // rotation.
  if (object != nullptr) CleanValue(range, value, object->placement.*field);
}

// Returns the stored placement field, not anything derived from the matrix that Matrix() builds
// from it for drawing.
float GetPlacement(const kyrn_graphics_object* object, float Placement::*field) {
  return object != nullptr ? object->placement.*field : 0.0f;
}

// All four values are cleaned before Append, so a rejected value returns null and leaves the
// canvas without a new object.
kyrn_graphics_object* CreateBox(kyrn_graphics* canvas, Kind kind, float x, float y, float width, float height) {
  if (canvas == nullptr) return nullptr;
  Box box;
  // The || chain stops at the first value CleanValue rejects.
  if (!CleanValue(ValueRange::Coordinate, x, box.x) || !CleanValue(ValueRange::Coordinate, y, box.y) ||
      !CleanValue(ValueRange::Coordinate, width, box.width) ||
      !CleanValue(ValueRange::Coordinate, height, box.height)) {
    return nullptr;
  }
  // Only Append is guarded, because it is the step that can throw; the box is copied in after it
  // succeeds.
  return Guarded<kyrn_graphics_object*>(nullptr, [&] {
    kyrn_graphics_object* object = canvas->Append(kind);
    if (object != nullptr) object->box = box;
    return object;
  });
}

// Polylines and polygons start with no points; kyrn_graphics_object_add_point fills them in.
kyrn_graphics_object* CreatePointObject(kyrn_graphics* canvas, Kind kind) {
  if (canvas == nullptr) return nullptr;
  return Guarded<kyrn_graphics_object*>(nullptr, [&] { return canvas->Append(kind); });
}

// Accepts indexes from 0 up to one less than the point count; a null object fails the first test.
bool ValidPoint(const kyrn_graphics_object* object, int index) {
  return object != nullptr && index >= 0 && index < static_cast<int>(object->points.size());
}

}  // namespace

// ---- canvas ----------------------------------------------------------------------------------

KYRN_API int kyrn_graphics_new(kyrn_graphics** canvas) {
  // Returns -1 when there is nowhere to store the handle, and -2 with *canvas null when the
  // nothrow allocation fails.
  if (canvas == nullptr) return -1;
  *canvas = new (std::nothrow) kyrn_graphics();
  return *canvas != nullptr ? 0 : -2;
}

KYRN_API void kyrn_graphics_set_size(kyrn_graphics* canvas, int width, int height) {
  // Resize's result is dropped; Guarded only keeps an exception from leaving the function.
  if (canvas != nullptr) Guarded(false, [&] { return canvas->Resize(width, height); });
}

KYRN_API int kyrn_graphics_get_width(kyrn_graphics* canvas) { return canvas != nullptr ? canvas->width : 0; }
KYRN_API int kyrn_graphics_get_height(kyrn_graphics* canvas) { return canvas != nullptr ? canvas->height : 0; }
// Four bytes per pixel with no row padding, matching the width-by-height words that Render writes
// into pixels.
KYRN_API int kyrn_graphics_get_stride(kyrn_graphics* canvas) { return canvas != nullptr ? canvas->width * 4 : 0; }

// Deleting a null pointer does nothing, so a null handle needs no check here.
KYRN_API void kyrn_graphics_free(kyrn_graphics* canvas) { delete canvas; }

KYRN_API void kyrn_graphics_set_interrupt(kyrn_graphics* canvas, kyrn_graphics_interrupt interrupted, void* data) {
  if (canvas == nullptr) return;
  // Render and HitTest consult this callback through Interrupted() before each object, and Stroke
  // consults it between the pieces of a long line.
  canvas->interrupted = interrupted;
  canvas->interrupt_data = data;
}

// Objects the most recent Render skipped because they cost too much, or because they came after
// the drawing's work ran out.
KYRN_API int kyrn_graphics_count_left_out(kyrn_graphics* canvas) { return canvas != nullptr ? canvas->left_out : 0; }

// The answer is a dense index. The search starts with the last object, which is drawn on top, and
// -1 means the point is off the canvas, nothing was hit, or the search was interrupted.
KYRN_API int kyrn_graphics_hittest(kyrn_graphics* canvas, int x, int y) {
  return canvas != nullptr ? canvas->HitTest(x, y) : -1;
}

// Every call renders again. The pointer leads into canvas->pixels, whose contents the next Render
// overwrites.
KYRN_API int kyrn_graphics_read_pixels(kyrn_graphics* canvas, const uint32_t** pixels, int highlight) {
  if (pixels == nullptr) return -1;
  *pixels = nullptr;
  // On -1 the caller's pointer has already been set to null.
  if (canvas == nullptr || !canvas->Render(highlight != 0)) return -1;
  *pixels = canvas->pixels.data();
  return 0;
}

// Renders without the highlight and writes Cairo's surface, not the unpremultiplied pixels. It
// gives -1 when the arguments or the render fail and -2 when writing the file fails.
KYRN_API int kyrn_graphics_save_png(kyrn_graphics* canvas, const char* file_name) {
  if (canvas == nullptr || file_name == nullptr || !canvas->Render(false)) return -1;
  return cairo_surface_write_to_png(canvas->surface, file_name) == CAIRO_STATUS_SUCCESS ? 0 : -2;
}

KYRN_API kyrn_blob* kyrn_graphics_save_to_blob(kyrn_graphics* canvas) {
  if (canvas == nullptr) return nullptr;
  // Null both for a null canvas and for a SaveCanvas that throws.
  return Guarded<kyrn_blob*>(nullptr, [&] { return SaveCanvas(*canvas); });
}

KYRN_API int kyrn_graphics_load_from_blob(kyrn_graphics* canvas, kyrn_blob* blob) {
  if (canvas == nullptr || blob == nullptr) return -1;
  // Gives LoadCanvas's own result, or -2 when it throws.
  return Guarded(-2, [&] { return LoadCanvas(*canvas, *blob); });
}

// ---- current settings ------------------------------------------------------------------------

KYRN_API void kyrn_graphics_set_current_line_color(kyrn_graphics* canvas, uint32_t color) {
  // These setters and getters touch canvas->current only, never an object that already exists.
  SetStyleColor(StyleOf(canvas), &Style::line_color, color);
}
KYRN_API uint32_t kyrn_graphics_get_current_line_color(kyrn_graphics* canvas) {
  return GetColor(StyleOf(canvas), &Style::line_color);
}
KYRN_API void kyrn_graphics_set_current_line_width(kyrn_graphics* canvas, float width) {
  SetLineWidth(StyleOf(canvas), width);
}
KYRN_API float kyrn_graphics_get_current_line_width(kyrn_graphics* canvas) { return GetLineWidth(StyleOf(canvas)); }
KYRN_API void kyrn_graphics_set_current_fill_color(kyrn_graphics* canvas, uint32_t color) {
  SetStyleColor(StyleOf(canvas), &Style::fill_color, color);
}
KYRN_API uint32_t kyrn_graphics_get_current_fill_color(kyrn_graphics* canvas) {
  return GetColor(StyleOf(canvas), &Style::fill_color);
}

// ---- object creation -------------------------------------------------------------------------

KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_polyline(kyrn_graphics* canvas) {
  return CreatePointObject(canvas, Kind::Polyline);
}
KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_polygon(kyrn_graphics* canvas) {
  return CreatePointObject(canvas, Kind::Polygon);
}
KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_rectangle(kyrn_graphics* canvas, float x, float y,
                                                                     float width, float height) {
  return CreateBox(canvas, Kind::Rectangle, x, y, width, height);
}
KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_circle(kyrn_graphics* canvas, float center_x,
                                                                  float center_y, float radius) {
  // The centre and radius become the box around the circle: centre (10, 20) with radius 5 gives x
  // 5, y 15, width 10, height 10.
  return CreateBox(canvas, Kind::Circle, center_x - radius, center_y - radius, 2 * radius, 2 * radius);
}
KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_ellipse(kyrn_graphics* canvas, float x, float y,
                                                                   float width, float height) {
  return CreateBox(canvas, Kind::Ellipse, x, y, width, height);
}

KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_bitmap_rgba(kyrn_graphics* canvas,
                                                                       const uint32_t* pixels, int width,
                                                                       int height) {
  // ValidBitmapSize is checked before width * height is used to size the copy, and the caller's
  // buffer must hold that many pixels.
  if (canvas == nullptr || pixels == nullptr || !ValidBitmapSize(width, height)) return nullptr;
  return Guarded<kyrn_graphics_object*>(nullptr, [&]() -> kyrn_graphics_object* {
    // The pixels are copied before Append, and surface stays null until drawing prepares it
    // through PrepareBitmapSurface.
    auto bitmap = std::make_unique<BitmapPixels>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->argb.assign(pixels, pixels + static_cast<size_t>(width) * height);
    kyrn_graphics_object* object = canvas->Append(Kind::Bitmap);
    // When Append gives null, the unique_ptr frees the copied pixels as it goes out of scope.
    if (object != nullptr) object->bitmap = std::move(bitmap);
    return object;
  });
}

// ---- the object list -------------------------------------------------------------------------

KYRN_API int kyrn_graphics_count_objects(kyrn_graphics* canvas) {
  return canvas != nullptr ? static_cast<int>(canvas->objects.Size()) : 0;
}

KYRN_API kyrn_graphics_object* kyrn_graphics_get_object(kyrn_graphics* canvas, int index) {
  if (canvas == nullptr || !canvas->ValidIndex(index)) return nullptr;
  // The canvas keeps ownership; the handle is the raw pointer held in the dense list.
  return canvas->objects.Dense()[static_cast<size_t>(index)].get();
}

KYRN_API void kyrn_graphics_delete_object(kyrn_graphics* canvas, int index) {
  if (canvas == nullptr || !canvas->ValidIndex(index)) return;
  auto& objects = canvas->objects.Dense();
  // Erasing destroys the object, and every later object moves down one place; Renumber receives
  // the first moved position.
  objects.erase(objects.begin() + index);
  canvas->objects.Renumber(static_cast<size_t>(index));
}

KYRN_API int kyrn_graphics_remove_object(kyrn_graphics* canvas, kyrn_graphics_object* object) {
  return canvas != nullptr && canvas->Remove(object) ? 0 : -1;
}

KYRN_API void kyrn_graphics_clear_objects(kyrn_graphics* canvas) {
  if (canvas != nullptr) canvas->objects.Clear();
}

KYRN_API int kyrn_graphics_exchange_objects(kyrn_graphics* canvas, int index1, int index2) {
  if (canvas == nullptr || !canvas->ValidIndex(index1) || !canvas->ValidIndex(index2)) return -1;
  auto& objects = canvas->objects.Dense();
  std::swap(objects[static_cast<size_t>(index1)], objects[static_cast<size_t>(index2)]);
  // The pointers are swapped first, so swapping place afterwards leaves each position's place
  // value where it was. For example, exchanging 0 and 2 puts the old object 0 at index 2 with
  // place 2.
  std::swap(objects[static_cast<size_t>(index1)]->place, objects[static_cast<size_t>(index2)]->place);
  return 0;
}

// ---- one object ------------------------------------------------------------------------------

KYRN_API uint32_t kyrn_graphics_object_get_flags(kyrn_graphics_object* object) {
  return object != nullptr ? object->Flags() : 0;
}

KYRN_API void kyrn_graphics_object_set_line_color(kyrn_graphics_object* object, uint32_t color) {
  SetStyleColor(StyleOf(object), &Style::line_color, color);
}
KYRN_API uint32_t kyrn_graphics_object_get_line_color(kyrn_graphics_object* object) {
  return GetColor(StyleOf(object), &Style::line_color);
}
KYRN_API void kyrn_graphics_object_set_line_width(kyrn_graphics_object* object, float width) {
  SetLineWidth(StyleOf(object), width);
}
KYRN_API float kyrn_graphics_object_get_line_width(kyrn_graphics_object* object) {
  return GetLineWidth(StyleOf(object));
}
KYRN_API void kyrn_graphics_object_set_fill_color(kyrn_graphics_object* object, uint32_t color) {
  SetStyleColor(StyleOf(object), &Style::fill_color, color);
}
KYRN_API uint32_t kyrn_graphics_object_get_fill_color(kyrn_graphics_object* object) {
  return GetColor(StyleOf(object), &Style::fill_color);
}

KYRN_API float kyrn_graphics_object_get_translate_x(kyrn_graphics_object* object) {
  return GetPlacement(object, &Placement::translate_x);
}
KYRN_API void kyrn_graphics_object_set_translate_x(kyrn_graphics_object* object, float x) {
  SetPlacement(object, &Placement::translate_x, ValueRange::Coordinate, x);
}
KYRN_API float kyrn_graphics_object_get_translate_y(kyrn_graphics_object* object) {
  return GetPlacement(object, &Placement::translate_y);
}
KYRN_API void kyrn_graphics_object_set_translate_y(kyrn_graphics_object* object, float y) {
  SetPlacement(object, &Placement::translate_y, ValueRange::Coordinate, y);
}
KYRN_API float kyrn_graphics_object_get_scale_x(kyrn_graphics_object* object) {
  return GetPlacement(object, &Placement::scale_x);
}
KYRN_API void kyrn_graphics_object_set_scale_x(kyrn_graphics_object* object, float scale) {
  SetPlacement(object, &Placement::scale_x, ValueRange::Scale, scale);
}
KYRN_API float kyrn_graphics_object_get_scale_y(kyrn_graphics_object* object) {
  return GetPlacement(object, &Placement::scale_y);
}
KYRN_API void kyrn_graphics_object_set_scale_y(kyrn_graphics_object* object, float scale) {
  SetPlacement(object, &Placement::scale_y, ValueRange::Scale, scale);
}
KYRN_API float kyrn_graphics_object_get_rotate_angle(kyrn_graphics_object* object) {
  return GetPlacement(object, &Placement::rotate_angle);
}
KYRN_API void kyrn_graphics_object_set_rotate_angle(kyrn_graphics_object* object, float angle) {
  SetPlacement(object, &Placement::rotate_angle, ValueRange::Angle, angle);
}

// ---- points ----------------------------------------------------------------------------------

KYRN_API void kyrn_graphics_object_add_point(kyrn_graphics_object* object, float x, float y) {
  // The point is dropped without notice when the object has no points, is already at kMaxPoints,
  // or has a coordinate CleanValue rejects; Guarded covers the push_back allocation.
  if (object == nullptr || !object->HasPoints() || object->points.size() >= static_cast<size_t>(kMaxPoints)) return;
  Point p;
  if (!CleanValue(ValueRange::Coordinate, x, p.x) || !CleanValue(ValueRange::Coordinate, y, p.y)) return;
  Guarded(false, [&] {
    object->points.push_back(p);
    return true;
  });
}

KYRN_API int kyrn_graphics_object_get_point_count(kyrn_graphics_object* object) {
  return object != nullptr ? static_cast<int>(object->points.size()) : 0;
}

// Returns -1 for a bad index and -2 for a rejected coordinate; p is filled before the store, so a
// rejection leaves the old point intact.
KYRN_API int kyrn_graphics_object_update_point(kyrn_graphics_object* object, int index, float x, float y) {
  if (!ValidPoint(object, index)) return -1;
  Point p;
  if (!CleanValue(ValueRange::Coordinate, x, p.x) || !CleanValue(ValueRange::Coordinate, y, p.y)) return -2;
  object->points[static_cast<size_t>(index)] = p;
  return 0;
}

KYRN_API int kyrn_graphics_object_delete_point(kyrn_graphics_object* object, int index) {
  if (!ValidPoint(object, index)) return -1;
  // Later points move down one index, and for a polygon the closing edge now runs from the new
  // last point to the first.
  object->points.erase(object->points.begin() + index);
  return 0;
}

KYRN_API int kyrn_graphics_object_highlight(kyrn_graphics_object* object, int highlighted) {
  if (object == nullptr) return -1;
  // Any nonzero value counts as true. A highlighted object gets the extra highlight stroke, and
  // its cost, only when Render is asked for highlights.
  object->highlighted = highlighted != 0;
  return 0;
}
