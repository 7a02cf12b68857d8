// The logger is one per process: every test configures it anew with its own folder and
// switches it off again at the end.

#include "kyrn_log.h"

// GCC 12 under the sanitizers takes the states std::regex moves for uninitialised, a known
// false -Wmaybe-uninitialized inside <functional> and <regex>; it is silenced for these headers only
// (clang has no such warning).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#pragma GCC diagnostic pop

#include "log_test_support.h"
#include "CasePrinting.h"

namespace {

using kyrn_log_test::fs::path;
using kyrn_log_test::readAll;
using kyrn_log_test::readLines;
using kyrn_log_test::TempFolder;

// Formats a time the way kyrn_log_configure stamps its file names, local time to the second, so a
// test can compare a file's stamp with the seconds read around its configure call.
std::string localStamp(std::time_t when) {
  struct tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

// Each test gets its own TempFolder. configure reads the clock before and after
// kyrn_log_configure, because the call may cross a second and the stamp in the file names may then
// be either one.
class LogTest : public testing::Test {
protected:
  void configure(int mask) { configure(m_folder.path().string(), mask); }
  // The folder is taken by value because kyrn_log_configure trims trailing separators in place;
  // the caller's string stays as it was.
  void configure(std::string folder, int mask) {
    m_before = std::time(nullptr);
    kyrn_log_configure(folder.data(), mask);
    m_after = std::time(nullptr);
  }
  // An empty folder is refused: the logger sets its mask to 0 and empties its bases, so nothing
  // leaks into the next test before it configures.
  void TearDown() override {
    char none[] = "";
    kyrn_log_configure(none, 0);
  }

  // The one file of the folder whose name ends in suffix (".errors.log" ...); empty when none.
  path fileEnding(const std::string& suffix) const {
    // Returns the first name that matches. The name must be longer than the suffix, so a file
    // called only ".errors.log" does not count. A rolled file such as "<stamp>.errors_.log" does
    // not end in ".errors.log", so it is never returned.
    for (const std::string& name : m_folder.fileNames()) {
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return m_folder.path() / name;
      }
    }
    return {};
  }

  TempFolder m_folder;
  std::time_t m_before = 0;
  std::time_t m_after = 0;
};

// Groups: 1 whole seconds, 2 the three decimals of "%.3f", 3 the message, 4 the thread id. The
// message group is greedy, so a message that itself contains " (" still matches, because the final
// "(digits)" is anchored at the end.
const std::regex k_linePattern(R"(^\[(\d+)\.(\d{3})\] (.*) \((\d+)\)$)");

// ---- Level mask and file names ----

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct MaskCase {
  int mask;
  std::set<std::string> words;  // the level words whose files appear
};

class LogMaskTest : public LogTest, public testing::WithParamInterface<MaskCase> {};

// Every level is logged and the mask decides which files appear. Each line must contain its own
// level's word followed by a space, which shows that the line went to its own level's file.
TEST_P(LogMaskTest, WritesOneFilePerLevelInTheMask) {
  configure(GetParam().mask);
  kyrn_log_message(KYRN_LOG_ERROR, "errors %d", 1);
  kyrn_log_message(KYRN_LOG_ACCESS, "access %d", 2);
  kyrn_log_message(KYRN_LOG_DEBUG, "debug %d", 4);

  const std::regex namePattern(R"(^(\d{8}-\d{6})\.(errors|access|debug)\.log$)");
  std::set<std::string> words;
  std::set<std::string> stamps;
  for (const std::string& name : m_folder.fileNames()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, namePattern)) << name;
    stamps.insert(match[1]);
    words.insert(match[2]);
    const auto lines = readLines(m_folder.path() / name);
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_NE(lines[0].find(std::string(match[2]) + " "), std::string::npos) << lines[0];
  }
  EXPECT_EQ(words, GetParam().words);
  // One configure writes one stamp into every base, so all the files share it.
  ASSERT_LE(stamps.size(), 1u);
  if (!stamps.empty()) {
    const std::string stamp = *stamps.begin();
    EXPECT_TRUE(stamp == localStamp(m_before) || stamp == localStamp(m_after)) << stamp;
  }
}

// The mask keeps only its low 8 bits: 0x100 | 2 becomes 2 (access only), and 0x700 becomes 0
// (nothing).
INSTANTIATE_TEST_SUITE_P(Masks, LogMaskTest,
                         testing::Values(MaskCase{0, {}}, MaskCase{1, {"errors"}},
                                         MaskCase{2, {"access"}}, MaskCase{4, {"debug"}},
                                         MaskCase{5, {"errors", "debug"}},
                                         MaskCase{7, {"errors", "access", "debug"}},
                                         // only the low 8 bits of the mask count
                                         MaskCase{0x100 | 2, {"access"}}, MaskCase{0x700, {}}));

// 3 and 5 pass the mask test, since 3 & 0xFF is not 0, but no level entry matches them; 8 has no
// entry either; 0 fails the mask test. A null format sets the time origin and returns before any
// file is named.
TEST_F(LogTest, LevelsWithoutAFileWriteNothing) {
  configure(0xFF);
  kyrn_log_message(3, "both bits");
  kyrn_log_message(5, "error and debug");
  kyrn_log_message(8, "unknown");
  kyrn_log_message(0, "no level");
  kyrn_log_message(KYRN_LOG_ERROR, nullptr);
  EXPECT_TRUE(m_folder.fileNames().empty());
}

// After the second configure, the error line is dropped by the new mask, so the first folder keeps
// its one line.
TEST_F(LogTest, ReconfiguringReplacesFolderAndMask) {
  TempFolder second;
  configure(7);
  kyrn_log_message(KYRN_LOG_ERROR, "first");
  configure(second.path().string(), KYRN_LOG_ACCESS);
  kyrn_log_message(KYRN_LOG_ERROR, "dropped");
  kyrn_log_message(KYRN_LOG_ACCESS, "second");

  EXPECT_EQ(readLines(fileEnding(".errors.log")).size(), 1u);
  ASSERT_EQ(second.fileNames().size(), 1u);
  const std::string name = second.fileNames()[0];
  EXPECT_TRUE(name.ends_with(".access.log")) << name;
}

// ---- Line format ----

TEST_F(LogTest, LineHoldsTimeMessageAndThreadId) {
  configure(KYRN_LOG_DEBUG);
  kyrn_log_message(KYRN_LOG_DEBUG, "[kyrn_playlist, kyrn_playlist_load_list] Load %s.", "history.xml");
  // Arguments are printed as given: the "%s" inside the argument stays literal, and "%%" in the
  // format gives one "%".
  kyrn_log_message(KYRN_LOG_DEBUG, "%s and %d%%", "100% literal %s", 7);

  const auto lines = readLines(fileEnding(".debug.log"));
  ASSERT_EQ(lines.size(), 2u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, k_linePattern)) << lines[0];
  EXPECT_EQ(match[3], "[kyrn_playlist, kyrn_playlist_load_list] Load history.xml.");
  // The id written is that of the calling thread, here the test's own thread.
  EXPECT_EQ(std::stoul(match[4]), static_cast<unsigned long>(gettid()));
  ASSERT_TRUE(std::regex_match(lines[1], match, k_linePattern)) << lines[1];
  EXPECT_EQ(match[3], "100% literal %s and 7%");
}

// The times are rounded to milliseconds, so their difference can be up to 0.001 short: 0.120 of
// sleep may show as 0.119.
TEST_F(LogTest, TimesGrowFromTheFirstLine) {
  configure(KYRN_LOG_ERROR);
  kyrn_log_message(KYRN_LOG_ERROR, "a");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  kyrn_log_message(KYRN_LOG_ERROR, "b");
  const auto lines = readLines(fileEnding(".errors.log"));
  ASSERT_EQ(lines.size(), 2u);
  std::smatch first, second;
  ASSERT_TRUE(std::regex_match(lines[0], first, k_linePattern));
  ASSERT_TRUE(std::regex_match(lines[1], second, k_linePattern));
  const double t0 = std::stod(first[1].str() + "." + first[2].str());
  const double t1 = std::stod(second[1].str() + "." + second[2].str());
  EXPECT_GE(t1 - t0, 0.119);
}

// formatLine stops at 1023 characters before the newline, so the first newline sits at offset
// 1023. The x's fill the line to its end, and the " (<thread id>)" part is dropped because the
// line is already full. The second line shows that the next call is written whole.
TEST_F(LogTest, LongMessageIsCutToTheLineBuffer) {
  configure(KYRN_LOG_ERROR);
  const std::string huge(100000, 'x');
  kyrn_log_message(KYRN_LOG_ERROR, "%s", huge.c_str());
  kyrn_log_message(KYRN_LOG_ERROR, "after");

  const std::string text = readAll(fileEnding(".errors.log"));
  const size_t firstEnd = text.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_EQ(firstEnd, 1023u);
  EXPECT_EQ(text.compare(0, 1, "["), 0);
  EXPECT_EQ(text.substr(firstEnd - 10, 10), std::string(10, 'x'));
  const auto lines = readLines(fileEnding(".errors.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], k_linePattern)) << lines[1];
}

// ---- Folder handling ----

struct TrimCase {
  std::string given;
  std::string trimmed;
};

class LogFolderTrimTest : public LogTest, public testing::WithParamInterface<TrimCase> {};

// Trimming happens before the folder is checked, so even a folder that is then refused, such as
// "///" becoming "", comes back trimmed. With mask 0 nothing is written.
TEST_P(LogFolderTrimTest, TrailingSeparatorsAreRemovedInPlace) {
  std::string folder = GetParam().given;
  kyrn_log_configure(folder.data(), 0);
  EXPECT_STREQ(folder.c_str(), GetParam().trimmed.c_str());
}

INSTANTIATE_TEST_SUITE_P(Folders, LogFolderTrimTest,
                         testing::Values(TrimCase{"/var/log/kyrn///", "/var/log/kyrn"},
                                         TrimCase{"/var/log/kyrn", "/var/log/kyrn"},
                                         TrimCase{"logs/", "logs"}, TrimCase{"///", ""},
                                         TrimCase{"", ""}));

// The trimmed folder gives bases of the form "<folder>/<stamp>.<word>", not
// "<folder>////<stamp>.<word>".
TEST_F(LogTest, FolderWithTrailingSeparatorsLogsIntoThatFolder) {
  configure(m_folder.path().string() + "///", KYRN_LOG_ERROR);
  kyrn_log_message(KYRN_LOG_ERROR, "here");
  EXPECT_EQ(readLines(fileEnding(".errors.log")).size(), 1u);
}

// The log files found directly in the filesystem root.
std::set<std::string> logFilesAtRoot() {
  const std::regex namePattern(R"(^\d{8}-\d{6}\.(errors|access|debug)\.log$)");
  std::set<std::string> names;
  for (const std::string& name : TempFolder::fileNamesOf("/")) {
    if (std::regex_match(name, namePattern)) names.insert(name);
  }
  return names;
}

// Without a folder the bases would name files at the root: the configure is refused and logging
// is off, also after an earlier configure with a usable folder.
TEST_F(LogTest, EmptyFolderIsRefusedAndWritesNothing) {
  const std::set<std::string> before = logFilesAtRoot();
  // Each round first configures a usable folder with every level, so the check also covers a
  // refusal that follows a working configure.
  for (const char* given : {"", "///", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(given != nullptr ? given : "(null)");
    configure(KYRN_LOG_ERROR | KYRN_LOG_ACCESS | KYRN_LOG_DEBUG);
    // A writable copy is passed, since kyrn_log_configure writes into the folder it is given.
    std::string folder = given != nullptr ? given : "";
    kyrn_log_configure(given != nullptr ? folder.data() : nullptr, 7);
    kyrn_log_message(KYRN_LOG_ERROR, "nowhere");
    kyrn_log_message(KYRN_LOG_DEBUG, "nowhere");
  }
  const std::set<std::string> after = logFilesAtRoot();
  // Files that appeared at the root are removed before the assertion, so a failing run leaves none
  // behind.
  for (const std::string& name : after) {
    if (before.count(name) == 0) ::unlink(("/" + name).c_str());
  }
  EXPECT_EQ(after, before) << "log files appeared at the root";
  EXPECT_TRUE(m_folder.fileNames().empty());
}

// open fails without the folder, and appendLine returns without a word.
TEST_F(LogTest, MissingFolderLosesTheLine) {
  configure((m_folder.path() / "absent").string(), KYRN_LOG_ERROR);
  kyrn_log_message(KYRN_LOG_ERROR, "lost");
  EXPECT_TRUE(m_folder.fileNames().empty());
}

// The folder alone is over 1100 bytes, beyond the 1023 a base holds. snprintf reports the cut, the
// base is emptied and the level writes nothing.
TEST_F(LogTest, OverlongFolderWritesNothing) {
  configure(m_folder.path().string() + "/" + std::string(1100, 'd'), KYRN_LOG_ERROR);
  kyrn_log_message(KYRN_LOG_ERROR, "lost");
  EXPECT_TRUE(m_folder.fileNames().empty());
}

// Each line reopens its file with O_CREAT, so a removed file is created again and holds only the
// later line.
TEST_F(LogTest, DeletedFileIsCreatedAgain) {
  configure(KYRN_LOG_ACCESS);
  kyrn_log_message(KYRN_LOG_ACCESS, "[%s] Client connected", "c1");
  const path file = fileEnding(".access.log");
  ASSERT_FALSE(file.empty());
  std::filesystem::remove(file);
  kyrn_log_message(KYRN_LOG_ACCESS, "[%s] Client connected", "c2");
  const auto lines = readLines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[c2] Client connected"), std::string::npos);
}

// ---- Rollover ----

TEST_F(LogTest, FileAboveTheLimitRollsOverToAnUnderscoreName) {
  configure(KYRN_LOG_ERROR);
  kyrn_log_message(KYRN_LOG_ERROR, "first");
  const path first = fileEnding(".errors.log");
  ASSERT_FALSE(first.empty());
  // stem is the path without ".log". Adding "_.log" gives the name of the base that has grown by
  // one "_".
  const std::string stem = first.string().substr(0, first.string().size() - std::string(".log").size());

  // Exactly at the limit: the file is kept.
  std::filesystem::resize_file(first, 100000000);
  // rollOverWhenFull rolls over only above 100000000 bytes. At exactly that size the line is still
  // appended here, leaving the file just over the limit.
  kyrn_log_message(KYRN_LOG_ERROR, "still here");
  const auto size = std::filesystem::file_size(first);
  ASSERT_GT(size, 100000000u);
  ASSERT_LT(size, 100000100u);
  std::ifstream tail(first, std::ios::binary);
  tail.seekg(100000000);
  std::string added;
  std::getline(tail, added);
  EXPECT_NE(added.find("] still here ("), std::string::npos) << added;
  EXPECT_FALSE(std::filesystem::exists(stem + "_.log"));

  // Above it: the next line and every later one go to the "_" file.
  kyrn_log_message(KYRN_LOG_ERROR, "rolled");
  kyrn_log_message(KYRN_LOG_ERROR, "rolled again");
  ASSERT_EQ(readLines(stem + "_.log").size(), 2u);

  std::filesystem::resize_file(stem + "_.log", 100000001);
  kyrn_log_message(KYRN_LOG_ERROR, "twice");
  EXPECT_EQ(readLines(stem + "__.log").size(), 1u);
  // The 100-MB files are removed here.
  for (const std::string& name : m_folder.fileNames()) std::filesystem::remove(m_folder.path() / name);
}

// ---- Threads ----

TEST_F(LogTest, LinesOfConcurrentThreadsStayWhole) {
  // Each line is about 330 characters. The logger formats and appends under one lock with one
  // write, so every line must parse whole.
  configure(KYRN_LOG_ERROR | KYRN_LOG_DEBUG);
  constexpr int k_threads = 8;
  constexpr int k_linesPerThread = 400;
  const std::string padding(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < k_linesPerThread; ++i) {
        // Odd lines go to debug and even ones to errors, 200 per file for each thread. The counts
        // add both files, giving 400 per thread.
        kyrn_log_message(i % 2 ? KYRN_LOG_DEBUG : KYRN_LOG_ERROR, "thread %d line %d %s", t, i, padding.c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<int> counts(k_threads, 0);
  const std::regex message(R"(^thread (\d+) line (\d+) p{300}$)");
  for (const char* suffix : {".errors.log", ".debug.log"}) {
    for (const std::string& line : readLines(fileEnding(suffix))) {
      std::smatch outer, inner;
      ASSERT_TRUE(std::regex_match(line, outer, k_linePattern)) << line;
      const std::string text = outer[3];
      ASSERT_TRUE(std::regex_match(text, inner, message)) << line;
      ++counts.at(std::stoi(inner[1]));
    }
  }
  for (int count : counts) EXPECT_EQ(count, k_linesPerThread);
}

}  // namespace
