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

double HighlightWidth(const kyrn_graphics_object& object) {
  return std::max(double{object.style.line_width}, 1.0) + kHighlightSpread;
}

bool HasPoints(const kyrn_graphics_object& object) {
  return object.kind == Kind::Polyline || object.kind == Kind::Polygon;
}

// The edges of an object's outline as drawn, in canvas coordinates: the points of a polyline or
// polygon with its placement applied, or the path of any other kind as Cairo flattens it (an
// ellipse into short edges), the closing edge of a closed outline last.
class Edges {
 public:
  // A polyline's or polygon's.
  Edges(const kyrn_graphics_object& object, const cairo_matrix_t& m)
      : m_points(&object.points), m_matrix(m), m_closed(object.kind == Kind::Polygon) {}
  // Any object's: the path of a kind without points is built and flattened on `cr`, which is
  // left without a path.
  Edges(cairo_t* cr, const kyrn_graphics_object& object, const cairo_matrix_t& m) : Edges(object, m) {
    if (HasPoints(object)) return;
    BuildPath(cr, object, m);
    cairo_path_t* path = cairo_copy_path_flat(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) {
      for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& element = path->data[i];
        const bool first = element.header.type == CAIRO_PATH_MOVE_TO && m_flat.empty();
        if (first || element.header.type == CAIRO_PATH_LINE_TO) {
          m_flat.push_back({float(path->data[i + 1].point.x), float(path->data[i + 1].point.y)});
        }
      }
    }
    cairo_path_destroy(path);
    cairo_new_path(cr);
    m_points = &m_flat;
    cairo_matrix_init_identity(&m_matrix);
    m_closed = true;
  }
  Edges(const Edges&) = delete;
  Edges& operator=(const Edges&) = delete;

  size_t Count() const {
    const size_t points = m_points->size();
    if (m_closed) return points;
    return points > 0 ? points - 1 : 0;
  }
  // The canvas point where edge `edge` ends (edge 0 starts at point 0).
  Point End(size_t edge) const { return Mapped((edge + 1) % m_points->size()); }
  Point Start(size_t edge) const { return Mapped(edge % m_points->size()); }

 private:
  Point Mapped(size_t index) const {
    double x = (*m_points)[index].x, y = (*m_points)[index].y;
    cairo_matrix_transform_point(&m_matrix, &x, &y);
    return {float(x), float(y)};
  }
  std::vector<Point> m_flat;
  const std::vector<Point>* m_points;
  cairo_matrix_t m_matrix;
  bool m_closed;
};

// The pixel rows of a canvas `height` high that the span from y0 to y1, widened by `width`,
// covers.
int64_t RowsCovered(double y0, double y1, double width, int height) {
  const double top = std::max(std::min(y0, y1) - width / 2, -1.0);
  const double bottom = std::min(std::max(y0, y1) + width / 2, double(height) + 1);
  return bottom < top ? 0 : int64_t(std::ceil(bottom - top)) + 1;
}

// The rows Cairo's rasterizer walks for the edge's part of a stroke `width` wide (0: the edge
// is only filled): the rows the edge's outline covers and, for a stroke, those of the round
// join at its end.
int64_t EdgeRows(const Edges& edges, size_t edge, double width, int height) {
  const Point from = edges.Start(edge), to = edges.End(edge);
  int64_t rows = RowsCovered(from.y, to.y, width, height);
  if (width > 0) rows += RowsCovered(to.y, to.y, width, height);
  return rows;
}

// The rows of the whole outline.
int64_t OutlineRows(const Edges& edges, double width, int height) {
  int64_t rows = 0;
  for (size_t edge = 0; edge < edges.Count(); ++edge) rows += EdgeRows(edges, edge, width, height);
  return rows;
}

// The box around an outline's edges and their length together, in canvas coordinates.
struct OutlineExtent {
  double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
  double length = 0;
};

OutlineExtent ExtentOf(const Edges& edges) {
  OutlineExtent extent;
  for (size_t edge = 0; edge < edges.Count(); ++edge) {
    const Point from = edges.Start(edge), to = edges.End(edge);
    extent.left = std::min({extent.left, double(from.x), double(to.x)});
    extent.right = std::max({extent.right, double(from.x), double(to.x)});
    extent.top = std::min({extent.top, double(from.y), double(to.y)});
    extent.bottom = std::max({extent.bottom, double(from.y), double(to.y)});
    extent.length += std::hypot(double(to.x) - from.x, double(to.y) - from.y);
  }
  return extent;
}

// The pixels of the canvas that the extent's box, widened by `width`, covers.
double BoxPixels(const OutlineExtent& extent, double width, const kyrn_graphics& canvas) {
  const double left = std::max(extent.left - width / 2, 0.0);
  const double right = std::min(extent.right + width / 2, double(canvas.width));
  const double top = std::max(extent.top - width / 2, 0.0);
  const double bottom = std::min(extent.bottom + width / 2, double(canvas.height));
  if (right < left || bottom < top) return 0;
  return std::min(std::ceil(right - left) + 1, double(canvas.width)) *
         std::min(std::ceil(bottom - top) + 1, double(canvas.height));
}

int64_t FillWork(const Edges& edges, const OutlineExtent& extent, const kyrn_graphics& canvas) {
  return kPaintWork + kFillWorkPerEdge * int64_t(edges.Count()) + kFillWorkPerRow * OutlineRows(edges, 0, canvas.height) +
         kPixelWork * int64_t(BoxPixels(extent, 0, canvas));
}

// An outline `width` wide covers its length by its width and a round join at each edge's end,
// at most its box.
int64_t LineWork(const Edges& edges, const OutlineExtent& extent, double width, const kyrn_graphics& canvas) {
  const double along = (extent.length + double(edges.Count()) * width) * std::max(width, 1.0);
  const double pixels = std::min(along, BoxPixels(extent, width, canvas));
  return kPaintWork + kLineWorkPerEdge * int64_t(edges.Count()) +
         kLineWorkPerRow * OutlineRows(edges, width, canvas.height) + kPixelWork * int64_t(pixels);
}

int64_t BitmapWork(const kyrn_graphics_object& object, const OutlineExtent& extent, const cairo_matrix_t& m,
                   const kyrn_graphics& canvas) {
  const bool turned = m.xy != 0 || m.yx != 0;
  int64_t work = kPaintWork + (turned ? kTurnedBitmapPixelWork : kBitmapPixelWork) * int64_t(BoxPixels(extent, 0, canvas));
  if (object.bitmap->surface == nullptr) work += kPixelWork * object.bitmap->width * int64_t(object.bitmap->height);
  return work;
}

// What drawing the object (its fill or bitmap, its outline, its highlight) makes Cairo do; `cr`
// flattens curved paths and is left without a path.
int64_t ObjectWork(cairo_t* cr, const kyrn_graphics_object& object, const cairo_matrix_t& m,
                   const kyrn_graphics& canvas, bool with_highlight) {
  const bool bitmap = object.kind == Kind::Bitmap;
  const bool fill = !bitmap && object.HasFill() && (object.style.fill_color >> 24) != 0;
  const bool line = !bitmap && LineVisible(object.style);
  const bool highlight = with_highlight && object.highlighted;
  // An object that paints nothing is not measured either.
  if (!bitmap && !fill && !line && !highlight) return kObjectWork;
  const Edges edges(cr, object, m);
  const OutlineExtent extent = ExtentOf(edges);
  int64_t work = kObjectWork;
  if (bitmap) work += BitmapWork(object, extent, m, canvas);
  if (fill) work += FillWork(edges, extent, canvas);
  if (line) work += LineWork(edges, extent, object.style.line_width, canvas);
  if (highlight) work += LineWork(edges, extent, HighlightWidth(object), canvas);
  return work;
}

// Whether stroking the outline of a polyline or polygon `width` wide stays within the work one
// object may cost (other kinds always do).
bool LineDrawable(const kyrn_graphics_object& object, const cairo_matrix_t& m, double width,
                  const kyrn_graphics& canvas) {
  if (!HasPoints(object)) return true;
  const Edges edges(object, m);
  return kObjectWork + LineWork(edges, ExtentOf(edges), width, canvas) <= kMaxObjectWork;
}

// Strokes the object's path `width` wide. A polyline or polygon whose outline covers more than
// kStrokeRowsPerPiece rows goes in pieces of about that many, each a path of its own that
// begins one edge early (so that the join there is drawn), and `interrupted` is asked between
// them: false when it ended the stroke. An opaque line looks the same either way; a translucent
// one is drawn twice over the edge that two pieces share.
bool Stroke(cairo_t* cr, const kyrn_graphics_object& object, const cairo_matrix_t& m, double width, int height,
            const kyrn_graphics& canvas) {
  cairo_set_line_width(cr, width);
  const Edges edges(object, m);
  if (!HasPoints(object) || OutlineRows(edges, width, height) <= kStrokeRowsPerPiece) {
    BuildPath(cr, object, m);
    cairo_stroke(cr);
    return true;
  }
  size_t edge = 0;
  while (edge < edges.Count()) {
    if (canvas.Interrupted()) return false;
    cairo_new_path(cr);
    const size_t firstNew = edge, first = edge > 0 ? edge - 1 : 0;
    const Point start = edges.Start(first);
    cairo_move_to(cr, start.x, start.y);
    int64_t rows = 0;
    for (size_t i = first; i < edges.Count() && (i <= firstNew || rows < kStrokeRowsPerPiece); ++i) {
      const Point end = edges.End(i);
      cairo_line_to(cr, end.x, end.y);
      rows += EdgeRows(edges, i, width, height);
      edge = i + 1;
    }
    // The piece that ends a polygon goes on over its first edge, for the join at its first point.
    if (edge == edges.Count() && object.kind == Kind::Polygon) {
      const Point end = edges.End(0);
      cairo_line_to(cr, end.x, end.y);
    }
    cairo_stroke(cr);
  }
  return true;
}

// Draws one object placed by `m`; false when `canvas` was interrupted in the middle of it.
bool DrawObject(cairo_t* cr, const kyrn_graphics_object& object, const cairo_matrix_t& m, bool with_highlight,
                const kyrn_graphics& canvas) {
  const int height = canvas.height;
  if (with_highlight && object.highlighted) {
    SetColor(cr, kHighlightColor);
    if (!Stroke(cr, object, m, HighlightWidth(object), height, canvas)) return false;
  }
  BuildPath(cr, object, m);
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
      if (!Stroke(cr, object, m, object.style.line_width, height, canvas)) return false;
    }
  }
  cairo_new_path(cr);
  return true;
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
  left_out = 0;
  int64_t spent = 0;
  bool spentAll = false;
  for (const auto& object : objects.WithHoles()) {
    if (!object) continue;
    if (spentAll) {
      ++left_out;
      continue;
    }
    if (Interrupted()) {
      cairo_destroy(cr);
      return false;
    }
    const cairo_matrix_t m = object->Matrix();
    const int64_t work = ObjectWork(cr, *object, m, *this, with_highlight);
    if (work > kMaxObjectWork || work > kMaxDrawingWork - spent) {
      // Too costly alone: the objects after it are drawn; past the drawing's work: none is.
      spentAll = work <= kMaxObjectWork;
      ++left_out;
      continue;
    }
    spent += work;
    if (!DrawObject(cr, *object, m, with_highlight, *this)) {
      cairo_destroy(cr);
      return false;
    }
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
  // The answer is an index into the list without holes.
  const auto& list = objects.Dense();
  for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
    if (Interrupted()) return -1;
    const kyrn_graphics_object& object = *list[static_cast<size_t>(i)];
    const cairo_matrix_t m = object.Matrix();
    BuildPath(probe, object, m);
    // Shapes are found over their whole area (filled or not), lines where they are drawn: a
    // line too costly to draw is not, and is not looked for (Cairo's test of a point against
    // it costs about as much: a minute for a million points of a line 1000 pixels wide).
    bool hit = object.kind != Kind::Polyline && cairo_in_fill(probe, px, py);
    const double lineWidth = std::max(double{object.style.line_width}, 1.0) + kHitSlack;
    if (!hit && object.kind != Kind::Bitmap && LineVisible(object.style) && LineDrawable(object, m, lineWidth, *this)) {
      cairo_set_line_width(probe, lineWidth);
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
