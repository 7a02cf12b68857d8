/*
 * Gives each test its own empty folder to write logs into and helpers that read back the files
 * written there. TempFolder makes a uniquely named folder when constructed and deletes it, with
 * its contents, when destroyed. readLines and readAll read files in binary mode, so the bytes come
 * back unchanged.
 */
#pragma once
// Temporary log folders and readers of the files the logger writes.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kyrn_log_test {

namespace fs = std::filesystem;

// A fresh, empty folder under the test temp folder, removed again at the end.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (fs::path(testing::TempDir()) / "kyrn_log_XXXXXX").string();
    // mkdtemp fills in the X's in place; if it fails, m_path stays empty.
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return m_path; }

  std::vector<std::string> fileNames() const { return fileNamesOf(m_path); }

  static std::vector<std::string> fileNamesOf(const fs::path& folder) {
    std::vector<std::string> names;
    // Sorted, so tests can compare against a fixed list whatever order the directory yields.
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  fs::path m_path;
};

inline std::vector<std::string> readLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  // getline drops only the '\n', so a '\r' stays in the line. A file that cannot be opened gives
  // no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kyrn_log_test
