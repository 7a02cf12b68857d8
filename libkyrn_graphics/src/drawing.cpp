// Drawing the canvas on Cairo and finding the object under a point. Every path is built in
// canvas coordinates (the object's placement applied to its points), so the context keeps the
// identity matrix and line widths stay in pixels.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "canvas.h"

using namespace kyrn::graphics;

namespace {

// How far the marks of a highlighted object reach beyond its outline, and their colour.
constexpr double kHighlightSpread = 6.0;
constexpr uint32_t kHighlightColor = 0x800078FFu;
// Extra pixels around a line that still count as touching it.
constexpr double kHitSlack = 2.0;
// Control-point distance of a quarter-ellipse Bezier arc, as a fraction of the radius.
constexpr double kArcKappa = 0.5522847498307936;

void SetColor(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        (argb >> 24) / 255.0);
}

bool LineVisible(const Style& style) { return (style.line_color >> 24) != 0 && style.line_width > 0; }

class PathBuilder {
 public:
  PathBuilder(cairo_t* cr, const cairo_matrix_t& m) : m_cr(cr), m_matrix(m) {}
  void MoveTo(double x, double y) {
    Map(x, y);
    cairo_move_to(m_cr, x, y);
  }
  void LineTo(double x, double y) {
    Map(x, y);
    cairo_line_to(m_cr, x, y);
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    Map(x1, y1);
    Map(x2, y2);
    Map(x3, y3);
    cairo_curve_to(m_cr, x1, y1, x2, y2, x3, y3);
  }
  void Close() { cairo_close_path(m_cr); }
  void Rectangle(double x, double y, double w, double h) {
    MoveTo(x, y);
    LineTo(x + w, y);
    LineTo(x + w, y + h);
    LineTo(x, y + h);
    Close();
  }
  void Ellipse(const Box& box) {
    const double rx = box.width / 2.0, ry = box.height / 2.0;
    const double cx = box.x + rx, cy = box.y + ry;
    const double kx = rx * kArcKappa, ky = ry * kArcKappa;
    MoveTo(cx + rx, cy);
    CurveTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    CurveTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    CurveTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    CurveTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    Close();
  }

 private:
  void Map(double& x, double& y) const { cairo_matrix_transform_point(&m_matrix, &x, &y); }
  cairo_t* m_cr;
  cairo_matrix_t m_matrix;
};

void BuildPath(cairo_t* cr, const kyrn_graphics_object& object, const cairo_matrix_t& m) {
  cairo_new_path(cr);
  PathBuilder path(cr, m);
  switch (object.kind) {
    case Kind::Polyline:
    case Kind::Polygon:
      for (size_t i = 0; i < object.points.size(); ++i) {
        if (i == 0) {
          path.MoveTo(object.points[i].x, object.points[i].y);
        } else {
          path.LineTo(object.points[i].x, object.points[i].y);
        }
      }
      if (object.kind == Kind::Polygon && !object.points.empty()) path.Close();
      break;
    case Kind::Rectangle:
      path.Rectangle(object.box.x, object.box.y, object.box.width, object.box.height);
      break;
    case Kind::Circle:
    case Kind::Ellipse:
      path.Ellipse(object.box);
      break;
    case Kind::Bitmap:
      path.Rectangle(0, 0, object.bitmap->width, object.bitmap->height);
      break;
  }
}

// The pattern that maps the bitmap through the object's placement; null when the placement
// flattens it (a zero scale) and nothing is to be drawn.
cairo_pattern_t* BitmapPattern(const kyrn_graphics_object& object, const cairo_matrix_t& m) {
  const double determinant = m.xx * m.yy - m.xy * m.yx;
  if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-9) return nullptr;
  if (object.bitmap->surface == nullptr && !PrepareBitmapSurface(*object.bitmap)) return nullptr;
  cairo_matrix_t inverse = m;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(object.bitmap->surface);
  cairo_pattern_set_matrix(pattern, &inverse);
  // Edge pixels extend to the outline instead of fading into transparency.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(pattern);
    return nullptr;
  }
  return pattern;
}

void DrawHighlight(cairo_t* cr, const kyrn_graphics_object& object) {
  SetColor(cr, kHighlightColor);
  cairo_set_line_width(cr, std::max(double{object.style.line_width}, 1.0) + kHighlightSpread);
  cairo_stroke_preserve(cr);
}

// The pixel rows of a canvas `height` high that the edges of a polyline or polygon cross
// together as drawn (its placement applied); 0 for the other kinds, whose few edges cross each
// row at most a few times.
int64_t RowsCrossed(const kyrn_graphics_object& object, const cairo_matrix_t& m, int height) {
  if (object.kind != Kind::Polyline && object.kind != Kind::Polygon) return 0;
  const auto rowOf = [&m, height](const Point& point) {
    double x = point.x, y = point.y;
    cairo_matrix_transform_point(&m, &x, &y);
    return std::clamp(y, -1.0, double(height) + 1);
  };
  int64_t rows = 0;
  const size_t count = object.points.size();
  const size_t edges = object.kind == Kind::Polygon ? count : (count > 0 ? count - 1 : 0);
  double from = count > 0 ? rowOf(object.points[0]) : 0;
  for (size_t i = 1; i <= edges; ++i) {
    const double to = rowOf(object.points[i % count]);
    rows += int64_t(std::ceil(std::fabs(to - from))) + 1;
    from = to;
  }
  return rows;
}

// Whether drawing the object (its fill, its outline, its highlight) stays within the work one
// object may cost.
bool WithinObjectWork(const kyrn_graphics_object& object, const cairo_matrix_t& m, int height, bool with_highlight) {
  const int64_t rows = RowsCrossed(object, m, height);
  if (rows == 0) return true;
  int64_t perRow = 0;
  if (object.HasFill() && (object.style.fill_color >> 24) != 0) perRow += kFillWorkPerRow;
  if (LineVisible(object.style)) perRow += kLineWorkPerRow;
  if (with_highlight && object.highlighted) perRow += kLineWorkPerRow;
  return rows * perRow <= kMaxObjectWork;
}

void DrawObject(cairo_t* cr, const kyrn_graphics_object& object, bool with_highlight, int height) {
  const cairo_matrix_t m = object.Matrix();
  if (!WithinObjectWork(object, m, height, with_highlight)) return;
  BuildPath(cr, object, m);
  if (with_highlight && object.highlighted) DrawHighlight(cr, object);
  if (object.kind == Kind::Bitmap) {
    if (cairo_pattern_t* pattern = BitmapPattern(object, m)) {
      cairo_set_source(cr, pattern);
      cairo_fill_preserve(cr);
      cairo_pattern_destroy(pattern);
    }
  } else {
    if (object.HasFill() && (object.style.fill_color >> 24) != 0) {
      SetColor(cr, object.style.fill_color);
      cairo_fill_preserve(cr);
    }
    if (LineVisible(object.style)) {
      SetColor(cr, object.style.line_color);
      cairo_set_line_width(cr, object.style.line_width);
      cairo_stroke_preserve(cr);
    }
  }
  cairo_new_path(cr);
}

cairo_t* NewContext(cairo_surface_t* surface) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  return cr;
}

// Cairo's premultiplied pixels into straight ARGB.
void Unpremultiply(const uint32_t* source, uint32_t* target, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = source[i];
    const uint32_t a = p >> 24;
    if (a == 255 || a == 0) {
      target[i] = p;
      continue;
    }
    const auto straight = [a](uint32_t c) { return std::min<uint32_t>((c * 255 + a / 2) / a, 255); };
    target[i] = (a << 24) | (straight((p >> 16) & 0xFF) << 16) | (straight((p >> 8) & 0xFF) << 8) |
                straight(p & 0xFF);
  }
}

}  // namespace

bool kyrn_graphics::Render(bool with_highlight) {
  if (surface == nullptr) return false;
  cairo_surface_flush(surface);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
  const size_t count = static_cast<size_t>(width) * height;
  std::memset(data, 0, count * sizeof(uint32_t));
  cairo_surface_mark_dirty(surface);
  cairo_t* cr = NewContext(surface);
  for (const auto& object : objects) {
    if (Interrupted()) {
      cairo_destroy(cr);
      return false;
    }
    DrawObject(cr, *object, with_highlight, height);
    // An object Cairo refused must not stop the ones after it.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      cairo_destroy(cr);
      cr = NewContext(surface);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Unpremultiply(data, pixels.data(), count);
  return true;
}

int kyrn_graphics::HitTest(int x, int y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return -1;
  if (probe == nullptr) {
    probe_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    probe = NewContext(probe_surface);
  }
  const double px = x + 0.5, py = y + 0.5;
  for (int i = static_cast<int>(objects.size()) - 1; i >= 0; --i) {
    if (Interrupted()) return -1;
    const kyrn_graphics_object& object = *objects[static_cast<size_t>(i)];
    BuildPath(probe, object, object.Matrix());
    // Shapes are found over their whole area (filled or not), lines where they are drawn.
    bool hit = object.kind != Kind::Polyline && cairo_in_fill(probe, px, py);
    if (!hit && object.kind != Kind::Bitmap && LineVisible(object.style)) {
      cairo_set_line_width(probe, std::max(double{object.style.line_width}, 1.0) + kHitSlack);
      hit = cairo_in_stroke(probe, px, py);
    }
    cairo_new_path(probe);
    if (cairo_status(probe) != CAIRO_STATUS_SUCCESS) {
      cairo_destroy(probe);
      probe = NewContext(probe_surface);
    }
    if (hit) return i;
  }
  return -1;
}
