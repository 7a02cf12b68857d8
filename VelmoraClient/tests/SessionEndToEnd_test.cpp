// End to end, offscreen: the main window in this process runs sessions of the test server and
// meets its faults.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <optional>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <unistd.h>

#include <KyrnVideoDisplay.h>
#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/TextCap.h>
#include <kyrn_toolkit/WindowSystemClose.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Label.h>

#include "FrameRelay.h"
#include "HangWatch.h"
#include "SessionFixture.h"
#include "TinyHttpServer.h"
#include "forms/AuthenticateUnit.h"
#include "forms/DetailsDialogUnit.h"
#include "forms/HomeMenuInputUnit.h"
#include "forms/HomeMenuItem.h"
#include "userlists/LocaleKyrnList.h"
#include "localization/LocalizationUnit.h"
#include "session/IdleTimer.h"
#include "binding/Kyrn_playlist.h"
#include "settings/SettingsUnit.h"
#include "streams/Streamsunit.h"
#include "utils/AppFolders.h"
#include "utils/DownloadThread.h"

using namespace velmora;

namespace {

// The arguments of a session with the sample script and a small H.264 picture.
std::vector<std::string> SampleSessionArguments(std::vector<std::string> more = {}) {
  std::vector<std::string> arguments{"--video", "h264", "--width", "320", "--height", "240", "--fps", "30",
                                     "--audio", "none"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

TKyrnVideoSurface* FindVideoSurface(const kyrn::ui::Window& window) {
  for (QGraphicsItem* item : window.view()->controlScene()->items()) {
    if (auto* surface = dynamic_cast<TKyrnVideoSurface*>(item->toGraphicsObject())) return surface;
  }
  return nullptr;
}

// Distinct colours in a rectangle of an image, counted on a grid of samples.
int DistinctColours(const QImage& image, const QRect& area) {
  std::set<QRgb> colours;
  for (int y = area.top(); y < area.bottom(); y += 4) {
    for (int x = area.left(); x < area.right(); x += 4) colours.insert(image.pixel(x, y) & 0xF0F0F0);
  }
  return int(colours.size());
}

// The warnings logged under `category` while the object lives.
class LoggedWarnings {
 public:
  explicit LoggedWarnings(const char* category) {
    s_category = category;
    s_lines.clear();
    m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (type == QtWarningMsg && s_category == context.category) s_lines << text;
    });
  }
  ~LoggedWarnings() { qInstallMessageHandler(m_previous); }
  LoggedWarnings(const LoggedWarnings&) = delete;
  LoggedWarnings& operator=(const LoggedWarnings&) = delete;
  const QStringList& Lines() const { return s_lines; }

 private:
  static inline QByteArray s_category;
  static inline QStringList s_lines;
  QtMessageHandler m_previous;
};

// Every file under `folder`, relative to it.
QStringList FilesUnder(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(QDir(folder).relativeFilePath(it.next()));
  return files;
}

}  // namespace

TEST_F(MainFormTest, ASessionShowsTheVideoInTheScriptsDisplayAndEndsWhenTheWindowCloses) {
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments()));
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  EXPECT_TRUE(m_form->ContentScreen().IsShown());
  EXPECT_FALSE(m_form->WaitScreen().IsShown());
  EXPECT_TRUE(m_form->StartScreen() == nullptr || !m_form->StartScreen()->IsShown());
  EXPECT_TRUE(m_form->IdleTimer().IsDispatching());

  TKyrnVideoSurface* surface = nullptr;
  ASSERT_TRUE(SpinUntil([&] {
    surface = FindVideoSurface(*m_form);
    return surface != nullptr && !surface->LastFrame().isNull() && !surface->PictureRect().isEmpty();
  }));
  EXPECT_EQ(surface->FrameWidth(), 320);
  EXPECT_EQ(surface->FrameHeight(), 240);
  // The picture as the window paints it: the server's moving picture, not an empty display.
  const QImage painted = m_form->view()->renderToImage();
  const QRect picture = surface->mapRectToScene(surface->PictureRect()).toAlignedRect() & painted.rect();
  ASSERT_GT(picture.width(), 50);
  ASSERT_GT(picture.height(), 50);
  EXPECT_GT(DistinctColours(painted, picture), 8);

  // Closing the window leaves the server first; the program ends once the session has ended.
  m_form->close();
  EXPECT_EQ(m_terminated, 0);
  ASSERT_TRUE(SpinUntil([&] { return m_terminated == 1; }));
  EXPECT_FALSE(m_form->IsSessionRunning());
  EXPECT_EQ(m_form->MainContainer(), nullptr);
  EXPECT_TRUE(m_sink.Messages.empty());
  // The session's script folder went with it.
  EXPECT_TRUE(FilesUnder(GetAppDataPath("/Scripts")).isEmpty()) << FilesUnder(GetAppDataPath("/Scripts")).join(",").toStdString();
}

namespace {

const char* const kBrokenScript = "void main() { int x = ; }\n";

}  // namespace

// Every failed preparation leaves the server before the user is told (one message, by key)
// and returns to the start page; nothing of a hostile package lands outside its session folder.
TEST_F(MainFormTest, AFailedPreparationLeavesTheServerFirstThenTellsTheUser) {
  QTemporaryDir scripts;
  const std::string broken = WriteSessionPackage(scripts, kBrokenScript).toStdString();
  struct Case {
    std::vector<std::string> arguments;
    const char* key;
  };
  const Case cases[] = {
      {{"--content-status", "255"}, "BasicInfosErrorString"},            // an old server
      {{"--script-package", "hostile:slash-in-name"}, "ProgramErrorString"},
      {{"--script-package", "hostile:script-name-escape"}, "ProgramErrorString"},
      {{"--script-folder", broken}, "BuildFailedString"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + (" " + c.arguments.back()));
    ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments(c.arguments)));
    ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty() && BackAtStart(); }));
    ASSERT_EQ(m_sink.Keys(), QStringList{c.key});
    EXPECT_EQ(m_sink.Messages[0].ConnectionState, int(TConnection::Lost));
    EXPECT_TRUE(m_sink.ModalTexts.isEmpty());
    EXPECT_EQ(m_form->MainContainer(), nullptr);
    EXPECT_EQ(m_terminated, 0);
    m_form.reset();
    m_sink.Messages.clear();
  }
  // Only the client's own files: settings, language files, the user's lists, the contents
  // list; no escaped name anywhere.
  const QStringList own = {"user.conf", "locale/", "history_list.xml", "favorite_list.xml", "data_list.xml"};
  for (const QString& file : FilesUnder(m_data.path())) {
    EXPECT_TRUE(std::any_of(own.begin(), own.end(),
                            [&](const QString& name) { return file.startsWith("BRIVEL/Velmora61/" + name); }))
        << file.toStdString();
  }
  EXPECT_FALSE(QFile::exists("/tmp/velmora-hostile-absolute.txt"));
}

TEST_F(MainFormTest, ABuildFailureInDebugModeShowsTheErrorFormWithTheMessagesOldestFirst) {
  QTemporaryDir scripts;
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--script-folder", WriteSessionPackage(scripts, kBrokenScript).toStdString(),
                              "--script-debug", "1"})));
  ASSERT_TRUE(SpinUntil([&] { return !m_sink.ModalTexts.isEmpty() && BackAtStart(); }));
  EXPECT_TRUE(m_sink.Messages.empty());
  ASSERT_EQ(m_sink.ModalCaptions, QStringList{"Script Errors"});
  const QStringList shown = m_sink.ModalTexts[0].split('\n');
  ASSERT_GE(shown.size(), 3);
  EXPECT_EQ(shown[0], Localization->Translate("ProgramMessagesString"));
  EXPECT_EQ(shown[1], "");
  // The debug memo holds the newest message on top; the error form lists them oldest first.
  const QStringList memo = m_form->ContentScreen().DebugLinesOldestFirst();
  EXPECT_EQ(shown.mid(2), memo);
  EXPECT_TRUE(shown.mid(2).join('\n').contains("test.velscript")) << m_sink.ModalTexts[0].toStdString();
}

TEST_F(MainFormTest, ClosingWhilePreparingLeavesAtOnceAndEndsAfterThePreparation) {
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--no-script-answer"})));
  ASSERT_TRUE(SpinUntil([&] { return m_form->IsPreparing(); }));
  SpinFor(200);  // the preparation now waits for the package
  m_form->close();
  // The window did not wait for the preparation: it is still under way.
  EXPECT_TRUE(m_form->IsPreparing());
  EXPECT_EQ(m_terminated, 0);
  ASSERT_TRUE(SpinUntil([&] { return m_terminated == 1; }));
  EXPECT_FALSE(m_form->IsPreparing());
  EXPECT_TRUE(m_sink.Messages.empty());  // the user asked to close: nothing stands in the way
}

TEST_F(MainFormTest, AServerThatNeverSendsThePackageEndsThePreparation) {
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--no-script-answer"})));
  ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty() && BackAtStart(); }));
  EXPECT_EQ(m_sink.Keys(), QStringList{"ProgramErrorString"});
  EXPECT_EQ(m_sink.Messages[0].ConnectionState, int(TConnection::Lost));
}

TEST_F(MainFormTest, TheWindowStaysResponsiveUnderADataFlood) {
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--data-flood", "200000"})));
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); }));
  velmora::TKyrnDataStream* stream = m_form->Connection().ConnectDataStream();
  ASSERT_NE(stream, nullptr);
  // Dispatch is bounded per pulse: the event loop keeps serving other timers while the flood's
  // updates wait to be dispatched, however slowly the machine runs.
  int ticksWithUpdatesWaiting = 0;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] { ticksWithUpdatesWaiting += stream->Queue().Count() > 0; });
  probe.start(10);
  EXPECT_TRUE(SpinUntil([&] { return ticksWithUpdatesWaiting >= 20; })) << ticksWithUpdatesWaiting;
  probe.stop();
  EXPECT_TRUE(SessionRunning());
  m_form->close();
  EXPECT_TRUE(SpinUntil([&] { return m_terminated == 1; }));
}

TEST_F(MainFormTest, AChannelTheServerDropsNeverTakesTheClientDown) {
  for (const char* channels : {"1", "4"}) {  // the video channel, the data channel
    SCOPED_TRACE(channels);
    ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--fault", std::string("drop-after:20,channels:") + channels})));
    ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); }));
    SpinFor(1500);
    // The session either goes on without that channel or has ended at the start page (an end
    // under way settles at the next turns of the idle timer).
    EXPECT_TRUE(SpinUntil([&] { return SessionRunning() || BackAtStart(); }));
    m_form->close();
    EXPECT_TRUE(SpinUntil([&] { return m_terminated == 1 || BackAtStart(); }));
    m_form.reset();
    m_terminated = 0;
  }
}

TEST_F(MainFormTest, ThreeRefusedPasswordsDisconnectAndANewConnectionCountsAfresh) {
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--auth", "password", "--password", "right"})));
  TAuthenticateForm& screen = m_form->AuthenticateScreen();
  ASSERT_TRUE(SpinUntil([&] { return screen.IsShown(); }));
  EXPECT_EQ(screen.Mode, TAuthenticateForm::PasswordMode);
  for (int attempt = 0; attempt < 3; ++attempt) {
    screen.PasswordEdit->setText("wrong");
    screen.AuthenticateButtonClick();
  }
  EXPECT_EQ(m_sink.Keys(), (QStringList{"InvalidPasswordString", "InvalidPasswordString", "InvalidPassword3TimesString"}));
  EXPECT_NE(m_sink.Messages[2].ConnectionState, int(TConnection::Connected));
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));

  m_form->ConnectToServer(QString("kyrn://127.0.0.1:%1").arg(m_server->port()));
  ASSERT_TRUE(SpinUntil([&] { return screen.IsShown(); }));
  EXPECT_EQ(m_form->AuthenticationFailures(), 0);
  screen.PasswordEdit->setText("right");
  screen.AuthenticateButtonClick();
  EXPECT_TRUE(SpinUntil([&] { return SessionRunning(); }));
}

TEST_F(MainFormTest, AnUnreachableServerIsReportedAndTheStartPageShows) {
  // A port nobody listens on: the test server's, once it has stopped.
  int port = 0;
  {
    velmora::testserver::TestServerProcess probe({"--video", "none", "--audio", "none"});
    ASSERT_TRUE(probe.started()) << probe.error();
    port = probe.port();
  }
  OpenMainForm({QString("kyrn://127.0.0.1:%1").arg(port)});
  ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
  EXPECT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  EXPECT_EQ(m_sink.Keys(), QStringList{"CannotConnectToServerString"});
}

// The main window's additions to the script's Script object, and the script's OnDisconnect
// running (with the script still alive) before the session's end is handled.
TEST_F(MainFormTest, TheScriptReachesTheAuthorNameAndSettingsAndHearsTheDisconnection) {
  QTemporaryDir scripts;
  const QString folder = WriteSessionPackage(scripts, R"(
void Left(VelmoraConnection@ Caller) { Script.AuthorName = Script.AuthorName + " left"; }
void main() {
  string longName;
  for (int i = 0; i < 1000; ++i) longName += "\u00e9";
  Script.AuthorName = longName;
  Script.AuthorName = "Ann " + Script.AuthorName.length();
  Script.SaveSettings();
  Script.AuthorName = Script.AuthorName + " Smith";
  @Connection.OnDisconnect = @Left;
}
)");
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--script-folder", folder.toStdString()})));
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  // A name set past the cap was kept as its first 256 characters (512 bytes of UTF-8).
  EXPECT_EQ(VelmoraSettings->AuthorName, "Ann 512 Smith");
  // SaveSettings wrote what was set before it, with the script's language.
  {
    TVelmoraSettings saved(GetAppDataPath("/user.conf"));
    EXPECT_EQ(saved.AuthorName, "Ann 512");
    EXPECT_EQ(saved.Language, "en");
  }
  m_form->close();
  ASSERT_TRUE(SpinUntil([&] { return m_terminated == 1; }));
  EXPECT_EQ(VelmoraSettings->AuthorName, "Ann 512 Smith left");
}

// A script's author name, even one of 16 MiB, keeps at most the settings' 256 characters: the
// settings file that holds it is written when the program ends.
TEST_F(MainFormTest, TheScriptsAuthorNameIsCutToTheSettingsCap) {
  QTemporaryDir scripts;
  const QString folder = WriteSessionPackage(scripts, R"(
void main() {
  string name = "n";
  while (name.length() < 16777216) name += name;
  Script.AuthorName = name;
}
)");
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--script-folder", folder.toStdString()})));
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  EXPECT_EQ(VelmoraSettings->AuthorName.size(), qsizetype(TVelmoraSettings::kMaxAuthorNameLength));
}

namespace {

// A server list of `servers` (address, port, status, client count) as the content site sends it.
QByteArray ServerListReply(const std::vector<std::tuple<QString, int, int, int>>& servers) {
  QByteArray body = "<?xml version=\"1.0\"?>\n<Kyrnervers>\n";
  int id = 0;
  for (const auto& [host, port, status, clients] : servers) {
    body += QString("<KyrnServer id=\"%1\" globalip=\"%2\" globalport=\"%3\" status=\"%4\" clientcount=\"%5\" "
                    "clientmax=\"10\" framecount=\"0\"/>\n")
                .arg(++id)
                .arg(host)
                .arg(port)
                .arg(status)
                .arg(clients)
                .toUtf8();
  }
  body += "</Kyrnervers>\n";
  return Reply(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: ") +
                   QByteArray::number(body.size()),
               body);
}

// A port of 127.0.0.1 that refuses every connection for the rest of the test program: a socket
// bound to it that never listens, so that no server of a test running beside this one can be
// given the port meanwhile (a port only found free could be, and would then answer).
int UnusedPort() {
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (held < 0 || ::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no port of 127.0.0.1 could be held";
    return 0;
  }
  return ntohs(address.sin_port);  // the socket stays open until the program ends
}

}  // namespace

TEST_F(MainFormTest, AServerListIsTriedInOrderUntilAServerAnswers) {
  m_server = std::make_unique<velmora::testserver::TestServerProcess>(SampleSessionArguments());
  ASSERT_TRUE(m_server->started()) << m_server->error();
  // The dead server has fewer clients, so it is tried first; it is passed over in silence.
  TinyHttpServer site(ServerListReply({{"127.0.0.1", m_server->port(), 0, 5}, {"127.0.0.1", UnusedPort(), 0, 1}}));
  const QString list = site.Url("kyrnlist");
  OpenMainForm({list});
  EXPECT_EQ(m_form->ListAddress(), list);
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  EXPECT_TRUE(m_sink.Messages.empty());
  EXPECT_EQ(site.Requests(), 1);
}

TEST_F(MainFormTest, AServerListWithoutAnAnsweringServerEndsAtTheStartPage) {
  struct Case {
    QByteArray reply;
    QStringList keys;
  };
  const Case cases[] = {
      {ServerListReply({}), {"NoServerInListString"}},                // no server at all
      {ServerListReply({{"127.0.0.1", UnusedPort(), -1, 0}}), {"NoServerInListString"}},  // none answers
      // The list address fails as a contents list too: the user's own list is opened.
      {Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0", ""), {"CannotRetrieveServers", "UserDefaultListString"}},
  };
  for (const Case& c : cases) {
    TinyHttpServer site(c.reply);
    OpenMainForm({site.Url("kyrnlist")});
    // The server list, then the same address as a contents list (which holds none).
    ASSERT_TRUE(SpinUntil([&] { return site.Requests() == 2 && BackAtStart(); }));
    ASSERT_TRUE(TrialsSettled());
    EXPECT_EQ(m_sink.Keys(), c.keys);
    m_form.reset();
    m_sink.Messages.clear();
  }
}

// A started session enters the history under its server, or under the content whose server
// list led to it; the script's bookmark request enters the favourites. One server or content
// stays one entry. (The test server's project has no thumbnail: the entries name no image.)
TEST_F(MainFormTest, SessionsEnterTheHistoryAndBookmarksTheFavourites) {
  QTemporaryDir scripts;
  const QString folder = WriteSessionPackage(scripts, "void main() { Project.AddToBookmarks(); }\n");
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--script-folder", folder.toStdString()})));
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  const QString serverId = QString("127.0.0.1:%1").arg(m_server->port());
  const auto entries = [](TLocaleKyrnList& list) {
    std::vector<TPlaylistEntry> all;
    for (int i = 0; i < list.Count(); ++i) all.push_back(EntryOf(*list.GetItem(i)));
    return all;
  };
  std::vector<TPlaylistEntry> history = entries(m_form->History());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Id, serverId);
  EXPECT_EQ(history[0].Title, "Test project");
  EXPECT_EQ(history[0].Copyright, "Velmora test server");
  EXPECT_EQ(history[0].Image, "");
  EXPECT_FALSE(history[0].Date.isEmpty());
  const std::vector<TPlaylistEntry> favourites = entries(m_form->Favorites());
  ASSERT_EQ(favourites.size(), 1u);
  EXPECT_EQ(favourites[0].Id, serverId);
  m_form->Connection().Disconnect();
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));

  // The same server through a content's server list: the content's id, beside the server's.
  TinyHttpServer site(ServerListReply({{"127.0.0.1", m_server->port(), 0, 0}}));
  m_form->OpenList(QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getservers&id=demo-7").arg(site.Port()));
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  history = entries(m_form->History());
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].Id, "demo-7");
  EXPECT_EQ(entries(m_form->Favorites()).size(), 2u);
  m_form->Connection().Disconnect();
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));

  // Joined again by its address: still one entry for the server.
  m_form->ConnectToServer("kyrn://" + serverId);
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); }));
  history = entries(m_form->History());
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].Id, "demo-7");
  EXPECT_EQ(history[1].Id, serverId);
}

// A contents list that cannot be read falls back: any list to the user's own, the user's own to
// the built-in default one.
TEST_F(MainFormTest, AContentsListThatFailsFallsBackToTheUsersListThenToTheDefaultOne) {
  TinyHttpServer broken(Reply("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0", ""));
  const QString brokenList =
      QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getcontents&id=gone").arg(broken.Port());
  const QString userList = m_userList;
  OpenMainForm({brokenList});
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  EXPECT_EQ(m_sink.Keys(), QStringList{"UserDefaultListString"});
  EXPECT_EQ(m_form->ListAddress(), userList);
  EXPECT_EQ(m_form->StartScreen()->CurrentListURL, userList);
  m_form.reset();
  m_sink.Messages.clear();

  {
    TVelmoraSettings settings(GetAppDataPath("/user.conf"));
    settings.ContentsListURL = brokenList;
  }
  OpenMainForm({});
  ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
  EXPECT_EQ(m_sink.Keys(), QStringList{"Q9DefaultListString"});
  ASSERT_NE(m_form->LoadingStartScreen(), nullptr);
  EXPECT_EQ(m_form->LoadingStartScreen()->CurrentListURL, TVelmoraSettings::GetDefaultListURL());
  m_form.reset();
  m_sink.Messages.clear();

  // Without a list of the user's own a typed list falls back to the default one, and the
  // message names that list and says why the typed one failed.
  {
    TVelmoraSettings settings(GetAppDataPath("/user.conf"));
    settings.ContentsListURL.clear();
  }
  OpenMainForm({brokenList});
  ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
  EXPECT_EQ(m_sink.Keys().value(0), "OtherDefaultListString");
  EXPECT_EQ(m_sink.Messages[0].Text,
            "Cannot read this contents list. The default contents list is opened instead.\n"
            "The answer of the server cannot be used.");
  // The default list is the one that opens (or fails in turn, without a network).
  const THomeMenuForm* opened = m_form->LoadingStartScreen() ? m_form->LoadingStartScreen() : m_form->StartScreen();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->CurrentListURL, TVelmoraSettings::GetDefaultListURL());
}

// At its start the client empties the Scripts folder of the session folders that clients
// which ended without cleaning up left there, but not of one another running client holds.
TEST_F(MainFormTest, AStartRemovesLeftOverSessionFoldersButNotAnotherClientsOne) {
  const QString scripts = GetAppDataPath("/Scripts");
  const QString crashed = scripts + "/20260101000000000";
  const QString running = scripts + "/20260101000000001";
  ASSERT_TRUE(QDir().mkpath(crashed + "/session.velscriptresources"));
  ASSERT_TRUE(QDir().mkpath(running));
  QFile leftOver(crashed + "/session.velscriptresources/big.bin");
  ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
  leftOver.close();
  const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  OpenMainForm({});
  EXPECT_FALSE(QFileInfo::exists(crashed));
  EXPECT_TRUE(QFileInfo(running).isDir());
  ::close(held);
}

namespace {

// Paints the window until no item of the start screen downloads or decodes any more.
bool ThumbnailsSettled(TMainForm& form) {
  form.view()->renderToImage();
  for (THomeMenuItem* item : form.StartScreen()->Items())
    if (item->HasDownload() || item->PictureState() == THomeMenuItem::TPictureState::Loading) return false;
  return true;
}

}  // namespace

// The test server's content site from its contents list to a running session: the list opens
// the start screen, the thumbnails arrive in the cache, and Connect in an item's details joins
// the server its server list names, entering the content's id into the history.
TEST_F(MainFormTest, TheContentSitesListOpensTheStartScreenAndAnItemJoinsItsServer) {
  m_server = std::make_unique<velmora::testserver::TestServerProcess>(SampleSessionArguments({"--content-site"}));
  ASSERT_TRUE(m_server->started() && m_server->contentSitePort() > 0) << m_server->error();
  const QString site = QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getcontents&id=").arg(m_server->contentSitePort());
  OpenMainForm({site + "demo"});
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); })) << m_sink.Keys().join(",").toStdString();
  THomeMenuForm& screen = *m_form->StartScreen();
  EXPECT_EQ(screen.View(), THomeMenuForm::TView::AllContents);
  EXPECT_EQ(screen.TitleLabel->text(), "Velmora demo contents");
  ASSERT_EQ(screen.Items().size(), 3u);
  ASSERT_TRUE(SpinUntil([&] { return ThumbnailsSettled(*m_form); }));
  for (THomeMenuItem* item : screen.Items()) EXPECT_EQ(item->Thumbnail().size(), QSize(192, 144));
  EXPECT_EQ(FilesUnder(THomeMenuForm::ThumbnailCacheFolder()).size(), 3);

  const QString id = screen.Items()[1]->Entry().Id;
  screen.ItemClick(screen.Items()[1]);
  screen.DetailsDialog().ConnectButton->click();
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  ASSERT_EQ(m_form->History().Count(), 1);
  EXPECT_EQ(EntryOf(*m_form->History().GetItem(0)).Id, id);
  EXPECT_TRUE(m_sink.Messages.empty());
}

// The site's hostile list: Image values that climb out of the cache or name absolute paths
// only ever become hashed names inside the cache folder.
TEST_F(MainFormTest, TheContentSitesHostileListWritesNothingOutsideTheCache) {
  m_server = std::make_unique<velmora::testserver::TestServerProcess>(
      std::vector<std::string>{"--content-site", "--data", "off", "--video", "none", "--audio", "none"});
  ASSERT_TRUE(m_server->started() && m_server->contentSitePort() > 0) << m_server->error();
  OpenMainForm({QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getcontents&id=hostile")
                    .arg(m_server->contentSitePort())});
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  ASSERT_EQ(m_form->StartScreen()->Items().size(), 3u);
  ASSERT_TRUE(SpinUntil([&] { return ThumbnailsSettled(*m_form); }));
  const QString cache = THomeMenuForm::ThumbnailCacheFolder();
  for (const QString& file : FilesUnder(m_data.path())) {
    const QString path = m_data.path() + "/" + file;
    if (path.startsWith(cache + "/")) {
      EXPECT_FALSE(QFileInfo(path).fileName().contains("outside")) << file.toStdString();
    } else {
      EXPECT_TRUE(file.startsWith("BRIVEL/Velmora61/")) << file.toStdString();
      EXPECT_FALSE(file.contains("Thumbnails")) << file.toStdString();
    }
  }
  EXPECT_FALSE(QFile::exists("/tmp/velmora-hostile.jpg"));
}

// ---- bounded waits: server trials, the wait screen's Cancel, a preparation held by progress --

namespace {

// A peer that accepts connections and sends each `answer` at once, whatever it is asked, then
// never another word; with an empty one it stays silent and a client waits for its greeting.
class SilentServer {
 public:
  explicit SilentServer(QByteArray answer = {}) {
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    QObject::connect(&m_server, &QTcpServer::newConnection, [this, answer] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(&m_server);
        if (!answer.isEmpty()) socket->write(answer);
        ++m_connections;
      }
    });
  }
  int Port() const { return m_server.serverPort(); }
  int Connections() const { return m_connections; }

 private:
  QTcpServer m_server;
  int m_connections = 0;
};

// A peer on a thread of its own that reads what its first client sends until the client has
// sent all it will, as an HTTP server reads its request line up to a line end or the end of
// the stream, then sends `answer` and closes.
class EndOfRequestServer {
 public:
  explicit EndOfRequestServer(QByteArray answer) : m_answer(std::move(answer)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(m_listener, 4), 0);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~EndOfRequestServer() {
    ::shutdown(m_listener, SHUT_RDWR);  // ends an accept still waiting
    m_thread.join();
    ::close(m_listener);
  }
  int Port() const { return m_port; }

 private:
  void Serve() {
    const int peer = ::accept(m_listener, nullptr, nullptr);
    if (peer < 0) return;
    char request[512];
    while (::recv(peer, request, sizeof request, 0) > 0) {
    }
    ::send(peer, m_answer.constData(), size_t(m_answer.size()), MSG_NOSIGNAL);
    ::close(peer);
  }

  QByteArray m_answer;
  int m_listener = -1;
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace

// Only the first servers of a list, in its order, are tried: a list of refusing servers with the
// answering one in eleventh place ends at the start page.
TEST_F(MainFormTest, OnlyTheFirstTenServersOfAListAreTried) {
  m_server = std::make_unique<velmora::testserver::TestServerProcess>(SampleSessionArguments());
  ASSERT_TRUE(m_server->started()) << m_server->error();
  const int dead = UnusedPort();
  std::vector<std::tuple<QString, int, int, int>> servers;
  for (int i = 0; i < 10; ++i) servers.emplace_back("127.0.0.1", dead, 0, i);
  servers.emplace_back("127.0.0.1", m_server->port(), 0, 50);  // the most clients: last
  TinyHttpServer site(ServerListReply(servers));
  OpenMainForm({site.Url("kyrnlist")});
  // The server list, then the same address as a contents list once no server answered.
  ASSERT_TRUE(SpinUntil([&] { return site.Requests() == 2 && BackAtStart(); }));
  ASSERT_TRUE(TrialsSettled());
  EXPECT_FALSE(SessionRunning());
  EXPECT_NE(m_form->Connection().GetState(), TConnection::Connected);
}

// A server that accepts and stays silent is tried on a thread of its own: the window keeps
// serving its timers, and the wait screen's Cancel (or closing the window) ends the trial at
// once, back to the start screen.
TEST_F(MainFormTest, ServerTrialsKeepTheWindowResponsiveAndEndAtOnceOnCancelOrClose) {
  for (const bool closeWindow : {false, true}) {
    SCOPED_TRACE(closeWindow ? "close" : "cancel");
    OpenMainForm({});
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    SilentServer silent;
    // The silent server five times over: the trials last far longer than this test looks at
    // them, also on a loaded machine.
    const std::tuple<QString, int, int, int> entry{"127.0.0.1", silent.Port(), 0, 0};
    TinyHttpServer site(ServerListReply({entry, entry, entry, entry, entry}));
    m_form->OpenList(site.Url("kyrnlist"));
    ASSERT_TRUE(SpinUntil([&] { return silent.Connections() >= 1; }));
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(10);
    // Inside the trials: a UI thread blocked in a trial would not tick at all until the trials
    // had ended, and they are still on after three ticks.
    ASSERT_TRUE(SpinUntil([&] { return ticks >= 3; }));
    ASSERT_TRUE(m_form->IsTryingServers());
    ASSERT_TRUE(m_form->WaitScreen().IsCancellable());
    // The status line says which server of how many is tried.
    EXPECT_EQ(m_form->WaitScreen().Status(), "WaitServerTrialString");
    EXPECT_EQ(m_form->WaitScreen().StatusLabel->text(),
              QString("Trying server 1 of 5 (127.0.0.1:%1)…").arg(silent.Port()));
    if (closeWindow) {
      m_form->close();
      EXPECT_FALSE(m_form->IsTryingServers());
      EXPECT_TRUE(SpinUntil([&] { return m_terminated == 1; }));
    } else {
      m_form->WaitScreen().CancelButtonClick();
      EXPECT_FALSE(m_form->IsTryingServers());
      EXPECT_TRUE(BackAtStart());
      EXPECT_FALSE(m_form->WaitScreen().IsCancellable());
      ASSERT_TRUE(TrialsSettled());
      EXPECT_TRUE(BackAtStart());
    }
    EXPECT_TRUE(m_sink.Messages.empty());
    m_form.reset();
    m_terminated = 0;
  }
}

// The Cancel of the wait screen while the server list downloads from a site that never answers.
TEST_F(MainFormTest, CancelDuringTheServerListsDownloadReturnsToTheStartScreen) {
  OpenMainForm({});
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  TinyHttpServer site{QByteArray()};  // never answers
  m_form->OpenList(site.Url("kyrnlist"));
  ASSERT_TRUE(SpinUntil([&] { return site.Requests() == 1; }));
  EXPECT_FALSE(BackAtStart());
  m_form->WaitScreen().CancelButtonClick();
  EXPECT_TRUE(BackAtStart());
  // The given-up download ends (and is deleted once its end has been delivered) without
  // changing the screen or saying anything.
  ASSERT_TRUE(SpinUntil([] { return TDownloadThread::Existing() == 0; }));
  ASSERT_TRUE(RunWhatWasPosted());
  EXPECT_TRUE(BackAtStart());
  EXPECT_TRUE(m_sink.Messages.empty());
}

namespace {

// Stands in for the playlist library's reading of a server list while it lives: it notes the
// thread of each reading and, while held, keeps the reading waiting (at most 5 s, so that a
// reading on the UI thread fails a test rather than hangs it) before the library reads.
class ServerListReadProbe {
 public:
  ServerListReadProbe() : m_original(kyrn_playlist_api.kyrn_serverlist_load) {
    s_probe = this;
    kyrn_playlist_api.kyrn_serverlist_load = &Load;
  }
  ~ServerListReadProbe() {
    Release();
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_inside == 0; });
    kyrn_playlist_api.kyrn_serverlist_load = m_original;
    s_probe = nullptr;
  }
  ServerListReadProbe(const ServerListReadProbe&) = delete;
  ServerListReadProbe& operator=(const ServerListReadProbe&) = delete;

  void Hold() {
    std::lock_guard lock(m_lock);
    m_held = true;
  }
  void Release() {
    std::lock_guard lock(m_lock);
    m_held = false;
    m_changed.notify_all();
  }
  int Readings() const {
    std::lock_guard lock(m_lock);
    return m_readings;
  }
  QThread* LastReader() const {
    std::lock_guard lock(m_lock);
    return m_lastReader;
  }

 private:
  static int Load(kyrn_serverlist** list, const char* path) {
    ServerListReadProbe& probe = *s_probe;
    {
      std::unique_lock lock(probe.m_lock);
      ++probe.m_readings;
      ++probe.m_inside;
      probe.m_lastReader = QThread::currentThread();
      // Held until the test releases it; the bound only keeps a failed test from hanging.
      probe.m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return !probe.m_held; });
    }
    const int result = probe.m_original(list, path);
    std::lock_guard lock(probe.m_lock);
    --probe.m_inside;
    probe.m_changed.notify_all();
    return result;
  }

  static inline ServerListReadProbe* s_probe = nullptr;
  const decltype(kyrn_playlist_api.kyrn_serverlist_load) m_original;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false;
  int m_readings = 0;
  int m_inside = 0;
  QThread* m_lastReader = nullptr;
};

}  // namespace

// A downloaded server list is read on a worker, never on the UI thread: while its reading is
// held, the window runs its loop and the wait screen's Cancel gives the list up at once; the
// servers of a list given up are never tried.
TEST_F(MainFormTest, AServerListIsReadOffTheUiThreadAndCancelGivesItsReadingUp) {
  OpenMainForm({});
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  TinyHttpServer site(ServerListReply({{"127.0.0.1", UnusedPort(), 0, 0}}));
  ServerListReadProbe probe;
  probe.Hold();
  m_form->OpenList(site.Url("kyrnlist"));
  ASSERT_TRUE(SpinUntil([&] { return probe.Readings() == 1; }));
  EXPECT_NE(probe.LastReader(), QThread::currentThread());
  EXPECT_FALSE(BackAtStart());
  EXPECT_TRUE(m_form->WaitScreen().IsCancellable());
  m_form->WaitScreen().CancelButtonClick();
  EXPECT_TRUE(BackAtStart());
  probe.Release();
  // The reading given up returns on its worker and what it posts runs: nothing comes after.
  QThreadPool::globalInstance()->waitForDone();
  ASSERT_TRUE(TrialsSettled());
  EXPECT_TRUE(BackAtStart());
  EXPECT_FALSE(m_form->IsTryingServers());
  // No trial, no message, and the address was not taken for a contents list.
  EXPECT_TRUE(m_sink.Messages.empty()) << m_sink.Keys().join(",").toStdString();
  EXPECT_EQ(site.Requests(), 1);
}

// A server that answers every command with progress and never with its result: the wait
// screen's Cancel ends the preparation by aborting its wait for the result, which does not run
// out, and the start screen shows without a message; closing the window ends it the same way.
TEST_F(MainFormTest, APreparationHeldByEndlessProgressEndsOnCancelAndOnClose) {
  for (const bool closeWindow : {false, true}) {
    SCOPED_TRACE(closeWindow ? "close" : "cancel");
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(
        SampleSessionArguments({"--fault", "endless-progress:100"}));
    ASSERT_TRUE(m_server->started()) << m_server->error();
    FrameRelay relay(m_server->port());
    OpenMainForm({QString("kyrn://127.0.0.1:%1").arg(relay.Port())});
    // The preparation has sent its first command and waits for the result.
    ASSERT_TRUE(SpinUntil([&] { return relay.ProgressAnswers() >= 1; }));
    ASSERT_TRUE(m_form->IsPreparing());
    EXPECT_TRUE(m_form->WaitScreen().IsCancellable());
    if (closeWindow) {
      EXPECT_TRUE(GivingUpAbortsTheWait([&] { m_form->close(); }, [&] { return m_terminated == 1; }));
    } else {
      EXPECT_TRUE(GivingUpAbortsTheWait([&] { m_form->WaitScreen().CancelButtonClick(); }, [&] { return BackAtStart(); }));
    }
    EXPECT_FALSE(m_form->IsPreparing());
    EXPECT_TRUE(m_sink.Messages.empty()) << m_sink.Keys().join(",").toStdString();
    m_form.reset();
    m_server.reset();
    m_terminated = 0;
  }
}

// ---- the end of a session under a running script call ---------------------------------------

namespace {

// A delayed event that may leave the server itself, then waits in a modal window and writes
// the author name once the window is gone.
QString ModalWindowScript(bool disconnect) {
  return QString(R"(
void Later(Object@ Caller) {
  %1
  Window@ w = MainContainer.CreateChildWindow();
  w.ShowModal();
  Script.AuthorName = "after the window";
}
void main() {
  Script.AuthorName = "before";
  Script.SetDelayedEvent(100, @Later);
}
)")
      .arg(disconnect ? "Connection.Disconnect();" : "");
}

}  // namespace

// The connection is lost while a script call waits in a modal window: the window closes, the
// call returns and finishes on a live script, and only then does the session end.
TEST_F(MainFormTest, ALostConnectionClosesTheScriptsModalWindowAndEndsTheSessionAfterTheCall) {
  struct Case {
    const char* name;
    bool scriptDisconnects;
    std::vector<std::string> faults;
    QStringList keys;  // the server's end is told, the script's is not
  };
  const Case cases[] = {
      {"the script leaves", true, {}, {}},
      {"the data channel drops",
       false,
       {"--data", "on", "--data-interval-ms", "100", "--fault", "drop-after:30,channels:4"},
       {"ConnectionLostString"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing but the end of the session closes the window: when that fails, the call, and the
    // test with it, waits in the window's event loop for good.
    const HangWatch watch(std::string("the session where ") + c.name, std::chrono::seconds(60));
    QTemporaryDir scripts;
    const QString folder = WriteSessionPackage(scripts, ModalWindowScript(c.scriptDisconnects));
    std::vector<std::string> arguments = c.faults;
    arguments.insert(arguments.end(), {"--script-folder", folder.toStdString()});
    ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments(arguments)));
    ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    EXPECT_EQ(VelmoraSettings->AuthorName, "after the window");
    EXPECT_EQ(m_form->MainContainer(), nullptr);
    EXPECT_EQ(m_sink.Keys(), c.keys);
    EXPECT_EQ(m_terminated, 0);
    m_form.reset();
    m_sink.Messages.clear();
  }
}

// The window manager's close while a script call waits in a modal window: Qt drops it for the
// main window the modal window blocks, the main window still takes it, and the session ends
// (the modal window closes, the call returns) and then the program.
TEST_F(MainFormTest, AWindowManagerCloseDuringAScriptsModalWindowEndsTheSessionAndTheProgram) {
  QTemporaryDir scripts;
  const QString folder = WriteSessionPackage(scripts, ModalWindowScript(false));
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--script-folder", folder.toStdString()})));
  // The modal window's loop runs inside the event loop of the test: the request is made from a
  // timer inside it, once, as what the window manager's request comes to after Qt dropped it.
  int requests = 0;
  bool taken = false;
  QTimer windowManager;
  QElapsedTimer sinceRequest;
  QObject::connect(&windowManager, &QTimer::timeout, [&] {
    // A request not taken leaves the modal window open: the test ends its wait itself, late.
    if (requests > 0 && sinceRequest.hasExpired(8000)) m_form->Session().CloseScriptHost();
    if (requests > 0 || !SessionRunning() || !m_form->isBlocked()) return;
    ++requests;
    sinceRequest.start();
    taken = kyrn::ui::closeBlockedWindow(m_form->widget()->winId());
  });
  windowManager.start(20);
  ASSERT_TRUE(SpinUntil([&] { return m_terminated == 1; })) << m_sink.Keys().join(",").toStdString();
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(taken);
  EXPECT_EQ(VelmoraSettings->AuthorName, "after the window");
  EXPECT_FALSE(SessionRunning());
  EXPECT_FALSE(m_form->isBlocked());
  EXPECT_NE(m_form->Connection().GetState(), TConnection::Connected);
  EXPECT_TRUE(m_sink.Messages.empty()) << m_sink.Keys().join(",").toStdString();
}

// ---- authentication ----------------------------------------------------------------------------

// The user name and the password stay in their fields for no longer than one try, whatever
// its outcome.
TEST_F(MainFormTest, TheLoginFieldsKeepNothingAfterATry) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool withUser;
  };
  const Case cases[] = {
      {"password", {"--auth", "password", "--password", "right"}, false},
      {"user and password", {"--auth", "user", "--user", "ann", "--password", "right"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments(c.arguments)));
    TAuthenticateForm& screen = m_form->AuthenticateScreen();
    ASSERT_TRUE(SpinUntil([&] { return screen.IsShown(); }));
    const auto tryLogin = [&](const QString& password) {
      if (c.withUser) screen.UsernameEdit->setText("ann");
      screen.PasswordEdit->setText(password);
      screen.AuthenticateButtonClick();
      EXPECT_TRUE(screen.UsernameEdit->text().isEmpty());
      EXPECT_TRUE(screen.PasswordEdit->text().isEmpty());
    };
    tryLogin("wrong");
    EXPECT_EQ(m_sink.Keys(), QStringList{"InvalidPasswordString"});
    tryLogin("right");
    EXPECT_TRUE(SpinUntil([&] { return SessionRunning(); }));
    m_form.reset();
    m_sink.Messages.clear();
  }
}

// The server goes away while the password screen shows: the user is told that the server
// cannot be reached (not that the password is wrong), and the start screen shows alone.
TEST_F(MainFormTest, AServerGoneDuringTheLoginIsNoWrongPassword) {
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--auth", "password", "--password", "right"})));
  TAuthenticateForm& screen = m_form->AuthenticateScreen();
  ASSERT_TRUE(SpinUntil([&] { return screen.IsShown(); }));
  m_server.reset();
  screen.PasswordEdit->setText("right");
  screen.AuthenticateButtonClick();
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  EXPECT_FALSE(screen.IsShown());
  EXPECT_EQ(m_sink.Keys(), QStringList{"CannotConnectToServerString"});
  EXPECT_EQ(m_form->AuthenticationFailures(), 0);
  // Nothing that ends later brings the screen back or tells the user again: the end of the
  // connection is handled, and what it posted has run.
  ASSERT_TRUE(SpinUntil([&] { return !m_form->IdleTimer().IsActive(); }));
  ASSERT_TRUE(RunWhatWasPosted());
  EXPECT_FALSE(screen.IsShown());
  EXPECT_EQ(m_sink.Keys(), QStringList{"CannotConnectToServerString"});
}

// ---- a server joined by its address ------------------------------------------------------------

namespace {

// How a "kyrn://" address reaches the main window: the command line, or the manual input of
// the start screen (which a history entry of a server shares: both ask the window to connect).
enum class TAddressOrigin { CommandLine, ManualInput };

}  // namespace

class DirectConnectTest : public MainFormTest {
 protected:
  // The main window connecting to `address` from `origin`; with manual input the start screen
  // shows that view first.
  void ConnectFrom(TAddressOrigin origin, const QString& address) {
    if (origin == TAddressOrigin::CommandLine) {
      OpenMainForm({address});
      return;
    }
    OpenMainForm({});
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    THomeMenuForm& start = *m_form->StartScreen();
    start.ManualInputButtonClick();
    start.InputView().KyrnURLEdit->setText(address);
    start.InputView().ConnectButtonClick();
  }
  void PressKey(int key, const QString& text = {}) { PressKeyOn(m_form->view(), key, text); }
  void Type(const QString& text) {
    for (const QChar c : text) PressKey(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_unknown, c);
  }
  // A click of the left button at `at` in the view.
  void ClickAt(QPoint at) {
    QWidget* viewport = m_form->view()->viewport();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
      QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
  }
  // The control that has the keyboard (the field for its edit's widget).
  kyrn::ui::Control* KeyboardHolder() const { return m_form->content()->focusedControl(); }
  // The start screen in its manual-input view, with the keyboard in its field.
  THomeMenuInputForm& OpenManualInput() {
    OpenMainForm({});
    EXPECT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    m_form->StartScreen()->ManualInputButtonClick();
    return m_form->StartScreen()->InputView();
  }
  // Between the cases of a test: no window, no server, no message.
  void EndCase() {
    m_form.reset();
    m_server.reset();
    m_sink.Messages.clear();
  }
  // The text the user reads for a failed connect, in the language in use.
  static QString ConnectFailureText(const char* reasonKey) {
    return Localization->Translate("CannotConnectToServerString") + "\n" + Localization->Translate(reasonKey);
  }
};

// A server that accepts and never answers: the connect runs off the window's thread, so the
// wait screen shows at once with its Cancel and the window serves its timers, and its status
// line says that one server is connected to (in the language in use); Cancel ends the connect
// at once and the start screen shows as the user left it, without a message.
TEST_F(DirectConnectTest, ASilentServerLeavesTheWindowResponsiveAndCancelReturnsAtOnce) {
  const std::pair<TAddressOrigin, const char*> cases[] = {
      {TAddressOrigin::CommandLine, "en"}, {TAddressOrigin::ManualInput, "en"}, {TAddressOrigin::ManualInput, "fr"}};
  for (const auto& [origin, language] : cases) {
    SCOPED_TRACE(origin == TAddressOrigin::CommandLine ? "command line" : "manual input");
    SCOPED_TRACE(language);
    SilentServer silent;
    const QString address = QString("kyrn://127.0.0.1:%1").arg(silent.Port());
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(10);
    ASSERT_NO_FATAL_FAILURE(ConnectFrom(origin, address));
    Localization->SetLanguage(language);
    EXPECT_TRUE(m_form->WaitScreen().IsShown());
    EXPECT_TRUE(m_form->WaitScreen().IsCancellable());
    ASSERT_TRUE(SpinUntil([&] { return silent.Connections() >= 1; }));
    ticks = 0;
    // Inside the greeting's wait: a UI thread blocked in the connect would not tick at all until
    // the connect had ended, and it is still on after three ticks.
    ASSERT_TRUE(SpinUntil([&] { return ticks >= 3; }));
    ASSERT_TRUE(m_form->IsTryingServers());
    EXPECT_EQ(m_form->WaitScreen().Status(), "WaitConnectString");
    EXPECT_EQ(m_form->WaitScreen().StatusLabel->text(), Localization->Translate("WaitConnectString"));
    if (QString(language) == "fr") {
      EXPECT_TRUE(m_form->WaitScreen().StatusLabel->text().startsWith("Connexion"));
    }
    m_form->WaitScreen().CancelButtonClick();
    EXPECT_FALSE(m_form->IsTryingServers());
    EXPECT_NE(m_form->Connection().GetState(), TConnection::Connected);
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    if (origin == TAddressOrigin::ManualInput) {
      EXPECT_EQ(m_form->StartScreen()->View(), THomeMenuForm::TView::ManualInput);
      EXPECT_EQ(m_form->StartScreen()->InputView().KyrnURLEdit->text(), address);
    }
    ASSERT_TRUE(TrialsSettled());
    EXPECT_TRUE(BackAtStart());
    EXPECT_TRUE(m_sink.Messages.empty()) << m_sink.Keys().join(",").toStdString();
    EndCase();
  }
}

// A direct connect that fails names the reason: nobody listens, nothing answers in time, or
// what answers is no server of this kind (here an HTTP server, answering at once or once told
// that the client has nothing more to send); an address with a name for its host, or a port
// outside 1-65535, fails before any connect and says so, as does an address without a host or
// with an IPv6 one.
TEST_F(DirectConnectTest, AFailedConnectTellsWhyAndTheStartScreenShows) {
  struct Case {
    const char* name;
    std::optional<QByteArray> answer;  // none: nobody listens on the port
    bool atTheEndOfTheRequest;         // the answer comes once the client has sent all it will
    const char* reasonKey;
    const char* address = nullptr;     // none: the peer's own address
  };
  const QByteArray httpError("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  const Case cases[] = {
      {"refused", std::nullopt, false, "ReasonRefusedString"},
      {"silent", QByteArray(), false, "ReasonTimedOutString"},
      {"an HTTP server's answer", httpError, false, "ReasonNotAServerString"},
      {"an HTTP server waiting for the end of its request", httpError, true, "ReasonNotAServerString"},
      {"a host name", std::nullopt, false, "ReasonUnknownNameString", "kyrn://no-such-host.invalid"},
      {"localhost", std::nullopt, false, "ReasonUnknownNameString", "kyrn://localhost"},
      {"no host", std::nullopt, false, "ReasonMissingHostString", "kyrn://"},
      {"no host before the port", std::nullopt, false, "ReasonMissingHostString", "kyrn://:5881"},
      {"a bracketed IPv6 address", std::nullopt, false, "ReasonIPv6HostString", "kyrn://[::1]:5881"},
      {"a bare IPv6 address", std::nullopt, false, "ReasonIPv6HostString", "kyrn://fe80::1"},
      {"a port past 65535", std::nullopt, false, "ReasonInvalidPortString", "kyrn://127.0.0.1:99999"},
      {"port 0", std::nullopt, false, "ReasonInvalidPortString", "kyrn://127.0.0.1:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SilentServer> peer;
    std::optional<EndOfRequestServer> endOfRequestPeer;
    int port = UnusedPort();
    if (c.answer && c.atTheEndOfTheRequest) {
      port = endOfRequestPeer.emplace(*c.answer).Port();
    } else if (c.answer) {
      port = peer.emplace(*c.answer).Port();
    }
    const QString address = c.address != nullptr ? QString(c.address) : QString("kyrn://127.0.0.1:%1").arg(port);
    ASSERT_NO_FATAL_FAILURE(ConnectFrom(TAddressOrigin::ManualInput, address));
    ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
    EXPECT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    ASSERT_EQ(m_sink.Keys(), QStringList{"CannotConnectToServerString"});
    EXPECT_NE(Localization->Translate(c.reasonKey), c.reasonKey);
    EXPECT_EQ(m_sink.Messages[0].Text, ConnectFailureText(c.reasonKey));
    EXPECT_EQ(m_form->StartScreen()->View(), THomeMenuForm::TView::ManualInput);
    EndCase();
  }
}

// A connect from the command line that fails comes before any start screen: the connect's wait
// screen goes (its wait is over, its Cancel no longer means anything) and the start screen
// opens behind the message, not only once it is dismissed.
TEST_F(DirectConnectTest, AFailureBeforeTheFirstStartScreenShowsOverTheStartScreen) {
  bool connectWaitShown = true, startScreenBehind = false;
  m_sink.WhileShown = [&] {
    connectWaitShown = m_form->WaitScreen().IsShown() && m_form->WaitScreen().Status() == "WaitConnectString";
    // A real message box runs the event loop while it is open: the start screen's list loads
    // behind it.
    startScreenBehind = SpinUntil([&] { return BackAtStart(); });
  };
  ASSERT_NO_FATAL_FAILURE(ConnectFrom(TAddressOrigin::CommandLine, QString("kyrn://127.0.0.1:%1").arg(UnusedPort())));
  ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
  m_sink.WhileShown = nullptr;
  EXPECT_EQ(m_sink.Keys(), QStringList{"CannotConnectToServerString"});
  EXPECT_FALSE(connectWaitShown);
  EXPECT_TRUE(startScreenBehind);
  EndCase();
}

// Given up before a session ran (the preparation cancelled, three refused passwords, the login
// cancelled): the start screen comes back in the view the user left, not in another one.
TEST_F(DirectConnectTest, GivingUpBeforeTheSessionReturnsToTheViewTheUserLeft) {
  enum class TGiveUp { CancelPreparation, ThreeRefusals, CancelLogin };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    TGiveUp giveUp;
    QStringList keys;
  };
  const Case cases[] = {
      {"preparation cancelled", {"--fault", "endless-progress:100"}, TGiveUp::CancelPreparation, {}},
      {"three refusals",
       {"--auth", "password", "--password", "right"},
       TGiveUp::ThreeRefusals,
       {"InvalidPasswordString", "InvalidPasswordString", "InvalidPassword3TimesString"}},
      {"login cancelled", {"--auth", "password", "--password", "right"}, TGiveUp::CancelLogin, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(SampleSessionArguments(c.arguments));
    ASSERT_TRUE(m_server->started()) << m_server->error();
    FrameRelay relay(m_server->port());
    ASSERT_NO_FATAL_FAILURE(ConnectFrom(TAddressOrigin::ManualInput, QString("kyrn://127.0.0.1:%1").arg(relay.Port())));
    TAuthenticateForm& login = m_form->AuthenticateScreen();
    if (c.giveUp == TGiveUp::CancelPreparation) {
      // The preparation has sent its first command and waits for the result.
      ASSERT_TRUE(SpinUntil([&] { return relay.ProgressAnswers() >= 1; }));
      ASSERT_TRUE(m_form->IsPreparing());
      EXPECT_TRUE(GivingUpAbortsTheWait([&] { m_form->WaitScreen().CancelButtonClick(); },
                                        [&] { return !m_form->IsPreparing(); }));
    } else {
      ASSERT_TRUE(SpinUntil([&] { return login.IsShown(); }));
      if (c.giveUp == TGiveUp::CancelLogin) {
        login.AuthenticateCancelButtonClick();
      } else {
        for (int attempt = 0; attempt < 3; ++attempt) {
          login.PasswordEdit->setText("wrong");
          login.AuthenticateButtonClick();
        }
      }
    }
    // Back, and the end of the connection handled too.
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart() && !m_form->IdleTimer().IsActive(); }));
    ASSERT_TRUE(RunWhatWasPosted());
    EXPECT_TRUE(BackAtStart());
    EXPECT_EQ(m_form->StartScreen()->View(), THomeMenuForm::TView::ManualInput);
    EXPECT_EQ(m_sink.Keys(), c.keys);
    EndCase();
  }
}

// The end of a running session: a lost connection is told (in the user's language), an end by
// the script's or the user's own hand is not.
TEST_F(DirectConnectTest, ALostConnectionIsToldAndAnEndByTheScriptOrTheUserIsNot) {
  enum class TEnd { ServerGone, ScriptLeaves, ClientLeaves };
  struct Case {
    const char* name;
    TEnd end;
    const char* language;
    QStringList keys;
  };
  const Case cases[] = {
      {"the server goes away", TEnd::ServerGone, "en", {"ConnectionLostString"}},
      {"the server goes away, in French", TEnd::ServerGone, "fr", {"ConnectionLostString"}},
      {"the script leaves", TEnd::ScriptLeaves, "en", {}},
      {"the client leaves", TEnd::ClientLeaves, "en", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir scripts;
    const QString folder = WriteSessionPackage(scripts, c.end == TEnd::ScriptLeaves ? R"(
void Later(Object@ Caller) { Connection.Disconnect(); }
void main() { Script.SetDelayedEvent(300, @Later); }
)" : "void main() {}\n");
    ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--script-folder", folder.toStdString()})));
    Localization->SetLanguage(c.language);
    ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
    if (c.end == TEnd::ServerGone) m_server.reset();
    if (c.end == TEnd::ClientLeaves) m_form->Connection().Disconnect();
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart() && !m_form->IdleTimer().IsActive(); }));
    ASSERT_TRUE(RunWhatWasPosted());
    EXPECT_EQ(m_sink.Keys(), c.keys);
    if (!c.keys.isEmpty()) {
      EXPECT_EQ(m_sink.Messages[0].Text, Localization->Translate("ConnectionLostString"));
      EXPECT_NE(m_sink.Messages[0].Text, "ConnectionLostString");
      if (QString(c.language) == "fr") {
        EXPECT_TRUE(m_sink.Messages[0].Text.startsWith("La connexion"));
      }
    }
    EndCase();
  }
}

// When no server of a list can be used, the message says why, server by server, in words for a
// list the user typed or for a content's servers.
TEST_F(MainFormTest, ServerTrialsThatAllFailSayWhyForATypedListAndForAContent) {
  const QByteArray httpError("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  SilentServer http(httpError);
  const int refused = UnusedPort();
  const QByteArray reply = ServerListReply({{"127.0.0.1", refused, 0, 0},
                                            {"127.0.0.1", http.Port(), 0, 1},
                                            {"no-such-host.invalid", 5881, 0, 2},
                                            {"127.0.0.1", refused, 0, 3}});
  TinyHttpServer site(reply);
  struct Case {
    const char* name;
    QString list;
    const char* key;
  };
  const QString contentServers =
      QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getservers&id=42").arg(site.Port());
  const Case cases[] = {
      {"a typed list", site.Url("kyrnlist"), "NoServerInListString"},
      {"a content's servers", contentServers, "NoServerForContentString"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenMainForm({});
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    m_form->OpenList(c.list);
    ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
    ASSERT_EQ(m_sink.Keys(), QStringList{c.key});
    EXPECT_EQ(m_sink.Messages[0].Text, Localization->Translate(c.key) +
                                           "\n2 servers refused the connection or cannot be reached."
                                           "\n1 address answered with something other than a Velmora server."
                                           "\n1 address is not a valid server address.");
    EXPECT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    m_form.reset();
    m_sink.Messages.clear();
  }
}

// A failed connect, started from the keyboard, is told over the start screen the user was on
// (the wait screen gone and the screen no longer busy), and the keyboard is back where it was
// before: in the field, where typing goes on, or on the Connect button.
TEST_F(DirectConnectTest, AFailureIsToldOverTheStartScreenAndTheKeyboardGoesBackWhereItWas) {
  const int unused = UnusedPort();
  TinyHttpServer listOfNoAnswer(ServerListReply({{"127.0.0.1", unused, 0, 0}}));
  TinyHttpServer missingList(Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0", ""));
  const QString refused = QString("kyrn://127.0.0.1:%1").arg(unused);
  struct Case {
    const char* name;
    QString address;
    bool byConnectButton;  // Tab to the button and Space, else Return in the field
    const char* key;
  };
  const Case cases[] = {
      {"a refused server, Return in the field", refused, false, "CannotConnectToServerString"},
      {"a refused server, Space on Connect", refused, true, "CannotConnectToServerString"},
      {"a server list none of whose servers answers", listOfNoAnswer.Url("kyrnlist"), false,
       "NoServerInListString"},
      {"a server list that is not there", missingList.Url("kyrnlist"), false, "CannotRetrieveServers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THomeMenuInputForm& input = OpenManualInput();
    ASSERT_EQ(KeyboardHolder(), input.KyrnURLEdit);
    Type(c.address);
    ASSERT_EQ(input.KyrnURLEdit->text(), c.address);
    kyrn::ui::Control* expectedHolder = input.KyrnURLEdit;
    if (c.byConnectButton) {
      PressKey(Qt::Key_Tab);
      ASSERT_EQ(KeyboardHolder(), input.ConnectButton);
      expectedHolder = input.ConnectButton;
      PressKey(Qt::Key_Space, " ");
    } else {
      PressKey(Qt::Key_Return, "\r");
    }
    EXPECT_TRUE(m_form->WaitScreen().IsShown());
    bool waitScreenShown = true, startScreenBusy = true;
    kyrn::ui::Control* holderMeanwhile = nullptr;
    m_sink.WhileShown = [&] {
      waitScreenShown = m_form->WaitScreen().IsShown();
      startScreenBusy = m_form->StartScreen()->IsBlurred();
      holderMeanwhile = KeyboardHolder();
    };
    ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
    m_sink.WhileShown = nullptr;
    EXPECT_EQ(m_sink.Keys(), QStringList{c.key});
    EXPECT_FALSE(waitScreenShown);
    EXPECT_FALSE(startScreenBusy);
    EXPECT_EQ(holderMeanwhile, expectedHolder);
    EXPECT_TRUE(BackAtStart());
    EXPECT_EQ(KeyboardHolder(), expectedHolder);
    if (!c.byConnectButton) {
      Type("x");
      EXPECT_EQ(input.KyrnURLEdit->text(), c.address + "x");
    }
    EndCase();
  }
}

// Every wait of the wait screen gives Cancel the keyboard with its focus frame, as a progress
// dialog does, and Escape gives the wait up: also after a click elsewhere on the wait screen.
// The start screen comes back with the keyboard in the field it was in, without a message, and
// nothing given up is logged as a fault.
TEST_F(DirectConnectTest, EscapeGivesUpEveryWaitAndTheKeyboardGoesBackWhereItWas) {
  SilentServer silent;
  const std::tuple<QString, int, int, int> silentEntry{"127.0.0.1", silent.Port(), 0, 0};
  TinyHttpServer silentList(ServerListReply({silentEntry, silentEntry, silentEntry, silentEntry, silentEntry}));
  TinyHttpServer siteThatNeverAnswers{QByteArray()};
  enum class TWait { ListDownload, ServerTrials, Connect, Preparation };
  struct Case {
    const char* name;
    TWait wait;
    bool clickFirst;  // a click on the wait screen away from Cancel before Escape
  };
  const Case cases[] = {
      {"the server list's download", TWait::ListDownload, false},
      {"the servers' trials", TWait::ServerTrials, false},
      {"a direct connect", TWait::Connect, false},
      {"a direct connect, after a click beside Cancel", TWait::Connect, true},
      {"the session's preparation", TWait::Preparation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString address;
    std::function<bool()> waiting;
    const int silentConnections = silent.Connections();
    switch (c.wait) {
      case TWait::ListDownload:
        address = siteThatNeverAnswers.Url("kyrnlist");
        waiting = [&, requests = siteThatNeverAnswers.Requests()] { return siteThatNeverAnswers.Requests() > requests; };
        break;
      case TWait::ServerTrials:
        address = silentList.Url("kyrnlist");
        waiting = [&] { return m_form->IsTryingServers() && silent.Connections() > silentConnections; };
        break;
      case TWait::Connect:
        address = QString("kyrn://127.0.0.1:%1").arg(silent.Port());
        waiting = [&] { return m_form->IsTryingServers() && silent.Connections() > silentConnections; };
        break;
      case TWait::Preparation:
        m_server = std::make_unique<velmora::testserver::TestServerProcess>(
            SampleSessionArguments({"--fault", "endless-progress:100"}));
        ASSERT_TRUE(m_server->started()) << m_server->error();
        address = QString("kyrn://127.0.0.1:%1").arg(m_server->port());
        waiting = [&] { return m_form->IsPreparing(); };
        break;
    }
    THomeMenuInputForm& input = OpenManualInput();
    Type(address);
    PressKey(Qt::Key_Return, "\r");
    ASSERT_TRUE(SpinUntil(waiting));
    TWaitForm& wait = m_form->WaitScreen();
    ASSERT_TRUE(wait.IsShown());
    EXPECT_EQ(KeyboardHolder(), wait.WaitCancelButton);
    EXPECT_TRUE(wait.WaitCancelButton->showsFocusFrame());
    if (c.clickFirst) {
      ClickAt(QPoint(10, 10));
      EXPECT_EQ(KeyboardHolder(), wait.MainLayout);
    }
    const LoggedWarnings warnings("velmora.session");
    PressKey(Qt::Key_Escape);
    EXPECT_TRUE(SpinUntil([&] { return BackAtStart() && !m_form->IdleTimer().IsActive(); }));
    EXPECT_EQ(warnings.Lines(), QStringList{});
    EXPECT_EQ(KeyboardHolder(), input.KyrnURLEdit);
    EXPECT_EQ(input.KyrnURLEdit->text(), address);
    EXPECT_TRUE(m_sink.Messages.empty()) << m_sink.Keys().join(",").toStdString();
    EndCase();
  }
}
