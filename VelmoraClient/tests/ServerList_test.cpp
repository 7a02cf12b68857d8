// Server lists: the order in which the client tries the servers, and the list file read
// through the playlist library.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include "QStringPrinter.h"
#include "binding/KyrnLibraries.h"
#include "session/ServerList.h"

using velmora::ServerGoesFirst;
using velmora::TServerEntry;

namespace {

// Collects the hosts in vector order, so a whole ordering can be compared as one list.
QStringList HostsOf(const std::vector<TServerEntry>& servers) {
  QStringList hosts;
  for (const TServerEntry& server : servers) hosts << server.Host;
  return hosts;
}

// Traced: "positive" (status 3, 0 clients) precedes "quiet" (1 client); "busy" and "busy2" tie at
// 9 clients; the failing statuses -1, -5 and -1 keep their list order, so no negative status ranks
// above another.
TEST(ServerOrder, WorkingServersByClientCountThenFailingOnesInListOrder) {
  std::vector<TServerEntry> servers = {
      {"failing1", 1, -1, 0}, {"busy", 1, 0, 9}, {"positive", 1, 3, 0}, {"failing2", 1, -5, 0},
      {"quiet", 1, 0, 1},     {"busy2", 1, 0, 9}, {"failing3", 1, -1, 0},
  };
  // Stable sort is needed: the ties (busy/busy2 and the failing entries) keep their list order
  // only because equal elements are not reordered.
  std::stable_sort(servers.begin(), servers.end(), ServerGoesFirst);
  EXPECT_EQ(HostsOf(servers),
            (QStringList{"positive", "quiet", "busy", "busy2", "failing1", "failing2", "failing3"}));
}

// The order must be a strict weak ordering, or sorting is undefined: irreflexive, asymmetric,
// transitive, and "neither goes first" transitive as well.
TEST(ServerOrder, IsAStrictWeakOrdering) {
  // Four statuses times three counts give 12 entries; clients vary only for status 0, so the other
  // statuses add equal duplicates to check as well.
  std::vector<TServerEntry> servers;
  for (int status : {-2, -1, 0, 1})
    for (int clients : {0, 1, 5}) servers.push_back({"h", 1, status, status == 0 ? clients : 0});
  const auto equivalent = [](const TServerEntry& a, const TServerEntry& b) {
    return !ServerGoesFirst(a, b) && !ServerGoesFirst(b, a);
  };
  for (const auto& a : servers) {
    EXPECT_FALSE(ServerGoesFirst(a, a));
    for (const auto& b : servers) {
      EXPECT_FALSE(ServerGoesFirst(a, b) && ServerGoesFirst(b, a));
      for (const auto& c : servers) {
        // Every triple is checked (12^3 = 1728), covering transitivity of both the order and its
        // equivalence.
        EXPECT_FALSE(ServerGoesFirst(a, b) && ServerGoesFirst(b, c) && !ServerGoesFirst(a, c));
        EXPECT_FALSE(equivalent(a, b) && equivalent(b, c) && !equivalent(a, c));
      }
    }
  }
}

TEST(ServerOrder, AllFailingServersKeepTheirOrder) {
  std::vector<TServerEntry> servers;
  // Statuses cycle through -1, -2 and -3, so failing entries differ in status yet must stay in
  // index order.
  for (int i = 0; i < 50; ++i) servers.push_back({QString::number(i), 1, -1 - (i % 3), 0});
  const QStringList before = HostsOf(servers);
  std::stable_sort(servers.begin(), servers.end(), ServerGoesFirst);
  EXPECT_EQ(HostsOf(servers), before);
}

class ServerListFile : public ::testing::Test {
 protected:
  // Runs once before any test of the suite, loading the core library before the playlist one.
  static void SetUpTestSuite() {
    velmora::LoadKyrnLibrary();
    velmora::LoadKyrnPlaylistLibrary();
  }
  // Every call writes to the same file name, replacing the earlier text; a failed open records a
  // failure but still returns the path.
  QString Write(const QByteArray& text) {
    const QString path = m_dir.filePath("servers.xml");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
  QTemporaryDir m_dir;
};

TEST_F(ServerListFile, LoadsAndSortsTheServers) {
  const QString path = Write(
      "<?xml version=\"1.0\"?>\n<Kyrnervers>\n"
      "<KyrnServer id=\"a\" globalip=\"10.0.0.1\" globalport=\"5881\" status=\"-1\" clientcount=\"0\"/>\n"
      "<KyrnServer id=\"b\" globalip=\"10.0.0.2\" globalport=\"6000\" status=\"0\" clientcount=\"4\"/>\n"
      "<KyrnServer id=\"c\" globalip=\"10.0.0.3\" globalport=\"6001\" status=\"0\" clientcount=\"2\"/>\n"
      "</Kyrnervers>\n");
  // Traced: c (status 0, 2 clients), then b (status 0, 4 clients), then a (status -1).
  const std::vector<TServerEntry> servers = velmora::LoadServerList(path);
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(HostsOf(servers), (QStringList{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
  EXPECT_EQ(servers[0].Port, 6001);
  EXPECT_EQ(servers[0].ClientCount, 2);
  EXPECT_EQ(servers[2].Status, -1);
}

TEST_F(ServerListFile, UnreadableFilesGiveNoServers) {
  // A missing file, malformed XML and XML with another root element all give an empty list rather
  // than an error.
  EXPECT_TRUE(velmora::LoadServerList(m_dir.filePath("missing.xml")).empty());
  EXPECT_TRUE(velmora::LoadServerList(Write("not xml at all <")).empty());
  EXPECT_TRUE(velmora::LoadServerList(Write("<?xml version=\"1.0\"?>\n<Other/>\n")).empty());
}

}  // namespace
