#pragma once
// For fuzz targets whose parser reads a file: the input written to a file of this process's own
// (in TMPDIR, else /tmp), rewritten for every input and removed when the process ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kyrn_fuzz {

class InputFile {
 public:
  // suffix: the file name's ending the parser expects, e.g. ".xml".
  explicit InputFile(const char* suffix) {
    const char* folder = std::getenv("TMPDIR");
    m_path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/kyrn_fuzz_" +
             std::to_string(::getpid()) + suffix;
  }
  ~InputFile() { std::remove(m_path.c_str()); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Writes the input as the whole file; the path to hand to the parser.
  const char* Write(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(m_path.c_str(), "wb");
    if (file == nullptr) std::abort();  // the fuzzing machine, not the input, is at fault
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return m_path.c_str();
  }
  const char* Path() const { return m_path.c_str(); }

 private:
  std::string m_path;
};

}  // namespace kyrn_fuzz
