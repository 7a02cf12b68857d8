// The saved form of a canvas, in a kyrn_blob, all numbers big-endian:
//
//   "KYGR"  magic
//   u16     version (1)
//   i32 i32 width, height
//   style   the current settings: u32 line colour, f32 line width, u32 fill colour
//   u32     object count, then per object:
//     u8 kind, style, 5 x f32 placement (translate x, y, scale x, y, angle), u8 highlighted,
//     polyline/polygon: u32 point count, then x, y f32 pairs
//     rectangle/circle/ellipse: f32 x, y, width, height
//     bitmap: u32 width, u32 height, then width x height u32 straight ARGB pixels
//
// Floats travel as their IEEE-754 bits. Reading checks every count and length against the
// bytes left before it allocates, and builds the objects aside: a blob that is refused leaves
// the canvas and the blob's position as they were.

#include <bit>
#include <cstring>

#include "canvas.h"
#include "kyrn_blob.h"

namespace kyrn::graphics {
namespace {

constexpr char kMagic[4] = {'K', 'Y', 'G', 'R'};
constexpr uint16_t kVersion = 1;
// Bytes of the smallest object: kind, style, placement, highlight flag, a 4-byte payload head.
constexpr int64_t kMinObjectBytes = 1 + 12 + 20 + 1 + 4;
constexpr int64_t kPointBytes = 8;

class Writer {
 public:
  explicit Writer(kyrn_blob* blob) : m_blob(blob) {}
  bool Ok() const { return m_ok; }
  void Bytes(const void* data, size_t length) { m_ok = m_ok && kyrn_blob_write_direct(m_blob, data, length) == 0; }
  void U8(uint8_t v) { m_ok = m_ok && kyrn_blob_write_uint8(m_blob, v) == 0; }
  void U16(uint16_t v) { m_ok = m_ok && kyrn_blob_write_uint16(m_blob, v) == 0; }
  void U32(uint32_t v) { m_ok = m_ok && kyrn_blob_write_uint32(m_blob, v) == 0; }
  void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
  void StyleOf(const Style& s) {
    U32(s.line_color);
    F32(s.line_width);
    U32(s.fill_color);
  }

 private:
  kyrn_blob* m_blob;
  bool m_ok = true;
};

class Reader {
 public:
  explicit Reader(kyrn_blob* blob) : m_blob(blob) {}
  bool Ok() const { return m_ok; }
  int64_t Remaining() const { return kyrn_blob_get_remaining(m_blob); }
  // Refuses what follows when the condition fails.
  bool Require(bool condition) {
    m_ok = m_ok && condition;
    return m_ok;
  }
  void Bytes(void* out, size_t length) { m_ok = m_ok && kyrn_blob_read_direct(m_blob, out, length) == 0; }
  uint8_t U8() {
    uint8_t v = 0;
    m_ok = m_ok && kyrn_blob_read_uint8(m_blob, &v) == 0;
    return v;
  }
  uint16_t U16() {
    uint16_t v = 0;
    m_ok = m_ok && kyrn_blob_read_uint16(m_blob, &v) == 0;
    return v;
  }
  uint32_t U32() {
    uint32_t v = 0;
    m_ok = m_ok && kyrn_blob_read_uint32(m_blob, &v) == 0;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // A float in its range; a value that is no number refuses the blob.
  float F32(ValueRange range) {
    float v = 0;
    Require(CleanValue(range, std::bit_cast<float>(U32()), v));
    return v;
  }
  Style StyleOf() {
    Style s;
    s.line_color = U32();
    s.line_width = F32(ValueRange::LineWidth);
    s.fill_color = U32();
    return s;
  }
  // A count whose items, each at least item_bytes long, fit in the bytes left.
  uint32_t Count(int64_t item_bytes, uint32_t limit) {
    const uint32_t n = U32();
    Require(n <= limit && static_cast<int64_t>(n) * item_bytes <= Remaining());
    return m_ok ? n : 0;
  }

 private:
  kyrn_blob* m_blob;
  bool m_ok = true;
};

void WriteObject(Writer& out, const kyrn_graphics_object& object) {
  out.U8(static_cast<uint8_t>(object.kind));
  out.StyleOf(object.style);
  for (const PlacementField& f : kPlacementFields) out.F32(object.placement.*f.field);
  out.U8(object.highlighted ? 1 : 0);
  switch (object.kind) {
    case Kind::Polyline:
    case Kind::Polygon:
      out.U32(static_cast<uint32_t>(object.points.size()));
      for (const Point& p : object.points) {
        out.F32(p.x);
        out.F32(p.y);
      }
      break;
    case Kind::Rectangle:
    case Kind::Circle:
    case Kind::Ellipse:
      for (float v : {object.box.x, object.box.y, object.box.width, object.box.height}) out.F32(v);
      break;
    case Kind::Bitmap: {
      const BitmapPixels& bitmap = *object.bitmap;
      out.U32(static_cast<uint32_t>(bitmap.width));
      out.U32(static_cast<uint32_t>(bitmap.height));
      std::vector<uint8_t> bytes(bitmap.argb.size() * 4);
      for (size_t i = 0; i < bitmap.argb.size(); ++i) {
        const uint32_t p = bitmap.argb[i];
        bytes[i * 4] = static_cast<uint8_t>(p >> 24);
        bytes[i * 4 + 1] = static_cast<uint8_t>(p >> 16);
        bytes[i * 4 + 2] = static_cast<uint8_t>(p >> 8);
        bytes[i * 4 + 3] = static_cast<uint8_t>(p);
      }
      out.Bytes(bytes.data(), bytes.size());
      break;
    }
  }
}

bool ReadBitmap(Reader& in, kyrn_graphics_object& object) {
  const uint32_t width = in.U32();
  const uint32_t height = in.U32();
  if (!in.Require(width <= static_cast<uint32_t>(kMaxSide) && height <= static_cast<uint32_t>(kMaxSide) &&
                  ValidBitmapSize(static_cast<int>(width), static_cast<int>(height)))) {
    return false;
  }
  const int64_t count = int64_t{width} * height;
  if (!in.Require(count * 4 <= in.Remaining())) return false;
  auto bitmap = std::make_unique<BitmapPixels>();
  bitmap->width = static_cast<int>(width);
  bitmap->height = static_cast<int>(height);
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
  in.Bytes(bytes.data(), bytes.size());
  if (!in.Ok()) return false;
  bitmap->argb.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < bitmap->argb.size(); ++i) {
    bitmap->argb[i] = (uint32_t{bytes[i * 4]} << 24) | (uint32_t{bytes[i * 4 + 1]} << 16) |
                      (uint32_t{bytes[i * 4 + 2]} << 8) | bytes[i * 4 + 3];
  }
  object.bitmap = std::move(bitmap);
  return true;
}

std::unique_ptr<kyrn_graphics_object> ReadObject(Reader& in) {
  auto object = std::make_unique<kyrn_graphics_object>();
  const uint8_t kind = in.U8();
  if (!in.Require(kind >= kFirstKind && kind <= kLastKind)) return nullptr;
  object->kind = static_cast<Kind>(kind);
  object->style = in.StyleOf();
  for (const PlacementField& f : kPlacementFields) object->placement.*f.field = in.F32(f.range);
  object->highlighted = in.U8() != 0;
  if (object->HasPoints()) {
    const uint32_t n = in.Count(kPointBytes, kMaxPoints);
    object->points.reserve(n);
    for (uint32_t i = 0; i < n && in.Ok(); ++i) {
      const float x = in.F32(ValueRange::Coordinate);
      const float y = in.F32(ValueRange::Coordinate);
      object->points.push_back({x, y});
    }
  } else if (object->kind == Kind::Bitmap) {
    ReadBitmap(in, *object);
  } else {
    object->box.x = in.F32(ValueRange::Coordinate);
    object->box.y = in.F32(ValueRange::Coordinate);
    object->box.width = in.F32(ValueRange::Coordinate);
    object->box.height = in.F32(ValueRange::Coordinate);
  }
  return in.Ok() ? std::move(object) : nullptr;
}

}  // namespace

kyrn_blob* SaveCanvas(const kyrn_graphics& canvas) {
  kyrn_blob* blob = nullptr;
  if (kyrn_blob_create(&blob) != 0) return nullptr;
  Writer out(blob);
  out.Bytes(kMagic, sizeof kMagic);
  out.U16(kVersion);
  out.U32(static_cast<uint32_t>(canvas.width));
  out.U32(static_cast<uint32_t>(canvas.height));
  out.StyleOf(canvas.current);
  out.U32(static_cast<uint32_t>(canvas.objects.Size()));
  for (const auto& object : canvas.objects.WithHoles()) {
    if (object) WriteObject(out, *object);
  }
  if (!out.Ok()) {
    kyrn_blob_destroy(blob);
    return nullptr;
  }
  kyrn_blob_seek(blob, 0, KYRN_BLOB_SEEK_START);
  return blob;
}

int LoadCanvas(kyrn_graphics& canvas, kyrn_blob& blob) {
  const uint64_t start = kyrn_blob_get_position(&blob);
  Reader in(&blob);
  char magic[sizeof kMagic] = {};
  in.Bytes(magic, sizeof magic);
  in.Require(std::memcmp(magic, kMagic, sizeof kMagic) == 0);
  in.Require(in.U16() == kVersion);
  const int32_t width = in.I32();
  const int32_t height = in.I32();
  in.Require(ValidCanvasSize(width, height));
  const Style current = in.StyleOf();
  const uint32_t count = in.Count(kMinObjectBytes, static_cast<uint32_t>(kMaxObjects - canvas.objects.Size()));
  std::vector<std::unique_ptr<kyrn_graphics_object>> loaded;
  if (in.Ok()) loaded.reserve(count);
  for (uint32_t i = 0; i < count && in.Ok(); ++i) {
    if (auto object = ReadObject(in)) loaded.push_back(std::move(object));
  }
  if (!in.Ok() || !canvas.Resize(width, height)) {
    kyrn_blob_seek(&blob, start, KYRN_BLOB_SEEK_START);
    return -1;
  }
  canvas.current = current;
  for (auto& object : loaded) canvas.objects.Append(std::move(object));
  return 0;
}

}  // namespace kyrn::graphics
