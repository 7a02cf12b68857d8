// The start screen's contents list against a local content site: loading, failing and asking
// again, reading off the UI thread, and the thumbnails: their downloads, their cache and their decoding.
#include "StartScreenFixture.h"

namespace {

TEST_F(StartScreen, TheListLoadsAndItsThumbnailsAreDownloadedOnceIntoTheCache) {
  ContentSite site(ContentsXml("Demo contents", kDemo));
  // The scheme in capitals: fetched over http, and the address kept as given.
  const QString address = site.ListAddress("KYRNLIST");
  THomeMenuForm& screen = OpenScreen(address);
  EXPECT_EQ(screen.CurrentListURL, address);
  EXPECT_EQ(site.Server().Paths().value(0), "/contents/api.php?cmd=getcontents&id=demo");
  EXPECT_EQ(screen.View(), THomeMenuForm::TView::AllContents);
  EXPECT_TRUE(screen.AllContentsButton->isPressed());
  EXPECT_EQ(screen.TitleLabel->text(), "Demo contents");
  EXPECT_EQ(screen.ListItemCountLabel->text(), "6 contents");
  EXPECT_FALSE(screen.ClearLabel->isVisible());
  ASSERT_EQ(Titles(screen).size(), 6);

  // Nothing is fetched before the items are painted.
  EXPECT_EQ(site.ImageRequests(), 0);
  ASSERT_TRUE(WaitForThumbnails());
  EXPECT_EQ(site.ImageRequests(), 5);  // the entry without a picture asks for none
  const QString cache = THomeMenuForm::ThumbnailCacheFolder();
  EXPECT_EQ(screen.Items()[0]->ThumbnailFile(), cache + "/" + ThumbnailCacheName("city"));
  EXPECT_EQ(FilesUnder(cache).size(), 5);

  // Another view and back: the items are made again, their thumbnails come from the cache.
  screen.HistoryButtonClick();
  screen.AllContentsButtonClick();
  for (THomeMenuItem* item : screen.Items()) EXPECT_FALSE(item->HasDownload());
  ASSERT_TRUE(WaitForThumbnails());
  EXPECT_EQ(site.ImageRequests(), 5);
}

// The Image value of a downloaded list names a picture of the site, never a path: it goes into
// the request percent-encoded and the cache file is named by its hash.
TEST_F(StartScreen, AHostileImageValueCannotWriteOutsideTheCache) {
  const std::vector<DemoEntry> hostile = {
      {"a", "Climb", "../../../../escaped", ""},
      {"b", "Absolute", m_home.path() + "/planted.jpg", ""},
      {"c", "Query", "x&cmd=getservers#frag", ""},
  };
  ContentSite site(ContentsXml("Hostile", hostile));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  ASSERT_TRUE(WaitForThumbnails());
  const QStringList before = FilesUnder(m_home.path());
  for (const QString& file : before) {
    EXPECT_TRUE(file.startsWith("BRIVEL/Velmora61/")) << file.toStdString();
    EXPECT_FALSE(file.contains("escaped") || file.contains("planted")) << file.toStdString();
  }
  EXPECT_EQ(FilesUnder(THomeMenuForm::ThumbnailCacheFolder()).size(), 3);
  QStringList imagePaths;
  for (const QByteArray& path : site.Server().Paths())
    if (path.contains("getcontentimage")) imagePaths << QString::fromLatin1(path);
  EXPECT_TRUE(imagePaths.contains("/contents/api.php?cmd=getcontentimage&id=..%2F..%2F..%2F..%2Fescaped"));
  EXPECT_TRUE(imagePaths.contains("/contents/api.php?cmd=getcontentimage&id=x%26cmd%3Dgetservers%23frag"));
  (void)screen;
}

TEST_F(StartScreen, SwitchingViewsDuringDownloadsStopsThemAndWritesNothing) {
  ContentSite site(ContentsXml("Slow", kDemo), 400);
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  Render();  // the downloads start
  ASSERT_TRUE(SpinUntil([&] { return site.ImageRequests() == 5; }));
  screen.HistoryButtonClick();
  screen.FavoritesButtonClick();
  EXPECT_TRUE(screen.Items().empty());
  // Every download has ended and been deleted, its end delivered.
  ASSERT_TRUE(SpinUntil([] { return TDownloadThread::Existing() == 0; }));
  Render();
  EXPECT_TRUE(FilesUnder(THomeMenuForm::ThumbnailCacheFolder()).isEmpty());
}

TEST_F(StartScreen, AListThatFailsOrHoldsNothingOpensOnTheFavourites) {
  bool failed = false;
  TinyHttpServer missing(Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0", ""));
  THomeMenuForm& broken = OpenScreen(missing.Url("kyrnlist"), &failed);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(broken.AllContentsButton->isVisible());
  EXPECT_EQ(broken.View(), THomeMenuForm::TView::Favorites);

  for (const QByteArray& body : {ContentsXml("Empty", {}), QByteArray("no list at all <")}) {
    ContentSite site(body);
    failed = false;
    THomeMenuForm& screen = OpenScreen(site.ListAddress(), &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(screen.View(), THomeMenuForm::TView::Favorites);
    EXPECT_TRUE(screen.FavoritesButton->isPressed());
    EXPECT_TRUE(screen.ClearLabel->isVisible());
    EXPECT_EQ(screen.ListItemCountLabel->text(), "0 entries");
  }
}

// A tile tells a thumbnail on its way, one that arrived, and one that failed or was refused
// apart; an entry without a picture shows the plain placeholder.
TEST_F(StartScreen, ThumbnailsShowLoadingThenTheirPictureOrTheMissingOne) {
  QImage tooLarge(5000, 5000, QImage::Format_Mono);
  tooLarge.fill(1);
  const std::map<QByteArray, QByteArray> pictures = {
      {"good", CaptionedPng(Qt::darkCyan)}, {"too-large", PngBytes(tooLarge)}, {"junk", "no picture at all"}};
  using State = THomeMenuItem::TPictureState;
  const std::vector<std::pair<DemoEntry, State>> cases = {
      {{"e0", "Good", "good", ""}, State::Thumbnail},     {{"e1", "Gone", "gone", ""}, State::Missing},
      {{"e2", "Too large", "too-large", ""}, State::Missing}, {{"e3", "Junk", "junk", ""}, State::Missing},
      {{"e4", "None", "", ""}, State::NoPicture},
  };
  std::vector<DemoEntry> entries;
  for (const auto& c : cases) entries.push_back(c.first);
  const QByteArray list = ContentsXml("States", entries);
  TinyHttpServer site(
      [&](const QByteArray& path) {
        return path.contains("getcontents") ? Ok(list) : ImageReply(path, pictures);
      },
      300);
  THomeMenuForm& screen = OpenScreen(QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getcontents&id=s").arg(site.Port()));
  Render();
  ASSERT_EQ(screen.Items().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const State expected = cases[i].second == State::NoPicture ? State::NoPicture : State::Loading;
    EXPECT_EQ(screen.Items()[i]->PictureState(), expected) << i;
    EXPECT_FALSE(screen.Items()[i]->Thumbnail().isNull()) << i;
  }
  const QImage loading = screen.Items()[0]->Thumbnail();
  ASSERT_TRUE(WaitForThumbnails());
  std::map<State, QImage> shown;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(screen.Items()[i]->PictureState(), cases[i].second) << i;
    shown[cases[i].second] = screen.Items()[i]->Thumbnail();
  }
  // Three different pictures, none of them the loading one.
  EXPECT_NE(shown[State::Thumbnail], shown[State::Missing]);
  EXPECT_NE(shown[State::Missing], shown[State::NoPicture]);
  for (const auto& [state, image] : shown) EXPECT_NE(image, loading) << int(state);
}

// Thumbnails of 4000 x 4000 pixels (small on the wire): decoded to the tile's size, one decode
// per cache file shared by the tiles that show it, and the decoded pictures held within the
// cache's bound while 500 entries are scrolled through.
TEST_F(StartScreen, HugeThumbnailsAreDecodedSmallSharedAndHeldWithinTheBound) {
  constexpr int kCount = 500, kPictures = 25;
  static const QByteArray huge = [] {
    QImage image(4000, 4000, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    return PngBytes(image);
  }();
  ASSERT_LT(huge.size(), 200'000);
  std::map<QByteArray, QByteArray> pictures;
  for (int p = 0; p < kPictures; ++p) pictures[QByteArray("p") + QByteArray::number(p)] = huge;
  const QByteArray list = ContentsXml("Huge", ManyEntries(kCount, [](int n) { return QString("p%1").arg(n % kPictures); }));
  TinyHttpServer site([&](const QByteArray& path) {
    return path.contains("getcontents") ? Ok(list) : ImageReply(path, pictures);
  });
  TThumbnailCache& cache = SharedThumbnails();
  const int decodesBefore = cache.Decodes();
  THomeMenuForm& screen = OpenScreen(QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getcontents&id=h").arg(site.Port()));
  screen.TrackBar->setValue(100);
  std::set<QString> seen;
  // Down the whole list, then back at the top: all the files are in the cache folder by then
  // (two tiles of one file downloading at once may each write it, and a file written again is
  // decoded again), so the second visit decodes nothing and tiles of one file share pixels.
  std::vector<double> offsets;
  for (double y = 0; y <= screen.Grid->height() + screen.Grid->top(); y += screen.ScrollBox->height()) offsets.push_back(y);
  offsets.push_back(0);
  int decodesBeforeLast = 0;
  for (size_t pass = 0; pass < offsets.size(); ++pass) {
    const double y = offsets[pass];
    const bool last = pass + 1 == offsets.size();
    if (last) decodesBeforeLast = cache.Decodes();
    screen.ScrollBox->setScrollOffset({0, y});
    ASSERT_TRUE(WaitForThumbnails()) << y;
    EXPECT_LE(screen.Items().size(), CellsInView(screen)) << y;
    EXPECT_LE(cache.HeldBytes(), cache.MaxBytes()) << y;
    std::map<QString, const uchar*> pixelsOf;
    for (THomeMenuItem* item : screen.Items()) {
      seen.insert(item->Entry().Id);
      const QImage picture = item->Thumbnail();
      EXPECT_EQ(item->PictureState(), THomeMenuItem::TPictureState::Thumbnail);
      EXPECT_LE(std::max(picture.width(), picture.height()), 128) << y;
      const auto [known, added] = pixelsOf.emplace(item->Entry().Image, picture.constBits());
      if (last) {
        EXPECT_EQ(known->second, picture.constBits()) << item->Entry().Id.toStdString();
      }
    }
  }
  EXPECT_EQ(seen.size(), size_t(kCount));
  EXPECT_LE(cache.Decodes() - decodesBefore, 2 * kPictures);
  EXPECT_EQ(cache.Decodes(), decodesBeforeLast);

  // A tight bound holds as well: the least recently shown pictures go first.
  cache.SetMaxBytes(3 * 128 * 128 * 4);
  for (double y : {0.0, 1500.0, 3000.0}) {
    screen.ScrollBox->setScrollOffset({0, y});
    ASSERT_TRUE(WaitForThumbnails());
    EXPECT_LE(cache.HeldBytes(), cache.MaxBytes());
    EXPECT_LE(cache.Count(), 3);
  }
  cache.SetMaxBytes(TThumbnailCache::kDefaultMaxBytes);
}

// The cache by itself: pictures fitted into the side asked for (never enlarged), a file decoded
// once per side, refused and broken files remembered as null, the bytes held within the bound,
// the least recently used going first, and a file written again decoded again.
TEST(ThumbnailCache, DecodesOnceFitsAndKeepsWithinItsBound) {
  QTemporaryDir folder;
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(folder.path() + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::red);
  QImage small(50, 40, QImage::Format_RGB32);
  small.fill(Qt::blue);
  QImage tooLarge(5000, 10, QImage::Format_Mono);
  tooLarge.fill(0);
  const QString wideFile = write("wide.png", PngBytes(wide)), smallFile = write("small.png", PngBytes(small));
  struct Case {
    QString file;
    int side;
    QSize size;  // empty: refused
  };
  const Case cases[] = {
      {wideFile, 128, QSize(128, 32)},
      {wideFile, 64, QSize(64, 16)},
      {smallFile, 128, QSize(50, 40)},
      {write("large.png", PngBytes(tooLarge)), 128, QSize(0, 0)},
      {write("junk.png", "junk"), 128, QSize(0, 0)},
      {folder.path() + "/missing.png", 128, QSize(0, 0)},
  };
  TThumbnailCache cache(qint64(1) << 20);
  for (const Case& c : cases) {
    EXPECT_EQ(PictureNow(cache, c.file, c.side).size(), c.size) << c.file.toStdString() << " " << c.side;
    EXPECT_EQ(PictureNow(cache, c.file, c.side).size(), c.size) << "again";
  }
  EXPECT_EQ(cache.Decodes(), int(std::size(cases)));
  EXPECT_EQ(cache.HeldBytes(), (128 * 32 + 64 * 16 + 50 * 40) * 4);

  // Room for two 128 x 32 pictures: a third pushes out the least recently used.
  TThumbnailCache bounded(2 * 128 * 32 * 4);
  QStringList files;
  for (int i = 0; i < 3; ++i) files << write(QString("w%1.png").arg(i), PngBytes(wide));
  PictureNow(bounded, files[0], 128);
  PictureNow(bounded, files[1], 128);
  PictureNow(bounded, files[0], 128);  // now the most recent
  PictureNow(bounded, files[2], 128);
  EXPECT_EQ(bounded.Count(), 2);
  EXPECT_LE(bounded.HeldBytes(), bounded.MaxBytes());
  EXPECT_EQ(bounded.Decodes(), 3);
  PictureNow(bounded, files[0], 128);
  EXPECT_EQ(bounded.Decodes(), 3);
  PictureNow(bounded, files[1], 128);
  EXPECT_EQ(bounded.Decodes(), 4);

  // Written again (another size on the disk): decoded again.
  QImage green(300, 300, QImage::Format_RGB32);
  green.fill(Qt::green);
  write("w1.png", PngBytes(green));
  EXPECT_EQ(PictureNow(bounded, files[1], 128).size(), QSize(128, 128));
  EXPECT_EQ(bounded.Decodes(), 5);
}

// Orders that nobody waits for any more are dropped before they are decoded, and a picture
// whose receiver has gone is kept but handed to nobody.
TEST(ThumbnailCache, OrdersNobodyWaitsForAreDroppedUndecoded) {
  QTemporaryDir folder;
  static const QByteArray huge = [] {
    QImage image(4000, 4000, QImage::Format_RGB32);
    image.fill(QColor(160, 90, 40));
    return PngBytes(image);
  }();
  QStringList files;
  for (int i = 0; i < 40; ++i) {
    QFile file(folder.path() + QString("/p%1.png").arg(i));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(huge);
    files << file.fileName();
  }
  TThumbnailCache cache;
  QObject receiver;
  int delivered = 0;
  QImage picture;
  for (const QString& file : files)
    EXPECT_FALSE(cache.Picture(file, 128, &picture, &receiver, [&](const QImage&) { ++delivered; }));
  for (const QString& file : files) cache.Withdraw(file, 128, &receiver);
  ASSERT_TRUE(StartScreen::SpinUntil([&] { return cache.Pending() == 0; }));
  // Only those a worker had started on before the withdrawal were decoded.
  EXPECT_LE(cache.Decodes(), 2 * TThumbnailCache::kWorkers);
  EXPECT_EQ(delivered, 0);

  auto* gone = new QObject;
  EXPECT_FALSE(cache.Picture(files[0], 64, &picture, gone, [&](const QImage&) { ++delivered; }));
  delete gone;
  ASSERT_TRUE(StartScreen::SpinUntil([&] { return cache.Pending() == 0; }));
  EXPECT_EQ(delivered, 0);
  EXPECT_TRUE(cache.Picture(files[0], 64, &picture, &receiver, {}));
  EXPECT_EQ(picture.size(), QSize(64, 64));
}

// A tile's first paint orders its picture and returns: the decode happens on a worker and the
// picture shows when it comes. Shown again later, it comes from the cache at once.
TEST_F(StartScreen, ThumbnailsAreDecodedOffTheUIThreadAndShowWhenTheyCome) {
  const QString folder = GetAppDataPath("/Thumbnails/User/History");
  for (int i = 0; i < 6; ++i) {
    const QString file = folder + QString("/%1.png").arg(i);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(CaptionedPng(QColor::fromHsv(i * 50, 160, 160)));
    m_history->Add({QString::number(i), QString("Session %1").arg(i), file, "", "", ""});
  }
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.HistoryButtonClick();
  Render();
  ASSERT_EQ(screen.Items().size(), 6u);
  for (THomeMenuItem* item : screen.Items())
    EXPECT_EQ(item->PictureState(), THomeMenuItem::TPictureState::Loading) << item->Entry().Id.toStdString();
  ASSERT_TRUE(WaitForThumbnails());
  for (THomeMenuItem* item : screen.Items()) EXPECT_EQ(item->PictureState(), THomeMenuItem::TPictureState::Thumbnail);
  screen.FavoritesButtonClick();
  screen.HistoryButtonClick();
  Render();
  for (THomeMenuItem* item : screen.Items()) EXPECT_EQ(item->PictureState(), THomeMenuItem::TPictureState::Thumbnail);
}

// A contents list is read on a worker: opening a file returns at once and the list arrives with
// OnListLoaded; of two files opened in a row only the later counts. The entries are kept and
// shared: views and returns from sessions show them without reading or copying them again, and
// the same holds for the user's lists.
TEST_F(StartScreen, AListIsReadOffTheUIThreadOnceAndItsEntriesAreShared) {
  ContentSite site(ContentsXml("Long", ManyEntries(5000)));
  for (int i = 0; i < 3; ++i) m_history->Add({QString("h%1").arg(i), "History", "", "", "", ""});
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  ASSERT_EQ(screen.Entries().size(), 5000u);
  const TPlaylistEntry* contents = screen.Entries().data();
  screen.HistoryButtonClick();
  const TPlaylistEntry* history = screen.Entries().data();
  screen.FavoritesButtonClick();
  screen.HistoryButtonClick();
  EXPECT_EQ(screen.Entries().data(), history);
  screen.ShowContents();
  EXPECT_EQ(screen.Entries().data(), contents);

  QTemporaryDir files;
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(files.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  const QString longer = write("long.xml", ContentsXml("Longer", ManyEntries(20000)));
  const QString shorter = write("short.xml", ContentsXml("Short", ManyEntries(3)));
  int loaded = 0;
  screen.OnListLoaded = [&](THomeMenuForm&) { ++loaded; };
  screen.OpenListFile(longer);
  EXPECT_TRUE(screen.IsLoading());
  EXPECT_EQ(screen.Entries().size(), 5000u);  // the old list shows until the new one is read
  screen.OpenListFile(shorter);
  ASSERT_TRUE(SpinUntil([&] { return !screen.IsLoading() && loaded > 0; }));
  // The reading of the longer list has ended too, and what it handed back has run.
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));  // a guard against a hang
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(screen.Contents().Title, "Short");
  EXPECT_EQ(screen.Entries().size(), 3u);  // the view showing the contents was filled again
  screen.OnListLoaded = nullptr;
}

// Entries of the site's contents list always ask the site for their servers, also when their id
// reads as a server address; only the user's entries made from direct sessions connect straight.
TEST_F(StartScreen, ContentsEntriesAskTheSiteForTheirServersWhateverTheirId) {
  m_favorites->Add({"10.0.0.9", "Direct", "", "", "", ""});
  ContentSite site(ContentsXml("Demo", {{"10.0.0.9", "Looks like a server", "", ""}}));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  QStringList raised;
  screen.OnConnect = [&](THomeMenuForm&, const QString& address) { raised << "connect " + address; };
  screen.OnOpenList = [&](THomeMenuForm&, const QString& address) { raised << "list " + address; };
  const struct {
    THomeMenuForm::TView view;
    QString outcome;
  } cases[] = {
      {THomeMenuForm::TView::AllContents,
       QString("list kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getservers&id=10.0.0.9").arg(site.Server().Port())},
      {THomeMenuForm::TView::Favorites, "connect kyrn://10.0.0.9"},
  };
  for (const auto& c : cases) {
    raised.clear();
    c.view == THomeMenuForm::TView::AllContents ? screen.AllContentsButtonClick() : screen.FavoritesButtonClick();
    ASSERT_EQ(screen.Items().size(), 1u);
    screen.ItemClick(screen.Items()[0]);
    screen.DetailsDialog().ConnectButton->click();
    EXPECT_EQ(raised, QStringList{c.outcome});
  }
}

// A contents list that cannot be downloaded hides "All contents", and a link in its place asks
// for the list again, by the mouse or the keyboard; a list that loads shows no such link.
TEST_F(StartScreen, AContentsListThatCouldNotBeDownloadedCanBeAskedForAgain) {
  m_view.activateWindow();
  bool failed = false;
  TinyHttpServer down(Reply("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0", ""));
  THomeMenuForm& screen = OpenScreen(down.Url("kyrnlist"), &failed);
  ASSERT_TRUE(failed);
  Render();
  EXPECT_FALSE(screen.AllContentsButton->isVisible());
  ASSERT_TRUE(screen.RetryContentsLabel->isVisible());
  EXPECT_LE(SceneRect(screen.RetryContentsLabel).bottom(), SceneRect(screen.FavoritesButton).top() + 0.5);
  EXPECT_EQ(screen.RetryContentsLabel->text(), "Try the contents again");
  QStringList asked;
  screen.OnOpenList = [&](THomeMenuForm&, const QString& address) { asked << address; };
  ClickWithMouse(screen.RetryContentsLabel);
  screen.FavoritesButton->setInputFocus();
  Press(Qt::Key_Backtab);
  EXPECT_TRUE(screen.RetryContentsLabel->hasFocus());
  Press(Qt::Key_Return, "\r");
  EXPECT_EQ(asked, QStringList({down.Url("kyrnlist"), down.Url("kyrnlist")}));
  // The main window has it ask for the list it began with, at the end of its fallbacks.
  screen.RetryListURL = "kyrnlist://127.0.0.1:1/contents/api.php?cmd=getcontents&id=mine";
  ClickWithMouse(screen.RetryContentsLabel);
  EXPECT_EQ(asked.size(), 3);
  EXPECT_EQ(asked.value(2), screen.RetryListURL);

  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& loaded = OpenScreen(site.ListAddress());
  EXPECT_TRUE(loaded.AllContentsButton->isVisible());
  EXPECT_FALSE(loaded.RetryContentsLabel->isVisible());
}

// A list without entries says so on one line in the middle of the panel, in the user's
// language; a contents list without entries keeps its button (the screen still opens on the
// favourites). A file that is no list has no contents view.
TEST_F(StartScreen, AnEmptyListSaysSoAndAnEmptyContentsListKeepsItsButton) {
  const auto expectSaysEmpty = [&](THomeMenuForm& screen, const QString& text) {
    Render();
    kyrn::ui::Label* empty = screen.EmptyListLabel;
    ASSERT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), text);
    EXPECT_NEAR(empty->height(), empty->measureText(1e6f).height(), 1);  // one line
    EXPECT_NEAR(empty->width(), empty->measureText(1e6f).width(), 1);
    // In the middle of the panel's room above the count.
    const QRectF panel = SceneRect(screen.ListPanel), details = SceneRect(screen.ListDetailsLayout);
    const QPointF middle = SceneRect(empty).center();
    EXPECT_NEAR(middle.x(), panel.center().x(), 1);
    EXPECT_NEAR(middle.y(), (panel.top() + screen.ListPanel->padding().top + details.top()) / 2, 1);
  };
  ContentSite site(ContentsXml("Nothing yet", {}));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  EXPECT_EQ(screen.View(), THomeMenuForm::TView::Favorites);
  EXPECT_TRUE(screen.AllContentsButton->isVisible());
  expectSaysEmpty(screen, "This list is empty.");
  screen.AllContentsButtonClick();
  EXPECT_EQ(screen.TitleLabel->text(), "Nothing yet");
  expectSaysEmpty(screen, "This list is empty.");
  m_localization->SetLanguage("fr");
  screen.Relocalize();
  expectSaysEmpty(screen, "Cette liste est vide.");
  screen.ManualInputButtonClick();
  EXPECT_FALSE(screen.EmptyListLabel->isVisible());
  m_history->Add({"1", "One", "", "", "", ""});
  screen.HistoryButtonClick();
  EXPECT_FALSE(screen.EmptyListLabel->isVisible());

  ContentSite broken(QByteArray("no list at all <"));
  THomeMenuForm& other = OpenScreen(broken.ListAddress());
  EXPECT_FALSE(other.AllContentsButton->isVisible());
}

}  // namespace
