// Server-list files: load, count and read servers.

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "CasePrinting.h"

using namespace kyrn_playlist_test;

namespace {

// Tests for loading a server-list XML file and reading its servers, each through a fixture that
// writes the text into a temporary folder and loads it. The tests check which elements count as
// servers, how attribute text and numbers are read and cut, how damaged or unreadable files are
// reported, and that the one-pass reader gives the same records as reading by index. Most
// documents get this declaration prepended, because a Kyrnervers root with no declaration yields
// no servers.
constexpr char kServerListDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

class ServerListTest : public TempFolderTest {
 protected:
  ServerListPtr load_text(const std::string& content, int expected_result = 0) {
    // The non-null sentinel shows whether load writes the out pointer; every failing case in these
    // tests expects it to come back null.
    kyrn_serverlist* list = reinterpret_cast<kyrn_serverlist*>(1);  // must be overwritten
    // EXPECT_EQ does not stop the test, so the list is still returned and owned when the result
    // code differs.
    EXPECT_EQ(kyrn_serverlist_load(&list, write("servers.xml", content).c_str()), expected_result);
    return ServerListPtr(list);
  }

  ServerListPtr load_servers(const std::string& servers) {
    // Wraps the given elements in the declaration and the Kyrnervers root.
    return load_text(std::string(kServerListDeclaration) + "<Kyrnervers>\n" + servers + "</Kyrnervers>\n");
  }
};

TEST_F(ServerListTest, EveryAttributeIsRead) {
  ServerListPtr list = load_servers(
      "  <KyrnServer id=\"s1\" globalip=\"192.0.2.10\" globalport=\"5881\" status=\"0\"\n"
      "      clientcount=\"3\" clientmax=\"10\" framecount=\"25\"/>\n"
      "  <Other id=\"not a server\"/>\n"
      "  <kyrnserver id=\"not a server either\"/>\n"
      "  <KyrnServer id=\"\xC3\xA9\xE2\x98\x95\xF0\x9F\x98\x80\" globalip=\"h\xC3\xB4te\" "
      "status=\"2\" clientcount=\"7\" clientmax=\"8\" framecount=\"9\">ignored text"
      "<KyrnServer id=\"nested\"/></KyrnServer>\n");
  // Only two elements count: Other, the lower-case kyrnserver and the KyrnServer nested inside the
  // second server are skipped, and that server's text content is ignored.
  ASSERT_EQ(kyrn_serverlist_item_count(list.get()), 2);

  ServerPtr first(kyrn_serverlist_get_item(list.get(), 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(text_of(first->id), u"s1");
  EXPECT_EQ(text_of(first->globalip), u"192.0.2.10");
  EXPECT_EQ(first->globalport, 5881);
  EXPECT_EQ(first->status, 0);
  EXPECT_EQ(first->clientcount, 3);
  EXPECT_EQ(first->clientmax, 10);
  EXPECT_EQ(first->framecount, 25);

  ServerPtr second(kyrn_serverlist_get_item(list.get(), 1));
  ASSERT_NE(second, nullptr);
  // Non-ASCII UTF-8 in attributes comes back as the matching UTF-16 text.
  EXPECT_EQ(text_of(second->id), u"\u00E9\u2615\U0001F600");
  EXPECT_EQ(text_of(second->globalip), u"h\u00F4te");
  EXPECT_EQ(second->globalport, 0) << "a missing number reads as 0";
  EXPECT_EQ(second->status, 2);
  EXPECT_EQ(second->clientcount, 0) << "load figures are read only for status 0";
  EXPECT_EQ(second->clientmax, 0);
  EXPECT_EQ(second->framecount, 0);

  // An index past the last server, or a negative one, gives null rather than a record.
  EXPECT_EQ(kyrn_serverlist_get_item(list.get(), 2), nullptr);
  EXPECT_EQ(kyrn_serverlist_get_item(list.get(), -1), nullptr);
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One parameter for ServerNumberTest: attribute text and the integer it must read as.
struct NumberCase {
  const char* text;
  int32_t expected;
};

class ServerNumberTest : public ServerListTest, public ::testing::WithParamInterface<NumberCase> {};

// The same text goes into globalport and into clientcount with status 0, so both number fields are
// checked. The cases trace a base-10 scan: leading blanks and a sign are taken, reading stops at
// the first non-digit ("5881x" gives 5881, "0x10" and "1e3" stop after the first digit), text with
// no digits gives 0, and anything outside the int32 range gives 0.
TEST_P(ServerNumberTest, ReadsLikeADecimalScan) {
  const NumberCase& number = GetParam();
  std::string value(number.text);
  ServerListPtr list = load_servers("<KyrnServer globalport=\"" + value + "\" status=\"0\" " +
                                    "clientcount=\"" + value + "\"/>");
  ServerPtr server(kyrn_serverlist_get_item(list.get(), 0));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->globalport, number.expected);
  EXPECT_EQ(server->clientcount, number.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ServerNumberTest,
    ::testing::Values(NumberCase{"5881", 5881}, NumberCase{"5881x", 5881}, NumberCase{"", 0},
                      NumberCase{"abc", 0}, NumberCase{" 42", 42}, NumberCase{"-7", -7},
                      NumberCase{"+7", 7}, NumberCase{"- 7", 0}, NumberCase{"0x10", 0},
                      NumberCase{"2147483647", 2147483647},
                      NumberCase{"-2147483648", INT32_MIN}, NumberCase{"2147483648", 0},
                      NumberCase{"99999999999999999999999", 0}, NumberCase{"1e3", 1},
                      NumberCase{"\xC3\xA9", 0}));

TEST_F(ServerListTest, NegativeStatusLeavesLoadFiguresZero) {
  ServerListPtr list =
      load_servers("<KyrnServer status=\"-1\" clientcount=\"5\" clientmax=\"6\" framecount=\"7\"/>");
  ServerPtr server(kyrn_serverlist_get_item(list.get(), 0));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->status, -1);
  EXPECT_EQ(server->clientcount, 0);
  EXPECT_EQ(server->framecount, 0);
}

TEST_F(ServerListTest, OnlyTheKyrnerversRootCounts) {
  // Each document loads successfully but yields no servers: a different root name, a root with no
  // declaration before it, or a Kyrnervers nested under another element.
  const char* documents[] = {
      "<?xml version=\"1.0\"?><KyrnServers><KyrnServer id=\"a\"/></KyrnServers>",
      "<Kyrnervers><KyrnServer id=\"a\"/></Kyrnervers>",  // no declaration: no root
      "<?xml version=\"1.0\"?><Other><Kyrnervers><KyrnServer id=\"a\"/></Kyrnervers></Other>",
  };
  for (const char* document : documents) {
    ServerListPtr list = load_text(document);
    ASSERT_NE(list, nullptr) << document;
    EXPECT_EQ(kyrn_serverlist_item_count(list.get()), 0) << document;
    EXPECT_EQ(kyrn_serverlist_get_item(list.get(), 0), nullptr) << document;
  }
  // Only the first Kyrnervers element is the root.
  ServerListPtr list = load_text(
      "<?xml version=\"1.0\"?><Kyrnervers/><Kyrnervers><KyrnServer/></Kyrnervers>");
  // The first, empty Kyrnervers is taken as the root, so the server in the second one is never
  // seen.
  EXPECT_EQ(kyrn_serverlist_item_count(list.get()), 0);
}

// Damaged files load or fail as Mini-XML decides without a top node, and nothing the parser
// built is lost on the way (the sanitizer tree reports any leak).
TEST_F(ServerListTest, DamagedFilesLoseNoMemory) {
  const struct {
    const char* content;
    int expected_result;
  } cases[] = {
      {"<Kyrnervers v\x88x=\"1\"><KyrnServer/></Kyrnervers>", -1},  // first element breaks
      {"<Kyrnervers a=\"1\" a=\"2\"></Kyrnervers>", -1},
      {"stray words <Kyrnervers a=\"\x01\"/>", -1},
      {"<Kyrnervers></Kyrnervers>stray words after the root", 0},
      {"<Kyrnervers></Kyrnervers>stray words <Other/>", -1},
      {"<Kyrnervers><KyrnServer id=\"a\"/>", 0},  // only the root left open
      {"<Kyrnervers><KyrnServer id=\"a\">", -1},
      {"<?xml version=\"1.0\"?><Kyrnervers b\x88=\"1\">", -1},
      {"<?xml version=\"1.0\"?><Kyrnervers></Kyrnervers>stray words", 0},
  };
  for (const auto& c : cases) {
    // Labels any failure with the document that caused it.
    SCOPED_TRACE(c.content);
    load_text(c.content, c.expected_result);
  }
}

// The one-pass reader hands over exactly the records kyrn_serverlist_get_item makes, in order,
// skipping other elements, and stops when asked.
TEST_F(ServerListTest, ReadItemsGivesEveryServerInOnePass) {
  // Three KyrnServer elements count; Other, loose text, the comment and the lower-case element are
  // skipped. The third server's overlong id and globalip make both reading paths go through
  // cutting.
  ServerListPtr list = load_servers(
      "<KyrnServer id=\"a\" globalip=\"192.0.2.1\" globalport=\"5881\" status=\"0\" clientcount=\"4\"/>"
      "<Other id=\"x\"/> words <!-- a comment -->"
      "<KyrnServer status=\"-2\" clientcount=\"9\"/>"
      "<KyrnServer id=\"" + std::string(40, 'i') + "\" globalip=\"" + std::string(300, '1') + "\"/>"
      "<kyrnserver id=\"lower\"/>");
  // Context handed to the callback; a stopAfter of -1 never matches, so the pass runs to the end.
  struct Seen {
    kyrn_serverlist* list;
    int stopAfter;
    std::vector<int> indexes;
    int mismatches = 0;
  };
  // Compares each record handed over with a fresh kyrn_serverlist_get_item result byte for byte,
  // then asks to stop once stopAfter records have been seen.
  const auto visit = [](void* context, int index, const kyrn_serverlist_item* item) {
    auto* seen = static_cast<Seen*>(context);
    seen->indexes.push_back(index);
    ServerPtr expected(kyrn_serverlist_get_item(seen->list, index));
    if (!expected || std::memcmp(expected.get(), item, sizeof(kyrn_serverlist_item)) != 0) ++seen->mismatches;
    return int(seen->indexes.size()) == seen->stopAfter ? 1 : 0;
  };
  Seen all{list.get(), -1, {}};
  // The result counts the servers visited.
  EXPECT_EQ(kyrn_serverlist_read_items(list.get(), visit, &all), 3);
  EXPECT_EQ(all.indexes, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(all.mismatches, 0);

  Seen first{list.get(), 2, {}};
  // The callback asks to stop on the second record, and the count still includes that record.
  EXPECT_EQ(kyrn_serverlist_read_items(list.get(), visit, &first), 2);
  EXPECT_EQ(first.indexes, (std::vector<int>{0, 1}));

  ServerListPtr rootless = load_text("<?xml version=\"1.0\"?><KyrnServers><KyrnServer id=\"a\"/></KyrnServers>");
  Seen none{rootless.get(), -1, {}};
  EXPECT_EQ(kyrn_serverlist_read_items(rootless.get(), visit, &none), 0);
  // A null list or a null callback gives -1 without calling back.
  EXPECT_EQ(kyrn_serverlist_read_items(nullptr, visit, &none), -1);
  EXPECT_EQ(kyrn_serverlist_read_items(list.get(), nullptr, nullptr), -1);
  EXPECT_TRUE(none.indexes.empty());
}

TEST_F(ServerListTest, LongAttributesAreCut) {
  std::string ip(300, '1');
  // Fourteen letters followed by one four-byte UTF-8 character that needs two UTF-16 units.
  std::string id = std::string(14, 'a') + "\xF0\x9F\x98\x80";
  ServerListPtr list = load_servers("<KyrnServer id=\"" + id + "\" globalip=\"" + ip + "\" " +
                                    "globalport=\"" + std::string(200, '9') + "\"/>");
  ServerPtr server(kyrn_serverlist_get_item(list.get(), 0));
  ASSERT_NE(server, nullptr);
  // The two-unit character does not fit, so it is dropped whole and no lone half is kept.
  EXPECT_EQ(text_of(server->id), std::u16string(14, u'a')) << "no half surrogate pair";
  EXPECT_EQ(text_of(server->globalip), std::u16string(127, u'1')) << "the attribute buffer";
  // Two hundred nines overflow int32, so the port reads as 0.
  EXPECT_EQ(server->globalport, 0);
}

TEST_F(ServerListTest, FilesThatCannotBeReadAreReported) {
  kyrn_serverlist* list = reinterpret_cast<kyrn_serverlist*>(1);
  // A missing file and a null path give -2, and the out pointer is still set to null.
  EXPECT_EQ(kyrn_serverlist_load(&list, path("missing.xml").c_str()), -2);
  EXPECT_EQ(list, nullptr);
  list = reinterpret_cast<kyrn_serverlist*>(1);
  EXPECT_EQ(kyrn_serverlist_load(&list, nullptr), -2);
  EXPECT_EQ(list, nullptr);
  list = reinterpret_cast<kyrn_serverlist*>(1);
  EXPECT_EQ(kyrn_serverlist_load(&list, folder_.c_str()), -1) << "a folder opens but is no XML";
  EXPECT_EQ(list, nullptr);
  load_text("", -1);
  load_text("not xml at all", -1);
  load_text("<?xml version=\"1.0\"?><Kyrnervers><KyrnServer></Kyrnervers>", -1);

  // A null list gives -1 or null, and destroy ignores null.
  EXPECT_EQ(kyrn_serverlist_item_count(nullptr), -1);
  EXPECT_EQ(kyrn_serverlist_get_item(nullptr, 0), nullptr);
  kyrn_serverlist_destroy(nullptr);
}

}  // namespace
