// kyrn_blob: lifecycle, growth, cursor, typed values, records and nested blobs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kyrn_blob.h"
#include "kyrn_string.h"

namespace {

using Bytes = std::vector<uint8_t>;

class BlobTest : public testing::Test {
protected:
  // Every test starts from a freshly created empty blob; an assertion failure here stops the test
  // before any use of m_blob.
  void SetUp() override { ASSERT_EQ(kyrn_blob_create(&m_blob), 0); }
  void TearDown() override { kyrn_blob_destroy(m_blob); }

  // Copies the live bytes from data up to size by reading the record's fields directly, so the
  // checks see the stored content rather than the cursor's view of it.
  Bytes content() const { return Bytes(m_blob->data, m_blob->data + m_blob->size); }
  // A blob opened over a library-allocated copy of bytes.
  static kyrn_blob* openCopy(const Bytes& bytes) {
    // One extra byte keeps the request non-zero, so an empty input still gets a pointer; open
    // refuses a null pointer with -1, as OpenWrapsWithoutCopyingAndRejectsNull shows.
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
    if (!bytes.empty())
      std::memcpy(copy, bytes.data(), bytes.size());
    kyrn_blob* blob = nullptr;
    // EXPECT rather than ASSERT because a helper returning a value cannot use ASSERT; on failure
    // the returned blob stays null.
    EXPECT_EQ(kyrn_blob_open(&blob, copy, bytes.size()), 0);
    return blob;
  }

  kyrn_blob* m_blob = nullptr;
};

// Lifecycle and growth ----------------------------------------------------------------------------

TEST_F(BlobTest, NewBlobIsEmptyAndGrowsInKilobyteSteps) {
  EXPECT_EQ(kyrn_blob_get_size(m_blob), 0);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 0u);
  EXPECT_EQ(kyrn_blob_get_remaining(m_blob), 0);
  // A non-null sentinel shows that get_pointer really writes null for a blob with no allocation,
  // instead of leaving the argument untouched.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(kyrn_blob_get_pointer(m_blob, &data), 0);
  EXPECT_EQ(data, nullptr);

  ASSERT_EQ(kyrn_blob_write_uint8(m_blob, 7), 0);
  // A single byte already allocates a full 1024-byte step.
  EXPECT_EQ(m_blob->capacity, 1024);

  Bytes block(1023, 0x11);
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, block.data(), block.size()), 0);
  EXPECT_EQ(m_blob->capacity, 1024);
  EXPECT_EQ(kyrn_blob_get_size(m_blob), 1024);
  ASSERT_EQ(kyrn_blob_write_uint8(m_blob, 8), 0);
  // Byte 1025 pushes the size past the first step, so capacity moves up by exactly one step to
  // 2048.
  EXPECT_EQ(m_blob->capacity, 2048);

  kyrn_blob* other = nullptr;
  ASSERT_EQ(kyrn_blob_create(&other), 0);
  Bytes big(1500, 0x22);
  ASSERT_EQ(kyrn_blob_write_direct(other, big.data(), big.size()), 0);
  // One 1500-byte write on an empty blob is rounded up to the next multiple of 1024 in a single
  // growth.
  EXPECT_EQ(other->capacity, 2048);
  kyrn_blob_destroy(other);
}

TEST_F(BlobTest, GrowthIsSizedFromCapacityToTheNewSize) {
  Bytes block(1000, 0x33);
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, block.data(), block.size()), 0);
  ASSERT_EQ(m_blob->capacity, 1024);
  Bytes more(30, 0x44);
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, more.data(), more.size()), 0);
  // 1000 + 30 = 1030 bytes no longer fit in 1024, so capacity rounds up to 2048.
  EXPECT_EQ(m_blob->capacity, 2048);
  Bytes large(5000, 0x55);
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, large.data(), large.size()), 0);
  EXPECT_EQ(m_blob->capacity, 2048 + 4 * 1024); // 6030 bytes need four more steps
}

TEST_F(BlobTest, ClearKeepsOrFreesTheAllocation) {
  Bytes block(1024, 0x66);
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, block.data(), block.size()), 0);
  uint8_t* before = m_blob->data;
  // A zero flag resets size and position but keeps the buffer, so the next write of the same
  // length reuses it.
  kyrn_blob_clear(m_blob, 0);
  EXPECT_EQ(kyrn_blob_get_size(m_blob), 0);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 0u);
  EXPECT_EQ(m_blob->capacity, 1024);
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, block.data(), block.size()), 0);
  EXPECT_EQ(m_blob->data, before); // no reallocation
  // A non-zero flag also frees the buffer, leaving data null and capacity 0.
  kyrn_blob_clear(m_blob, 1);
  EXPECT_EQ(m_blob->data, nullptr);
  EXPECT_EQ(m_blob->capacity, 0);
}

TEST_F(BlobTest, OpenWrapsWithoutCopyingAndRejectsNull) {
  kyrn_blob* opened = nullptr;
  EXPECT_EQ(kyrn_blob_open(&opened, nullptr, 4), -1);
  EXPECT_EQ(opened, nullptr);
  uint8_t stack[] = {0x00, 0x00, 0x01, 0x02};
  ASSERT_EQ(kyrn_blob_open(&opened, stack, sizeof stack), 0);
  EXPECT_EQ(opened->data, stack);
  // Capacity 0 marks memory that the blob wraps but did not allocate itself.
  EXPECT_EQ(opened->capacity, 0);
  uint32_t value = 0;
  EXPECT_EQ(kyrn_blob_read_uint32(opened, &value), 0);
  // Reads are big-endian: bytes 00 00 01 02 give 0x0102.
  EXPECT_EQ(value, 0x0102u);
  kyrn_blob_close(opened); // caller memory: the record only
  // Destroy is called with null here to check that it accepts null without failing.
  kyrn_blob_destroy(nullptr);
}

TEST_F(BlobTest, OpenedLibraryMemoryCanBeWrittenAndDestroyed) {
  kyrn_blob* opened = openCopy({1, 2, 3});
  ASSERT_EQ(kyrn_blob_seek(opened, 0, KYRN_BLOB_SEEK_END), 0);
  ASSERT_EQ(kyrn_blob_write_uint8(opened, 4), 0);
  // Writing the fourth byte into a 3-byte opened buffer moves it into a grown 1024-byte
  // allocation.
  EXPECT_EQ(opened->capacity, 1024);
  EXPECT_EQ(Bytes(opened->data, opened->data + opened->size), (Bytes{1, 2, 3, 4}));
  kyrn_blob_destroy(opened);

  // Overwriting the start of a large opened blob keeps all of its content.
  Bytes large(3000);
  for (size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<uint8_t>(i);
  opened = openCopy(large);
  ASSERT_EQ(kyrn_blob_write_uint32(opened, 0), 0);
  EXPECT_EQ(opened->size, 3000);
  // Capacity is rounded up from the whole 3000-byte content to 3072, even though the write itself
  // covers only four bytes.
  EXPECT_EQ(opened->capacity, 3072);
  large[0] = large[1] = large[2] = large[3] = 0;
  EXPECT_EQ(Bytes(opened->data, opened->data + opened->size), large);
  kyrn_blob_destroy(opened);
}

// Cursor ------------------------------------------------------------------------------------------

struct SeekCase {
  // Label shown by SCOPED_TRACE when a row fails.
  const char* name;
  uint64_t startPosition;
  uint64_t offset;
  int origin;
  // Expected return code of the seek under test.
  int result;
  uint64_t position; // after the seek
};

TEST_F(BlobTest, SeekTargetsAndFailures) {
  // Every row runs on the same ten-byte blob; each origin has its own failure code (-1 start, -2
  // forward, -3 end, -4 unknown origin), and a failed seek leaves the position where it was.
  const SeekCase cases[] = {
      {"start to the end", 3, 10, KYRN_BLOB_SEEK_START, 0, 10},
      {"start past the end", 3, 11, KYRN_BLOB_SEEK_START, -1, 3},
      {"forward to the end", 4, 6, KYRN_BLOB_SEEK_FORWARD, 0, 10},
      {"forward past the end", 4, 7, KYRN_BLOB_SEEK_FORWARD, -2, 4},
      {"forward wraps to below", 4, UINT64_MAX - 1, KYRN_BLOB_SEEK_FORWARD, 0, 2},
      {"forward wraps to 0", 4, UINT64_MAX - 3, KYRN_BLOB_SEEK_FORWARD, 0, 0},
      {"end by 0", 1, 0, KYRN_BLOB_SEEK_END, 0, 10},
      {"end by size", 1, 10, KYRN_BLOB_SEEK_END, 0, 0},
      {"end past the start", 1, 11, KYRN_BLOB_SEEK_END, -3, 1},
      {"origin 0", 5, 0, 0, -4, 5},
      {"origin 4", 5, 0, 4, -4, 5},
  };
  Bytes ten(10, 0);
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, ten.data(), ten.size()), 0);
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's start position is set first, so one row's outcome cannot leak into the next.
    ASSERT_EQ(kyrn_blob_seek(m_blob, c.startPosition, KYRN_BLOB_SEEK_START), 0);
    EXPECT_EQ(kyrn_blob_seek(m_blob, c.offset, c.origin), c.result);
    EXPECT_EQ(kyrn_blob_get_position(m_blob), c.position);
    // Remaining is always size minus position, here 10 - position.
    EXPECT_EQ(kyrn_blob_get_remaining(m_blob), 10 - static_cast<int64_t>(c.position));
  }
}

TEST_F(BlobTest, WriteAfterSeekBackOverwritesInPlace) {
  Bytes ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, ten.data(), ten.size()), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  // At position 0 the write replaces bytes 0..3 in place; the size stays 10.
  ASSERT_EQ(kyrn_blob_write_uint32(m_blob, 0xAABBCCDD), 0);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 4u);
  EXPECT_EQ(kyrn_blob_get_size(m_blob), 10);
  EXPECT_EQ(content(), (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 4, 5, 6, 7, 8, 9}));

  // Overwriting across the end extends the content exactly to the written range.
  ASSERT_EQ(kyrn_blob_seek(m_blob, 2, KYRN_BLOB_SEEK_END), 0);
  ASSERT_EQ(kyrn_blob_write_uint32(m_blob, 0x01020304), 0);
  EXPECT_EQ(kyrn_blob_get_size(m_blob), 12);
  EXPECT_EQ(kyrn_blob_get_remaining(m_blob), 0);
  EXPECT_EQ(content(), (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 4, 5, 6, 7, 1, 2, 3, 4}));
}

TEST_F(BlobTest, DirectBytesAndAppendedBlobs) {
  const char text[] = "abcdef";
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, text, 6), 0);
  // A null source with a non-zero length is refused with -2; with length zero it is accepted as a
  // no-op.
  EXPECT_EQ(kyrn_blob_write_direct(m_blob, nullptr, 1), -2);
  EXPECT_EQ(kyrn_blob_write_direct(m_blob, nullptr, 0), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 1, KYRN_BLOB_SEEK_START), 0);
  char out[8] = {};
  // A read larger than the remainder fails as a whole and moves nothing.
  EXPECT_EQ(kyrn_blob_read_direct(m_blob, out, 6), -1); // five remain
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 1u);
  EXPECT_EQ(kyrn_blob_read_direct(m_blob, out, 5), 0);
  // out has eight zeroed bytes, so the five read bytes stay NUL-terminated.
  EXPECT_STREQ(out, "bcdef");

  kyrn_blob* other = openCopy({'x', 'y'});
  ASSERT_EQ(kyrn_blob_seek(other, 1, KYRN_BLOB_SEEK_START), 0); // its position does not matter
  ASSERT_EQ(kyrn_blob_seek(m_blob, 3, KYRN_BLOB_SEEK_START), 0);
  // The other blob's whole content is written at m_blob's cursor (3), overwriting 'd' and 'e' and
  // leaving 'f' in place.
  ASSERT_EQ(kyrn_blob_append_blob_data(m_blob, other), 0);
  EXPECT_EQ(content(), (Bytes{'a', 'b', 'c', 'x', 'y', 'f'}));
  kyrn_blob_destroy(other);

  // A blob appended to itself copies its content as it was.
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_END), 0);
  // The source is m_blob itself; the test checks that it gets the six bytes it held before the
  // call, not bytes it is writing now.
  ASSERT_EQ(kyrn_blob_append_blob_data(m_blob, m_blob), 0);
  EXPECT_EQ(content(), (Bytes{'a', 'b', 'c', 'x', 'y', 'f', 'a', 'b', 'c', 'x', 'y', 'f'}));
}

TEST_F(BlobTest, WriteThatCannotGrowLeavesTheBlobUnchanged) {
  ASSERT_EQ(kyrn_blob_write_uint16(m_blob, 0x1234), 0);
  Bytes before = content();
  uint64_t position = kyrn_blob_get_position(m_blob);
  // A length whose end passes 2^63 - 1 cannot be held by the size.
  static const uint8_t byte = 0;
  // The one-byte source is never read, because the length check must fail first; UINT64_MAX - 1
  // plus the current size of 2 is too large for the size.
  EXPECT_NE(kyrn_blob_write_direct(m_blob, &byte, UINT64_MAX - 1), 0);
  EXPECT_NE(kyrn_blob_write_direct(m_blob, &byte, uint64_t{1} << 63), 0);
  EXPECT_EQ(content(), before);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), position);
  // No growth happens before the refusal, so capacity keeps its first 1024-byte step.
  EXPECT_EQ(m_blob->capacity, 1024);
}

// Typed values ------------------------------------------------------------------------------------

TEST_F(BlobTest, TypedValuesRoundTrip) {
  ASSERT_EQ(kyrn_blob_write_int8(m_blob, -5), 0);
  ASSERT_EQ(kyrn_blob_write_int16(m_blob, -2), 0);
  ASSERT_EQ(kyrn_blob_write_int32(m_blob, -100000), 0);
  ASSERT_EQ(kyrn_blob_write_int64(m_blob, -(int64_t{1} << 40)), 0);
  ASSERT_EQ(kyrn_blob_write_uint8(m_blob, 250), 0);
  ASSERT_EQ(kyrn_blob_write_uint16(m_blob, 65000), 0);
  ASSERT_EQ(kyrn_blob_write_uint32(m_blob, 4000000000u), 0);
  ASSERT_EQ(kyrn_blob_write_uint64(m_blob, UINT64_MAX), 0);
  ASSERT_EQ(kyrn_blob_write_float(m_blob, -3.0f), 0);
  // The UTF-16 text becomes 11 UTF-8 bytes (h 1, é 2, "llo" 3, space 1, emoji 4) after a one-byte
  // length prefix.
  ASSERT_EQ(kyrn_blob_write_string(m_blob, u"h\u00E9llo \U0001F600"), 0);
  // A null string is stored as a one-byte empty value, like the null ansistring and empty binary
  // below.
  ASSERT_EQ(kyrn_blob_write_string(m_blob, nullptr), 0);
  ASSERT_EQ(kyrn_blob_write_ansistring(m_blob, "bytes"), 0);
  ASSERT_EQ(kyrn_blob_write_ansistring(m_blob, nullptr), 0);
  ASSERT_EQ(kyrn_blob_write_binary(m_blob, "\x01\x02\x03", 3), 0);
  ASSERT_EQ(kyrn_blob_write_binary(m_blob, nullptr, 0), 0);
  ASSERT_EQ(kyrn_blob_write_date(m_blob, 2013, 5, 27), 0);
  ASSERT_EQ(kyrn_blob_write_time(m_blob, 23, 59, 59), 0);
  // The 21 microseconds come back as 20, as read_utime shows later: this value does not round-trip
  // exactly.
  ASSERT_EQ(kyrn_blob_write_utime(m_blob, 0, 0, 0, 21), 0);
  // This datetime comes back with one second added, matching the 12:00:00 row in the encoding
  // test's time table.
  ASSERT_EQ(kyrn_blob_write_datetime(m_blob, 2024, 2, 29, 12, 0, 0), 0);
  // Sizes in write order: eight integers, a float of 4, two prefixed strings, two prefixed
  // ansistrings ("bytes" is 1 + 5 = 6), two binaries (1 + 3, then 1), then date 3, time 2, utime 4
  // and datetime 5.
  EXPECT_EQ(kyrn_blob_get_size(m_blob),
            1 + 2 + 4 + 8 + 1 + 2 + 4 + 8 + 4 + (1 + 11) + 1 + 6 + 1 + 4 + 1 + 3 + 2 + 4 + 5);

  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  int8_t i8;
  int16_t i16;
  int32_t i32;
  int64_t i64;
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  float f;
  ASSERT_EQ(kyrn_blob_read_int8(m_blob, &i8), 0);
  EXPECT_EQ(i8, -5);
  ASSERT_EQ(kyrn_blob_read_int16(m_blob, &i16), 0);
  EXPECT_EQ(i16, -2);
  ASSERT_EQ(kyrn_blob_read_int32(m_blob, &i32), 0);
  EXPECT_EQ(i32, -100000);
  ASSERT_EQ(kyrn_blob_read_int64(m_blob, &i64), 0);
  EXPECT_EQ(i64, -(int64_t{1} << 40));
  ASSERT_EQ(kyrn_blob_read_uint8(m_blob, &u8), 0);
  EXPECT_EQ(u8, 250);
  ASSERT_EQ(kyrn_blob_read_uint16(m_blob, &u16), 0);
  EXPECT_EQ(u16, 65000);
  ASSERT_EQ(kyrn_blob_read_uint32(m_blob, &u32), 0);
  EXPECT_EQ(u32, 4000000000u);
  ASSERT_EQ(kyrn_blob_read_uint64(m_blob, &u64), 0);
  EXPECT_EQ(u64, UINT64_MAX);
  ASSERT_EQ(kyrn_blob_read_float(m_blob, &f), 0);
  EXPECT_EQ(f, -3.0f);

  kyrn_char* wide = nullptr;
  ASSERT_EQ(kyrn_blob_read_string(m_blob, &wide), 0);
  // The UTF-8 value decodes back to the same UTF-16, including the surrogate pair.
  EXPECT_EQ(std::u16string(wide), u"h\u00E9llo \U0001F600");
  kyrn_free(wide);
  ASSERT_EQ(kyrn_blob_read_string(m_blob, &wide), 0);
  // A stored empty string reads back as an allocated empty string, not as null; the caller frees
  // it.
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], 0);
  kyrn_free(wide);
  char* bytes = nullptr;
  ASSERT_EQ(kyrn_blob_read_ansistring(m_blob, &bytes), 0);
  EXPECT_STREQ(bytes, "bytes");
  kyrn_free(bytes);
  ASSERT_EQ(kyrn_blob_read_ansistring(m_blob, &bytes), 0);
  EXPECT_STREQ(bytes, "");
  kyrn_free(bytes);
  uint8_t* data = nullptr;
  uint64_t length = 0;
  ASSERT_EQ(kyrn_blob_read_binary(m_blob, &data, &length), 0);
  EXPECT_EQ(Bytes(data, data + length), (Bytes{1, 2, 3}));
  kyrn_free(data);
  ASSERT_EQ(kyrn_blob_read_binary(m_blob, &data, &length), 0);
  // An empty binary reads back as null data with length 0, so no kyrn_free is needed.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);

  int32_t y, mo, d, h, mi, s, us;
  ASSERT_EQ(kyrn_blob_read_date(m_blob, &y, &mo, &d), 0);
  EXPECT_EQ((std::vector<int32_t>{y, mo, d}), (std::vector<int32_t>{2013, 5, 27}));
  ASSERT_EQ(kyrn_blob_read_time(m_blob, &h, &mi, &s), 0);
  EXPECT_EQ((std::vector<int32_t>{h, mi, s}), (std::vector<int32_t>{23, 59, 59}));
  ASSERT_EQ(kyrn_blob_read_utime(m_blob, &h, &mi, &s, &us), 0);
  // Only the microseconds lose one step: 21 in, 20 out.
  EXPECT_EQ((std::vector<int32_t>{h, mi, s, us}), (std::vector<int32_t>{0, 0, 0, 20}));
  ASSERT_EQ(kyrn_blob_read_datetime(m_blob, &y, &mo, &d, &h, &mi, &s), 0);
  EXPECT_EQ((std::vector<int32_t>{y, mo, d, h, mi, s}),
            (std::vector<int32_t>{2024, 2, 29, 12, 0, 1}));
  EXPECT_EQ(kyrn_blob_get_remaining(m_blob), 0);
}

TEST_F(BlobTest, ShortReadsFailAndMoveNothing) {
  ASSERT_EQ(kyrn_blob_write_uint16(m_blob, 0xABCD), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  uint32_t u32 = 0;
  // Two bytes remain, so a four-byte read fails with -1 and does not move the cursor.
  EXPECT_EQ(kyrn_blob_read_uint32(m_blob, &u32), -1);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 0u);

  // A length prefix that promises more than remains.
  kyrn_blob_clear(m_blob, 0);
  // The prefix 0x85 asks for five bytes but only two follow, so all three prefixed reads below
  // must fail.
  const uint8_t promise[] = {0x85, 'a', 'b'};
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, promise, sizeof promise), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  char* bytes = nullptr;
  kyrn_char* wide = nullptr;
  uint8_t* data = nullptr;
  uint64_t length = 0;
  EXPECT_EQ(kyrn_blob_read_ansistring(m_blob, &bytes), -1);
  EXPECT_EQ(kyrn_blob_read_string(m_blob, &wide), -1);
  EXPECT_EQ(kyrn_blob_read_binary(m_blob, &data, &length), -1);
  // On failure the output pointers stay null, so nothing needs freeing.
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(wide, nullptr);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 0u);

  // A prefix whose own bytes pass the size.
  kyrn_blob_clear(m_blob, 0);
  // 0x20 opens a four-byte prefix, as the encoding test's 16383 row shows, but only two bytes are
  // there, so even the prefix cannot be read.
  const uint8_t cutPrefix[] = {0x20, 0x00};
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, cutPrefix, sizeof cutPrefix), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  EXPECT_EQ(kyrn_blob_read_binary(m_blob, &data, &length), -1);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 0u);

  // An empty remainder has no prefix byte at all.
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_END), 0);
  // With no bytes left there is not even a first byte, which differs from a byte that carries no
  // prefix.
  EXPECT_EQ(kyrn_blob_read_string(m_blob, &wide), -1);
}

TEST_F(BlobTest, NoPrefixReadsAsEmptyValueAndConsumesNothing) {
  // A first byte of 0x05 (0x00..0x0F) carries no length prefix, so the prefixed reads succeed with
  // an empty value and consume nothing.
  ASSERT_EQ(kyrn_blob_write_uint8(m_blob, 0x05), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  kyrn_char* wide = nullptr;
  ASSERT_EQ(kyrn_blob_read_string(m_blob, &wide), 0);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], 0);
  kyrn_free(wide);
  // Sentinels show that the read overwrites both outputs with null and 0.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  uint64_t length = 9;
  ASSERT_EQ(kyrn_blob_read_binary(m_blob, &data, &length), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 0u);
}

// Nested blobs ------------------------------------------------------------------------------------

TEST_F(BlobTest, NestedBlobRecords) {
  // A null blob is written as a zero uint64 length with no body: eight zero bytes.
  ASSERT_EQ(kyrn_blob_write_blob(m_blob, nullptr), 0);
  EXPECT_EQ(content(), Bytes(8, 0));

  kyrn_blob* inner = nullptr;
  ASSERT_EQ(kyrn_blob_create(&inner), 0);
  ASSERT_EQ(kyrn_blob_write_uint32(inner, 0xCAFEBABE), 0);
  ASSERT_EQ(kyrn_blob_write_ansistring(inner, "in"), 0);
  // The record is an 8-byte big-endian length (7: a uint32 of 4 plus "in" with its 1-byte prefix)
  // followed by a copy of inner's bytes, so inner can be destroyed right after.
  ASSERT_EQ(kyrn_blob_write_blob(m_blob, inner), 0);
  kyrn_blob_destroy(inner);
  ASSERT_EQ(kyrn_blob_write_uint8(m_blob, 0x77), 0);

  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  kyrn_blob* out = reinterpret_cast<kyrn_blob*>(1);
  // A zero-length record reads back as a null blob; the sentinel checks that null is really
  // written.
  ASSERT_EQ(kyrn_blob_read_blob(m_blob, &out), 0);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(kyrn_blob_read_blob(m_blob, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(kyrn_blob_get_size(out), 7);
  EXPECT_EQ(kyrn_blob_get_position(out), 0u);
  // The returned blob starts at position 0 with capacity 0, and it is released on its own with
  // kyrn_blob_destroy.
  EXPECT_EQ(out->capacity, 0);
  uint32_t u32 = 0;
  char* text = nullptr;
  ASSERT_EQ(kyrn_blob_read_uint32(out, &u32), 0);
  EXPECT_EQ(u32, 0xCAFEBABEu);
  ASSERT_EQ(kyrn_blob_read_ansistring(out, &text), 0);
  EXPECT_STREQ(text, "in");
  kyrn_free(text);
  kyrn_blob_destroy(out);
  uint8_t tail = 0;
  // The outer cursor has moved past both records, so the byte written after them reads next.
  ASSERT_EQ(kyrn_blob_read_uint8(m_blob, &tail), 0);
  EXPECT_EQ(tail, 0x77);
}

TEST_F(BlobTest, NestedBlobLongerThanTheRestIsRefused) {
  const uint8_t record[] = {0, 0, 0, 0, 0, 0, 0, 9, 1, 2, 3};
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, record, sizeof record), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  kyrn_blob* out = nullptr;
  // The length 9 fits in the 8-byte prefix, but only 3 bytes follow, so the read fails with -3 and
  // the cursor does not move.
  EXPECT_EQ(kyrn_blob_read_blob(m_blob, &out), -3);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 0u);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 4, KYRN_BLOB_SEEK_START), 0);
  // Only seven bytes remain from position 4, fewer than the 8-byte length needs, which gives -2
  // rather than -3.
  EXPECT_EQ(kyrn_blob_read_blob(m_blob, &out), -2); // seven bytes: no uint64 length
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 4u);
}

TEST_F(BlobTest, BlobNestedInItself) {
  ASSERT_EQ(kyrn_blob_write_uint16(m_blob, 0x0102), 0);
  ASSERT_EQ(kyrn_blob_write_blob(m_blob, m_blob), 0);
  // The record holds the blob as it was before this write: length 2 in eight bytes, then 01 02,
  // for 2 + 8 + 2 = 12 bytes.
  EXPECT_EQ(content(), (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2}));
}

// File records ------------------------------------------------------------------------------------

class BlobFileTest : public BlobTest {
protected:
  void SetUp() override {
    BlobTest::SetUp();
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/kyrn_blob_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    // The base TearDown runs after the folder is removed, keeping the reverse of SetUp's order.
    std::filesystem::remove_all(m_folder);
    BlobTest::TearDown();
  }
  std::string path(const char* name) const { return (m_folder / name).string(); }
  void writeFile(const std::string& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  Bytes readFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads until end of file; a file that is missing or cannot be opened gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path m_folder;
};

TEST_F(BlobFileTest, RecordCarriesTheFileBytes) {
  Bytes bytes(3000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7);
  writeFile(path("in.bin"), bytes);
  ASSERT_EQ(kyrn_blob_write_uint8(m_blob, 0xEE), 0);
  ASSERT_EQ(kyrn_blob_write_file(m_blob, path("in.bin").c_str()), 0);
  ASSERT_EQ(kyrn_blob_write_uint8(m_blob, 0xFF), 0);
  EXPECT_EQ(kyrn_blob_get_size(m_blob), 1 + 4 + 3000 + 1);
  // File records use a 4-byte big-endian length: 3000 is 0x0BB8.
  EXPECT_EQ(Bytes(m_blob->data + 1, m_blob->data + 5), (Bytes{0, 0, 0x0B, 0xB8}));

  ASSERT_EQ(kyrn_blob_seek(m_blob, 1, KYRN_BLOB_SEEK_START), 0);
  // Reading starts at the record's own offset (1) and leaves the cursor after its 3004 bytes, so
  // the 0xFF marker reads next.
  ASSERT_EQ(kyrn_blob_read_file(m_blob, path("out.bin").c_str()), 0);
  EXPECT_EQ(readFile(path("out.bin")), bytes);
  uint8_t tail = 0;
  ASSERT_EQ(kyrn_blob_read_uint8(m_blob, &tail), 0);
  EXPECT_EQ(tail, 0xFF);
}

TEST_F(BlobFileTest, EmptyFileAndSeekBackOverwrite) {
  writeFile(path("empty"), {});
  ASSERT_EQ(kyrn_blob_write_file(m_blob, path("empty").c_str()), 0);
  // An empty file gives a bare zero length with no body.
  EXPECT_EQ(content(), Bytes(4, 0));
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  // A zero-length record still creates the target file, empty.
  ASSERT_EQ(kyrn_blob_read_file(m_blob, path("made").c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(path("made")));
  EXPECT_EQ(std::filesystem::file_size(path("made")), 0u);

  // Over existing content: a record that ends inside it keeps the size.
  writeFile(path("two"), {0xA1, 0xA2});
  Bytes ten(10, 0x99);
  kyrn_blob_clear(m_blob, 0);
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, ten.data(), ten.size()), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 1, KYRN_BLOB_SEEK_START), 0);
  ASSERT_EQ(kyrn_blob_write_file(m_blob, path("two").c_str()), 0);
  // The record takes 4 + 2 = 6 bytes from position 1, so the cursor ends at 7 and the size stays
  // 10.
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 7u);
  EXPECT_EQ(content(), (Bytes{0x99, 0, 0, 0, 2, 0xA1, 0xA2, 0x99, 0x99, 0x99}));
}

TEST_F(BlobFileTest, FailuresLeaveBlobAndDiskAlone) {
  ASSERT_EQ(kyrn_blob_write_uint8(m_blob, 1), 0);
  // A missing file gives -1 and a directory -2, and neither changes the blob's size or position.
  EXPECT_EQ(kyrn_blob_write_file(m_blob, path("missing").c_str()), -1);
  EXPECT_EQ(kyrn_blob_write_file(m_blob, m_folder.c_str()), -2); // not a regular file
  EXPECT_EQ(kyrn_blob_get_size(m_blob), 1);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 1u);

  // A record longer than what remains: refused before the file is created.
  kyrn_blob_clear(m_blob, 0);
  const uint8_t record[] = {0, 0, 0, 5, 'a', 'b'};
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, record, sizeof record), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  // The length promises five bytes but two remain; -3 is returned before the target file is
  // opened, so it never exists.
  EXPECT_EQ(kyrn_blob_read_file(m_blob, path("never").c_str()), -3);
  EXPECT_FALSE(std::filesystem::exists(path("never")));
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 0u);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 3, KYRN_BLOB_SEEK_START), 0);
  // With three bytes left even the four-byte length is short, and this also gives -3, unlike
  // read_blob's -2 for a short length.
  EXPECT_EQ(kyrn_blob_read_file(m_blob, path("never").c_str()), -3); // no whole length
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 3u);

  // A file that cannot be created skips the record.
  kyrn_blob_clear(m_blob, 0);
  const uint8_t good[] = {0, 0, 0, 2, 'o', 'k', 0x42};
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, good, sizeof good), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  // The target cannot be created and the result is -2, yet the cursor skips the whole record (4 +
  // 2 = 6), so the trailing 0x42 reads next.
  EXPECT_EQ(kyrn_blob_read_file(m_blob, path("no/such/folder").c_str()), -2);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 6u);
}

TEST_F(BlobFileTest, ShortDiskWriteSkipsTheRecord) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  Bytes bytes(5000, 0x5A);
  // 0x1388 is 5000, the length of the body written next.
  const uint8_t prefix[] = {0, 0, 0x13, 0x88};
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, prefix, sizeof prefix), 0);
  ASSERT_EQ(kyrn_blob_write_direct(m_blob, bytes.data(), bytes.size()), 0);
  ASSERT_EQ(kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START), 0);
  // /dev/full takes the open but fails the write; -1 is returned and the cursor still moves past
  // the record to 4 + 5000.
  EXPECT_EQ(kyrn_blob_read_file(m_blob, "/dev/full"), -1);
  EXPECT_EQ(kyrn_blob_get_position(m_blob), 5004u);
}

} // namespace
