/*
 * Helpers for the playlist tests: owning pointers that release library objects with the library's
 * own free and destroy calls, and a fixture that makes one fresh temporary folder per test, gives
 * paths into it, writes and reads files there, and deletes it after the test.
 */
#pragma once
// Temporary folders, files and owning pointers for the playlist tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "kyrn_playlist.h"
#include "kyrn_string.h"

namespace kyrn_playlist_test {

// Records handed out by the library are freed with kyrn_free.
struct FreeWithKyrn {
  void operator()(void* pointer) const { kyrn_free(pointer); }
};
using ItemPtr = std::unique_ptr<kyrn_playlist_item, FreeWithKyrn>;
using ServerPtr = std::unique_ptr<kyrn_serverlist_item, FreeWithKyrn>;

struct DestroyPlaylist {
  void operator()(kyrn_playlist* list) const { kyrn_playlist_destroy_list(list); }
};
struct DestroyServerList {
  void operator()(kyrn_serverlist* list) const { kyrn_serverlist_destroy(list); }
};
using PlaylistPtr = std::unique_ptr<kyrn_playlist, DestroyPlaylist>;
using ServerListPtr = std::unique_ptr<kyrn_serverlist, DestroyServerList>;

// A fixture owning one temporary folder that every file of the test lives in.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kyrn_playlist_XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the pattern in place; on failure ASSERT ends SetUp, so no
    // folder is kept.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::string write(const std::string& name, const std::string& content) const {
    // Binary mode writes the bytes unchanged; the temporary stream is closed at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }

  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::filesystem::path folder_;
};

// The field must be a null-terminated kyrn_char string.
inline std::u16string text_of(const kyrn_char* field) { return std::u16string(field); }

}  // namespace kyrn_playlist_test
