// Playlist files: load, create, save, read and change items.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "CasePrinting.h"

using namespace kyrn_playlist_test;
namespace fs = std::filesystem;

namespace {

// Helpers to load, save, reload and build lists inside the temporary folder; the test bodies read
// files there through path, read and write.
class PlaylistTest : public TempFolderTest {
 protected:
  PlaylistPtr load(const std::string& file, int create = 0, int* result = nullptr) {
    // The handle starts non-null so that a load which leaves it unwritten is seen; every outcome,
    // null included, must overwrite it.
    kyrn_playlist* list = reinterpret_cast<kyrn_playlist*>(1);  // must be overwritten
    int code = kyrn_playlist_load_list(&list, file.c_str(), create);
    if (result) *result = code;
    return PlaylistPtr(list);
  }

  PlaylistPtr load_text(const std::string& content) {
    // 99 is none of the codes the tests expect, so a load that never writes the code fails the
    // check.
    int result = 99;
    PlaylistPtr list = load(write("list.xml", content), 0, &result);
    EXPECT_EQ(result, 0);
    return list;
  }

  // The reload uses create 0, so a save that wrote no file shows as -2 rather than as a fresh
  // empty list.
  PlaylistPtr save_and_reload(kyrn_playlist* list) {
    EXPECT_EQ(kyrn_playlist_save_list(list, path("saved.xml").c_str()), 0);
    int result = 99;
    PlaylistPtr loaded = load(path("saved.xml"), 0, &result);
    EXPECT_EQ(result, 0);
    return loaded;
  }

  // A new list whose items have the ids "0", "1", ... and each an image file in the folder.
  PlaylistPtr list_with_images(int count) {
    kyrn_playlist* list = nullptr;
    kyrn_playlist_create_list(&list, "", "", "", nullptr);
    EXPECT_EQ(kyrn_playlist_set_thumbnail_folder(list, folder_.c_str()), 0);
    for (int i = 0; i < count; ++i) {
      std::string image = write("image" + std::to_string(i) + ".png", "png");
      std::u16string id = to_u16(std::to_string(i));
      std::u16string image16 = to_u16(image);
      kyrn_playlist_add_item2(list, id.c_str(), u"Title", image16.c_str(), nullptr, nullptr,
                              nullptr);
    }
    return PlaylistPtr(list);
  }

  static std::u16string to_u16(const std::string& ascii) {
    // Each byte is widened to one unit, which gives the right UTF-16 only for ASCII input.
    return std::u16string(ascii.begin(), ascii.end());
  }

  static std::vector<std::u16string> ids(kyrn_playlist* list) {
    std::vector<std::u16string> result;
    // The count is read again on each pass. An item that cannot be read shows as "<missing>", so
    // the comparison of ids points at it.
    for (int i = 0; i < kyrn_playlist_item_count(list); ++i) {
      ItemPtr item(kyrn_playlist_get_item(list, i));
      result.push_back(item ? text_of(item->id) : u"<missing>");
    }
    return result;
  }
};

// The save writes this exact declaration first; several checks compare whole files against it.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// create_list takes UTF-8 while add_item2 takes UTF-16. The file must hold UTF-8 and give back the
// same UTF-16, including a surrogate pair.
TEST_F(PlaylistTest, CreatedListRoundTripsAttributesAndItems) {
  kyrn_playlist* raw = nullptr;
  kyrn_playlist_create_list(&raw, "list-7", "Caf\xC3\xA9 list", "Ana \xE2\x98\x95", nullptr);
  PlaylistPtr list(raw);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(kyrn_playlist_add_item2(list.get(), u"a1", u"Caf\u00E9 \U0001F600", u"/img/a.png",
                                    u"First line", u"\u00A9 Velmora", u"2024-05-01"),
            0);
  ASSERT_EQ(kyrn_playlist_add_item2(list.get(), u"b2", u"Second", nullptr, nullptr, nullptr,
                                    nullptr),
            0);

  PlaylistPtr loaded = save_and_reload(list.get());
  std::string file = read("saved.xml");
  // rfind(x, 0) == 0 means the file starts with the declaration.
  EXPECT_EQ(file.rfind(kDeclaration, 0), 0u) << file;
  EXPECT_NE(file.find("id=\"list-7\""), std::string::npos);
  EXPECT_NE(file.find("author=\"Ana \xE2\x98\x95\""), std::string::npos) << "UTF-8 in the file";
  EXPECT_NE(file.find("Caf\xC3\xA9 \xF0\x9F\x98\x80"), std::string::npos);

  kyrn_char* title = nullptr;
  ASSERT_EQ(kyrn_playlist_get_list_title(loaded.get(), &title), 0);
  EXPECT_EQ(text_of(title), u"Caf\u00E9 list");
  kyrn_free(title);

  ASSERT_EQ(kyrn_playlist_item_count(loaded.get()), 2);
  ItemPtr first(kyrn_playlist_get_item(loaded.get(), 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(text_of(first->id), u"a1");
  EXPECT_EQ(text_of(first->Title), u"Caf\u00E9 \U0001F600");
  EXPECT_EQ(text_of(first->Image), u"/img/a.png");
  EXPECT_EQ(text_of(first->Description), u"First line");
  EXPECT_EQ(text_of(first->Copyright), u"\u00A9 Velmora");
  EXPECT_EQ(text_of(first->Date), u"2024-05-01");

  ItemPtr second(kyrn_playlist_get_item(loaded.get(), 1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(text_of(second->Title), u"Second");
  EXPECT_EQ(text_of(second->Image), u"") << "a null string writes an empty element";
  EXPECT_EQ(text_of(second->Date), u"");
}

// Each element opens on a new line one TAB deeper than its parent, and its text sits on a line one
// TAB deeper still. The closing tag comes back to the element's own depth.
TEST_F(PlaylistTest, SaveIndentsOneTabPerLevel) {
  kyrn_playlist* raw = nullptr;
  kyrn_playlist_create_list(&raw, "l", "T", "A", nullptr);
  PlaylistPtr list(raw);
  kyrn_playlist_add_item2(list.get(), u"a", u"t", u"i", u"d", u"c", u"2024");
  ASSERT_EQ(kyrn_playlist_save_list(list.get(), path("saved.xml").c_str()), 0);
  std::string expected = std::string(kDeclaration) +
                         "\n\t<KyrnContents id=\"l\" title=\"T\" author=\"A\">"
                         "\n\t\t<KyrnContent id=\"a\">";
  for (const char* name : {"Title", "Image", "Description", "Copyright", "Date"}) {
    // name[0] + 32 lower-cases the ASCII initial: 'D' (68) becomes 'd' (100), and 'C' becomes 'c'.
    std::string text = name == std::string("Title")   ? "t"
                       : name == std::string("Image") ? "i"
                       : name == std::string("Date")  ? "2024"
                                                      : std::string(1, name[0] + 32);
    expected += "\n\t\t\t<" + std::string(name) + ">\n\t\t\t\t" + text + "\n\t\t\t</" + name + ">";
  }
  expected += "\n\t\t</KyrnContent>\n\t</KyrnContents>\n";
  EXPECT_EQ(read("saved.xml"), expected);
}

// A save that runs out of room (the file size limit stands in for a full disk) fails and
// leaves the saved list as it was, whole and readable, with no temporary file behind.
TEST_F(PlaylistTest, FailedSaveLeavesTheOldListWhole) {
  // A small list saved first gives a whole file whose bytes must survive the failed save.
  PlaylistPtr small = list_with_images(2);
  ASSERT_EQ(kyrn_playlist_save_list(small.get(), path("history.xml").c_str()), 0);
  const std::string saved = read("history.xml");

  PlaylistPtr large = list_with_images(0);
  const std::u16string description(1000, u'd');
  // 100 descriptions of 1000 units come to about 100000 bytes, far past the 8192-byte limit set
  // below.
  for (int i = 0; i < 100; ++i) {
    std::u16string id = to_u16(std::to_string(i));
    kyrn_playlist_add_item2(large.get(), id.c_str(), u"t", nullptr, description.c_str(), nullptr,
                            nullptr);
  }
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit drops to 8192 bytes; the hard limit stays, so the old limit can be put
  // back.
  const rlimit full_disk{8192, limit.rlim_max};
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full_disk), 0);
  const int result = kyrn_playlist_save_list(large.get(), path("history.xml").c_str());
  // The limit and the handler are restored right after the save, so the checks and later tests run
  // without them.
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(result, -2);
  EXPECT_EQ(read("history.xml"), saved);
  int loaded = 99;
  PlaylistPtr reloaded = load(path("history.xml"), 0, &loaded);
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(kyrn_playlist_item_count(reloaded.get()), 2);
  std::vector<std::string> names;
  // Apart from the images, only history.xml may remain, so the temporary file of the failed save
  // must be gone.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("image", 0) != 0) names.push_back(name);
  }
  EXPECT_EQ(names, std::vector<std::string>{"history.xml"});
}

// With create 0, a missing file gives -2 and no file. With create 1 it gives 1 and writes an empty
// list. An existing file gives 0, and a file that cannot be created gives -3.
TEST_F(PlaylistTest, MissingFileIsCreatedOnlyWhenAsked) {
  int result = 99;
  PlaylistPtr absent = load(path("history.xml"), 0, &result);
  EXPECT_EQ(result, -2);
  EXPECT_EQ(absent, nullptr);
  EXPECT_FALSE(fs::exists(path("history.xml")));

  PlaylistPtr created = load(path("history.xml"), 1, &result);
  EXPECT_EQ(result, 1) << "1 tells the caller that the file was created";
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(kyrn_playlist_item_count(created.get()), 0);
  // An empty element deepens the indentation once more (it has no closing tag to undo it).
  EXPECT_EQ(read("history.xml"),
            std::string(kDeclaration) +
                "\n\t<KyrnContents id=\"\" title=\"\" author=\"\" />\n\t\t\n");

  PlaylistPtr again = load(path("history.xml"), 1, &result);
  EXPECT_EQ(result, 0) << "an existing file is loaded, not created again";

  // The folder does not exist, so the new list cannot be saved: -3 with a null handle.
  PlaylistPtr impossible = load(path("no/such/folder/list.xml"), 1, &result);
  EXPECT_EQ(result, -3);
  EXPECT_EQ(impossible, nullptr);

  // An empty path opens nothing and, with create 0, gives -2.
  PlaylistPtr null_path = load(std::string(), 0, &result);
  EXPECT_EQ(result, -2);
  kyrn_playlist* list = reinterpret_cast<kyrn_playlist*>(1);
  // A null path with create 1 gives -3 and still clears the handle.
  EXPECT_EQ(kyrn_playlist_load_list(&list, nullptr, 1), -3);
  EXPECT_EQ(list, nullptr);
}

// Mode 0200 makes the existing file unreadable. create 1 must not mistake it for a missing file,
// so -3 comes back and the content stays. Root ignores the mode, hence the skip.
TEST_F(PlaylistTest, UnreadableExistingFileIsNeverOverwritten) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string file = write("favorite_list.xml", "<?xml version=\"1.0\"?><KyrnContents/>");
  ASSERT_EQ(chmod(file.c_str(), 0200), 0);
  int result = 99;
  PlaylistPtr list = load(file, 1, &result);
  EXPECT_EQ(result, -3);
  // The mode is restored so the content can be read and the folder removed.
  chmod(file.c_str(), 0600);
  EXPECT_EQ(read("favorite_list.xml"), "<?xml version=\"1.0\"?><KyrnContents/>");
}

// A file without the declaration loads with 0, but the list functions find no KyrnContents root:
// the count gives 0, title and adding give -2, and the title out stays null.
TEST_F(PlaylistTest, ListWithoutDeclarationHasNoRoot) {
  PlaylistPtr list = load_text("<KyrnContents title=\"x\"><KyrnContent id=\"a\"/></KyrnContents>");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(kyrn_playlist_item_count(list.get()), 0);
  kyrn_char* title = nullptr;
  EXPECT_EQ(kyrn_playlist_get_list_title(list.get(), &title), -2);
  EXPECT_EQ(kyrn_playlist_set_list_title(list.get(), u"y"), -2);
  EXPECT_EQ(kyrn_playlist_get_item(list.get(), 0), nullptr);
  EXPECT_EQ(kyrn_playlist_add_item2(list.get(), u"b", u"t", nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_EQ(title, nullptr);
}

// Element text is kept as whitespace-separated words joined by one space, so the spread-out Title
// reads "Hello big world". Names are compared with their case, the later of two Date elements
// wins, and entities are decoded.
TEST_F(PlaylistTest, ItemTextIsReadWordByWord) {
  PlaylistPtr list = load_text(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<KyrnContents id=\"x\">\n"
      "  <kyrncontent id=\"ignored\"/>\n"
      "  <KyrnContent id=\"first\">\n"
      "    <Title>\n      Hello\n      big   world\n    </Title>\n"
      "    <title>lower case is not read</title>\n"
      "    <Unknown>skipped</Unknown>\n"
      "    <Date>old</Date><Date>new</Date>\n"
      "    <Copyright>a &amp; b &#169;</Copyright>\n"
      "    <Description></Description>\n"
      "  </KyrnContent>\n"
      "  <KyrnContent/>\n"
      "</KyrnContents>\n");
  // Two items, because the lower-case kyrncontent element does not count.
  ASSERT_EQ(kyrn_playlist_item_count(list.get()), 2);
  ItemPtr item(kyrn_playlist_get_item(list.get(), 0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(text_of(item->id), u"first");
  EXPECT_EQ(text_of(item->Title), u"Hello big world");
  EXPECT_EQ(text_of(item->Date), u"new") << "the later element wins";
  EXPECT_EQ(text_of(item->Copyright), u"a & b \u00A9");
  EXPECT_EQ(text_of(item->Description), u"");
  EXPECT_EQ(text_of(item->Image), u"");

  ItemPtr bare(kyrn_playlist_get_item(list.get(), 1));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(text_of(bare->id), u"") << "a missing id reads as empty";
}

// Indexes past the end, negative ones and both int32 extremes all give null and -1 and leave the
// count unchanged.
TEST_F(PlaylistTest, GetItemOutsideTheListGivesNull) {
  PlaylistPtr list = list_with_images(2);
  for (int index : {2, 3, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(kyrn_playlist_get_item(list.get(), index), nullptr) << index;
    EXPECT_EQ(kyrn_playlist_remove_item(list.get(), index), -1) << index;
  }
  EXPECT_EQ(kyrn_playlist_item_count(list.get()), 2);
}

// The one-pass reader hands over exactly the records kyrn_playlist_get_item makes, in order,
// skipping other elements and text between items, and stops when asked.
TEST_F(PlaylistTest, ReadItemsGivesEveryRecordInOnePass) {
  // Stray text, another element, a comment and a lower-case item lie between the items. The long
  // id and the 600-character title make sure the cut fields also match.
  PlaylistPtr list = load_text(
      "<?xml version=\"1.0\"?><KyrnContents title=\"t\"> stray words <Other/>"
      "<KyrnContent id=\"a\"><Title> Two  words </Title><Image>x.png</Image></KyrnContent>"
      "<!-- a comment --><KyrnContent><Description>no id</Description><Date>2026</Date></KyrnContent>"
      "<KyrnContent id=\"" + std::string(40, 'i') + "\"><Title>" + std::string(600, 'T') +
      "</Title></KyrnContent><kyrncontent id=\"lower\"/></KyrnContents>");
  // stopAfter -1 never equals a number of visits, so that walk runs to the end.
  struct Seen {
    kyrn_playlist* list;
    int stopAfter;
    std::vector<int> indexes = {};
    int mismatches = 0;
  };
  // A lambda without captures converts to the plain function pointer the C interface takes. The
  // memcmp compares whole records, bytes past each terminator included.
  const auto visit = [](void* context, int index, const kyrn_playlist_item* item) {
    auto* seen = static_cast<Seen*>(context);
    seen->indexes.push_back(index);
    ItemPtr expected(kyrn_playlist_get_item(seen->list, index));
    if (!expected || std::memcmp(expected.get(), item, sizeof(kyrn_playlist_item)) != 0) ++seen->mismatches;
    // Returning 1 on the stopAfter-th visit stops the walk; that visit is still counted in the
    // result.
    return int(seen->indexes.size()) == seen->stopAfter ? 1 : 0;
  };
  Seen all{list.get(), -1};
  EXPECT_EQ(kyrn_playlist_read_items(list.get(), visit, &all), 3);
  EXPECT_EQ(all.indexes, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(all.mismatches, 0);

  Seen first{list.get(), 2};
  EXPECT_EQ(kyrn_playlist_read_items(list.get(), visit, &first), 2);
  EXPECT_EQ(first.indexes, (std::vector<int>{0, 1}));

  // A document whose root is not KyrnContents gives zero visits and returns 0, not -1.
  PlaylistPtr empty = load_text("<?xml version=\"1.0\"?><Other/>");
  Seen none{empty.get(), -1};
  EXPECT_EQ(kyrn_playlist_read_items(empty.get(), visit, &none), 0);
  // A null list or a null visitor gives -1 before any visit.
  EXPECT_EQ(kyrn_playlist_read_items(nullptr, visit, &none), -1);
  EXPECT_EQ(kyrn_playlist_read_items(list.get(), nullptr, nullptr), -1);
  EXPECT_TRUE(none.indexes.empty());
}

// Adding id "2" again removes the old item, deleting its image, and appends the new one at the
// end.
TEST_F(PlaylistTest, AddingAnExistingIdMovesTheItemLast) {
  PlaylistPtr list = list_with_images(5);
  ASSERT_EQ(kyrn_playlist_add_item2(list.get(), u"2", u"Again", nullptr, nullptr, nullptr,
                                    nullptr),
            0);
  EXPECT_EQ(ids(list.get()), (std::vector<std::u16string>{u"0", u"1", u"3", u"4", u"2"}));
  ItemPtr moved(kyrn_playlist_get_item(list.get(), 4));
  EXPECT_EQ(text_of(moved->Title), u"Again");
  EXPECT_FALSE(fs::exists(path("image2.png"))) << "the replaced item's image is deleted";
  EXPECT_TRUE(fs::exists(path("image1.png")));
  EXPECT_TRUE(fs::exists(path("image3.png")));

  // A null id matches no item; an id that is a prefix of another is not equal to it.
  kyrn_playlist_add_item2(list.get(), nullptr, u"No id", nullptr, nullptr, nullptr, nullptr);
  // Trace: after the move there are 5 items, and the null id appends a sixth without an id
  // attribute. This empty id matches that item and replaces it, and the next empty id replaces
  // this one, so the count stays 6.
  kyrn_playlist_add_item2(list.get(), u"", u"Empty id", nullptr, nullptr, nullptr, nullptr);
  kyrn_playlist_add_item2(list.get(), u"", u"Empty id again", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kyrn_playlist_item_count(list.get()), 6)
      << "the empty id matched the item without id attribute, then the new empty-id item";
}

// Removal is by index, and the others keep their order.
TEST_F(PlaylistTest, RemoveKeepsTheOrderOfTheOthers) {
  PlaylistPtr list = list_with_images(4);
  EXPECT_EQ(kyrn_playlist_remove_item(list.get(), 1), 0);
  EXPECT_EQ(ids(list.get()), (std::vector<std::u16string>{u"0", u"2", u"3"}));
  // After the first removal, index 2 holds the item with id "3", so image3.png goes.
  EXPECT_EQ(kyrn_playlist_remove_item(list.get(), 2), 0);
  EXPECT_EQ(ids(list.get()), (std::vector<std::u16string>{u"0", u"2"}));
  EXPECT_FALSE(fs::exists(path("image1.png")));
  EXPECT_FALSE(fs::exists(path("image3.png")));
  EXPECT_TRUE(fs::exists(path("image0.png")));
}

// Clearing goes on past a missing image and deletes the rest. Clearing an empty list is not an
// error.
TEST_F(PlaylistTest, ClearDeletesEveryImage) {
  PlaylistPtr list = list_with_images(3);
  fs::remove(path("image1.png"));  // a missing image does not stop the clear
  EXPECT_EQ(kyrn_playlist_clear(list.get()), 0);
  EXPECT_EQ(kyrn_playlist_item_count(list.get()), 0);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(path("image" + std::to_string(i) + ".png")));
  EXPECT_EQ(kyrn_playlist_clear(list.get()), 0);
}

// Clearing walks the root once: items anywhere among other children go, everything else stays,
// and the cleared list saves and loads as an empty one.
TEST_F(PlaylistTest, ClearRemovesOnlyTheItemsAmongOtherChildren) {
  // Only children named exactly KyrnContent go. The Note element, the lower-case kyrncontent and
  // the root's title survive the save and reload.
  PlaylistPtr list = load_text(
      "<?xml version=\"1.0\"?><KyrnContents title=\"Kept\"><KyrnContent id=\"a\"/><Note>n</Note>"
      "<KyrnContent id=\"b\"/><kyrncontent id=\"c\"/><KyrnContent id=\"d\"/></KyrnContents>");
  ASSERT_EQ(kyrn_playlist_item_count(list.get()), 3);
  EXPECT_EQ(kyrn_playlist_clear(list.get()), 0);
  EXPECT_EQ(kyrn_playlist_item_count(list.get()), 0);
  PlaylistPtr saved = save_and_reload(list.get());
  EXPECT_EQ(kyrn_playlist_item_count(saved.get()), 0);
  const std::string text = read("saved.xml");
  EXPECT_NE(text.find("<Note>"), std::string::npos);
  EXPECT_NE(text.find("<kyrncontent id=\"c\""), std::string::npos);
  EXPECT_NE(text.find("title=\"Kept\""), std::string::npos);
  EXPECT_EQ(kyrn_playlist_clear(nullptr), -1);
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// What removing an item does to the thing its Image path names.
struct ImageCase {
  // name names the case, make builds what sits at the image path, and image_remains says whether
  // anything is still at that path after the removal.
  const char* name;
  void (*make)(const fs::path& image, const fs::path& folder);
  bool image_remains;
};

class ImageRemovalTest : public PlaylistTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageRemovalTest, OnlyARegularFileIsDeleted) {
  const ImageCase& image_case = GetParam();
  fs::path image = folder_ / "thumb.png";
  image_case.make(image, folder_);

  kyrn_playlist* raw = nullptr;
  kyrn_playlist_create_list(&raw, "", "", "", nullptr);
  PlaylistPtr list(raw);
  ASSERT_EQ(kyrn_playlist_set_thumbnail_folder(list.get(), folder_.c_str()), 0);
  // Trimming is what makes the path absolute again: untrimmed, it would start with a blank and be
  // refused as relative, and the regular file would stay.
  std::string image_text = "  " + image.string() + "\n";  // blanks around the path are trimmed
  std::u16string image16(image_text.begin(), image_text.end());
  kyrn_playlist_add_item2(list.get(), u"x", u"t", image16.c_str(), nullptr, nullptr, nullptr);

  EXPECT_EQ(kyrn_playlist_remove_item(list.get(), 0), 0);
  EXPECT_EQ(kyrn_playlist_item_count(list.get()), 0);
  // symlink_status makes a link count as existing even when it leads nowhere.
  EXPECT_EQ(fs::exists(fs::symlink_status(image)), image_case.image_remains);
  // The file behind the link is never touched.
  if (fs::exists(folder_ / "target.png")) {
    EXPECT_EQ(read("target.png"), "target");
  }
  // A folder's content stays as it was.
  if (fs::exists(folder_ / "thumb.png" / "inside.png")) {
    EXPECT_EQ(read("thumb.png/inside.png"), "png");
  }
}

// Only a regular file is deleted. A folder, empty or not, stays, and so do links, whether their
// target exists or not. A missing file has nothing to delete, and the removal still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageRemovalTest,
    ::testing::Values(
        ImageCase{"RegularFile",
                  [](const fs::path& image, const fs::path&) { std::ofstream(image) << "png"; },
                  false},
        ImageCase{"Folder",
                  [](const fs::path& image, const fs::path&) {
                    fs::create_directory(image);
                    std::ofstream(image / "inside.png") << "png";
                  },
                  true},
        ImageCase{"EmptyFolder",
                  [](const fs::path& image, const fs::path&) { fs::create_directory(image); },
                  true},
        ImageCase{"SymlinkToFile",
                  [](const fs::path& image, const fs::path& folder) {
                    std::ofstream(folder / "target.png") << "target";
                    fs::create_symlink(folder / "target.png", image);
                  },
                  true},
        ImageCase{"DanglingSymlink",
                  [](const fs::path& image, const fs::path& folder) {
                    fs::create_symlink(folder / "nowhere.png", image);
                  },
                  true},
        ImageCase{"Missing", [](const fs::path&, const fs::path&) {}, false}),
    kyrn_testing::CaseName());

// Image paths come from files a server's content can reach: deletion stays inside the
// thumbnail folder the caller set, whatever the path says.
struct ConfinedCase {
  // Each case pairs the Image text with the file it leads to and whether that file must be gone
  // after the removal.
  const char* name;
  // Makes the files under the test folder (which holds "thumbs", the thumbnail folder) and
  // gives the Image text.
  std::string (*make)(const fs::path& folder);
  const char* file;  // the file the Image text leads to, relative to the test folder
  bool deleted;
};

class ThumbnailFolderTest : public PlaylistTest,
                            public ::testing::WithParamInterface<ConfinedCase> {};

// The working folder is moved into thumbs, so a relative "a.png" would name thumbs/a.png; it must
// stay anyway, because relative paths are refused.
TEST_P(ThumbnailFolderTest, OnlyFilesWithinTheFolderAreDeleted) {
  fs::create_directory(folder_ / "thumbs");
  const std::string image = GetParam().make(folder_);
  ASSERT_TRUE(fs::exists(folder_ / GetParam().file));
  kyrn_playlist* raw = nullptr;
  kyrn_playlist_create_list(&raw, "", "", "", nullptr);
  PlaylistPtr list(raw);
  ASSERT_EQ(kyrn_playlist_set_thumbnail_folder(list.get(), (folder_ / "thumbs").c_str()), 0);
  std::u16string image16 = to_u16(image);
  kyrn_playlist_add_item2(list.get(), u"x", u"t", image16.c_str(), nullptr, nullptr, nullptr);

  // Relative paths are tried from inside the thumbnail folder itself.
  const fs::path working_folder = fs::current_path();
  fs::current_path(folder_ / "thumbs");
  EXPECT_EQ(kyrn_playlist_remove_item(list.get(), 0), 0);
  // The working folder belongs to the whole process, so it is restored before the check.
  fs::current_path(working_folder);
  EXPECT_EQ(!fs::exists(folder_ / GetParam().file), GetParam().deleted);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ThumbnailFolderTest,
    ::testing::Values(
        ConfinedCase{"InsideTheFolder",
                     [](const fs::path& folder) {
                       std::ofstream(folder / "thumbs" / "a.png") << "png";
                       return (folder / "thumbs" / "a.png").string();
                     },
                     "thumbs/a.png", true},
        ConfinedCase{"InAFolderBelowIt",
                     [](const fs::path& folder) {
                       fs::create_directory(folder / "thumbs" / "list1");
                       std::ofstream(folder / "thumbs" / "list1" / "a.png") << "png";
                       return (folder / "thumbs" / "list1" / "a.png").string();
                     },
                     "thumbs/list1/a.png", true},
        ConfinedCase{"OutsideTheFolder",
                     [](const fs::path& folder) {
                       std::ofstream(folder / "history.xml") << "history";
                       return (folder / "history.xml").string();
                     },
                     "history.xml", false},
        ConfinedCase{"DotDotOutOfTheFolder",
                     [](const fs::path& folder) {
                       std::ofstream(folder / "history.xml") << "history";
                       // realpath turns thumbs/.. into the test folder, which lies outside thumbs,
                       // so nothing is deleted.
                       return (folder / "thumbs" / ".." / "history.xml").string();
                     },
                     "history.xml", false},
        ConfinedCase{"RelativeToTheWorkingFolder",
                     [](const fs::path& folder) {
                       std::ofstream(folder / "thumbs" / "a.png") << "png";
                       return std::string("a.png");
                     },
                     "thumbs/a.png", false},
        ConfinedCase{"ThroughALinkedFolder",
                     [](const fs::path& folder) {
                       std::ofstream(folder / "history.xml") << "history";
                       // The linked folder resolves to the test folder, outside thumbs.
                       fs::create_directory_symlink(folder, folder / "thumbs" / "out");
                       return (folder / "thumbs" / "out" / "history.xml").string();
                     },
                     "history.xml", false},
        ConfinedCase{"LinkInsideTheFolder",
                     [](const fs::path& folder) {
                       std::ofstream(folder / "history.xml") << "history";
                       // The folder check passes, but the name is a link and not a regular file,
                       // so neither the link nor its target is deleted.
                       fs::create_symlink(folder / "history.xml", folder / "thumbs" / "a.png");
                       return (folder / "thumbs" / "a.png").string();
                     },
                     "history.xml", false}),
    [](const ::testing::TestParamInfo<ConfinedCase>& info) {
      return std::string(info.param.name);
    });

// Without a thumbnail folder, or after it was cleared, removing, replacing and clearing items
// delete no file at all.
TEST_F(PlaylistTest, WithoutAThumbnailFolderNothingIsDeleted) {
  // Both null and "" clear the folder and return 0.
  for (const char* folder : {static_cast<const char*>(nullptr), ""}) {
    PlaylistPtr list = list_with_images(4);
    EXPECT_EQ(kyrn_playlist_set_thumbnail_folder(list.get(), folder), 0);
    EXPECT_EQ(kyrn_playlist_remove_item(list.get(), 0), 0);
    // This replaces the item with id "1"; without a folder its image stays.
    kyrn_playlist_add_item2(list.get(), u"1", u"Again", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(kyrn_playlist_clear(list.get()), 0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(path("image" + std::to_string(i) + ".png")));
  }
  // Setting a folder on a null list gives -1.
  EXPECT_EQ(kyrn_playlist_set_thumbnail_folder(nullptr, folder_.c_str()), -1);
}

// " " trims to an empty path, and "." is relative, so clearing deletes nothing and the working
// folder remains.
TEST_F(PlaylistTest, EmptyImagePathDeletesNothing) {
  write("keep.png", "png");
  PlaylistPtr list = load_text(std::string(kDeclaration) +
                               "<KyrnContents><KyrnContent><Image> </Image></KyrnContent>"
                               "<KyrnContent><Image>.</Image></KyrnContent></KyrnContents>");
  EXPECT_EQ(kyrn_playlist_clear(list.get()), 0);
  EXPECT_TRUE(fs::exists(path("keep.png")));
  EXPECT_TRUE(fs::is_directory("."));
}

TEST_F(PlaylistTest, ListTitleIsReadAndSet) {
  kyrn_playlist* raw = nullptr;
  kyrn_playlist_create_list(&raw, "", "old", "", nullptr);
  PlaylistPtr list(raw);
  // The title holds characters that XML must escape in an attribute; they come back unchanged
  // after a save and reload.
  EXPECT_EQ(kyrn_playlist_set_list_title(list.get(), u"\u65B0\u3057\u3044 <&\">"), 0);
  EXPECT_EQ(kyrn_playlist_set_list_title(list.get(), nullptr), 0) << "null changes nothing";
  PlaylistPtr loaded = save_and_reload(list.get());

  kyrn_char* title = nullptr;
  // The out parameter already holds a string from the library; the get call stores a new one in
  // it.
  copy_string(&title, u"an earlier string of the library");
  ASSERT_EQ(kyrn_playlist_get_list_title(loaded.get(), &title), 0);
  EXPECT_EQ(text_of(title), u"\u65B0\u3057\u3044 <&\">");
  kyrn_free(title);

  // A root without a title attribute gives the empty string.
  PlaylistPtr untitled = load_text(std::string(kDeclaration) + "<KyrnContents/>");
  title = nullptr;
  ASSERT_EQ(kyrn_playlist_get_list_title(untitled.get(), &title), 0);
  // A missing title attribute still gives a string, an empty one, not null.
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(text_of(title), u"");
  kyrn_free(title);
}

// Every function refuses a null list with -1 or null. Destroying null returns quietly, and a null
// list saves no file.
TEST_F(PlaylistTest, NullListIsRefused) {
  kyrn_char* title = nullptr;
  EXPECT_EQ(kyrn_playlist_save_list(nullptr, path("x.xml").c_str()), -1);
  EXPECT_EQ(kyrn_playlist_get_list_title(nullptr, &title), -1);
  EXPECT_EQ(kyrn_playlist_set_list_title(nullptr, u"t"), -1);
  EXPECT_EQ(kyrn_playlist_item_count(nullptr), -1);
  EXPECT_EQ(kyrn_playlist_get_item(nullptr, 0), nullptr);
  EXPECT_EQ(kyrn_playlist_add_item2(nullptr, u"a", nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  kyrn_playlist_item item{};
  EXPECT_EQ(kyrn_playlist_add_item(nullptr, &item), -1);
  EXPECT_EQ(kyrn_playlist_remove_item(nullptr, 0), -1);
  EXPECT_EQ(kyrn_playlist_clear(nullptr), -1);
  kyrn_playlist_destroy_list(nullptr);
  EXPECT_FALSE(fs::exists(path("x.xml")));

  PlaylistPtr list = list_with_images(1);
  // A null record gives -1 and leaves the list unchanged.
  EXPECT_EQ(kyrn_playlist_add_item(list.get(), nullptr), -1);
  EXPECT_EQ(kyrn_playlist_item_count(list.get()), 1);
}

// A missing folder, a null path, a folder and a device all give -2. Only a regular file or a new
// name is replaced.
TEST_F(PlaylistTest, SaveReportsFilesItCannotWrite) {
  PlaylistPtr list = list_with_images(2);
  EXPECT_EQ(kyrn_playlist_save_list(list.get(), path("missing/list.xml").c_str()), -2);
  EXPECT_EQ(kyrn_playlist_save_list(list.get(), nullptr), -2);
  EXPECT_EQ(kyrn_playlist_save_list(list.get(), folder_.c_str()), -2);
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(kyrn_playlist_save_list(list.get(), "/dev/full"), -2)
        << "a full disk is a failure, not a success";
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "a device is never replaced by a file";
  }
}

// A list saved through a link replaces the file the link leads to; the link stays.
TEST_F(PlaylistTest, SaveThroughALinkReplacesTheLinkedFile) {
  // The save resolves the link, writes its temporary file beside real.xml and renames it over that
  // file, so the link stays a link.
  PlaylistPtr list = list_with_images(1);
  write("real.xml", "old");
  fs::create_symlink(folder_ / "real.xml", folder_ / "link.xml");
  ASSERT_EQ(kyrn_playlist_save_list(list.get(), path("link.xml").c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.xml"));
  EXPECT_NE(read("real.xml").find("KyrnContent"), std::string::npos);
}

// No field has a terminator, so each is read up to its capacity. The id is written as 16 units but
// reads back as 15, because a record field keeps one unit for the NUL.
TEST_F(PlaylistTest, AddItemReadsRecordFieldsUpToTheirCapacity) {
  kyrn_playlist_item item;
  std::fill(std::begin(item.id), std::end(item.id), u'i');  // no terminator anywhere
  std::fill(std::begin(item.Title), std::end(item.Title), u'\u00E9');
  std::fill(std::begin(item.Image), std::end(item.Image), u'\0');
  std::fill(std::begin(item.Description), std::end(item.Description), u'd');
  std::fill(std::begin(item.Copyright), std::end(item.Copyright), u'c');
  std::fill(std::begin(item.Date), std::end(item.Date), u'2');

  kyrn_playlist* raw = nullptr;
  kyrn_playlist_create_list(&raw, "", "", "", nullptr);
  PlaylistPtr list(raw);
  ASSERT_EQ(kyrn_playlist_add_item(list.get(), &item), 0);
  PlaylistPtr loaded = save_and_reload(list.get());
  EXPECT_NE(read("saved.xml").find("id=\"" + std::string(16, 'i') + "\""), std::string::npos)
      << "the whole field is written";

  ItemPtr back(kyrn_playlist_get_item(loaded.get(), 0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(text_of(back->id), std::u16string(15, u'i'));
  EXPECT_EQ(text_of(back->Title), std::u16string(255, u'\u00E9'));
  EXPECT_EQ(text_of(back->Image), u"");
  EXPECT_EQ(text_of(back->Description), std::u16string(2047, u'd'));
  EXPECT_EQ(text_of(back->Copyright), std::u16string(63, u'c'));
  EXPECT_EQ(text_of(back->Date), std::u16string(31, u'2'));

  // Adding the same record again replaces the item: the full id compares equal.
  ASSERT_EQ(kyrn_playlist_add_item(list.get(), &item), 0);
  // Equal full-length ids match, so the second add replaces the item instead of adding one.
  EXPECT_EQ(kyrn_playlist_item_count(list.get()), 1);
}

// Over-long texts are cut at their field's capacity, never inside a surrogate pair.
struct LongTextCase {
  const char* name;
  std::string element;  // "id" for the attribute
  std::string utf8;
  std::u16string expected;
};

class LongFieldTest : public PlaylistTest, public ::testing::WithParamInterface<LongTextCase> {};

TEST_P(LongFieldTest, IsCutAtItsCapacity) {
  const LongTextCase& text_case = GetParam();
  // The id goes into the attribute; every other text goes into an element of that name.
  std::string item = text_case.element == "id"
                         ? "<KyrnContent id=\"" + text_case.utf8 + "\"/>"
                         : "<KyrnContent><" + text_case.element + ">" + text_case.utf8 + "</" +
                               text_case.element + "></KyrnContent>";
  PlaylistPtr list =
      load_text(std::string(kDeclaration) + "<KyrnContents>" + item + "</KyrnContents>");
  ItemPtr read_back(kyrn_playlist_get_item(list.get(), 0));
  ASSERT_NE(read_back, nullptr);
  const kyrn_char* field = text_case.element == "id"      ? read_back->id
                           : text_case.element == "Title" ? read_back->Title
                           : text_case.element == "Image" ? read_back->Image
                           : text_case.element == "Date"  ? read_back->Date
                           : text_case.element == "Copyright" ? read_back->Copyright
                                                              : read_back->Description;
  EXPECT_EQ(text_of(field), text_case.expected);
}

std::string repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

std::u16string repeat16(const std::u16string& text, int times) {
  std::u16string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
const std::u16string kGrin16 = u"\U0001F600";

// Worked cuts: in IdPairAtTheCut, 14 'a' plus a pair is 16 units, and a cut at 15 would split the
// pair, so 14 remain. TitlePairs keeps 127 pairs (254 units) of the 255. DateWords is read as "12"
// twenty times joined by spaces, then cut to 31 units.
INSTANTIATE_TEST_SUITE_P(
    Fields, LongFieldTest,
    ::testing::Values(
        LongTextCase{"IdAscii", "id", std::string(40, 'x'), std::u16string(15, u'x')},
        LongTextCase{"IdPairAtTheCut", "id", repeat("a", 14) + kGrin + "bb",
                     repeat16(u"a", 14)},
        LongTextCase{"IdPairBeforeTheCut", "id", repeat("a", 13) + kGrin + "bb",
                     repeat16(u"a", 13) + kGrin16},
        LongTextCase{"TitleAscii", "Title", std::string(300, 't'), std::u16string(255, u't')},
        LongTextCase{"TitlePairs", "Title", repeat(kGrin, 200), repeat16(kGrin16, 127)},
        LongTextCase{"ImageExact", "Image", std::string(1023, 'i'), std::u16string(1023, u'i')},
        LongTextCase{"Description", "Description", std::string(5000, 'd'),
                     std::u16string(2047, u'd')},
        LongTextCase{"CopyrightPairs", "Copyright", "c" + repeat(kGrin, 40),
                     std::u16string(u"c").append(repeat16(kGrin16, 31))},
        LongTextCase{"DateWords", "Date", repeat("12 ", 20), repeat16(u"12 ", 10) + u"1"}),
    kyrn_testing::CaseName());

TEST_F(PlaylistTest, AttributesAreReadThroughTheirBuffer) {
  // 200 two-byte characters: 127 bytes would split the 64th, so 63 characters remain.
  std::string title;
  for (int i = 0; i < 200; ++i) title += "\xC3\xA9";
  PlaylistPtr list = load_text(std::string(kDeclaration) + "<KyrnContents title=\"" + title +
                               "\"/>");
  kyrn_char* read_title = nullptr;
  ASSERT_EQ(kyrn_playlist_get_list_title(list.get(), &read_title), 0);
  // The 127-byte attribute limit cuts this title before any conversion to UTF-16.
  EXPECT_EQ(text_of(read_title), std::u16string(63, u'\u00E9'));
  kyrn_free(read_title);
}

// xml_safe drops the control characters on save. TAB, CR and LF stay, but text is read back as
// words, so "tab\there" becomes "tab here" and the CR LF pair becomes one space.
TEST_F(PlaylistTest, ControlCharactersDoNotMakeTheFileUnreadable) {
  kyrn_playlist* raw = nullptr;
  kyrn_playlist_create_list(&raw, "", "a\x01title", "", nullptr);
  PlaylistPtr list(raw);
  // The set replaces the title given at creation.
  kyrn_playlist_set_list_title(list.get(), u"bad\u0001title");
  kyrn_playlist_add_item2(list.get(), u"i\u0002d", u"tab\there\u001b[0m", u"", u"line\r\nbreak",
                          nullptr, nullptr);
  PlaylistPtr loaded = save_and_reload(list.get());
  ASSERT_NE(loaded, nullptr);
  kyrn_char* title = nullptr;
  kyrn_playlist_get_list_title(loaded.get(), &title);
  EXPECT_EQ(text_of(title), u"badtitle");
  kyrn_free(title);
  ItemPtr item(kyrn_playlist_get_item(loaded.get(), 0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(text_of(item->id), u"id");
  EXPECT_EQ(text_of(item->Title), u"tab here[0m");
  EXPECT_EQ(text_of(item->Description), u"line break");
}

// A lone high surrogate cannot be converted to UTF-8, so the title is stored as empty and the add
// still returns 0.
TEST_F(PlaylistTest, InvalidWideTextIsStoredAsEmpty) {
  kyrn_playlist* raw = nullptr;
  kyrn_playlist_create_list(&raw, "", "", "", nullptr);
  PlaylistPtr list(raw);
  const kyrn_char lone_surrogate[] = {u'a', 0xD800, u'b', 0};
  ASSERT_EQ(kyrn_playlist_add_item2(list.get(), u"x", lone_surrogate, nullptr, nullptr, nullptr,
                                    nullptr),
            0);
  PlaylistPtr loaded = save_and_reload(list.get());
  ASSERT_NE(loaded, nullptr);
  ItemPtr item(kyrn_playlist_get_item(loaded.get(), 0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(text_of(item->id), u"x");
  EXPECT_EQ(text_of(item->Title), u"");
}

}  // namespace
