// Archives: round trips, damaged archives of every kind, the file functions and the names the
// client binds.

#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kyrn_archive.h"
#include "kyrn_string.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Seeded with a fixed value, so each call with the same count yields the same bytes, and such
// content barely compresses.
Bytes randomBytes(size_t count) {
  std::mt19937 generator(42);
  Bytes bytes(count);
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>(generator());
  return bytes;
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes blobBytes(const kyrn_blob* blob) {
  return Bytes(blob->data, blob->data + blob->size);
}

// An archive written by hand with plain zlib: "KYZ1", the stated size, the stream of content.
Bytes handmadeArchive(uint64_t stated, const Bytes& content) {
  uLongf length = compressBound(content.size());
  Bytes stream(length);
  // Plain zlib compress, so the stream comes from outside the library's own packing.
  compress(stream.data(), &length, content.data(), content.size());
  stream.resize(length);
  Bytes archive = textBytes(KYRN_ARCHIVE_MAGIC);
  // The stated size goes in most significant byte first: shift 56, then down by 8 to 0.
  for (int shift = 56; shift >= 0; shift -= 8)
    archive.push_back(static_cast<uint8_t>(stated >> shift));
  archive.insert(archive.end(), stream.begin(), stream.end());
  return archive;
}

Bytes compressed(const Bytes& content) {
  kyrn_blob* archive = nullptr;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void.
  EXPECT_EQ(kyrn_archive_blob_compress(&archive, content.data(), content.size()), KYRN_ARCHIVE_OK);
  Bytes bytes = blobBytes(archive);
  kyrn_blob_destroy(archive);
  return bytes;
}

// The decompression result; on failure also checks that no blob was handed out.
int decompress(const Bytes& archive, Bytes* content = nullptr) {
  kyrn_blob* blob = nullptr;
  int status = kyrn_archive_blob_decompress(&blob, archive.data(), archive.size());
  if (status != KYRN_ARCHIVE_OK) {
    EXPECT_EQ(blob, nullptr);
    return status;
  }
  // A decompressed blob must come back positioned at its start, ready to be read from byte 0.
  EXPECT_EQ(kyrn_blob_get_position(blob), 0u);
  if (content)
    *content = blobBytes(blob);
  kyrn_blob_destroy(blob);
  return status;
}

TEST(ArchiveRoundTrip, ContentComesBackUnchanged) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"small", textBytes("void main() { Print(\"hello\"); }")},
      {"1 MiB random", randomBytes(1 << 20)},
      {"16 MiB zeros, near deflate's greatest ratio", Bytes(1 << 24, 0)},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    Bytes archive = compressed(content);
    // Even empty content yields a full header, stated size 0, followed by a zlib stream.
    ASSERT_GE(archive.size(), size_t{KYRN_ARCHIVE_HEADER_SIZE});
    EXPECT_EQ(std::memcmp(archive.data(), KYRN_ARCHIVE_MAGIC, 4), 0);
    Bytes back;
    ASSERT_EQ(decompress(archive, &back), KYRN_ARCHIVE_OK);
    EXPECT_EQ(back, content);
  }
}

TEST(ArchiveRoundTrip, ReadsArchivesMadeWithPlainZlib) {
  // The server side packs with any zlib; the format is nothing more than header and stream.
  Bytes content = textBytes(std::string(5000, 'x') + "<END>");
  Bytes back;
  ASSERT_EQ(decompress(handmadeArchive(content.size(), content), &back), KYRN_ARCHIVE_OK);
  EXPECT_EQ(back, content);
}

TEST(ArchiveDamage, EveryDamagedArchiveIsRefused) {
  const Bytes content = textBytes(std::string(4096, 'a') + "resources");
  const Bytes good = handmadeArchive(content.size(), content);
  auto with = [&](auto change) {
    Bytes archive = good;
    change(archive);
    return archive;
  };
  struct Case {
    const char* name;
    Bytes archive;
    int expected;
  };
  // Header only: stated is 4105 and the stream is 0 bytes, so 4105 exceeds 0 × 1032 + 258 and the
  // ratio check refuses it as data. Stated 1 << 24 would need a stream of at least (16,777,216 −
  // 258) / 1032, about 16,257 bytes, more than any stream of 4105 content bytes, so it too is
  // refused before allocation. The size cap is checked first, so ~0ull never reaches that
  // multiplication.
  const Case cases[] = {
      {"no bytes", {}, KYRN_ARCHIVE_ERROR_HEADER},
      {"bad magic", with([](Bytes& a) { a[3] = '2'; }), KYRN_ARCHIVE_ERROR_HEADER},
      {"short header", with([](Bytes& a) { a.resize(KYRN_ARCHIVE_HEADER_SIZE - 1); }),
       KYRN_ARCHIVE_ERROR_HEADER},
      {"header only", with([](Bytes& a) { a.resize(KYRN_ARCHIVE_HEADER_SIZE); }),
       KYRN_ARCHIVE_ERROR_DATA},
      {"stated size over the cap", handmadeArchive(KYRN_ARCHIVE_MAX_SIZE + 1, content),
       KYRN_ARCHIVE_ERROR_TOO_LARGE},
      {"stated size near 2^64", handmadeArchive(~0ull, content), KYRN_ARCHIVE_ERROR_TOO_LARGE},
      {"stated size more than the stream can hold", handmadeArchive(1 << 24, content),
       KYRN_ARCHIVE_ERROR_DATA},
      {"bomb: inflates beyond the stated size", handmadeArchive(16, Bytes(1 << 20, 0)),
       KYRN_ARCHIVE_ERROR_DATA},
      {"one byte more than stated", handmadeArchive(content.size() - 1, content),
       KYRN_ARCHIVE_ERROR_DATA},
      {"one byte less than stated", handmadeArchive(content.size() + 1, content),
       KYRN_ARCHIVE_ERROR_DATA},
      {"truncated stream", with([](Bytes& a) { a.pop_back(); }), KYRN_ARCHIVE_ERROR_DATA},
      {"trailing byte", with([](Bytes& a) { a.push_back(0); }), KYRN_ARCHIVE_ERROR_DATA},
      {"second stream behind the first", with([&](Bytes& a) {
         // Appends a copy of good's own stream, so inflation reaches the first stream's end with
         // input left over.
         a.insert(a.end(), good.begin() + KYRN_ARCHIVE_HEADER_SIZE, good.end());
       }), KYRN_ARCHIVE_ERROR_DATA},
      {"damaged stream", with([](Bytes& a) { a[a.size() / 2] ^= 0x55; }),
       KYRN_ARCHIVE_ERROR_DATA},
  };
  // Bomb: stated 16 passes the ratio check and 16 bytes are allocated; inflation fills them and
  // the one-byte probe then gets more output, so it fails as data. Stated one less than the
  // content fails the same probe; one more ends the stream with total_out short of the stated
  // length.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decompress(c.archive), c.expected);
  }
}

TEST(ArchiveDamage, EveryTruncationIsRefused) {
  // Random content keeps the stream about as long as the content; prefixes shorter than the header
  // fail on the header, the rest fail as data.
  const Bytes archive = compressed(randomBytes(2000));
  for (size_t length = 0; length < archive.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_NE(decompress(Bytes(archive.begin(), archive.begin() + length)), KYRN_ARCHIVE_OK);
  }
}

TEST(ArchiveArguments, NullsAndOversizedContentAreRefused) {
  kyrn_blob* blob = nullptr;
  uint8_t byte = 0;
  EXPECT_EQ(kyrn_archive_blob_decompress(nullptr, &byte, 1), KYRN_ARCHIVE_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_archive_blob_decompress(&blob, nullptr, 12), KYRN_ARCHIVE_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_archive_blob_compress(nullptr, &byte, 1), KYRN_ARCHIVE_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_archive_blob_compress(&blob, nullptr, 1), KYRN_ARCHIVE_ERROR_ARGUMENT);
  // Checked before a single byte is read, so one byte stands for the whole range.
  EXPECT_EQ(kyrn_archive_blob_compress(&blob, &byte, KYRN_ARCHIVE_MAX_SIZE + 1),
            KYRN_ARCHIVE_ERROR_TOO_LARGE);
  // None of the refused calls stored a blob.
  EXPECT_EQ(blob, nullptr);
  EXPECT_EQ(kyrn_archive_blob_to_file(nullptr, "x"), KYRN_ARCHIVE_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_archive_file_to_blob(&blob, nullptr), KYRN_ARCHIVE_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_archive_read_file("x", nullptr, nullptr), KYRN_ARCHIVE_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_archive_write_file(nullptr, &byte, 1), KYRN_ARCHIVE_ERROR_ARGUMENT);
}

class ArchiveFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps folders of test processes running at once apart; TearDown removes the
    // folder with all it holds.
    m_folder = ::testing::TempDir() + "kyrn_archive_" + std::to_string(getpid());
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  std::string path(const char* name) const { return m_folder + "/" + name; }

  std::string m_folder;
};

TEST_F(ArchiveFile, BuffersAndBlobsRoundTripThroughFiles) {
  const Bytes content = randomBytes(70000);
  const std::string file = path("package.kyz");

  ASSERT_EQ(kyrn_archive_write_file(file.c_str(), content.data(), content.size()),
            KYRN_ARCHIVE_OK);
  uint8_t* data = nullptr;
  uint64_t length = 0;
  // The buffer handed back belongs to the caller and is released with kyrn_free, matching the
  // library's malloc allocation.
  ASSERT_EQ(kyrn_archive_read_file(file.c_str(), &data, &length), KYRN_ARCHIVE_OK);
  EXPECT_EQ(Bytes(data, data + length), content);
  kyrn_free(data);

  kyrn_blob* source = nullptr;
  ASSERT_EQ(kyrn_blob_create(&source), 0);
  ASSERT_EQ(kyrn_blob_write_direct(source, content.data(), content.size()), 0);
  // Writes over the file made above.
  ASSERT_EQ(kyrn_archive_blob_to_file(source, file.c_str()), KYRN_ARCHIVE_OK); // replaces
  kyrn_blob_destroy(source);
  kyrn_blob* back = nullptr;
  ASSERT_EQ(kyrn_archive_file_to_blob(&back, file.c_str()), KYRN_ARCHIVE_OK);
  EXPECT_EQ(blobBytes(back), content);
  EXPECT_EQ(kyrn_blob_get_position(back), 0u);
  kyrn_blob_destroy(back);
}

TEST_F(ArchiveFile, UnreadableAndDamagedFilesAreRefused) {
  kyrn_blob* blob = nullptr;
  uint8_t* data = nullptr;
  uint64_t length = 0;
  EXPECT_EQ(kyrn_archive_file_to_blob(&blob, path("missing").c_str()), KYRN_ARCHIVE_ERROR_FILE);
  // Passing the folder itself: a directory is refused like a missing file.
  EXPECT_EQ(kyrn_archive_read_file(m_folder.c_str(), &data, &length), KYRN_ARCHIVE_ERROR_FILE);

  Bytes damaged = compressed(textBytes("some content"));
  // One trailing byte after a sound archive is enough to have the file refused as data, with no
  // blob handed out.
  damaged.push_back(1);
  const std::string file = path("damaged.kyz");
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(damaged.data(), 1, damaged.size(), out);
  std::fclose(out);
  EXPECT_EQ(kyrn_archive_file_to_blob(&blob, file.c_str()), KYRN_ARCHIVE_ERROR_DATA);
  EXPECT_EQ(blob, nullptr);

  const Bytes content = textBytes("x");
  // A path under a folder that does not exist cannot be opened for writing.
  EXPECT_EQ(kyrn_archive_write_file(path("no/such/folder").c_str(), content.data(), 1),
            KYRN_ARCHIVE_ERROR_FILE);
}

TEST(ArchiveBinding, TheClientFindsEveryName) {
  // Beside the test program: under the sanitizers dlopen does not see the program's RUNPATH.
  auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libkyrn_archive.so";
  // RTLD_NOW resolves every undefined symbol at load, so an unresolved dependency fails here
  // rather than at a later call.
  void* library = dlopen(path.c_str(), RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  // Each name the client looks up; a missing export is reported by name.
  for (const char* name :
       {"kyrn_archive_blob_compress", "kyrn_archive_blob_decompress", "kyrn_archive_read_file",
        "kyrn_archive_write_file", "kyrn_archive_blob_to_file", "kyrn_archive_file_to_blob"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

} // namespace
