// The test server's content site as the client reads it: its lists downloaded by the client's
// download thread and read by the playlist library, its thumbnails decoded, its server list
// naming the test server itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>

#include "QStringPrinter.h"
#include "binding/Kyrn.h"
#include "binding/Kyrn_playlist.h"
#include "session/ServerList.h"
#include "testserver_process.h"
#include "utils/DownloadThread.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

namespace {

// Releases a loaded playlist through the playlist library's own destroy call.
struct TPlaylistDestroy {
  void operator()(kyrn_playlist* list) const { kyrn_playlist_api.kyrn_playlist_destroy_list(list); }
};
using TPlaylistPtr = std::unique_ptr<kyrn_playlist, TPlaylistDestroy>;

// Item fields are fixed kyrn_char arrays that may fill the whole array with no terminator. The
// length stops at the first zero or at N, so the read never goes past the array: "ab" in a [4]
// array gives 2.
template <size_t N>
QString Field(const kyrn_char (&field)[N]) {
  size_t length = 0;
  while (length < N && field[length] != 0) ++length;
  return QString::fromUtf16(field, qsizetype(length));
}

class ContentSiteClient : public ::testing::Test {
 protected:
  // One server serves the whole suite; the libraries are loaded before it starts.
  static void SetUpTestSuite() {
    LoadKyrnLibrary();  // kyrn_free, for what the playlist library hands out
    LoadKyrnPlaylistLibrary();
    s_server = new testserver::TestServerProcess({"--content-site", "--data", "off", "--video", "none"});
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  // Each test stops at once with the server's error text if the server is down or has no
  // content-site port.
  void SetUp() override { ASSERT_TRUE(s_server->started() && s_server->contentSitePort() > 0) << s_server->error(); }

  // Downloads `cmd` with `id` into `name` in the temporary folder; the HTTP status.
  int Download(const QString& cmd, const QString& id, const QString& name) {
    // For example, port 8080 with getcontents and demo gives
    // …/contents/api.php?cmd=getcontents&id=demo. arg(cmd, id) fills %2 and %3 in one pass, so a %
    // in cmd is not filled again.
    const QString url = QString("http://127.0.0.1:%1/contents/api.php?cmd=%2&id=%3")
                            .arg(s_server->contentSitePort())
                            .arg(cmd, id);
    // The wait ends when `alive` turns null, that is when the thread object has been destroyed, or
    // after 60 s; status stays -1 if finished never arrived.
    auto* thread = new TDownloadThread(url, m_dir.filePath(name), false);
    int status = -1;
    QObject owner;
    // `owner` is the context, so the connection goes when Download returns and a late finished
    // cannot write to the dead `status`; the lambda runs in this thread during processEvents.
    QObject::connect(thread, &QThread::finished, &owner, [&status, thread] { status = thread->StatusCode; });
    const QPointer<TDownloadThread> alive(thread);
    thread->start();
    QDeadlineTimer deadline(60000);  // a guard against a hang, not a bound on the speed
    while (alive && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return status;
  }

  // `result` gets the library's code; the list stays null when loading fails, as the invalid case
  // expects with -1.
  TPlaylistPtr LoadList(const QString& name, int& result) {
    kyrn_playlist* list = nullptr;
    result = kyrn_playlist_api.kyrn_playlist_load_list(&list, m_dir.filePath(name).toUtf8().constData(), 0);
    return TPlaylistPtr(list);
  }

  QTemporaryDir m_dir;
  static inline testserver::TestServerProcess* s_server = nullptr;
};

}  // namespace

TEST_F(ContentSiteClient, TheDemoListReadsAsAPlaylistWithAThumbnailPerEntry) {
  ASSERT_EQ(Download("getcontents", "demo", "data_list.xml"), 200);
  int result = -9;
  const TPlaylistPtr list = LoadList("data_list.xml", result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(kyrn_playlist_api.kyrn_playlist_item_count(list.get()), 3);
  kyrn_char* title = nullptr;
  ASSERT_EQ(kyrn_playlist_api.kyrn_playlist_get_list_title(list.get(), &title), 0);
  // Owns the title so it is freed with kyrn_free after the comparison.
  const TKyrnBuffer<kyrn_char> ownedTitle(title);
  EXPECT_EQ(QString::fromUtf16(title), "Velmora demo contents");

  for (int i = 0; i < 3; ++i) {
    const TKyrnBuffer<kyrn_playlist_item> item(kyrn_playlist_api.kyrn_playlist_get_item(list.get(), i));
    ASSERT_NE(item, nullptr);
    SCOPED_TRACE(Field(item->id).toStdString());
    EXPECT_FALSE(Field(item->Title).isEmpty());
    EXPECT_FALSE(Field(item->Description).isEmpty());
    const QString image = Field(item->Image);
    ASSERT_FALSE(image.isEmpty());
    ASSERT_EQ(Download("getcontentimage", image, image + ".jpg"), 200);
    const QImage picture(m_dir.filePath(image + ".jpg"));
    EXPECT_EQ(picture.size(), QSize(192, 144));
    // Its server list names the test server itself.
    ASSERT_EQ(Download("getservers", Field(item->id), "servers" + QString::number(i)), 200);
    const std::vector<TServerEntry> servers = LoadServerList(m_dir.filePath("servers" + QString::number(i)));
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].Host, "127.0.0.1");
    EXPECT_EQ(servers[0].Port, s_server->port());
    EXPECT_EQ(servers[0].Status, 0);
  }
}

// The hostile list loads with its path-like Image and an id containing & kept as plain text, while
// the site answers 404 to an encoded ../ image request.
TEST_F(ContentSiteClient, TheOtherListsReadAsTheirNamesSay) {
  int result = -9;
  ASSERT_EQ(Download("getcontents", "empty", "empty.xml"), 200);
  const TPlaylistPtr empty = LoadList("empty.xml", result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(kyrn_playlist_api.kyrn_playlist_item_count(empty.get()), 0);

  ASSERT_EQ(Download("getcontents", "invalid", "invalid.xml"), 200);
  const TPlaylistPtr invalid = LoadList("invalid.xml", result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(invalid, nullptr);

  ASSERT_EQ(Download("getcontents", "hostile", "hostile.xml"), 200);
  const TPlaylistPtr hostile = LoadList("hostile.xml", result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(kyrn_playlist_api.kyrn_playlist_item_count(hostile.get()), 3);
  const TKyrnBuffer<kyrn_playlist_item> first(kyrn_playlist_api.kyrn_playlist_get_item(hostile.get(), 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Field(first->Image), "../../../outside");
  const TKyrnBuffer<kyrn_playlist_item> third(kyrn_playlist_api.kyrn_playlist_get_item(hostile.get(), 2));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Field(third->id), "a&b=c");

  EXPECT_EQ(Download("getcontents", "nosuchlist", "missing.xml"), 404);
  EXPECT_EQ(Download("getcontentimage", "..%2Foutside", "missing.png"), 404);
}

}  // namespace velmora
