// The user's lists (history and favourites): the file created when missing, removal by id,
// clearing, adding, and image deletion confined to the list's thumbnail folder; the ids and
// addresses of the content site.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QStringPrinter.h"
#include "TestFiles.h"
#include "binding/KyrnLibraries.h"
#include "contentsite/ContentSite.h"
#include "userlists/LocaleKyrnList.h"
#include "messages/MessageSink.h"

using namespace velmora;

namespace {

class RecordedMessages : public TMessageSink {
 public:
  void ShowMessage(const QString& key, const QString&) override { Keys << key; }
  QStringList Keys;
};

class UserList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    velmora::LoadKyrnLibrary();
    velmora::LoadKyrnPlaylistLibrary();
  }
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QDir().mkpath(Thumbnails());
    SetMessageSink(&m_messages);
  }
  void TearDown() override { SetMessageSink(nullptr); }

  QString ListFile() const { return m_dir.filePath("history_list.xml"); }
  QString Thumbnails() const { return m_dir.filePath("Thumbnails/User/History"); }
  // A thumbnail file at `path`, created.
  static QString Touch(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BM");
    return path;
  }
  // A list file with one entry per (id, image).
  void WriteList(const std::vector<std::pair<QString, QString>>& entries) {
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KyrnContents id=\"\" title=\"\" author=\"\">\n";
    for (const auto& [id, image] : entries) {
      text += "<KyrnContent id=\"" + id.toUtf8() + "\"><Title>T " + id.toUtf8() + "</Title><Image>" + image.toUtf8() +
              "</Image><Description/><Copyright/><Date/></KyrnContent>\n";
    }
    text += "</KyrnContents>\n";
    QFile file(ListFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  static QStringList Ids(const TLocaleKyrnList& list) {
    QStringList ids;
    for (int i = 0; i < list.Count(); ++i) ids << EntryOf(*list.GetItem(i)).Id;
    return ids;
  }

  QTemporaryDir m_dir;
  RecordedMessages m_messages;
};

TEST_F(UserList, AMissingFileIsCreatedAsAnEmptyList) {
  TLocaleKyrnList list(ListFile(), Thumbnails());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(ReadFile(ListFile()).contains("<KyrnContents"));
  EXPECT_TRUE(list.EnsureList());
  EXPECT_TRUE(m_messages.Keys.isEmpty());
}

TEST_F(UserList, RemovingAnIdInAnotherLetterCaseDeletesThatEntryAndItsThumbnailOnly) {
  const QString first = Touch(Thumbnails() + "/first.bmp");
  const QString second = Touch(Thumbnails() + "/second.bmp");
  WriteList({{"abc", first}, {"def", second}});
  TLocaleKyrnList list(ListFile(), Thumbnails());
  list.RemoveById("ABC");
  EXPECT_EQ(Ids(list), QStringList{"def"});
  list.Flush();
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_TRUE(QFile::exists(second));
  EXPECT_EQ(Ids(TLocaleKyrnList(ListFile(), Thumbnails())), QStringList{"def"});  // written through

  // An id that is not in the list changes neither the file nor the thumbnails.
  const QByteArray before = ReadFile(ListFile());
  list.RemoveById("nothere");
  EXPECT_EQ(ReadFile(ListFile()), before);
  EXPECT_TRUE(QFile::exists(second));
  EXPECT_TRUE(m_messages.Keys.isEmpty());
}

TEST_F(UserList, ClearingDeletesEveryThumbnailAndLeavesAnEmptyRoot) {
  QStringList images;
  for (const char* name : {"a", "b", "c"}) images << Touch(Thumbnails() + "/" + name + ".bmp");
  WriteList({{"1", images[0]}, {"2", images[1]}, {"3", images[2]}});
  TLocaleKyrnList list(ListFile(), Thumbnails());
  ASSERT_EQ(list.Count(), 3);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.Flush();
  for (const QString& image : images) EXPECT_FALSE(QFile::exists(image)) << image.toStdString();
  EXPECT_FALSE(ReadFile(ListFile()).contains("KyrnContent "));
  EXPECT_EQ(TLocaleKyrnList(ListFile(), Thumbnails()).Count(), 0);
}

// A list file is the user's to edit, or someone else's to plant: its Image fields may name any
// file. Only files inside the list's own thumbnail folder are ever deleted.
TEST_F(UserList, ImagesOutsideTheThumbnailFolderAreNeverDeleted) {
  const QString outside = Touch(m_dir.filePath("precious.txt"));
  const QString sibling = m_dir.filePath("Thumbnails/User/Favorites");
  QDir().mkpath(sibling);
  const QString otherList = Touch(sibling + "/other.bmp");
  const std::vector<std::pair<QString, QString>> hostile = {
      {"plain", outside},
      {"dots", Thumbnails() + "/../../../precious.txt"},
      {"other", otherList},
      {"relative", "precious.txt"},
      {"folder", Thumbnails()},
  };
  WriteList(hostile);
  TLocaleKyrnList(ListFile(), Thumbnails()).RemoveById("PLAIN");
  TLocaleKyrnList(ListFile(), Thumbnails()).RemoveById("dots");
  TLocaleKyrnList(ListFile(), Thumbnails()).Clear();
  EXPECT_TRUE(QFile::exists(outside));
  EXPECT_TRUE(QFile::exists(otherList));
  EXPECT_TRUE(QDir(Thumbnails()).exists());
  EXPECT_EQ(TLocaleKyrnList(ListFile(), Thumbnails()).Count(), 0);
}

TEST_F(UserList, AddingReplacesTheEntryWithTheSameIdAndDeletesItsOldThumbnail) {
  TLocaleKyrnList list(ListFile(), Thumbnails());
  const QString old = Touch(Thumbnails() + "/old.bmp");
  list.Add({"10.0.0.1", "First", old, "Text", "(c) me", "2026-12-14"});
  list.Add({"42", "Other", "", "", "", ""});
  const QString fresh = Touch(Thumbnails() + "/new.bmp");
  list.Add({"10.0.0.1", "Again", fresh, "", "", ""});
  EXPECT_EQ(Ids(list), (QStringList{"42", "10.0.0.1"}));
  list.Flush();
  EXPECT_FALSE(QFile::exists(old));
  EXPECT_TRUE(QFile::exists(fresh));
  const TPlaylistEntry entry = EntryOf(*TLocaleKyrnList(ListFile(), Thumbnails()).GetItem(1));
  EXPECT_EQ(entry.Title, "Again");
  EXPECT_EQ(entry.Image, fresh);
}

TEST_F(UserList, WithoutADocumentRemovalIsReportedAndTheFailedSaveToo) {
  // A folder where the file should be: it can neither be loaded nor written.
  QDir().mkpath(ListFile());
  TLocaleKyrnList list(ListFile(), Thumbnails());
  EXPECT_EQ(list.Count(), -1);
  list.RemoveById("x");
  list.Flush();
  EXPECT_EQ(m_messages.Keys, (QStringList{"PlayListRemoveError", "PlayListSaveError"}));
  EXPECT_EQ(list.Count(), 0);  // the empty document stays in memory
}

// Changes made in a quick row are written by the list's writer in their order, and destroying
// the list waits for the last write: the file read again holds exactly what the list held, the
// thumbnails of the removed entries are gone, and no temporary file is left beside the list.
TEST_F(UserList, ChangesReachTheFileInTheirOrderAndTheLastOneBeforeTheListGoes) {
  QStringList expected, removedImages, keptImages;
  {
    TLocaleKyrnList list(ListFile(), Thumbnails());
    for (int i = 0; i < 300; ++i) {
      const QString image = i % 10 == 0 ? Touch(Thumbnails() + QString("/%1.bmp").arg(i)) : QString();
      list.Add({QString::number(i), QString("Session %1").arg(i), image, "", "", "2026-12-15"});
    }
    for (int i = 0; i < 300; i += 3) list.RemoveById(QString::number(i));
    list.Add({"7", "Seven again", "", "", "", ""});  // replaces 7 and goes last
    list.Clear();
    for (int i = 0; i < 300; ++i) {
      const QString image = i % 10 == 0 ? Touch(Thumbnails() + QString("/again%1.bmp").arg(i)) : QString();
      list.Add({QString::number(i), QString("Again %1").arg(i), image, "", "", ""});
      (i % 20 == 0 ? removedImages : keptImages) << image;
    }
    for (int i = 0; i < 300; i += 20) list.RemoveById(QString::number(i));
    for (int i = 0; i < 300; ++i)
      if (i % 20 != 0) expected << QString::number(i);
    EXPECT_EQ(Ids(list), expected);
  }
  EXPECT_EQ(Ids(TLocaleKyrnList(ListFile(), Thumbnails())), expected);
  for (int i = 0; i < 300; i += 10) EXPECT_FALSE(QFile::exists(Thumbnails() + QString("/%1.bmp").arg(i))) << i;
  for (const QString& image : removedImages) {
    if (!image.isEmpty()) {
      EXPECT_FALSE(QFile::exists(image)) << image.toStdString();
    }
  }
  for (const QString& image : keptImages) {
    if (!image.isEmpty()) {
      EXPECT_TRUE(QFile::exists(image)) << image.toStdString();
    }
  }
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"history_list.xml"});
}

// The file is not read back after a write, so what the list holds after a change must be what
// the file gives back: texts cut to their fields, blanks and line breaks as single spaces,
// characters XML cannot hold left out.
TEST_F(UserList, AnAddedEntryReadsAsTheFileWillGiveItBack) {
  const QString title = QString("A  long\n\ttitle ") + QString(300, QChar(u'x'));
  const QString id = QString("id-with-more-than-fifteen-characters");
  const QString description = QString("Line one\r\nline\x01 two  ");
  TPlaylistEntry held;
  {
    TLocaleKyrnList list(ListFile(), Thumbnails());
    list.Add({id, title, "", description, "(c)\tme", "2026-12-15"});
    ASSERT_EQ(list.Count(), 1);
    held = list.Entries()->back();
    EXPECT_EQ(EntryOf(*list.GetItem(0)).Title, held.Title);
  }
  const TPlaylistEntry read = EntryOf(*TLocaleKyrnList(ListFile(), Thumbnails()).GetItem(0));
  EXPECT_EQ(held.Id, read.Id);
  EXPECT_EQ(held.Title, read.Title);
  EXPECT_EQ(held.Description, read.Description);
  EXPECT_EQ(held.Copyright, read.Copyright);
  // Cut to its 255 characters first, then its blanks joined.
  EXPECT_EQ(held.Title, "A long title " + QString(240, QChar(u'x')));
  EXPECT_EQ(held.Description, "Line one line two");
}

// A list handed out stays as it was when the list changes afterwards (a grid may still show it).
TEST_F(UserList, EntriesHandedOutDoNotChangeUnderTheirHolder) {
  TLocaleKyrnList list(ListFile(), Thumbnails());
  list.Add({"a", "A", "", "", "", ""});
  const TPlaylistEntries shown = list.Entries();
  list.Add({"b", "B", "", "", "", ""});
  list.RemoveById("a");
  list.Clear();
  ASSERT_EQ(shown->size(), 1u);
  EXPECT_EQ(shown->front().Id, "a");
  EXPECT_EQ(list.Count(), 0);
}

// Removal finds the first entry of an id in any letter case, adding the first of exactly that
// id, whatever changed before: the list and the file hold the same entries in the same order.
TEST_F(UserList, RemovalAndReplacementFindTheirEntryAfterEveryChange) {
  WriteList({{"Alpha", ""}, {"beta", ""}, {"ALPHA", ""}, {QString("Été"), ""}, {"gamma", ""}});
  const struct {
    const char* Change;
    QString Id;
    QStringList Ids;  // after the change
  } steps[] = {
      {"remove", "alpha", {"beta", "ALPHA", QString("Été"), "gamma"}},
      {"add", "ALPHA", {"beta", QString("Été"), "gamma", "ALPHA"}},
      {"remove", QString("éTÉ"), {"beta", "gamma", "ALPHA"}},
      {"add", "Beta", {"beta", "gamma", "ALPHA", "Beta"}},
      {"remove", "BETA", {"gamma", "ALPHA", "Beta"}},
      {"remove", "beta", {"gamma", "ALPHA"}},
      {"remove", "delta", {"gamma", "ALPHA"}},
      {"add", "gamma", {"ALPHA", "gamma"}},
      {"clear", "", {}},
      {"add", "Alpha", {"Alpha"}},
      {"add", "alpha", {"Alpha", "alpha"}},
      {"remove", "ALPHA", {"alpha"}},
  };
  {
    TLocaleKyrnList list(ListFile(), Thumbnails());
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(step.Change) + " " + step.Id.toStdString());
      if (QLatin1String(step.Change) == QLatin1String("remove")) list.RemoveById(step.Id);
      if (QLatin1String(step.Change) == QLatin1String("add")) list.Add({step.Id, "T", "", "", "", ""});
      if (QLatin1String(step.Change) == QLatin1String("clear")) list.Clear();
      EXPECT_EQ(Ids(list), step.Ids);
    }
  }
  EXPECT_EQ(Ids(TLocaleKyrnList(ListFile(), Thumbnails())), QStringList{"alpha"});
}

TEST(ContentSite, AddressesIdsAndTheirEncoding) {
  EXPECT_TRUE(IsContentListAddress("KyrnList://127.0.0.1:8080/contents/api.php?cmd=getcontents&id=demo"));
  EXPECT_FALSE(IsContentListAddress("kyrnlist://127.0.0.1/contents/api.php?cmd=getservers&id=demo"));
  EXPECT_FALSE(IsContentListAddress("kyrnlist:///contents/api.php?cmd=getcontents&id=demo"));
  EXPECT_FALSE(IsContentListAddress("http://site/contents/api.php?cmd=getcontents&id=demo"));
  EXPECT_EQ(ContentSiteHost("KYRNLIST://site:81/contents/x"), "site:81");
  EXPECT_EQ(HttpAddressOfList("KYRNLIST://site/a?kyrnlist://b"), "http://site/a?http://b");

  // What a downloaded list holds goes into the query percent-encoded: no other request, no
  // other host.
  EXPECT_EQ(ContentImageAddress("site", "../x&cmd=y#z"),
            "http://site/contents/api.php?cmd=getcontentimage&id=..%2Fx%26cmd%3Dy%23z");
  const QString servers = ContentServersAddress("site", "a b&c");
  EXPECT_EQ(servers, "kyrnlist://site/contents/api.php?cmd=getservers&id=a%20b%26c");
  EXPECT_EQ(ContentIdOfServersAddress(servers), "a b&c");
  EXPECT_EQ(ContentIdOfServersAddress("kyrnlist://site/servers.xml"), "");

  struct Case {
    const char* address;
    const char* id;
  };
  const Case cases[] = {
      {"kyrn://127.0.0.1", "127.0.0.1"},
      {"KYRN://127.0.0.1:5881/jumptopos=1,2,3", "127.0.0.1"},
      {"kyrn://10.0.0.2:6000", "10.0.0.2:6000"},
      {"kyrn://192.168.100.200", "192.168.100.200"},
      {"kyrn://192.168.100.200:6000", ""},  // longer than an id holds
      {"kyrn://example.com", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerEntryId(c.address), c.id) << c.address;
  EXPECT_EQ(ServerAddressOfEntryId("10.0.0.2:6000"), "kyrn://10.0.0.2:6000");
  EXPECT_EQ(ServerAddressOfEntryId("demo-17"), "");
}

}  // namespace
