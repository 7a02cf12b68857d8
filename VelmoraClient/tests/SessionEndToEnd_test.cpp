// End to end, offscreen: the main window in this process runs sessions of the test server and
// meets its faults; what the sessions leave in the user's lists and folders.
#include "SessionEndToEnd.h"

using namespace velmora;

namespace {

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
