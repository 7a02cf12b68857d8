// Malformed blobs: a valid sequence of every value kind, the file record and nested blobs, cut
// at every length, with every byte flipped and with random mutations. Every read must either
// succeed or fail cleanly: never read past the size, never move a failed read's position
// (file records that cannot be stored skip themselves), never hand out memory on failure.
// Each variant lives in an allocation of exactly its size, so the sanitizers see any overread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kyrn_blob.h"
#include "kyrn_string.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One entry per write and read pair; emptyString, emptyBinary and nullNested cover the null inputs
// of their writers.
enum class Kind {
  int8,
  int16,
  int32,
  int64,
  uint8,
  uint16,
  uint32,
  uint64,
  floating,
  string,
  emptyString,
  ansistring,
  binary,
  emptyBinary,
  date,
  time,
  utime,
  datetime,
  file,
  nested,
  nullNested
};
// Sets the order of writing in buildValid and of reading in readAll. A complete read counts all 21
// entries.
const Kind k_allKinds[] = {Kind::int8,      Kind::int16,       Kind::int32,       Kind::int64,
                           Kind::uint8,     Kind::uint16,      Kind::uint32,      Kind::uint64,
                           Kind::floating,  Kind::string,      Kind::emptyString, Kind::ansistring,
                           Kind::binary,    Kind::emptyBinary, Kind::date,        Kind::time,
                           Kind::utime,     Kind::datetime,    Kind::file,        Kind::nested,
                           Kind::nullNested};
// The contents of a nested blob. The nested entry recurses only at depth 0, so blobs go two levels
// deep.
const Kind k_innerKinds[] = {Kind::uint32, Kind::string, Kind::binary, Kind::nested};

// Reads a number, or the fields of a date or a time, into values the test does not look at.
template <typename... Field>
int readFields(kyrn_blob* blob, int (*read)(kyrn_blob*, Field*...)) {
  // The field types come from the reader's signature, giving one default-constructed local per
  // pointer parameter, each passed by address through std::apply.
  std::tuple<Field...> fields;
  return std::apply([&](Field&... field) { return read(blob, &field...); }, fields);
}

// Reads a string: a copy to free on success, nothing handed out on failure.
template <typename Char>
int readText(kyrn_blob* blob, int (*read)(kyrn_blob*, Char**)) {
  // Starting from null lets the failure branch catch a pointer handed out anyway.
  Char* text = nullptr;
  const int rc = read(blob, &text);
  if (rc == 0) {
    EXPECT_NE(text, nullptr);
    kyrn_free(text);
  } else {
    EXPECT_EQ(text, nullptr);
  }
  return rc;
}

class BlobRobustnessTest : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp fills in the X's, giving each test its own folder.
    char pattern[] = "/tmp/kyrn_blob_fuzz_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_inputFile = (m_folder / "input").string();
    m_outputFile = (m_folder / "output").string();
    // This file is the source of the Kind::file record.
    std::ofstream(m_inputFile, std::ios::binary) << "file record contents";
    m_valid = buildValid();
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  // An ASSERT_* failure returns from this function only; the test is still marked failed.
  void writeValue(kyrn_blob* blob, Kind kind, int depth) {
    switch (kind) {
    case Kind::int8: ASSERT_EQ(kyrn_blob_write_int8(blob, -3), 0); break;
    case Kind::int16: ASSERT_EQ(kyrn_blob_write_int16(blob, -300), 0); break;
    case Kind::int32: ASSERT_EQ(kyrn_blob_write_int32(blob, -70000), 0); break;
    // This value needs all eight bytes, being far beyond 32 bits.
    case Kind::int64: ASSERT_EQ(kyrn_blob_write_int64(blob, -(int64_t{1} << 50)), 0); break;
    case Kind::uint8: ASSERT_EQ(kyrn_blob_write_uint8(blob, 200), 0); break;
    case Kind::uint16: ASSERT_EQ(kyrn_blob_write_uint16(blob, 60000), 0); break;
    case Kind::uint32: ASSERT_EQ(kyrn_blob_write_uint32(blob, 0xDEADBEEF), 0); break;
    case Kind::uint64: ASSERT_EQ(kyrn_blob_write_uint64(blob, 1), 0); break;
    case Kind::floating: ASSERT_EQ(kyrn_blob_write_float(blob, 100.75f), 0); break;
    // Holds one non-ASCII unit and a surrogate pair, so the string path converts more than ASCII.
    case Kind::string: ASSERT_EQ(kyrn_blob_write_string(blob, u"h\u00E9 \U0001F600"), 0); break;
    case Kind::emptyString: ASSERT_EQ(kyrn_blob_write_string(blob, nullptr), 0); break;
    case Kind::ansistring: ASSERT_EQ(kyrn_blob_write_ansistring(blob, "ansi text"), 0); break;
    case Kind::binary: {
      Bytes data(200, 0x42); // a two-byte length prefix
      ASSERT_EQ(kyrn_blob_write_binary(blob, data.data(), data.size()), 0);
      break;
    }
    case Kind::emptyBinary: ASSERT_EQ(kyrn_blob_write_binary(blob, nullptr, 0), 0); break;
    case Kind::date: ASSERT_EQ(kyrn_blob_write_date(blob, 2013, 5, 27), 0); break;
    case Kind::time: ASSERT_EQ(kyrn_blob_write_time(blob, 23, 59, 59), 0); break;
    case Kind::utime: ASSERT_EQ(kyrn_blob_write_utime(blob, 12, 0, 0, 0), 0); break;
    case Kind::datetime: ASSERT_EQ(kyrn_blob_write_datetime(blob, 2024, 2, 29, 1, 2, 3), 0); break;
    case Kind::file: ASSERT_EQ(kyrn_blob_write_file(blob, m_inputFile.c_str()), 0); break;
    case Kind::nested: {
      kyrn_blob* inner = nullptr;
      ASSERT_EQ(kyrn_blob_create(&inner), 0);
      // depth < 1 lets only the top-level nested blob hold another one.
      for (Kind innerKind : k_innerKinds)
        if (innerKind != Kind::nested || depth < 1)
          writeValue(inner, innerKind, depth + 1);
      ASSERT_EQ(kyrn_blob_write_blob(blob, inner), 0);
      kyrn_blob_destroy(inner);
      break;
    }
    case Kind::nullNested: ASSERT_EQ(kyrn_blob_write_blob(blob, nullptr), 0); break;
    }
  }

  // Runs in SetUp, so every test starts from the same 21-value sequence.
  Bytes buildValid() {
    kyrn_blob* blob = nullptr;
    EXPECT_EQ(kyrn_blob_create(&blob), 0);
    for (Kind kind : k_allKinds)
      writeValue(blob, kind, 0);
    // The bytes are taken straight from the blob's data and size fields.
    Bytes bytes(blob->data, blob->data + blob->size);
    kyrn_blob_destroy(blob);
    return bytes;
  }

  // Reads one value; checks the clean-failure rules. Returns the read's result.
  int readValue(kyrn_blob* blob, Kind kind, int depth) {
    // Saved so that a failed read can be checked for not moving the position.
    uint64_t before = blob->position;
    int rc = 0;
    bool skipsOnFailure = false;
    switch (kind) {
    case Kind::int8: rc = readFields(blob, kyrn_blob_read_int8); break;
    case Kind::int16: rc = readFields(blob, kyrn_blob_read_int16); break;
    case Kind::int32: rc = readFields(blob, kyrn_blob_read_int32); break;
    case Kind::int64: rc = readFields(blob, kyrn_blob_read_int64); break;
    case Kind::uint8: rc = readFields(blob, kyrn_blob_read_uint8); break;
    case Kind::uint16: rc = readFields(blob, kyrn_blob_read_uint16); break;
    case Kind::uint32: rc = readFields(blob, kyrn_blob_read_uint32); break;
    case Kind::uint64: rc = readFields(blob, kyrn_blob_read_uint64); break;
    case Kind::floating: rc = readFields(blob, kyrn_blob_read_float); break;
    case Kind::string:
    case Kind::emptyString: rc = readText(blob, kyrn_blob_read_string); break;
    case Kind::ansistring: rc = readText(blob, kyrn_blob_read_ansistring); break;
    case Kind::binary:
    case Kind::emptyBinary: {
      uint8_t* data = nullptr;
      uint64_t length = 0;
      rc = kyrn_blob_read_binary(blob, &data, &length);
      if (rc == 0) {
        EXPECT_EQ(data == nullptr, length == 0);
        // Touch the whole copy, so the sanitizer checks its length.
        unsigned sum = 0;
        for (uint64_t i = 0; i < length; ++i)
          sum += data[i];
        (void)sum;
      } else {
        EXPECT_EQ(data, nullptr);
      }
      kyrn_free(data);
      break;
    }
    case Kind::date: rc = readFields(blob, kyrn_blob_read_date); break;
    case Kind::time: rc = readFields(blob, kyrn_blob_read_time); break;
    case Kind::utime: rc = readFields(blob, kyrn_blob_read_utime); break;
    case Kind::datetime: rc = readFields(blob, kyrn_blob_read_datetime); break;
    case Kind::file:
      // Removed first, so the check below sees only what this read left.
      std::filesystem::remove(m_outputFile);
      rc = kyrn_blob_read_file(blob, m_outputFile.c_str());
      // Codes -1 and -2 are the file-record failures allowed to move the position; -3 must leave
      // no output file behind.
      skipsOnFailure = rc == -1 || rc == -2;
      if (rc == -3) {
        EXPECT_FALSE(std::filesystem::exists(m_outputFile));
      }
      break;
    case Kind::nested:
    case Kind::nullNested: {
      // A recognisable non-null value that is never dereferenced, so a failed read that writes
      // through &inner shows up.
      kyrn_blob* inner = reinterpret_cast<kyrn_blob*>(&before); // must stay untouched on failure
      kyrn_blob* const untouched = inner;
      rc = kyrn_blob_read_blob(blob, &inner);
      if (rc != 0) {
        EXPECT_EQ(inner, untouched);
      } else if (inner) {
        // A successfully read nested blob starts at its beginning.
        EXPECT_EQ(inner->position, 0u);
        // An inner failure ends the inner reading but does not change the outer result.
        for (Kind innerKind : k_innerKinds)
          if (innerKind != Kind::nested || depth < 1)
            if (readValue(inner, innerKind, depth + 1) != 0)
              break;
        kyrn_blob_destroy(inner);
      }
      break;
    }
    }
    // Checked after every read, successful or not.
    EXPECT_LE(blob->position, static_cast<uint64_t>(blob->size));
    // Apart from the self-skipping file record, a failure must leave the position where it was.
    if (rc != 0 && !skipsOnFailure) {
      EXPECT_EQ(blob->position, before);
    }
    return rc;
  }

  // Reads the whole sequence from a blob over an exact-size copy of bytes; the number of
  // values read before the first failure.
  size_t readAll(const Bytes& bytes) {
    // An exact-size heap copy puts any overread into the sanitizer's redzone. malloc(0) may return
    // null, in which case the blob opens over the address of blob with size 0.
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!bytes.empty())
      std::memcpy(copy, bytes.data(), bytes.size());
    kyrn_blob* blob = nullptr;
    // EXPECT is used rather than ASSERT so that close and free still run.
    EXPECT_EQ(kyrn_blob_open(&blob, copy ? copy : reinterpret_cast<uint8_t*>(&blob), bytes.size()),
              0);
    size_t read = 0;
    // Reading stops at the first failure, because later values would start at the wrong offset.
    for (Kind kind : k_allKinds) {
      if (readValue(blob, kind, 0) != 0)
        break;
      ++read;
    }
    kyrn_blob_close(blob);
    // The blob is closed before its bytes are freed.
    std::free(copy);
    return read;
  }

  std::filesystem::path m_folder;
  std::string m_inputFile;
  std::string m_outputFile;
  // The intact sequence; each test copies it before changing bytes.
  Bytes m_valid;
};

TEST_F(BlobRobustnessTest, ValidSequenceReadsWhole) {
  EXPECT_EQ(readAll(m_valid), std::size(k_allKinds));
}

TEST_F(BlobRobustnessTest, EveryTruncationFailsCleanly) {
  // Every proper prefix, the empty one included, must fail before the 21st value. The loop stops
  // at the first failure to keep the log short.
  for (size_t length = 0; length < m_valid.size(); ++length) {
    SCOPED_TRACE(length);
    Bytes cut(m_valid.begin(), m_valid.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_LT(readAll(cut), std::size(k_allKinds));
    if (HasFailure())
      return;
  }
}

TEST_F(BlobRobustnessTest, EveryByteFlipIsHandled) {
  // Whole-byte inversion plus flips of single high and low bits.
  const uint8_t masks[] = {0xFF, 0x80, 0x40, 0x20, 0x10, 0x01};
  size_t refused = 0; // flips that made a read fail: the damage reached the checks
  size_t tried = 0;
  for (size_t at = 0; at < m_valid.size(); ++at) {
    for (uint8_t mask : masks) {
      SCOPED_TRACE(testing::Message() << "byte " << at << " mask " << int(mask));
      Bytes flipped = m_valid;
      flipped[at] ^= mask;
      refused += readAll(flipped) < std::size(k_allKinds) ? 1 : 0;
      ++tried;
      if (HasFailure())
        return;
    }
  }
  // At least one flip must reach a check, and at least one must pass unnoticed.
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, tried); // flips inside values read as other values of the same kind
}

TEST_F(BlobRobustnessTest, RandomMutationsAreHandled) {
  // A fixed seed makes every run try the same 3000 mutations, so a failure reproduces.
  std::mt19937 random(20240229);
  int refused = 0; // mutations that made a read fail
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    Bytes mutated = m_valid;
    // One to six edits per round.
    int edits = 1 + static_cast<int>(random() % 6);
    // The emptiness check keeps % mutated.size() from dividing by zero after erasures.
    for (int i = 0; i < edits && !mutated.empty(); ++i) {
      size_t at = random() % mutated.size();
      // Each edit overwrites with a random byte, erases, inserts a random byte, or forces a byte
      // to 0xFF or 0x00.
      switch (random() % 4) {
      case 0: mutated[at] = static_cast<uint8_t>(random()); break;
      case 1: mutated.erase(mutated.begin() + static_cast<std::ptrdiff_t>(at)); break;
      case 2:
        mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at),
                       static_cast<uint8_t>(random()));
        break;
      case 3: mutated[at] = (random() % 2) ? 0xFF : 0x00; break;
      }
    }
    refused += readAll(mutated) < std::size(k_allKinds) ? 1 : 0;
    if (HasFailure())
      return;
  }
  EXPECT_GT(refused, 0) << "no mutation reached a length or a limit";
}

} // namespace
