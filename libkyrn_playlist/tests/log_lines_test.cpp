// The log lines of the library, as a host that switches logging on sees them.

#include <filesystem>
#include <string>
#include <vector>

#include "kyrn_log.h"
#include "test_support.h"

using namespace kyrn_playlist_test;
namespace fs = std::filesystem;

namespace {

// Routes error and debug logging into a logs folder inside the temporary folder. TearDown switches
// logging off with mask 0 before the folder goes away.
class LogLinesTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    fs::create_directory(folder_ / "logs");
    std::string logs = (folder_ / "logs").string();
    kyrn_log_configure(logs.data(), KYRN_LOG_ERROR | KYRN_LOG_DEBUG);
  }
  void TearDown() override {
    std::string logs = (folder_ / "logs").string();
    kyrn_log_configure(logs.data(), 0);
    TempFolderTest::TearDown();
  }

  // The messages of the log file whose name ends in suffix, without time and thread.
  std::vector<std::string> messages(const std::string& suffix) {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder_ / "logs")) {
      std::string name = entry.path().filename().string();
      if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        std::size_t start = line.find("] ") + 2;
        std::size_t end = line.rfind(" (");
        result.push_back(line.substr(start, end - start));
      }
    }
    return result;
  }
};

// A new list has its root but no items, so the search fails at the item step. The error file shows
// find_item's line, then the public function's line, then the null-list line of the count.
TEST_F(LogLinesTest, MissingItemLogsWhereTheSearchStopped) {
  kyrn_playlist* raw = nullptr;
  kyrn_playlist_create_list(&raw, "", "", "", nullptr);
  PlaylistPtr list(raw);
  EXPECT_EQ(kyrn_playlist_get_item(list.get(), 0), nullptr);
  EXPECT_EQ(kyrn_playlist_item_count(nullptr), -1);
  EXPECT_EQ(messages(".errors.log"),
            (std::vector<std::string>{
                "[kyrn_playlist, get_item] Cannot retrieve the next item.",
                "[kyrn_playlist, kyrn_playlist_get_item] Cannot retrieve item.",
                "[kyrn_playlist, kyrn_playlist_item_count] Received NULL list.",
            }));
}

// The file is missing, and create 1 makes the load return 1. The trace shows the load, the new
// list, its save and a second load that now opens the saved file.
TEST_F(LogLinesTest, LoadAndCreateAreTraced) {
  std::string file = path("list.xml");
  kyrn_playlist* list = nullptr;
  ASSERT_EQ(kyrn_playlist_load_list(&list, file.c_str(), 1), 1);
  kyrn_playlist_destroy_list(list);
  std::vector<std::string> debug = messages(".debug.log");
  std::vector<std::string> expected = {
      "[kyrn_playlist, kyrn_playlist_load_list] Load " + file + ".",
      "[kyrn_playlist, kyrn_playlist_load_list]Impossible to open " + file +
          ". Creating a new one.",
      "[kyrn_playlist, kyrn_playlist_create_list] Create list [].",
      "[kyrn_playlist, kyrn_playlist_save_list] Save list to " + file + ".",
      "[kyrn_playlist, kyrn_playlist_save_list] Succeed.",
      "[kyrn_playlist, kyrn_playlist_load_list] Load " + file + ".",
      "[kyrn_playlist, kyrn_playlist_load_list] Succeed to open file " + file + ".",
  };
  EXPECT_EQ(debug, expected);
  // A missing file that the caller asked to create is not an error, so the error log stays empty.
  EXPECT_TRUE(messages(".errors.log").empty());
}

}  // namespace
