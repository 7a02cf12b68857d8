// The start screen against a local content site: the contents list, lazy thumbnails and their
// cache, the views and the grid, the user lists' clear and delete, the details dialog, the
// manual-input and settings views; one showcase render with demo contents.
#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QGraphicsBlurEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/controls/ComboBox.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/Rectangle.h>
#include <kyrn_toolkit/controls/ScrollBox.h>
#include <kyrn_toolkit/controls/TrackBar.h>
#include <kyrn_toolkit/controls/WaitingIndicator.h>

#include "QStringPrinter.h"
#include "TestFiles.h"
#include "binding/KyrnLibraries.h"
#include "forms/DetailsDialogUnit.h"
#include "forms/DisplayText.h"
#include "forms/HomeMenuInputUnit.h"
#include "forms/HomeMenuItem.h"
#include "forms/HomeMenuSettingsUnit.h"
#include "forms/HomeMenuUnit.h"
#include "forms/LinkLabel.h"
#include "userlists/LocaleKyrnList.h"
#include "messages/MessageSink.h"
#include "messages/StartScreenMessages.h"
#include "forms/StillEffect.h"
#include "forms/ThumbnailCache.h"
#include "forms/WaitUnit.h"
#include "localization/LocalizationUnit.h"
#include "settings/SettingsUnit.h"
#include "TinyHttpServer.h"
#include "utils/AppFolders.h"
#include "utils/DownloadThread.h"

using namespace velmora;

namespace {

class AnsweringSink : public TMessageSink {
 public:
  void ShowMessage(const QString& key, const QString&) override { Keys << key; }
  bool Confirm(const QString& key, const QString&) override {
    Keys << key;
    return Answer;
  }
  QStringList Keys;
  bool Answer = false;
};

// Runs the event loop until `done` holds, or a minute has passed: the deadline only keeps a
// wait from hanging, far beyond what anything waited for takes on a loaded machine.
bool SpinUntil(const std::function<bool()>& done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

void SpinFor(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QByteArray CaptionedPng(const QColor& color, const QString& caption = {}) {
  QImage image(320, 200, QImage::Format_RGB32);
  image.fill(color);
  if (!caption.isEmpty()) {
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font("DejaVu Sans");
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, caption);
  }
  return PngBytes(image);
}

QByteArray Ok(const QByteArray& body) {
  return Reply("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()), body);
}

struct DemoEntry {
  QString Id, Title, Image, Description;
};

QByteArray ContentsXml(const QString& title, const std::vector<DemoEntry>& entries) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KyrnContents id=\"demo\" title=\"" +
                   title.toHtmlEscaped().toUtf8() + "\" author=\"Velmora\">\n";
  for (const DemoEntry& e : entries) {
    xml += "<KyrnContent id=\"" + e.Id.toHtmlEscaped().toUtf8() + "\"><Title>" + e.Title.toHtmlEscaped().toUtf8() +
           "</Title><Image>" + e.Image.toHtmlEscaped().toUtf8() + "</Image><Description>" +
           e.Description.toHtmlEscaped().toUtf8() + "</Description><Copyright>(c) Velmora</Copyright>" +
           "<Date>2026-12-01</Date></KyrnContent>\n";
  }
  return xml + "</KyrnContents>\n";
}

// A content site: the contents list at the contents request, a picture for every image
// request; `delayMs` holds every answer back.
class ContentSite {
 public:
  ContentSite(QByteArray list, int delayMs = 0)
      : m_list(std::move(list)),
        m_server(
            [this](const QByteArray& path) -> QByteArray {
              if (path.startsWith("/contents/api.php?cmd=getcontents")) return Ok(m_list);
              if (path.startsWith("/contents/api.php?cmd=getcontentimage")) {
                const QByteArray id = QByteArray::fromPercentEncoding(path.mid(path.indexOf("id=") + 3));
                return Ok(CaptionedPng(QColor::fromHsv(int(qHash(id) % 360), 140, 170), QString::fromUtf8(id).left(12)));
              }
              return Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0", "");
            },
            delayMs) {}
  QString ListAddress(const char* scheme = "kyrnlist") const {
    return QString("%1://127.0.0.1:%2/contents/api.php?cmd=getcontents&id=demo").arg(scheme).arg(m_server.Port());
  }
  int ImageRequests() const {
    int count = 0;
    for (const QByteArray& path : m_server.Paths()) count += path.contains("getcontentimage");
    return count;
  }
  const TinyHttpServer& Server() const { return m_server; }

 private:
  QByteArray m_list;
  TinyHttpServer m_server;
};

const std::vector<DemoEntry> kDemo = {
    {"city", "City centre", "city", "The old town with its market square, in the morning traffic."},
    {"harbour", "Harbour", "harbour", "Cranes, quays and the ferry terminal."},
    {"airport", "Airport", "airport", "Runways and the terminal, with arrivals every minute."},
    {"campus", "Campus", "campus", "The university grounds."},
    {"park", "Park", "", "A content without a picture."},
    {"rail", "Rail yard", "rail", "Freight trains at dusk."},
};

class StartScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    velmora::LoadKyrnLibrary();
    velmora::LoadKyrnConfLibrary();
    velmora::LoadKyrnPlaylistLibrary();
  }
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    m_oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    SetMessageSink(&m_sink);
    m_localization = std::make_unique<TLocalization>("locale", "en");
    Localization = m_localization.get();
    m_settings = std::make_unique<TVelmoraSettings>(GetAppDataPath("/user.conf"));
    QDir().mkpath(GetAppDataPath("/Thumbnails/User/History"));
    QDir().mkpath(GetAppDataPath("/Thumbnails/User/Favorites"));
    m_history = std::make_unique<TLocaleKyrnList>(GetAppDataPath("/history_list.xml"),
                                                  GetAppDataPath("/Thumbnails/User/History"));
    m_favorites = std::make_unique<TLocaleKyrnList>(GetAppDataPath("/favorite_list.xml"),
                                                    GetAppDataPath("/Thumbnails/User/Favorites"));
    m_view.resize(796, 500);
    m_view.show();
  }
  void TearDown() override {
    m_screen.reset();
    // A list still being read (one a later file replaced) ends with its test.
    QThreadPool::globalInstance()->waitForDone();
    m_favorites.reset();
    m_history.reset();
    m_settings.reset();
    Localization = nullptr;
    m_localization.reset();
    SetMessageSink(nullptr);
    qputenv("XDG_DATA_HOME", m_oldHome);
  }

  // A start screen that has loaded `address` (or failed to), embedded in the view.
  THomeMenuForm& OpenScreen(const QString& address, bool* failed = nullptr) {
    m_screen = std::make_unique<THomeMenuForm>(*m_favorites, *m_history, *m_settings, *m_localization);
    int ended = 0;
    m_screen->OnListLoaded = [&](THomeMenuForm&) { ++ended; };
    m_screen->OnListFailed = [&](THomeMenuForm&) {
      ++ended;
      if (failed != nullptr) *failed = true;
    };
    m_screen->LoadList(address);
    EXPECT_TRUE(SpinUntil([&] { return ended == 1; }));
    m_screen->OnListLoaded = nullptr;
    m_screen->OnListFailed = nullptr;
    m_screen->Embed(m_view.root());
    return *m_screen;
  }
  QImage Render() {
    kyrn::ui::Control::flushPendingLayouts();
    QApplication::processEvents();
    return m_view.renderToImage();
  }
  // Paints until every item's thumbnail has arrived, has been decoded and shows.
  bool WaitForThumbnails() {
    return SpinUntil(
        [&] {
      Render();
      for (THomeMenuItem* item : m_screen->Items())
        if (item->HasDownload() || item->Thumbnail().isNull() ||
            item->PictureState() == THomeMenuItem::TPictureState::Loading)
          return false;
      return true;
        },
        // A guard against a hang: the huge pictures of one test took over 30 s to come in on
        // a busy machine.
        180000);
  }
  // A left click with the mouse at the middle of `control`, through the view.
  void ClickWithMouse(kyrn::ui::Control* control) {
    Render();
    const QPoint at = m_view.mapFromScene(control->mapToScene(control->rect().center()));
    QWidget* viewport = m_view.viewport();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
      QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton, held,
                        Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
    QApplication::processEvents();
  }
  // A key pressed and released, as the keyboard sends it to whatever has the focus.
  void Press(Qt::Key key, const QString& text = {}) {
    QApplication::processEvents();
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(m_view.controlScene(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(m_view.controlScene(), &up);
  }
  // The tooltip that shows when the pointer rests at the middle of `control` (empty: none).
  QString ToolTipAt(kyrn::ui::Control* control) {
    Render();
    const QPoint at = m_view.mapFromScene(control->mapToScene(control->rect().center()));
    QHelpEvent event(QEvent::ToolTip, at, m_view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(m_view.viewport(), &event);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    EXPECT_TRUE(SpinUntil([] { return !QToolTip::isVisible(); }));
    return text;
  }
  // The rectangle of `control` in the scene.
  static QRectF SceneRect(const kyrn::ui::Control* control) { return control->mapRectToScene(control->rect()); }
  static QStringList FilesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
  }
  static QStringList Titles(const THomeMenuForm& screen) {
    QStringList titles;
    for (THomeMenuItem* item : screen.Items()) titles << item->Entry().Title;
    return titles;
  }

  QTemporaryDir m_home;
  QByteArray m_oldHome;
  AnsweringSink m_sink;
  std::unique_ptr<TLocalization> m_localization;
  std::unique_ptr<TVelmoraSettings> m_settings;
  std::unique_ptr<TLocaleKyrnList> m_history, m_favorites;
  kyrn::ui::ControlView m_view;
  std::unique_ptr<THomeMenuForm> m_screen;
};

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

TEST_F(StartScreen, GridArithmetic) {
  struct Case {
    float width, itemWidth, itemHeight;
    int items, columns, rows;
    float height, gap;
  };
  const Case cases[] = {
      {450, 100, 80, 7, 4, 2, 160, 10}, {50, 100, 80, 3, 1, 3, 240, 0}, {400, 100, 80, 0, 4, 0, 0, 0},
      {400, 100, 80, 4, 4, 1, 80, 0},   {399, 100, 80, 4, 3, 2, 160, 24.75f},
  };
  for (const Case& c : cases) {
    const TGridSize size = ComputeGridSize(c.width, c.itemWidth, c.itemHeight, c.items);
    EXPECT_EQ(size.Columns, c.columns) << c.width << " " << c.items;
    EXPECT_EQ(size.Rows, c.rows) << c.width << " " << c.items;
    EXPECT_FLOAT_EQ(size.Height, c.height) << c.width << " " << c.items;
    EXPECT_FLOAT_EQ(size.Gap, c.gap) << c.width << " " << c.items;
  }

  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  EXPECT_FLOAT_EQ(screen.ItemWidth(), 192);  // the design size until the bar moves
  EXPECT_FLOAT_EQ(screen.ItemHeight(), 144);
  screen.TrackBar->setValue(150);
  EXPECT_FLOAT_EQ(screen.ItemWidth(), 150);
  EXPECT_FLOAT_EQ(screen.ItemHeight(), 120);
  Render();
  const TGridSize expected = ComputeGridSize(screen.Grid->width(), 150, 120, 6);
  EXPECT_FLOAT_EQ(screen.Grid->height(), expected.Height);
}

// Entries "e0", "e1", ... without pictures; `image(n)` names entry n's picture when given.
std::vector<DemoEntry> ManyEntries(int count, const std::function<QString(int)>& image = {}) {
  std::vector<DemoEntry> entries;
  entries.reserve(size_t(count));
  for (int n = 0; n < count; ++n)
    entries.push_back({QString("e%1").arg(n), QString("Entry %1").arg(n), image ? image(n) : QString(), ""});
  return entries;
}

// The cells the box can show at once (a row cut at either edge included).
size_t CellsInView(const THomeMenuForm& screen) {
  const TGridSize size = ComputeGridSize(screen.Grid->width(), screen.ItemWidth(), screen.ItemHeight(), 1);
  return size_t((int(std::ceil(screen.ScrollBox->height() / screen.ItemHeight())) + 1) * size.Columns);
}

// Every item lies (partly) in view, in its entry's cell, in entry order, and clear of the
// vertical scroll bar.
void ExpectItemsInView(const THomeMenuForm& screen) {
  const float top = float(screen.ScrollBox->scrollOffset().y()), bottom = top + screen.ScrollBox->height();
  const float right = float(screen.ScrollBox->viewportSize().width());
  for (size_t i = 0; i < screen.Items().size(); ++i) {
    const THomeMenuItem* item = screen.Items()[i];
    EXPECT_EQ(item->Entry().Id, QString("e%1").arg(screen.FirstItem() + int(i)));
    const float itemTop = screen.Grid->top() + item->top();
    EXPECT_GT(itemTop + item->height(), top) << i;
    EXPECT_LT(itemTop - 8, bottom) << i;  // the cell starts 8 above the item
    EXPECT_LE(item->left() + item->width(), right) << i;
    // Its own controls are laid out inside its padding.
    EXPECT_EQ(item->TitleText->left(), item->padding().left) << i;
    EXPECT_EQ(item->TitleText->top(), item->padding().top) << i;
  }
}

// A long list: the entries are read once, the grid is as tall as all of them, and items exist
// only for the cells in view, wherever the box is scrolled and whatever the tile size.
TEST_F(StartScreen, TheGridHasItemsOnlyForTheCellsInView) {
  constexpr int kCount = 2500;
  ContentSite site(ContentsXml("Long", ManyEntries(kCount)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  Render();
  EXPECT_EQ(screen.ListItemCountLabel->text(), "2500 contents");
  ASSERT_EQ(screen.Entries().size(), size_t(kCount));
  for (int tile : {192, 64, 400}) {
    screen.TrackBar->setValue(tile);
    screen.ScrollBox->setScrollOffset({0, 0});
    Render();
    const TGridSize size = ComputeGridSize(float(screen.ScrollBox->viewportSize().width()), screen.ItemWidth(),
                                           screen.ItemHeight(), kCount);
    EXPECT_FLOAT_EQ(screen.Grid->height(), size.Height) << tile;
    ASSERT_FALSE(screen.Items().empty()) << tile;
    EXPECT_LE(screen.Items().size(), CellsInView(screen)) << tile;
    EXPECT_EQ(screen.FirstItem(), 0) << tile;
    ExpectItemsInView(screen);

    for (double y : {1234.0, 1e9}) {  // the middle, then the end
      screen.ScrollBox->setScrollOffset({0, y});
      Render();
      EXPECT_LE(screen.Items().size(), CellsInView(screen)) << tile << " " << y;
      ExpectItemsInView(screen);
    }
    EXPECT_EQ(screen.Items().back()->Entry().Id, QString("e%1").arg(kCount - 1)) << tile;
  }
  // Another view and back: the list opens at its top again.
  screen.FavoritesButtonClick();
  EXPECT_TRUE(screen.Items().empty());
  screen.AllContentsButtonClick();
  Render();
  EXPECT_EQ(screen.ScrollBox->scrollOffset(), QPointF(0, 0));
  EXPECT_EQ(screen.Items().front()->Entry().Id, "e0");
}

// The grid takes the box's width less the vertical bar's: no horizontal bar comes with the
// vertical one, and the vertical thumb stands where the list is.
TEST_F(StartScreen, OnlyTheVerticalScrollBarShowsAndItsThumbFollowsTheList) {
  ContentSite site(ContentsXml("Sixty", ManyEntries(60)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  for (QSize window : {QSize(796, 500), QSize(1200, 700)}) {
    m_view.resize(window);
    Render();
    QScrollBar* vertical = screen.ScrollBox->verticalScrollBar();
    EXPECT_TRUE(screen.ScrollBox->verticalBarShown());
    EXPECT_FALSE(screen.ScrollBox->horizontalBarShown());
    EXPECT_EQ(screen.ScrollBox->scrollRange().width(), 0);
    EXPECT_EQ(screen.ScrollBox->viewportSize().height(), screen.ScrollBox->height());
    EXPECT_EQ(vertical->value(), 0);
    ExpectItemsInView(screen);

    screen.ScrollBox->setScrollOffset({0, 1e9});
    Render();
    EXPECT_EQ(vertical->value(), vertical->maximum());
    EXPECT_GT(vertical->maximum(), 0);
    // Another view and back: the top of the list and the thumb at the top.
    screen.HistoryButtonClick();
    screen.AllContentsButtonClick();
    Render();
    EXPECT_EQ(vertical->value(), 0);
    EXPECT_EQ(screen.ScrollBox->scrollOffset().y(), 0);
  }
}

// The entry count and "Clear" stand one after the other, the count as wide as its text, in
// whatever view the screen opens and after every change of view.
TEST_F(StartScreen, TheCountAndTheClearLabelNeverOverlap) {
  const auto expectLaidOut = [](THomeMenuForm& screen, const char* when) {
    kyrn::ui::Label* count = screen.ListItemCountLabel;
    EXPECT_NEAR(count->width(), count->measureText(1e6f).width(), 1) << when;
    if (screen.ClearLabel->isVisible()) {
      EXPECT_GE(screen.ClearLabel->left(), count->left() + count->width() + 16 - 0.5) << when;
    }
  };
  for (const QByteArray& body : {ContentsXml("Empty", {}), QByteArray("no list at all <"), ContentsXml("Demo", kDemo)}) {
    ContentSite site(body);
    THomeMenuForm& screen = OpenScreen(site.ListAddress());
    Render();
    expectLaidOut(screen, "opened");
    m_favorites->Add({"1", "One", "", "", "", ""});
    screen.FavoritesButtonClick();
    Render();
    expectLaidOut(screen, "favourites");
    screen.HistoryButtonClick();
    Render();
    expectLaidOut(screen, "history");
    m_favorites->Clear();
  }
}

// A picture of the site for every image request: the listed ones as given, 404 for others.
QByteArray ImageReply(const QByteArray& path, const std::map<QByteArray, QByteArray>& pictures) {
  const QByteArray id = QByteArray::fromPercentEncoding(path.mid(path.indexOf("id=") + 3));
  const auto found = pictures.find(id);
  if (found == pictures.end()) return Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0", "");
  return Ok(found->second);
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

// The picture of `file` at `side` from `cache`, waiting for its decode when it is ordered.
QImage PictureNow(TThumbnailCache& cache, const QString& file, int side) {
  QImage picture;
  QObject receiver;
  bool ready = false;
  ready = cache.Picture(file, side, &picture, &receiver, [&](const QImage& decoded) {
    picture = decoded;
    ready = true;
  });
  EXPECT_TRUE(SpinUntil([&] { return ready; }));
  return picture;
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
  ASSERT_TRUE(SpinUntil([&] { return cache.Pending() == 0; }));
  // Only those a worker had started on before the withdrawal were decoded.
  EXPECT_LE(cache.Decodes(), 2 * TThumbnailCache::kWorkers);
  EXPECT_EQ(delivered, 0);

  auto* gone = new QObject;
  EXPECT_FALSE(cache.Picture(files[0], 64, &picture, gone, [&](const QImage&) { ++delivered; }));
  delete gone;
  ASSERT_TRUE(SpinUntil([&] { return cache.Pending() == 0; }));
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

// The wait screen over the busy start screen: while its indicator turns, the start screen's
// blur is worked out once, not at every frame, and neither the indicator nor anything it sits
// in carries an effect that its repaints would have worked out again.
TEST_F(StartScreen, TheTurningIndicatorRepaintsAloneOverTheBusyScreen) {
  ContentSite site(ContentsXml("Plain", ManyEntries(12)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  Render();
  TWaitForm wait;
  screen.SetBlur(true);
  wait.ShowIn(m_view.root());
  for (QGraphicsItem* item = wait.AniIndicator1; item != nullptr; item = item->parentItem())
    EXPECT_EQ(item->graphicsEffect(), nullptr);
  const auto* blur = dynamic_cast<const TStillEffect*>(screen.BlurLayout->graphicsEffect());
  ASSERT_NE(blur, nullptr);
  // Painted until the screen has settled under its blur, then for four frames more.
  const auto paintFrames = [&](size_t count) {
    std::set<int> frames;
    return SpinUntil([&] {
      m_view.viewport()->repaint();
      frames.insert(wait.AniIndicator1->frame());
      return frames.size() >= count;
    });
  };
  ASSERT_TRUE(paintFrames(2));
  const int settled = blur->Renderings();
  EXPECT_GE(settled, 1);
  ASSERT_TRUE(paintFrames(4));
  EXPECT_EQ(blur->Renderings(), settled);
  wait.HideLayout();
  screen.SetBlur(false);
  EXPECT_EQ(screen.BlurLayout->graphicsEffect(), nullptr);
}

TEST(StillEffect, CoversTheWholePictureOfAScaledWindow) {
  // The blurred backdrop of a window on a screen scaled by 2 (its picture at a device pixel
  // ratio of 2): the effect's result covers the whole picture, not its top left quarter.
  for (const qreal ratio : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(ratio);
    QImage picture(300, 200, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    picture.setDevicePixelRatio(ratio);
    const QImage result = ApplyGraphicsEffect(picture, new QGraphicsBlurEffect);
    ASSERT_EQ(result.size(), picture.size());
    for (const QPoint at : {QPoint(150, 100), QPoint(280, 180), QPoint(20, 180), QPoint(280, 20)})
      EXPECT_GT(qAlpha(result.pixel(at)), 200) << at.x() << "," << at.y();
  }
}

TEST_F(StartScreen, ClearAndDeleteWorkOnTheUserListsAfterConfirmation) {
  const QString folder = GetAppDataPath("/Thumbnails/User/History");
  QStringList thumbnails;
  for (const char* id : {"10.0.0.1", "42", "43"}) {
    const QString file = folder + "/" + id + ".png";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(CaptionedPng(Qt::darkGreen));
    thumbnails << file;
    m_history->Add({id, QString("Session %1").arg(id), file, "", "", "2026-12-14"});
  }
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.HistoryButtonClick();
  EXPECT_EQ(screen.TitleLabel->text(), "History");
  ASSERT_EQ(screen.Items().size(), 3u);
  Render();
  EXPECT_FALSE(screen.Items()[0]->Thumbnail().isNull());

  m_sink.Answer = false;
  screen.ClearLabelClick();
  screen.DeleteItem(screen.Items()[1]);
  EXPECT_EQ(m_history->Count(), 3);
  EXPECT_EQ(m_sink.Keys, (QStringList{"UserListClearConfirmString", "UserListDeleteConfirmString"}));

  m_sink.Answer = true;
  screen.DeleteItem(screen.Items()[1]);
  EXPECT_EQ(Titles(screen), (QStringList{"Session 10.0.0.1", "Session 43"}));
  m_history->Flush();
  EXPECT_FALSE(QFile::exists(thumbnails[1]));
  screen.ClearLabelClick();
  EXPECT_TRUE(screen.Items().empty());
  EXPECT_EQ(m_history->Count(), 0);
  m_history->Flush();
  for (const QString& file : thumbnails) EXPECT_FALSE(QFile::exists(file));
}

TEST_F(StartScreen, ItemsShowTheirDetailsOverTheBlurredScreenAndConnect) {
  m_history->Add({"10.0.0.7:6000", "Direct", "", "", "", ""});
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  QStringList connects, lists;
  screen.OnConnect = [&](THomeMenuForm&, const QString& address) { connects << address; };
  screen.OnOpenList = [&](THomeMenuForm&, const QString& address) { lists << address; };
  ASSERT_TRUE(WaitForThumbnails());

  screen.ItemClick(screen.Items()[1]);
  EXPECT_TRUE(screen.IsBlurred());
  EXPECT_FALSE(screen.BlurLayout->isEnabled());
  TDetailsDialogForm& details = screen.DetailsDialog();
  EXPECT_EQ(details.MainLayout->parentControl(), screen.MainLayout);
  EXPECT_EQ(details.TitleLabel->text(), "Harbour");
  EXPECT_EQ(details.TitleLabel->toolTip(), QString()) << "a title shown whole has no tooltip";
  EXPECT_EQ(details.MainTextLabel->text(),
            "Cranes, quays and the ferry terminal.\n\nPublished: 2026-12-01\n\nCopyright: (c) Velmora");
  EXPECT_EQ(details.Image->bitmap(), screen.Items()[1]->Thumbnail());
  details.ConnectButton->click();
  EXPECT_FALSE(screen.IsBlurred());
  EXPECT_FALSE(details.IsShown());
  EXPECT_EQ(lists, QStringList{QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getservers&id=harbour")
                                   .arg(site.Server().Port())});

  // An entry of a session joined by its address connects to that server again.
  screen.HistoryButtonClick();
  screen.ItemClick(screen.Items()[0]);
  details.CancelButton->click();
  EXPECT_FALSE(screen.IsBlurred());
  EXPECT_TRUE(connects.isEmpty());
  screen.ItemClick(screen.Items()[0]);
  details.ConnectButton->click();
  EXPECT_EQ(connects, QStringList{"kyrn://10.0.0.7:6000"});

  // Empty date and copyright still show both key texts, each followed by a blank.
  details.SetDescription("Text");
  details.SetDate("");
  details.SetCopyright("");
  EXPECT_EQ(details.ComposeMainText(), "Text\n\nPublished: \n\nCopyright: ");
  m_localization->SetLanguage("fr");
  EXPECT_EQ(details.ComposeMainText(), QString::fromUtf8("Text\n\nPublié le : \n\nDroits d'auteur : "));
}

// The keyboard alone reaches every view, opens an item's details and closes them again.
TEST_F(StartScreen, TheKeyboardChoosesViewsOpensDetailsAndCancelsThem) {
  m_view.activateWindow();
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.HistoryButton->setInputFocus();
  Press(Qt::Key_Space, " ");
  EXPECT_EQ(screen.View(), THomeMenuForm::TView::History);
  screen.ManualInputButton->setInputFocus();
  Press(Qt::Key_Return, "\r");
  EXPECT_EQ(screen.View(), THomeMenuForm::TView::ManualInput);
  EXPECT_TRUE(screen.InputView().KyrnURLEdit->lineEdit()->hasFocus());

  screen.AllContentsButtonClick();
  screen.Items()[2]->setInputFocus();
  Press(Qt::Key_Return, "\r");
  EXPECT_TRUE(screen.DetailsDialog().IsShown());
  EXPECT_EQ(screen.DetailsDialog().TitleLabel->text(), "Airport");
  Press(Qt::Key_Escape);
  EXPECT_FALSE(screen.DetailsDialog().IsShown());
  EXPECT_FALSE(screen.IsBlurred());
}

TEST_F(StartScreen, TheManualInputViewTellsServersFromListsAndRefusesOtherAddresses) {
  THomeMenuInputForm input;
  QStringList raised;
  input.OnConnect = [&](THomeMenuInputForm&, const QString& a) { raised << "connect " + a; };
  input.OnOpenList = [&](THomeMenuInputForm&, const QString& a) { raised << "list " + a; };
  struct Case {
    const char* text;
    bool enabled;
    const char* outcome;  // what is raised, or the message key
  };
  const Case cases[] = {
      {"ky", false, "UnknownProtocol"},
      {"kyr", true, "UnknownProtocol"},
      {"KYRN://10.0.0.1", true, "connect KYRN://10.0.0.1"},
      {"kyrnlist://site/x", true, "list kyrnlist://site/x"},
      {"http://site/x", true, "UnknownProtocol"},
  };
  for (const Case& c : cases) {
    raised.clear();
    m_sink.Keys.clear();
    input.KyrnURLEdit->setText(c.text);
    EXPECT_EQ(input.ConnectButton->isEnabled(), c.enabled) << c.text;
    // Return acts like the button, also while the button is disabled.
    emit input.KyrnURLEdit->lineEdit()->returnPressed();
    EXPECT_EQ(raised.value(0, m_sink.Keys.value(0)), c.outcome) << c.text;
    EXPECT_EQ(input.KyrnURLEdit->text(), c.text);
  }
}

TEST_F(StartScreen, TheSettingsViewStoresWhatIsTypedAndSavesWhenLeft) {
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.SettingsButtonClick();
  THomeMenuSettingsForm& settings = screen.SettingsView();
  ASSERT_TRUE(settings.IsShown());
  EXPECT_FALSE(screen.ListDetailsLayout->isVisible());
  EXPECT_EQ(settings.SettingsTitleLabel->text(), "Settings");

  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"KyrnList://site/list", "KyrnList://site/list"},
      {"site", "kyrnlist://site"},
      {"sit", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    settings.ContentsListEdit->setText(c.typed);
    EXPECT_EQ(m_settings->ContentsListURL, c.stored) << c.typed;
  }
  settings.AuthorNameEdit->setText("Ada");
  EXPECT_EQ(m_settings->AuthorName, "Ada");

  // Choosing a language switches the screen at once and stores its code.
  const int french = settings.LanguageComboBox->indexOf(QString::fromUtf8("Français"));
  ASSERT_GE(french, 0);
  int relocalised = 0;
  m_localization->OnLanguageChange = [&] {
    ++relocalised;
    screen.Relocalize();
  };
  settings.LanguageComboBox->setItemIndex(french);
  EXPECT_EQ(relocalised, 1);
  EXPECT_EQ(m_settings->Language, "fr");
  EXPECT_EQ(screen.FavoritesButton->text(), "Favoris");
  EXPECT_EQ(settings.SettingsTitleLabel->text(), QString::fromUtf8("Paramètres"));

  // Leaving the view writes user.conf.
  screen.FavoritesButtonClick();
  EXPECT_FALSE(settings.IsShown());
  EXPECT_EQ(TVelmoraSettings(GetAppDataPath("/user.conf")).Language, "fr");
  EXPECT_EQ(TVelmoraSettings(GetAppDataPath("/user.conf")).AuthorName, "Ada");

  // The defaults: no author name, no list, English selected; the view stays where it is.
  screen.SettingsButtonClick();
  settings.DefaultSettingsButton->click();
  EXPECT_TRUE(settings.IsShown());
  EXPECT_EQ(settings.AuthorNameEdit->text(), "");
  EXPECT_EQ(settings.ContentsListEdit->text(), "");
  EXPECT_EQ(settings.LanguageComboBox->selectedText(), "English");
  m_localization->OnLanguageChange = nullptr;
}

// With the mouse alone at the design size and larger: the hint, the address field and the
// Connect button lie inside the white panel, the field has the keyboard focus whenever the view
// opens, and the button connects.
TEST_F(StartScreen, TheManualInputViewFitsItsPanelAndTheFieldHasTheFocusWhenItOpens) {
  m_view.activateWindow();
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  THomeMenuInputForm& input = screen.InputView();
  for (const QSize size : {QSize(796, 500), QSize(1200, 700), QSize(1920, 1080)}) {
    SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    m_view.resize(size);
    ClickWithMouse(screen.ManualInputButton);
    ASSERT_EQ(screen.View(), THomeMenuForm::TView::ManualInput);
    Render();
    const QRectF panel = SceneRect(screen.ListPanel);
    for (kyrn::ui::Control* control : std::initializer_list<kyrn::ui::Control*>{
             input.InputURLLabel, input.KyrnURLEdit, input.ConnectButton}) {
      const QRectF rect = SceneRect(control);
      EXPECT_TRUE(panel.contains(rect)) << control->name().toStdString();
      EXPECT_GT(rect.width(), 100) << control->name().toStdString();
    }
    EXPECT_LE(SceneRect(input.KyrnURLEdit).right(), SceneRect(input.ConnectButton).left());
    EXPECT_TRUE(input.KyrnURLEdit->lineEdit()->hasFocus());
    // Another view and back: the field has the focus again.
    ClickWithMouse(screen.HistoryButton);
    EXPECT_FALSE(input.KyrnURLEdit->lineEdit()->hasFocus());
    ClickWithMouse(screen.ManualInputButton);
    EXPECT_TRUE(input.KyrnURLEdit->lineEdit()->hasFocus());
  }
  QStringList lists;
  screen.OnOpenList = [&](THomeMenuForm&, const QString& address) { lists << address; };
  input.KyrnURLEdit->setText("kyrnlist://site/x");
  ClickWithMouse(input.ConnectButton);
  EXPECT_EQ(lists, QStringList{"kyrnlist://site/x"});
}

// At the window's smallest size, in French: the manual input's hint shows whole (over two lines)
// above the field, and the settings' labels, fields and button lie inside the panel, each label
// whole and clear of its field.
TEST_F(StartScreen, AtTheSmallestWindowInFrenchTheViewsFitTheirPanel) {
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  m_localization->SetLanguage("fr");
  screen.Relocalize();
  // The main window at its minimum, less its frame-free border: the start screen fills it.
  for (const QSize size : {QSize(640, 420), QSize(796, 500)}) {
    SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    m_view.resize(size);
    screen.ManualInputButtonClick();
    Render();
    const QRectF panel = SceneRect(screen.ListPanel);
    THomeMenuInputForm& input = screen.InputView();
    const QRectF hint = SceneRect(input.InputURLLabel);
    EXPECT_TRUE(panel.contains(hint));
    const QRectF needed = input.InputURLLabel->textBounds(input.InputURLLabel->rect());
    EXPECT_LE(needed.height(), hint.height() + 0.5) << "the hint is cut";
    EXPECT_LE(hint.bottom(), SceneRect(input.KyrnURLEdit).top());
    EXPECT_TRUE(panel.contains(SceneRect(input.KyrnURLEdit)));
    EXPECT_TRUE(panel.contains(SceneRect(input.ConnectButton)));

    screen.SettingsButtonClick();
    Render();
    THomeMenuSettingsForm& settings = screen.SettingsView();
    const std::pair<kyrn::ui::Label*, kyrn::ui::Control*> rows[] = {
        {settings.LanguageLabel, settings.LanguageComboBox},
        {settings.AuthornameLabel, settings.AuthorNameEdit},
        {settings.ContentListLabel, settings.ContentsListEdit}};
    for (const auto& [label, field] : rows) {
      SCOPED_TRACE(label->text().toStdString());
      EXPECT_TRUE(panel.contains(SceneRect(label)));
      EXPECT_TRUE(panel.contains(SceneRect(field)));
      EXPECT_GE(field->width(), 150);
      EXPECT_LE(label->textBounds(QRectF(0, 0, 1e6, label->height())).width(), label->width() + 0.5) << "cut";
      EXPECT_FALSE(SceneRect(label).intersects(SceneRect(field)));
    }
    const QRectF button = SceneRect(settings.DefaultSettingsButton);
    EXPECT_TRUE(panel.contains(button));
    EXPECT_GE(button.width(), QFontMetricsF(settings.DefaultSettingsButton->effectiveFont())
                                  .horizontalAdvance(settings.DefaultSettingsButton->text()));
  }
}

// The keyboard goes round the list as it shows: after the view buttons every tile in its rows,
// the list scrolling to each one (to the tiles that did not exist yet too), then the bar below
// the list; Backtab goes back the same way.
TEST_F(StartScreen, TabGoesThroughEveryTileInTheirRowsThenTheBarBelow) {
  constexpr int kCount = 30;
  ContentSite site(ContentsXml("Thirty", ManyEntries(kCount)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  m_view.activateWindow();
  Render();
  ASSERT_LT(screen.Items().size(), size_t(kCount)) << "the list is longer than the box shows";
  const auto focusedName = [&] {
    kyrn::ui::Control* focused = m_view.root()->focusedControl();
    if (auto* item = dynamic_cast<THomeMenuItem*>(focused)) {
      // A tile with the keyboard shows whole in the box.
      const QRectF box = SceneRect(screen.ScrollBox);
      const QRectF tile = SceneRect(item);
      EXPECT_GE(tile.top(), box.top() - 0.5) << item->Entry().Id.toStdString();
      EXPECT_LE(tile.bottom(), box.top() + screen.ScrollBox->viewportSize().height() + 0.5)
          << item->Entry().Id.toStdString();
      return item->Entry().Id;
    }
    return focused != nullptr ? focused->name() : QString("(none)");
  };
  QStringList expected;
  for (int i = 0; i < kCount; ++i) expected << QString("e%1").arg(i);
  // Clear is no stop under the contents list, which cannot be cleared.
  expected << "TrackBar" << "AllContentsButton";
  const auto walk = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QStringList reached;
    for (int i = 0; i < expected.size(); ++i) {
      QApplication::processEvents();
      QKeyEvent down(QEvent::KeyPress, key, modifiers);
      QApplication::sendEvent(m_view.controlScene(), &down);
      QKeyEvent up(QEvent::KeyRelease, key, modifiers);
      QApplication::sendEvent(m_view.controlScene(), &up);
      Render();
      reached << focusedName();
    }
    return reached;
  };
  screen.SettingsButton->setInputFocus();
  EXPECT_EQ(walk(Qt::Key_Tab, Qt::NoModifier), expected);
  // Back from the first view button: the slider, the tiles in reverse (the list scrolling up to
  // each), the view buttons.
  QStringList back = expected;
  back.removeLast();
  std::reverse(back.begin(), back.end());
  back << "SettingsButton";
  // (A Backtab as some keyboards send it, without the Shift modifier.)
  EXPECT_EQ(walk(Qt::Key_Backtab, Qt::NoModifier), back);
}

// A long title stays on one line inside the dialog, elided; a long description scrolls, and
// its date and copyright lines can be scrolled to and are not cut.
TEST_F(StartScreen, TheDetailsDialogKeepsALongTitleInsideAndScrollsALongDescription) {
  const QString title = QString("A very long title of a content ").repeated(10);
  const QString description = QString("Line after line of a long description of the content. ").repeated(80);
  ContentSite site(ContentsXml("Demo", {{"long", title, "", description}}));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  TDetailsDialogForm& details = screen.DetailsDialog();
  const struct {
    QSize size;
    bool scrolls;  // the text is higher than the box
  } cases[] = {{{796, 500}, true}, {{1200, 700}, false}};
  for (const auto& [size, scrolls] : cases) {
    SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    m_view.resize(size);
    screen.ItemClick(screen.Items()[0]);
    Render();
    const QRectF panel = SceneRect(details.MainPanel);
    const QRectF titleRect = SceneRect(details.TitleLabel);
    EXPECT_TRUE(panel.contains(titleRect));
    EXPECT_EQ(details.Title(), screen.Items()[0]->Entry().Title);
    EXPECT_GT(details.Title().size(), 100);
    EXPECT_TRUE(details.TitleLabel->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(details.TitleLabel->toolTip(), details.Title()) << "the cut title reads whole as a tooltip";
    EXPECT_LE(details.TitleLabel->measureText(10000).width(), titleRect.width());

    // The whole text is measured into the label, and the box scrolls to its end.
    kyrn::ui::Label* text = details.MainTextLabel;
    EXPECT_TRUE(text->text().endsWith("Copyright: (c) Velmora"));
    EXPECT_GE(text->height(), text->measureText(text->width()).height() - 1);
    EXPECT_EQ(details.VertScrollBox->scrollRange().height() > 0, scrolls);
    details.VertScrollBox->setScrollOffset({0, details.VertScrollBox->scrollRange().height()});
    Render();
    const QRectF box = SceneRect(details.VertScrollBox);
    EXPECT_LE(SceneRect(text).bottom(), box.bottom() + 1);
    EXPECT_GT(SceneRect(text).bottom(), box.top());
    details.CancelButton->click();
  }
}

// The details dialog is a panel the size of what it shows, centred in the window, not a sheet
// over the whole window: the text and the picture fill it down to the line above the buttons,
// and the buttons are as high as the style makes push buttons. At the sizes of a desktop window
// and in both languages.
TEST_F(StartScreen, TheDetailsDialogFitsItsContentAndItsButtonsAreOfTheStylesHeight) {
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  TDetailsDialogForm& details = screen.DetailsDialog();
  QPushButton pushButton(Localization->Translate("ConnectButton"));
  const int styleHeight = pushButton.sizeHint().height();
  for (const QSize size : {QSize(1200, 760), QSize(800, 560)}) {
    for (const char* language : {"en", "fr"}) {
      SCOPED_TRACE(QString("%1x%2 %3").arg(size.width()).arg(size.height()).arg(language).toStdString());
      m_localization->SetLanguage(language);
      m_view.resize(size);
      screen.ItemClick(screen.Items()[1]);
      Render();
      const QRectF panel = SceneRect(details.MainPanel);
      const QRectF window(QPointF(0, 0), QSizeF(size));
      EXPECT_TRUE(window.contains(panel));
      EXPECT_NEAR(panel.center().x(), window.center().x(), 1);
      EXPECT_NEAR(panel.center().y(), window.center().y(), 1);
      EXPECT_LT(panel.width(), 760);
      EXPECT_LT(panel.height(), 420);
      EXPECT_EQ(details.VertScrollBox->scrollRange().height(), 0) << "the text shows whole";
      const float content = std::max(SceneRect(details.Image).bottom(), SceneRect(details.MainTextLabel).bottom());
      EXPECT_LE(SceneRect(details.BottomLine).top() - content, 16) << "no empty space below the content";
      for (TQ9ImageButton* button : {details.ConnectButton, details.CancelButton}) {
        EXPECT_EQ(button->height(), styleHeight);
        EXPECT_GE(button->width(), button->GetMinimalWidth());
      }
      details.CancelButton->click();
    }
  }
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

// The settings view shows the language in use, also on a first start when none is stored.
TEST_F(StartScreen, TheSettingsViewShowsTheLanguageInUse) {
  ASSERT_TRUE(m_settings->Language.isEmpty());
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.SettingsButtonClick();
  EXPECT_EQ(screen.SettingsView().LanguageComboBox->selectedText(), "English");
  screen.FavoritesButtonClick();
  m_localization->SetLanguage("fr");
  screen.SettingsButtonClick();
  EXPECT_EQ(screen.SettingsView().LanguageComboBox->selectedText(), QString::fromUtf8("Français"));
}

// Counts read as each language words them: one in the singular, none as the language says it.
TEST_F(StartScreen, CountsTakeTheSingularAndPluralOfTheLanguage) {
  const struct {
    const char* language;
    int count;
    const char* contents;
    const char* entries;
  } cases[] = {
      {"en", 0, "0 contents", "0 entries"}, {"en", 1, "1 content", "1 entry"},
      {"en", 2, "2 contents", "2 entries"}, {"fr", 0, "0 contenu", "0 entrée"},
      {"fr", 1, "1 contenu", "1 entrée"},   {"fr", 7, "7 contenus", "7 entrées"},
  };
  for (const auto& c : cases) {
    m_localization->SetLanguage(c.language);
    EXPECT_EQ(LocalizedCount("ListItemCountString", c.count), QString::fromUtf8(c.contents));
    EXPECT_EQ(LocalizedCount("UserListItemCountString", c.count), QString::fromUtf8(c.entries));
  }
  m_localization->SetLanguage("en");
  m_history->Add({"42", "One session", "", "", "", ""});
  ContentSite site(ContentsXml("Demo", {kDemo[0]}));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  EXPECT_EQ(screen.ListItemCountLabel->text(), "1 content");
  screen.HistoryButtonClick();
  EXPECT_EQ(screen.ListItemCountLabel->text(), "1 entry");
}

// At the size slider's minimum a tile still shows its whole title on a line and a picture.
TEST_F(StartScreen, AtTheSmallestTileSizeTitleAndPictureStayReadable) {
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.TrackBar->setValue(screen.TrackBar->minimum());
  Render();
  for (THomeMenuItem* item : screen.Items()) {
    SCOPED_TRACE(item->Entry().Title.toStdString());
    EXPECT_GE(item->Picture->height(), 48);
    EXPECT_LE(item->TitleText->measureText(10000).width(), item->TitleText->width());
  }
}

// A tile shows its title whole when it fits, else cut with "…" and the whole title as the
// tile's tooltip, at every tile size.
TEST_F(StartScreen, ATileTitleTooWideEndsInAnEllipsisAndShowsWholeAsATooltip) {
  const QString longTitle = "The harbour, its cranes, quays and ferry terminal at the end of a long day";
  ContentSite site(ContentsXml("Demo", {{"long", longTitle, "", ""}, {"short", "Park", "", ""}}));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  for (float tile : {screen.TrackBar->minimum(), 200.0f, screen.TrackBar->maximum()}) {
    screen.TrackBar->setValue(tile);
    Render();
    ASSERT_EQ(screen.Items().size(), 2u) << tile;
    for (THomeMenuItem* item : screen.Items()) {
      SCOPED_TRACE(QString("%1 at %2").arg(item->Entry().Title).arg(tile).toStdString());
      kyrn::ui::Label* title = item->TitleText;
      EXPECT_LE(title->measureText(1e6f).width(), title->width());
      const bool fits = QFontMetricsF(title->effectiveFont()).horizontalAdvance(item->Entry().Title) <= title->width();
      EXPECT_EQ(title->text(), fits ? item->Entry().Title : title->text());
      EXPECT_EQ(title->text().endsWith(QChar(0x2026)), !fits);
      EXPECT_EQ(item->toolTip(), fits ? QString() : item->Entry().Title);
    }
    EXPECT_FALSE(screen.Items()[0]->toolTip().isEmpty()) << tile;  // too long for any tile size
    EXPECT_TRUE(screen.Items()[1]->toolTip().isEmpty()) << tile;
  }
  // The pointer resting on the tile shows the tooltip; on the size bar, what the bar does.
  EXPECT_EQ(ToolTipAt(screen.Items()[0]), longTitle);
  EXPECT_EQ(ToolTipAt(screen.TrackBar), "Tile size");
  m_localization->SetLanguage("fr");
  screen.Relocalize();
  EXPECT_EQ(ToolTipAt(screen.TrackBar), "Taille des vignettes");
}

// "Clear" is reached by Tab like the buttons, shows its focus frame there, and Return or Space
// on it clears after confirmation; on an empty list it is disabled, is passed over by Tab and
// asks nothing.
TEST_F(StartScreen, TabReachesClearWhichIsDisabledOnAnEmptyList) {
  m_view.activateWindow();
  for (const char* id : {"1", "2"}) m_favorites->Add({id, QString("Favourite %1").arg(id), "", "", "", ""});
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.FavoritesButtonClick();
  const auto tabToClear = [&] {
    screen.SettingsButton->setInputFocus();
    for (int i = 0; i < 4 && !screen.ClearLabel->hasFocus(); ++i) Press(Qt::Key_Tab);
    return screen.ClearLabel->hasFocus();
  };
  const QRect area = SceneRect(screen.ClearLabel).toAlignedRect().adjusted(-2, -2, 2, 2);
  const QImage unfocused = Render().copy(area);
  ASSERT_TRUE(tabToClear());
  EXPECT_TRUE(screen.ClearLabel->showsFocusFrame());
  EXPECT_NE(Render().copy(area), unfocused);

  m_sink.Answer = false;
  Press(Qt::Key_Return, "\r");
  EXPECT_EQ(m_sink.Keys, QStringList{"UserListClearConfirmString"});
  EXPECT_EQ(m_favorites->Count(), 2);
  m_sink.Answer = true;
  Press(Qt::Key_Space, " ");
  EXPECT_EQ(m_favorites->Count(), 0);
  EXPECT_EQ(m_sink.Keys.size(), 2);
  EXPECT_TRUE(screen.FavoritesButton->hasFocus());

  EXPECT_FALSE(screen.ClearLabel->isEnabled());
  EXPECT_FALSE(tabToClear());
  screen.ClearLabelClick();
  EXPECT_EQ(m_sink.Keys.size(), 2);  // nothing asked
  m_favorites->Add({"3", "Favourite 3", "", "", "", ""});
  screen.FavoritesButtonClick();
  EXPECT_TRUE(screen.ClearLabel->isEnabled());
}

// Tab goes round the start screen: from its last tile to the tile-size slider below the list,
// from there to the first view button, and Backtab from there back to the slider and the last
// tile.
TEST_F(StartScreen, TabGoesRoundFromTheLastTileToTheFirstViewButtonAndBack) {
  m_view.activateWindow();
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  ASSERT_FALSE(screen.Items().empty());
  THomeMenuItem* last = screen.Items().back();
  last->setInputFocus();
  Press(Qt::Key_Tab);
  EXPECT_TRUE(screen.TrackBar->hasFocus());
  Press(Qt::Key_Tab);
  EXPECT_TRUE(screen.AllContentsButton->hasFocus());
  Press(Qt::Key_Backtab);
  EXPECT_TRUE(screen.TrackBar->hasFocus());
  Press(Qt::Key_Backtab);
  EXPECT_TRUE(last->hasFocus());
}

// The tile that has the keyboard, which shows whole in the box; "(none)" for anything else.
QString FocusedTileOf(const THomeMenuForm& screen, kyrn::ui::Control* focused) {
  auto* item = dynamic_cast<THomeMenuItem*>(focused);
  if (item == nullptr) return "(none)";
  const QRectF box = screen.ScrollBox->mapRectToScene(screen.ScrollBox->rect());
  const QRectF tile = item->mapRectToScene(item->rect());
  EXPECT_GE(tile.top(), box.top() - 0.5) << item->Entry().Id.toStdString();
  EXPECT_LE(tile.bottom(), box.top() + screen.ScrollBox->viewportSize().height() + 0.5) << item->Entry().Id.toStdString();
  return item->Entry().Id;
}

// Tab from the view buttons into a list scrolled down lands on its first tile, and Backtab from
// the bar below a list at its top on its last one: the tiles out of view are not skipped.
TEST_F(StartScreen, TabFromOutsideTheGridReachesTheTilesOutOfView) {
  constexpr int kCount = 30;
  ContentSite site(ContentsXml("Thirty", ManyEntries(kCount)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  m_view.activateWindow();
  Render();
  ASSERT_LT(screen.Items().size(), size_t(kCount)) << "the list is longer than the box shows";
  ASSERT_EQ(screen.FirstItem(), 0);
  screen.TrackBar->setInputFocus();
  Press(Qt::Key_Backtab);
  Render();
  EXPECT_EQ(FocusedTileOf(screen, m_view.root()->focusedControl()), "e29");
  Press(Qt::Key_Backtab);
  Render();
  EXPECT_EQ(FocusedTileOf(screen, m_view.root()->focusedControl()), "e28");

  ASSERT_GT(screen.FirstItem(), 0);
  screen.SettingsButton->setInputFocus();
  Press(Qt::Key_Tab);
  Render();
  EXPECT_EQ(FocusedTileOf(screen, m_view.root()->focusedControl()), "e0");
  Press(Qt::Key_Tab);
  Render();
  EXPECT_EQ(FocusedTileOf(screen, m_view.root()->focusedControl()), "e1");
}

// After a session the keyboard is back on the tile whose details connected, scrolled into view
// when it was out of it, as long as the view opened still shows its entry; else it is on the
// view's button as before.
TEST_F(StartScreen, AfterASessionTheKeyboardIsBackOnTheTileThatWasOpened) {
  constexpr int kCount = 30;
  m_history->Add({"e29", "Visited", "", "", "", ""});
  ContentSite site(ContentsXml("Thirty", ManyEntries(kCount)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.OnOpenList = [](THomeMenuForm&, const QString&) {};
  screen.OnConnect = [](THomeMenuForm&, const QString&) {};
  m_view.activateWindow();
  // What the main window does around a session: the screen busy while the servers are tried,
  // taken out of the window while the session runs, embedded again after it.
  const auto connectAndLeave = [&](THomeMenuItem* item) {
    screen.ItemClick(item);
    screen.DetailsDialog().ConnectButton->click();
    screen.SetBlur(true);
    screen.Detach();
    screen.SetBlur(false);
    screen.Embed(m_view.root());
    Render();
    return FocusedTileOf(screen, m_view.root()->focusedControl());
  };
  Render();
  screen.ScrollBox->setScrollOffset({0, 1e6});  // to the end of the list
  Render();
  ASSERT_GT(screen.FirstItem(), 0);
  EXPECT_EQ(connectAndLeave(screen.Items().back()), "e29");
  EXPECT_GT(screen.FirstItem(), 0);
  const QString second = screen.Items()[1]->Entry().Id;
  EXPECT_EQ(connectAndLeave(screen.Items()[1]), second);

  // Opened from the history, which the contents view that comes back does not show.
  screen.HistoryButtonClick();
  EXPECT_EQ(connectAndLeave(screen.Items().front()), "(none)");
  EXPECT_TRUE(screen.AllContentsButton->hasFocus());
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

// The grid's columns spread over the panel's whole width: the width they leave is shared out
// evenly before, between and after them, at the design size and at the demo's sizes.
TEST_F(StartScreen, TheColumnsSpreadOverTheWholeWidth) {
  ContentSite site(ContentsXml("Sixty", ManyEntries(60)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  for (QSize window : {QSize(796, 500), QSize(800, 560), QSize(1200, 760)}) {
    m_view.resize(window);
    for (float tile : {200.0f, 150.0f}) {
      SCOPED_TRACE(QString("%1 wide, tiles of %2").arg(window.width()).arg(tile).toStdString());
      screen.TrackBar->setValue(tile);
      screen.ScrollBox->setScrollOffset({0, 0});
      Render();
      const TGridSize size = ComputeGridSize(float(screen.ScrollBox->viewportSize().width()), screen.ItemWidth(),
                                             screen.ItemHeight(), 60);
      ASSERT_GE(screen.Items().size(), size_t(size.Columns));
      // Each item lies 8 inside its cell; the spaces between cells, the first and the last.
      std::vector<float> spaces;
      float right = 0;
      for (int column = 0; column < size.Columns; ++column) {
        const THomeMenuItem* item = screen.Items()[size_t(column)];
        spaces.push_back(item->left() - 8 - right);
        right = item->left() + item->width() + 8;
      }
      spaces.push_back(float(screen.ScrollBox->viewportSize().width()) - screen.Grid->left() - right);
      for (float space : spaces) EXPECT_NEAR(space, spaces.front(), 1);
      ExpectItemsInView(screen);
    }
  }
}

// A change of the tile size keeps the entry first in view in view, its row at the top, also
// through a run of changes that change the columns (as dragging the bar does).
TEST_F(StartScreen, ZoomingKeepsTheFirstEntryInView) {
  ContentSite site(ContentsXml("Five hundred", ManyEntries(500)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  Render();
  const TGridSize start = ComputeGridSize(float(screen.ScrollBox->viewportSize().width()), screen.ItemWidth(),
                                          screen.ItemHeight(), 500);
  ASSERT_EQ(start.Columns, 2);
  screen.ScrollBox->setScrollOffset({0, screen.Grid->top() + 35 * screen.ItemHeight()});
  Render();
  const QString first = "e70";  // the first of its row in two columns, not in three or four
  for (float tile : {screen.TrackBar->minimum(), screen.TrackBar->maximum(), 250.0f, 170.0f, 140.0f, 200.0f}) {
    SCOPED_TRACE(tile);
    screen.TrackBar->setValue(tile);
    Render();
    ExpectItemsInView(screen);
    const float top = float(screen.ScrollBox->scrollOffset().y());
    const auto found = std::find_if(screen.Items().begin(), screen.Items().end(),
                                    [&](const THomeMenuItem* item) { return item->Entry().Id == first; });
    ASSERT_NE(found, screen.Items().end());
    EXPECT_NEAR(screen.Grid->top() + (*found)->top() - 8, top, 1);  // its row begins at the top
  }
  // Scrolled by hand, the entry first in view then is the one kept: e20 in two columns.
  ASSERT_EQ(ComputeGridSize(screen.Grid->width(), screen.ItemWidth(), 0, 1).Columns, 2);
  screen.ScrollBox->setScrollOffset({0, screen.Grid->top() + 10 * screen.ItemHeight()});
  Render();
  screen.TrackBar->setValue(screen.TrackBar->maximum());  // one column
  Render();
  EXPECT_NEAR(screen.ScrollBox->scrollOffset().y(), screen.Grid->top() + 20 * screen.ItemHeight(), 1);
}

// A description as the details show it: a blank line (of any line ends, with blanks or not)
// makes one paragraph break; a description the list cut at its field's length ends at its last
// whole word with "…".
TEST(DetailsDescription, BlankLinesMakeParagraphsAndACutEndsAtAWholeWord) {
  const QString ellipsis(QChar(0x2026));
  const struct {
    QString text;
    qsizetype fieldLength;
    QString shown;
  } cases[] = {
      {"One.\n\nTwo.", 100, "One.\n\nTwo."},
      {"One.\r\n\r\nTwo.", 100, "One.\n\nTwo."},
      {"One.\r\rTwo.", 100, "One.\n\nTwo."},
      {"One. \n \t\n\n\n  Two.", 100, "One.\n\nTwo."},
      {"\n\nOne.\n \n", 100, "One."},
      {"A line\nthe next line", 100, "A line\nthe next line"},
      {"alpha beta gamma delt", 21, "alpha beta gamma" + ellipsis},
      {"alpha beta gamma delta", 22, "alpha beta gamma" + ellipsis},
      {"alpha beta.\n\ngamma delta", 20, "alpha beta.\n\ngamma" + ellipsis},
      {"alpha beta\n\ngam", 15, "alpha beta" + ellipsis},
      {"abcdefghijklmnopqrstuvwxyz", 26, "abcdefghijklmnopqrstuvwxyz" + ellipsis},
      {"alpha beta gamma delta", 23, "alpha beta gamma delta"},
      {"", 10, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DescriptionForDetails(c.text, c.fieldLength), c.shown) << c.text.toStdString() << " " << c.fieldLength;
}

// Through a real list: line breaks sent as character references make paragraphs in the
// details, and a description longer than the list's field ends at a whole word with "…".
TEST_F(StartScreen, TheDetailsShowParagraphsAndEndACutDescriptionAtAWholeWord) {
  const QString longDescription = QString("Line after line of a long description of the content. ").repeated(80);
  QByteArray list = ContentsXml("Demo", {{"paragraphs", "Paragraphs", "", "PARAGRAPHS"}, {"long", "Long", "", longDescription}});
  list.replace("PARAGRAPHS", "First paragraph,&#13;&#10;its second line.&#13;&#10; &#13;&#10;&#13;&#10;Second paragraph.");
  ContentSite site(list);
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  TDetailsDialogForm& details = screen.DetailsDialog();
  const QString published = "\n\nPublished: 2026-12-01";

  screen.ItemClick(screen.Items()[0]);
  EXPECT_EQ(details.MainTextLabel->text(),
            "First paragraph,\nits second line.\n\nSecond paragraph." + published + "\n\nCopyright: (c) Velmora");
  details.CancelButton->click();

  screen.ItemClick(screen.Items()[1]);
  const QString text = details.MainTextLabel->text();
  const QString shown = text.left(text.indexOf(published));
  ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  const QString kept = shown.chopped(1);
  EXPECT_GT(kept.size(), 1900);
  EXPECT_TRUE(longDescription.startsWith(kept));
  EXPECT_TRUE(longDescription.at(kept.size()).isSpace()) << kept.right(20).toStdString();
  EXPECT_FALSE(kept.back().isSpace());
  details.CancelButton->click();
}

TEST_F(StartScreen, ShowcaseOfTheStartScreenWithTheDemoContents) {
  ContentSite site(ContentsXml("Velmora demo contents", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.TrackBar->setValue(160);
  ASSERT_TRUE(WaitForThumbnails());
  const QImage grid = Render();
  screen.ItemClick(screen.Items()[0]);
  SpinFor(50);
  const QImage details = Render();
  QImage sheet(796, 1000, QImage::Format_ARGB32);
  QPainter painter(&sheet);
  painter.drawImage(0, 0, grid);
  painter.drawImage(0, 500, details);
  painter.end();
  EXPECT_TRUE(sheet.save("start_screen.png"));
}

}  // namespace
