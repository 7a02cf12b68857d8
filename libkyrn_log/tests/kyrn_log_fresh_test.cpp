// Runs in a process of its own: the logger has never been configured here.

#include "kyrn_log.h"

// GCC 12 under the sanitizers takes the states std::regex moves for uninitialised, a known
// false -Wmaybe-uninitialized inside <functional> and <regex>; it is silenced for these headers only
// (clang has no such warning).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>
#pragma GCC diagnostic pop

#include "log_test_support.h"

namespace {

using kyrn_log_test::readLines;
using kyrn_log_test::TempFolder;

TEST(LogFreshProcess, NothingIsWrittenUntilConfiguredAndTimeStartsAtTheFirstLine) {
  TempFolder folder;
  const auto workingFolderBefore = TempFolder::fileNamesOf(std::filesystem::current_path());
  for (unsigned level : {1u, 2u, 3u, 4u, 0xFFu}) kyrn_log_message(level, "dropped %u", level);
  EXPECT_EQ(TempFolder::fileNamesOf(std::filesystem::current_path()), workingFolderBefore);

  std::string name = folder.path().string();
  kyrn_log_configure(name.data(), 7);
  EXPECT_TRUE(folder.fileNames().empty());  // configuring creates no file

  // The dropped messages did not start the clock: the first logged line's time is less than the
  // time that has passed since them (a clock started by them gives at least that), whatever the
  // machine's speed. The gap is long, so that only a thread kept off the processor for a second
  // within the one call could blur the two.
  const auto dropped = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::chrono::duration<double> sinceDropped = std::chrono::steady_clock::now() - dropped;
  kyrn_log_message(KYRN_LOG_ERROR, "first");
  ASSERT_EQ(folder.fileNames().size(), 1u);
  const auto lines = readLines(folder.path() / folder.fileNames()[0]);
  ASSERT_EQ(lines.size(), 1u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, std::regex(R"(^\[(\d+\.\d+)\] first \(\d+\)$)"))) << lines[0];
  // (a hundredth of a second for the rounding of the line's time)
  EXPECT_LT(std::stod(match[1].str()) + 0.01, sinceDropped.count()) << lines[0];

  char none[] = "";
  kyrn_log_configure(none, 0);
}

}  // namespace
