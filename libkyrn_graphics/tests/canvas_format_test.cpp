// The saved form of a canvas: a round trip keeps everything, and a blob that is cut short,
// damaged or hand-made to lie about its counts is refused without touching the canvas, or
// loads a canvas that renders and hit-tests like any other.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "kyrn_blob.h"
#include "kyrn_graphics.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the blob's whole buffer, from data to data + size, whatever its current position.
Bytes BlobBytes(const kyrn_blob* blob) { return Bytes(blob->data, blob->data + blob->size); }

// A blob holding the bytes, positioned at its start; the caller destroys it.
kyrn_blob* BlobOf(const Bytes& bytes) {
  kyrn_blob* blob = nullptr;
  kyrn_blob_create(&blob);
  // An empty byte list skips the write, so a zero-length blob is still created for the truncation
  // test.
  if (!bytes.empty()) kyrn_blob_write_direct(blob, bytes.data(), bytes.size());
  // Load later expects a refused blob to still be at position 0, so the blob must start there.
  kyrn_blob_seek(blob, 0, KYRN_BLOB_SEEK_START);
  return blob;
}

// One object of every kind with settings away from their defaults.
void DrawEveryKind(kyrn_graphics* canvas) {
  kyrn_graphics_set_size(canvas, 40, 30);
  kyrn_graphics_set_current_line_color(canvas, 0xFF112233u);
  kyrn_graphics_set_current_line_width(canvas, 2.5f);
  kyrn_graphics_set_current_fill_color(canvas, 0x80FF8000u);
  kyrn_graphics_object* line = kyrn_graphics_object_create_polyline(canvas);
  for (float x : {1.0f, 20.0f, 39.5f}) kyrn_graphics_object_add_point(line, x, x / 2);
  kyrn_graphics_object* polygon = kyrn_graphics_object_create_polygon(canvas);
  for (auto [x, y] : {std::pair{5.0f, 5.0f}, {15.0f, 5.0f}, {10.0f, 12.0f}}) kyrn_graphics_object_add_point(polygon, x, y);
  kyrn_graphics_object_set_rotate_angle(polygon, 30);
  kyrn_graphics_object_create_rectangle(canvas, 2, 20, 10, 6);
  kyrn_graphics_object* circle = kyrn_graphics_object_create_circle(canvas, 30, 20, 5);
  kyrn_graphics_object_highlight(circle, 1);
  kyrn_graphics_object* ellipse = kyrn_graphics_object_create_ellipse(canvas, 20, 2, 12, 6);
  kyrn_graphics_object_set_scale_x(ellipse, 1.5f);
  kyrn_graphics_object_set_translate_y(ellipse, -1.25f);
  // The pixels mix full, partial and zero alpha, so the round trip compares bitmap contents that
  // are not all opaque.
  const uint32_t pixels[] = {0xFF0000FFu, 0x80FFFFFFu, 0x00000000u, 0xFF00FF00u, 0x12345678u, 0xFFFFFFFFu};
  kyrn_graphics_object* bitmap = kyrn_graphics_object_create_bitmap_rgba(canvas, pixels, 3, 2);
  kyrn_graphics_object_set_translate_x(bitmap, 33);
  // A bitmap's line colour is set too; the round trip compares line colours for every object, this
  // one included.
  kyrn_graphics_object_set_line_color(bitmap, 0xFFABCDEFu);
}

// A failed read gives an empty vector, which never equals a real picture. The size_t cast comes
// before the multiply, so width * height is computed unsigned.
std::vector<uint32_t> Render(kyrn_graphics* canvas, int highlight) {
  const uint32_t* pixels = nullptr;
  if (kyrn_graphics_read_pixels(canvas, &pixels, highlight) != 0) return {};
  return std::vector<uint32_t>(pixels, pixels + size_t(kyrn_graphics_get_width(canvas)) * kyrn_graphics_get_height(canvas));
}

class CanvasFormat : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kyrn_graphics_new(&m_source), 0);
    DrawEveryKind(m_source);
    kyrn_blob* saved = kyrn_graphics_save_to_blob(m_source);
    ASSERT_NE(saved, nullptr);
    // m_saved is the reference byte string that the round trip compares against and that the
    // truncation and damage tests are cut from.
    m_saved = BlobBytes(saved);
    kyrn_blob_destroy(saved);
    // The canvas that loads: one object of its own, so that a refused load shows in it.
    ASSERT_EQ(kyrn_graphics_new(&m_target), 0);
    kyrn_graphics_set_size(m_target, 7, 5);
    kyrn_graphics_object_create_rectangle(m_target, 1, 1, 3, 3);
    // Rendered with the highlight on, the same way Load renders it after a refusal, so the two
    // pictures are comparable.
    m_targetBefore = Render(m_target, 1);
  }
  void TearDown() override {
    kyrn_graphics_free(m_source);
    kyrn_graphics_free(m_target);
  }

  // Loads the bytes into the target: the result, and on a refusal checks that the canvas and
  // the blob's position are as they were.
  int Load(const Bytes& bytes) {
    kyrn_blob* blob = BlobOf(bytes);
    const int result = kyrn_graphics_load_from_blob(m_target, blob);
    if (result < 0) {
      // A refusal must leave everything untouched: the blob not advanced, the target still holding
      // only its own rectangle, and the same picture.
      EXPECT_EQ(kyrn_blob_get_position(blob), 0u);
      EXPECT_EQ(kyrn_graphics_count_objects(m_target), 1);
      EXPECT_EQ(Render(m_target, 1), m_targetBefore);
    }
    kyrn_blob_destroy(blob);
    return result;
  }

  // Whatever was loaded renders, hit-tests and saves again without fault.
  void ExerciseTarget() {
    Render(m_target, 1);
    // Samples every third pixel; any hit index, including a negative miss, must stay below the
    // object count.
    for (int y = 0; y < kyrn_graphics_get_height(m_target); y += 3) {
      for (int x = 0; x < kyrn_graphics_get_width(m_target); x += 3) {
        const int index = kyrn_graphics_hittest(m_target, x, y);
        ASSERT_LT(index, kyrn_graphics_count_objects(m_target));
      }
    }
    kyrn_blob_destroy(kyrn_graphics_save_to_blob(m_target));
  }

  // Rebuilds the target as SetUp made it, so the next damaged load starts again from one
  // rectangle, which is what Load's refusal checks expect; m_targetBefore stays valid because the
  // content is the same.
  void Reset() {
    kyrn_graphics_free(m_target);
    kyrn_graphics_new(&m_target);
    kyrn_graphics_set_size(m_target, 7, 5);
    kyrn_graphics_object_create_rectangle(m_target, 1, 1, 3, 3);
  }

  kyrn_graphics* m_source = nullptr;
  kyrn_graphics* m_target = nullptr;
  Bytes m_saved;
  std::vector<uint32_t> m_targetBefore;
};

TEST_F(CanvasFormat, ARoundTripKeepsSizeSettingsObjectsAndPicture) {
  kyrn_graphics* copy = nullptr;
  ASSERT_EQ(kyrn_graphics_new(&copy), 0);
  kyrn_blob* blob = BlobOf(m_saved);
  ASSERT_EQ(kyrn_graphics_load_from_blob(copy, blob), 0);
  // A successful load consumes the blob to its end.
  EXPECT_EQ(kyrn_blob_get_remaining(blob), 0);
  kyrn_blob_destroy(blob);

  EXPECT_EQ(kyrn_graphics_get_width(copy), 40);
  EXPECT_EQ(kyrn_graphics_get_height(copy), 30);
  EXPECT_EQ(kyrn_graphics_get_current_line_color(copy), 0xFF112233u);
  EXPECT_FLOAT_EQ(kyrn_graphics_get_current_line_width(copy), 2.5f);
  EXPECT_EQ(kyrn_graphics_get_current_fill_color(copy), 0x80FF8000u);
  ASSERT_EQ(kyrn_graphics_count_objects(copy), 6);
  for (int i = 0; i < 6; ++i) {
    kyrn_graphics_object* a = kyrn_graphics_get_object(m_source, i);
    kyrn_graphics_object* b = kyrn_graphics_get_object(copy, i);
    EXPECT_EQ(kyrn_graphics_object_get_flags(a), kyrn_graphics_object_get_flags(b)) << i;
    EXPECT_EQ(kyrn_graphics_object_get_point_count(a), kyrn_graphics_object_get_point_count(b)) << i;
    EXPECT_EQ(kyrn_graphics_object_get_line_color(a), kyrn_graphics_object_get_line_color(b)) << i;
    EXPECT_EQ(kyrn_graphics_object_get_scale_x(a), kyrn_graphics_object_get_scale_x(b)) << i;
  }
  // Compared both without and with the highlight, since the circle in the source is highlighted.
  for (int highlight : {0, 1}) EXPECT_EQ(Render(copy, highlight), Render(m_source, highlight)) << highlight;
  kyrn_blob* again = kyrn_graphics_save_to_blob(copy);
  // Saving the loaded copy reproduces the original bytes exactly.
  EXPECT_EQ(BlobBytes(again), m_saved);
  kyrn_blob_destroy(again);
  kyrn_graphics_free(copy);
}

TEST_F(CanvasFormat, LoadingAppendsToTheObjectsThereAndTakesTheSavedSize) {
  ASSERT_EQ(Load(m_saved), 0);
  // Seven objects: the target's own rectangle followed by the six loaded ones; the size is
  // replaced by the saved 40 wide.
  EXPECT_EQ(kyrn_graphics_count_objects(m_target), 7);
  EXPECT_EQ(kyrn_graphics_get_width(m_target), 40);
}

TEST_F(CanvasFormat, EveryTruncationIsRefused) {
  // Every prefix from 0 up to size − 1 bytes, so each field is cut at each of its bytes.
  for (size_t length = 0; length < m_saved.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_LT(Load(Bytes(m_saved.begin(), m_saved.begin() + length)), 0);
  }
}

TEST_F(CanvasFormat, EveryFlippedByteIsRefusedOrLoadsAUsableCanvas) {
  for (size_t i = 0; i < m_saved.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes damaged = m_saved;
    // XOR with 0xFF changes every bit of the chosen byte.
    damaged[i] ^= 0xFF;
    if (Load(damaged) == 0) {
      ExerciseTarget();
      // Restores the target after a damaged blob loads, since loading appends its objects to those
      // already there.
      Reset();
    }
  }
}

// Hand-made headers that announce more than they carry; none may allocate what it announces.
Bytes Header(uint16_t version, int32_t width, int32_t height, uint32_t count) {
  // Built here as four magic bytes and a big-endian 16-bit version, followed by six big-endian
  // 32-bit words: width, height, three settings words and the object count.
  Bytes out = {'K', 'Y', 'G', 'R', uint8_t(version >> 8), uint8_t(version)};
  auto u32 = [&out](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
  };
  u32(uint32_t(width));
  u32(uint32_t(height));
  u32(0xFF000000u);
  // The float's bit pattern is written as an unsigned word, which is how the saved form holds
  // floats here.
  u32(std::bit_cast<uint32_t>(1.0f));
  u32(0);
  u32(count);
  return out;
}

// A kind byte, then eight big-endian 32-bit words that are all zero except the two at indexes 5
// and 6, then one zero byte.
Bytes ObjectHead(uint8_t kind) {
  Bytes out = {kind};
  for (int i = 0; i < 3 + 5; ++i) {
    const uint32_t v = i == 5 || i == 6 ? std::bit_cast<uint32_t>(1.0f) : 0;  // scales 1
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
  }
  out.push_back(0);
  return out;
}

// Takes the left side by value, so each case builds its own byte list.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(CanvasFormat, HeadersThatLieAreRefused) {
  const Bytes nan = {0x7F, 0xC0, 0x00, 0x00};
  const Bytes zero = {0, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Only the fourth magic byte differs, so the rest of the header is well formed.
  Bytes wrongMagic = Header(1, 10, 10, 0);
  wrongMagic[3] = 'X';
  // In "more objects than bytes", three objects are announced but one kind-5 head and 16 bytes
  // follow. 0x000F4240 is 1,000,000, and the refused bitmap announces 4096 by 4096 with no pixels
  // after it.
  const Case cases[] = {
      {"wrong magic", wrongMagic},
      {"unknown version", Header(2, 10, 10, 0)},
      {"canvas too large", Header(1, 8193, 10, 0)},
      {"negative size", Header(1, -10, 10, 0)},
      {"four billion objects", Header(1, 10, 10, 0xFFFFFFFFu) + ObjectHead(1)},
      {"more objects than bytes", Header(1, 10, 10, 3) + ObjectHead(5) + zero + zero + zero + zero},
      {"unknown kind", Header(1, 10, 10, 1) + ObjectHead(9) + zero},
      {"a million points in four bytes", Header(1, 10, 10, 1) + ObjectHead(1) + Bytes{0x00, 0x0F, 0x42, 0x40}},
      {"points past the limit", Header(1, 10, 10, 1) + ObjectHead(2) + Bytes{0x7F, 0xFF, 0xFF, 0xFF}},
      {"a bitmap without its pixels", Header(1, 10, 10, 1) + ObjectHead(6) + Bytes{0, 0, 0x10, 0} + Bytes{0, 0, 0x10, 0}},
      {"a bitmap of zero width", Header(1, 10, 10, 1) + ObjectHead(6) + zero + Bytes{0, 0, 0, 1}},
      {"a coordinate that is no number", Header(1, 10, 10, 1) + ObjectHead(3) + nan + zero + zero + zero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Load itself also checks that each refusal left the target unchanged.
    EXPECT_LT(Load(c.bytes), 0);
  }
  // The same frame with honest contents loads.
  EXPECT_EQ(Load(Header(1, 10, 10, 1) + ObjectHead(3) + zero + zero + zero + zero), 0);
}

}  // namespace
