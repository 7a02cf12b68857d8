// Damaged files, as a download cut short or garbled may give: every load either fails cleanly
// or gives a document that every reading function can walk.

#include <string>
#include <vector>

#include "test_support.h"

using namespace kyrn_playlist_test;

namespace {

// A valid playlist with multi-byte UTF-8 in an attribute and in element texts, plus an entity. No
// thumbnail folder is set in these checks, so clearing deletes no file whatever the Image text
// says.
const std::string kPlaylist =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<KyrnContents id=\"c\" title=\"Contents \xC3\xA9\" author=\"a\">\n"
    "\t<KyrnContent id=\"one\">\n"
    "\t\t<Title>First &amp; \xE2\x98\x95</Title>\n"
    "\t\t<Image>/nonexistent/kyrn/thumb.png</Image>\n"
    "\t\t<Description>Some words</Description>\n"
    "\t\t<Copyright>\xC2\xA9</Copyright>\n"
    "\t\t<Date>2024</Date>\n"
    "\t</KyrnContent>\n"
    "\t<KyrnContent id=\"two\"><Title>\xF0\x9F\x98\x80</Title></KyrnContent>\n"
    "</KyrnContents>\n";

// The first server is running (status 0) with load figures; the second is stopped and has none.
const std::string kServerList =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Kyrnervers>\n"
    "\t<KyrnServer id=\"s\xC3\xA9\" globalip=\"192.0.2.1\" globalport=\"5881\" status=\"0\" "
    "clientcount=\"1\" clientmax=\"2\" framecount=\"3\"/>\n"
    "\t<KyrnServer id=\"t\" globalip=\"192.0.2.2\" globalport=\"5882\" status=\"1\"/>\n"
    "</Kyrnervers>\n";

// Every prefix of the document, and the document with each byte replaced by a few others.
std::vector<std::string> damaged_versions(const std::string& document) {
  std::vector<std::string> versions;
  for (std::size_t length = 0; length < document.size(); ++length) {
    versions.push_back(document.substr(0, length));
  }
  for (std::size_t at = 0; at < document.size(); ++at) {
    // The replacements are NUL, markup characters, a control byte XML forbids, a UTF-8 lead byte
    // out of place and a byte that never occurs in UTF-8.
    for (char replacement : {'\0', '<', '>', '"', '&', '\x01', '\xC3', '\xFF'}) {
      std::string garbled = document;
      garbled[at] = replacement;
      versions.push_back(garbled);
    }
  }
  return versions;
}

class MalformedTest : public TempFolderTest {};

TEST_F(MalformedTest, DamagedPlaylistsFailCleanly) {
  int loaded = 0;
  int refused = 0;
  for (const std::string& version : damaged_versions(kPlaylist)) {
    kyrn_playlist* list = nullptr;
    // The file always exists and create is 0, so only 0 or -1 may come back, and no new file is
    // made.
    int result = kyrn_playlist_load_list(&list, write("list.xml", version).c_str(), 0);
    ASSERT_TRUE(result == 0 || result == -1) << result;
    if (result != 0) {
      ASSERT_EQ(list, nullptr);
      ++refused;
      continue;
    }
    ++loaded;
    ASSERT_NE(list, nullptr);
    kyrn_char* title = nullptr;
    kyrn_playlist_get_list_title(list, &title);
    kyrn_free(title);
    int count = kyrn_playlist_item_count(list);
    ASSERT_GE(count, 0);
    // Going to i == count checks that one past the end gives null while every index below it gives
    // a record.
    for (int i = 0; i <= count; ++i) {
      ItemPtr item(kyrn_playlist_get_item(list, i));
      ASSERT_EQ(item != nullptr, i < count);
      if (item) {
        // The last unit of a field is always the terminator, however the damaged text was cut.
        ASSERT_EQ(item->Title[KYRN_PLAYLIST_TITLE_SIZE - 1], 0);
      }
    }
    // -2 is allowed because a damaged file may load without a usable root. The add and the clear
    // must still return without failing worse.
    ASSERT_GE(kyrn_playlist_add_item2(list, u"one", u"t", nullptr, nullptr, nullptr, nullptr), -2);
    ASSERT_EQ(kyrn_playlist_clear(list), 0);
    kyrn_playlist_destroy_list(list);
  }
  // Both outcomes must occur, so the damage reaches both the refusing path and the reading path.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
  // A document cut anywhere after its root's opening tag never loads.
  for (std::size_t length = kPlaylist.find('>', kPlaylist.find("<KyrnContents")) + 1;
       length < kPlaylist.rfind('>');
       ++length) {
    // Each length leaves the root element open: it starts just past the '>' that ends the root's
    // opening tag and stops before the last '>'.
    kyrn_playlist* list = nullptr;
    EXPECT_EQ(kyrn_playlist_load_list(&list, write("cut.xml", kPlaylist.substr(0, length)).c_str(),
                                      0),
              -1)
        << length;
  }
}

// The same check for server lists. Load codes are 0 or -1, a failed load leaves the handle null,
// and every record read has a terminated globalip field.
TEST_F(MalformedTest, DamagedServerListsFailCleanly) {
  for (const std::string& version : damaged_versions(kServerList)) {
    kyrn_serverlist* list = nullptr;
    int result = kyrn_serverlist_load(&list, write("servers.xml", version).c_str());
    ASSERT_TRUE(result == 0 || result == -1) << result;
    if (result != 0) {
      ASSERT_EQ(list, nullptr);
      continue;
    }
    int count = kyrn_serverlist_item_count(list);
    ASSERT_GE(count, 0);
    for (int i = 0; i <= count; ++i) {
      ServerPtr server(kyrn_serverlist_get_item(list, i));
      ASSERT_EQ(server != nullptr, i < count);
      if (server) {
        ASSERT_EQ(server->globalip[KYRN_SERVERLIST_GLOBALIP_SIZE - 1], 0);
      }
    }
    kyrn_serverlist_destroy(list);
  }
}

}  // namespace
