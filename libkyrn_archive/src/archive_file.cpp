/*
 * Reads and writes whole files for the archive functions through stdio. A read takes the length
 * from fstat and allocates once before reading, so an oversized file is refused with nothing
 * allocated; a failed read resets the buffer and a failed write removes the partial file.
 */
#include "archive_file.h"

#include <sys/stat.h>

#include <cstdio>

#include "kyrn_archive.h"

namespace kyrn::archive {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

int readWholeFile(const char* path, uint64_t max_length, OwnedBuffer& contents) {
  FileHandle file(std::fopen(path, "rb"));
  struct stat info {};
  // Only regular files pass, so a directory opened by path is reported as a file error.
  if (!file || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
    return KYRN_ARCHIVE_ERROR_FILE;
  auto length = static_cast<uint64_t>(info.st_size);
  if (length > max_length)
    return KYRN_ARCHIVE_ERROR_TOO_LARGE;
  if (!contents.allocate(length))
    return KYRN_ARCHIVE_ERROR_MEMORY;
  if (length && std::fread(contents.data.get(), 1, length, file.get()) != length) {
    contents = OwnedBuffer{};
    return KYRN_ARCHIVE_ERROR_FILE;
  }
  return KYRN_ARCHIVE_OK;
}

int writeWholeFile(const char* path, const uint8_t* data, uint64_t length) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file)
    return KYRN_ARCHIVE_ERROR_FILE;
  bool written = std::fwrite(data, 1, length, file) == length;
  // fclose flushes the stdio buffer, so a write that fails only at flush still counts as failed;
  // fclose runs either way.
  written = std::fclose(file) == 0 && written;
  if (!written) {
    std::remove(path);
    return KYRN_ARCHIVE_ERROR_FILE;
  }
  return KYRN_ARCHIVE_OK;
}

} // namespace kyrn::archive
