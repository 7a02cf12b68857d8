#pragma once
// Fixture of the start screen's tests: the screen against a local content site in a view, with
// its application-data folder in a temporary folder and the questions to the user answered by
// the test; the site's lists and pictures, and what the tests of the grid and the lists share.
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

inline QByteArray CaptionedPng(const QColor& color, const QString& caption = {}) {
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

inline QByteArray Ok(const QByteArray& body) {
  return Reply("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()), body);
}

struct DemoEntry {
  QString Id, Title, Image, Description;
};

inline QByteArray ContentsXml(const QString& title, const std::vector<DemoEntry>& entries) {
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

inline const std::vector<DemoEntry> kDemo = {
    {"city", "City centre", "city", "The old town with its market square, in the morning traffic."},
    {"harbour", "Harbour", "harbour", "Cranes, quays and the ferry terminal."},
    {"airport", "Airport", "airport", "Runways and the terminal, with arrivals every minute."},
    {"campus", "Campus", "campus", "The university grounds."},
    {"park", "Park", "", "A content without a picture."},
    {"rail", "Rail yard", "rail", "Freight trains at dusk."},
};

class StartScreen : public ::testing::Test {
 public:
  // Runs the event loop until `done` holds, or a minute has passed: the deadline only keeps a
  // wait from hanging, far beyond what anything waited for takes on a loaded machine.
  static bool SpinUntil(const std::function<bool()>& done, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }

  static void SpinFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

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

// Entries "e0", "e1", ... without pictures; `image(n)` names entry n's picture when given.
inline std::vector<DemoEntry> ManyEntries(int count, const std::function<QString(int)>& image = {}) {
  std::vector<DemoEntry> entries;
  entries.reserve(size_t(count));
  for (int n = 0; n < count; ++n)
    entries.push_back({QString("e%1").arg(n), QString("Entry %1").arg(n), image ? image(n) : QString(), ""});
  return entries;
}

// The cells the box can show at once (a row cut at either edge included).
inline size_t CellsInView(const THomeMenuForm& screen) {
  const TGridSize size = ComputeGridSize(screen.Grid->width(), screen.ItemWidth(), screen.ItemHeight(), 1);
  return size_t((int(std::ceil(screen.ScrollBox->height() / screen.ItemHeight())) + 1) * size.Columns);
}

// Every item lies (partly) in view, in its entry's cell, in entry order, and clear of the
// vertical scroll bar.
inline void ExpectItemsInView(const THomeMenuForm& screen) {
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

// A picture of the site for every image request: the listed ones as given, 404 for others.
inline QByteArray ImageReply(const QByteArray& path, const std::map<QByteArray, QByteArray>& pictures) {
  const QByteArray id = QByteArray::fromPercentEncoding(path.mid(path.indexOf("id=") + 3));
  const auto found = pictures.find(id);
  if (found == pictures.end()) return Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0", "");
  return Ok(found->second);
}

// The picture of `file` at `side` from `cache`, waiting for its decode when it is ordered.
inline QImage PictureNow(TThumbnailCache& cache, const QString& file, int side) {
  QImage picture;
  QObject receiver;
  bool ready = false;
  ready = cache.Picture(file, side, &picture, &receiver, [&](const QImage& decoded) {
    picture = decoded;
    ready = true;
  });
  EXPECT_TRUE(StartScreen::SpinUntil([&] { return ready; }));
  return picture;
}

// The tile that has the keyboard, which shows whole in the box; "(none)" for anything else.
inline QString FocusedTileOf(const THomeMenuForm& screen, kyrn::ui::Control* focused) {
  auto* item = dynamic_cast<THomeMenuItem*>(focused);
  if (item == nullptr) return "(none)";
  const QRectF box = screen.ScrollBox->mapRectToScene(screen.ScrollBox->rect());
  const QRectF tile = item->mapRectToScene(item->rect());
  EXPECT_GE(tile.top(), box.top() - 0.5) << item->Entry().Id.toStdString();
  EXPECT_LE(tile.bottom(), box.top() + screen.ScrollBox->viewportSize().height() + 0.5) << item->Entry().Id.toStdString();
  return item->Entry().Id;
}
