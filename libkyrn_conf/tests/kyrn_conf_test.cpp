/*
 * Tests the configuration library through its public C functions only. Each ConfFileTest gets a
 * fresh folder made by mkdtemp under the test temp directory, writes raw bytes there, loads them
 * into m_conf and reads the entries back by index, and it unloads the record and removes the
 * folder when the test ends. Strings that come back are held in Owned so that kyrn_free releases
 * them. Parameterised FormatCase rows cover the line format, and the later tests cover growth,
 * lookups, integer parsing and reading straight from a file.
 */
#include "kyrn_conf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kyrn_string.h"
#include "CasePrinting.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// Reinterprets UTF-16 test text as kyrn_char without copying, so the pointer is valid only while
// the argument string lives, which here is the whole enclosing call.
const kyrn_char* wide(const std::u16string& text) { return reinterpret_cast<const kyrn_char*>(text.c_str()); }

std::u16string asciiKey(int number) {
  const std::string digits = "key" + std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

// A string handed out by the library, freed with kyrn_free.
template <typename Char>
class Owned {
public:
  Owned() = default;
  ~Owned() { kyrn_free(m_text); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  // Hands the library the address of the held pointer, so a second lookup through the same Owned
  // reallocates the previous result in place instead of leaking it.
  Char** out() { return &m_text; }
  Char* get() const { return m_text; }
  // A null pointer prints as <null>, so a failed copy shows up in a comparison instead of crashing
  // the test.
  std::basic_string<char16_t> wideText() const requires std::is_same_v<Char, kyrn_char> {
    return m_text ? std::u16string(reinterpret_cast<const char16_t*>(m_text)) : u"<null>";
  }
  std::string text() const requires std::is_same_v<Char, char> { return m_text ? m_text : "<null>"; }

private:
  Char* m_text = nullptr;
};

class ConfFileTest : public testing::Test {
protected:
  ConfFileTest() {
    std::string pattern = (fs::path(testing::TempDir()) / "kyrn_conf_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_folder = pattern;
  }
  ~ConfFileTest() override {
    // Null is ignored by kyrn_conf_unload, so tests that never load still tear down cleanly.
    kyrn_conf_unload(m_conf);
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  std::string write(const std::string& bytes, const std::string& name = "test.conf") {
    const fs::path file = m_folder / name;
    // Written in binary mode so that CR, NUL and invalid UTF-8 bytes reach the file exactly as
    // given in the test.
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }

  void load(const std::string& bytes) {
    // A failing ASSERT here ends only this helper, not the test; m_conf then stays null and
    // entries() returns nothing, because the tag count of a null record is 0.
    ASSERT_EQ(kyrn_conf_load(&m_conf, write(bytes).c_str()), 0);
    ASSERT_NE(m_conf, nullptr);
  }

  // Rebuilds the whole record through the index getters, so ParsesEntries checks order, duplicates
  // and exact text in a single comparison.
  Entries entries() const {
    Entries all;
    for (int i = 0; i < kyrn_conf_get_tag_count(m_conf); ++i) {
      Owned<kyrn_char> key, value;
      EXPECT_EQ(kyrn_conf_get_tag_name(m_conf, key.out(), i), 0);
      EXPECT_EQ(kyrn_conf_get_tag_value(m_conf, value.out(), i), 0);
      all.emplace_back(key.wideText(), value.wideText());
    }
    return all;
  }

  fs::path m_folder;
  kyrn_conf* m_conf = nullptr;
};

// ---- The file format ----

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct FormatCase {
  const char* name;
  std::string bytes;
  Entries expected;
};

class ConfFormatTest : public ConfFileTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(ConfFormatTest, ParsesEntries) {
  load(GetParam().bytes);
  EXPECT_EQ(entries(), GetParam().expected);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Lines, ConfFormatTest,
    testing::Values(
        FormatCase{"TabSeparator", "Name\tEnglish\n", {{u"Name", u"English"}}},
        FormatCase{"BlanksAndComment", "key  value #comment\n", {{u"key", u"value"}}},
        FormatCase{"SemicolonComment", "key value;comment\n", {{u"key", u"value"}}},
        FormatCase{"MixedBlanks", "key\t \tvalue one\t two \t\n", {{u"key", u"value one\t two"}}},
        FormatCase{"KeyAlone", "key\nkey   \nkey\t\n", {}},
        FormatCase{"BlanksOnly", "   \n\t\t\n", {}},
        FormatCase{"CommentLines", "# a b\n; c d\n\n\n", {}},
        FormatCase{"CommentLeavesKeyAlone", "key #value\n", {}},
        FormatCase{"LeadingBlankGivesEmptyKey", " text here\n", {{u"", u"text here"}}},
        FormatCase{"LeadingTabGivesEmptyKey", "\t\ttext\n", {{u"", u"text"}}},
        FormatCase{"LineFeedEscape", "k a\\nb\n", {{u"k", u"a\nb"}}},
        FormatCase{"OtherEscapesStay", "k a\\t\\\\n\\\n", {{u"k", u"a\\t\\\n\\"}}},
        FormatCase{"DuplicatesKept", "k one\nk two\n", {{u"k", u"one"}, {u"k", u"two"}}},
        FormatCase{"KeysKeepCase", "Key 1\nkey 2\n", {{u"Key", u"1"}, {u"key", u"2"}}},
        FormatCase{"Utf8", "Nom Français — 日本語 😀\nclé été\n",
                   {{u"Nom", u"Français — 日本語 😀"}, {u"clé", u"été"}}},
        FormatCase{"CrLf", "a b\r\nc d e\r\n\r\n# x\r\n", {{u"a", u"b"}, {u"c", u"d e"}}},
        FormatCase{"CrLfAfterBlanks", "a b \t\r\n", {{u"a", u"b"}}},
        FormatCase{"CrInsideKept", "a b\rc\n", {{u"a", u"b\rc"}}},
        FormatCase{"NoFinalLineFeed", "a b\nc d", {{u"a", u"b"}, {u"c", u"d"}}},
        FormatCase{"ByteOrderMarkIsPartOfTheKey", "\xEF\xBB\xBFkey value\n", {{u"\uFEFFkey", u"value"}}},
        FormatCase{"NulEndsTheLine", "a b\0c d\ne f\n"s, {{u"a", u"b"}, {u"e", u"f"}}},
        FormatCase{"InvalidUtf8LineSkipped", "a b\n\xFF\xFE c\nd e\n", {{u"a", u"b"}, {u"d", u"e"}}},
        FormatCase{"EmptyFile", "", {}}),
    kyrn_testing::CaseName());

TEST_F(ConfFileTest, LongLinesAreReadWhole) {
  // Text past byte 1023 of a line that would have parsed as an entry of its own.
  const std::string first = "long " + std::string(1018, 'x') + " bogus entry";
  // A 200000-byte line ending in CRLF checks that getline's buffer grows and that the CR is
  // removed from the end of a very long line.
  const std::string huge(200000, 'y');
  load(first + "\nnext value\nhuge " + huge + "\r\n");
  EXPECT_EQ(entries(), (Entries{{u"long", std::u16string(1018, u'x') + u" bogus entry"},
                                {u"next", u"value"},
                                {u"huge", std::u16string(huge.begin(), huge.end())}}));
}

TEST_F(ConfFileTest, ManyEntriesKeepFileOrder) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "key" + std::to_string(i) + " " + std::to_string(i * 3) + "\n";
  load(text);
  ASSERT_EQ(kyrn_conf_get_tag_count(m_conf), 3000);
  // The loader grows capacity in steps of 1024, so indexes 1023, 1024 and 2047 sit on either side
  // of each reallocation.
  for (int i : {0, 1023, 1024, 2047, 2999}) {
    EXPECT_EQ(kyrn_conf_get_int(m_conf, wide(asciiKey(i)), -1), i * 3);
    Owned<kyrn_char> name;
    ASSERT_EQ(kyrn_conf_get_tag_name(m_conf, name.out(), i), 0);
    EXPECT_EQ(name.wideText(), asciiKey(i));
  }
}

// ---- Loading and lookups ----

TEST_F(ConfFileTest, LoadOfMissingFileFailsAndLeavesTheOutputAlone) {
  // The address of m_folder is only a recognisable non-null sentinel; it is never dereferenced,
  // and its value must survive the failed loads.
  kyrn_conf* untouched = reinterpret_cast<kyrn_conf*>(&m_folder);
  EXPECT_EQ(kyrn_conf_load(&untouched, (m_folder / "absent.conf").c_str()), -1);
  // The folder opens, but the reader's fstat check refuses it, so load reports it the same way as
  // a missing file.
  EXPECT_EQ(kyrn_conf_load(&untouched, m_folder.c_str()), -1);  // a folder is no file
  EXPECT_EQ(untouched, reinterpret_cast<kyrn_conf*>(&m_folder));
}

TEST_F(ConfFileTest, GetStringGivesFirstMatchOrTheDefault) {
  // The later "Name Second" entry must never be returned, since lookups stop at the first key that
  // matches.
  load("Name English\nCode en\nName Second\n");
  Owned<kyrn_char> text;
  ASSERT_EQ(kyrn_conf_get_string(m_conf, text.out(), wide(u"Name"), wide(u"none")), 0);
  EXPECT_EQ(text.wideText(), u"English");
  // The same output pointer is reused in place.
  ASSERT_EQ(kyrn_conf_get_string(m_conf, text.out(), wide(u"name"), wide(u"fallback")), 0);
  EXPECT_EQ(text.wideText(), u"fallback");
  ASSERT_EQ(kyrn_conf_get_string(nullptr, text.out(), wide(u"Name"), wide(u"no conf")), 0);
  EXPECT_EQ(text.wideText(), u"no conf");
}

TEST_F(ConfFileTest, GetAnsiStringGivesUtf8OrTheDefault) {
  load("Name Français 😀\n");
  Owned<char> text;
  ASSERT_EQ(kyrn_conf_get_ansistring(m_conf, text.out(), wide(u"Name"), "none"), 0);
  EXPECT_EQ(text.text(), "Français 😀");
  ASSERT_EQ(kyrn_conf_get_ansistring(m_conf, text.out(), wide(u"Missing"), "défaut"), 0);
  EXPECT_EQ(text.text(), "défaut");
  ASSERT_EQ(kyrn_conf_get_ansistring(nullptr, text.out(), wide(u"Name"), "no conf"), 0);
  EXPECT_EQ(text.text(), "no conf");
}

TEST_F(ConfFileTest, GetIntReadsLeadingDigitsLikeAtoi) {
  // The value of spaced is "3 4", because only the first blank run separates the key; the integer
  // parse stops at the inner blank and gives 3.
  load("answer 42\nword x\nneg -7\nplus +5\nmixed 12abc\nbig 99999999999\nsmall -99999999999\n"
       "spaced 3 4\n");
  // word gives 0, not the default: its value is not empty, and the default is used only for a
  // missing key or an empty value.
  const std::vector<std::pair<std::u16string, int>> cases = {
      {u"answer", 42}, {u"word", 0},       {u"neg", -7},         {u"plus", 5},
      {u"mixed", 12},  {u"big", INT_MAX},  {u"small", INT_MIN},  {u"spaced", 3},
      {u"missing", 99}};
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(kyrn_conf_get_int(m_conf, wide(key), 99), expected) << std::string(key.begin(), key.end());
  }
  EXPECT_EQ(kyrn_conf_get_int(nullptr, wide(u"answer"), 99), 99);
}

TEST_F(ConfFileTest, TagIndexOutsideTheEntriesFails) {
  load("a b\n");
  Owned<kyrn_char> text;
  // Index 1 is one past the only entry; both this and -1 are rejected by the range check before
  // *out is touched.
  EXPECT_EQ(kyrn_conf_get_tag_name(m_conf, text.out(), 1), -1);
  EXPECT_EQ(kyrn_conf_get_tag_value(m_conf, text.out(), -1), -1);
  EXPECT_EQ(kyrn_conf_get_tag_count(nullptr), 0);
}

// ---- Lookups straight from a file ----

TEST_F(ConfFileTest, FindReadsUntilTheFirstMatch) {
  // The first line is a comment, every line ends in CRLF, and the key is duplicated, so the lookup
  // must skip the comment, drop each CR and stop at the tab-separated first match.
  const std::string path = write("# language\r\nName\tEnglish\r\nName Other\r\nLong " + std::string(3000, 'z') + "\r\n");
  Owned<kyrn_char> wideText;
  ASSERT_EQ(kyrn_conf_find_string(path.c_str(), wideText.out(), wide(u"Name"), wide(u"none")), 0);
  EXPECT_EQ(wideText.wideText(), u"English");
  ASSERT_EQ(kyrn_conf_find_string(path.c_str(), wideText.out(), wide(u"Long"), wide(u"none")), 0);
  EXPECT_EQ(wideText.wideText(), std::u16string(3000, u'z'));
  ASSERT_EQ(kyrn_conf_find_string(path.c_str(), wideText.out(), wide(u"Code"), wide(u"en")), 0);
  EXPECT_EQ(wideText.wideText(), u"en");
  // A missing file is not an error for the find functions: they return 0 with the default copied
  // out.
  const std::string absent = (m_folder / "absent.conf").string();
  ASSERT_EQ(kyrn_conf_find_string(absent.c_str(), wideText.out(), wide(u"Name"), wide(u"no file")), 0);
  EXPECT_EQ(wideText.wideText(), u"no file");
}

TEST_F(ConfFileTest, FindAnsiStringGivesUtf8OrTheDefault) {
  const std::string path = write("Name Español\n");
  Owned<char> text;
  ASSERT_EQ(kyrn_conf_find_ansistring(path.c_str(), text.out(), wide(u"Name"), "none"), 0);
  EXPECT_EQ(text.text(), "Español");
  ASSERT_EQ(kyrn_conf_find_ansistring(path.c_str(), text.out(), wide(u"Code"), "es"), 0);
  EXPECT_EQ(text.text(), "es");
  const std::string absent = (m_folder / "absent.conf").string();
  ASSERT_EQ(kyrn_conf_find_ansistring(absent.c_str(), text.out(), wide(u"Name"), "no file"), 0);
  EXPECT_EQ(text.text(), "no file");
}

}  // namespace
