/*
 * Provides thumbnail helpers (cache names, bounded decoding, folder containment) and the grid
 * tile. The constructor picks the picture's source: none, a stored user file accepted only inside
 * its folder, or a hashed cache file that is used if present or else fetched by an unstarted
 * download. paintControl starts that download on the first paint and orders a decode from
 * SharedThumbnails at the side the tile shows. PictureDecoded then shows the result or the missing
 * picture. The file name, the ready flag and the download are shared with the download's thread
 * under m_lock.
 */
#include "forms/HomeMenuItem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImageReader>

#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Label.h>

#include "contentsite/ContentSite.h"
#include "forms/Artwork.h"
#include "forms/DisplayText.h"
#include "forms/ThumbnailCache.h"
#include "utils/DownloadThread.h"

namespace velmora {

namespace {

// A picture whose reported width or height exceeds this is refused before any decoding.
constexpr int kMaxPictureSide = 4096;
constexpr int kPlaceholderSide = 128;

// The placeholders, drawn once and shared by every tile.
const QImage& Placeholder(THomeMenuItem::TPictureState state) {
  // Function-local statics are drawn once, on the first call, even when several threads call at
  // the same time.
  static const QImage none = DrawNoPicture(kPlaceholderSide);
  static const QImage loading = DrawLoadingPicture(kPlaceholderSide);
  static const QImage missing = DrawMissingPicture(kPlaceholderSide);
  switch (state) {
    case THomeMenuItem::TPictureState::Loading:
      return loading;
    case THomeMenuItem::TPictureState::Missing:
      return missing;
    // Every other state, NoPicture included, gets the no-picture image.
    default:
      return none;
  }
}

}  // namespace

QString ThumbnailCacheName(const QString& image) {
  // The hex SHA-256 of the UTF-8 value is always 64 characters from 0-9 and a-f, so no separator
  // or dot of the value reaches the path. Equal values map to the same file.
  return QString::fromLatin1(QCryptographicHash::hash(image.toUtf8(), QCryptographicHash::Sha256).toHex()) + ".jpg";
}

QImage LoadPicture(const QString& path) { return LoadPicture(path, QSize()); }

QImage LoadPicture(const QString& path, const QSize& box) {
  QImageReader reader(path);
  // The format is chosen from the bytes, not from the file's extension.
  reader.setDecideFormatFromContent(true);
  reader.setAllocationLimit(kPictureAllocationLimitMb);
  const QSize size = reader.size();
  // A size the reader cannot report is invalid (-1) and passes this test; such a picture is
  // decoded under the allocation limit alone.
  if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) return {};
  if (box.isValid() && size.isValid() && (size.width() > box.width() || size.height() > box.height()))
    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  return reader.read();
}

bool IsFileInsideFolder(const QString& path, const QString& folder) {
  const QFileInfo file(path);
  // An empty or relative path, a folder, or a file that does not exist is refused.
  if (path.isEmpty() || !file.isAbsolute() || !file.isFile()) return false;
  // The canonical path is empty for a folder that does not exist, and the return below then
  // refuses every file.
  const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
  const QString fileFolder = QFileInfo(file.canonicalFilePath()).absolutePath();
  return !resolvedFolder.isEmpty() &&
         (fileFolder == resolvedFolder || fileFolder.startsWith(resolvedFolder + QLatin1Char('/')));
}

THomeMenuItem::THomeMenuItem(kyrn::ui::Control* owner, const TPlaylistEntry& entry, const TThumbnailSource& source)
    : TQ9ImageButton(owner), TitleText(new kyrn::ui::Label(this)), Picture(new kyrn::ui::Image(this)), m_entry(entry) {
  setPadding({8, 8, 8, 8});
  setMargins({8, 8, 8, 8});
  TitleText->setParentControl(this);
  TitleText->setAlign(kyrn::ui::Align::Top);
  TitleText->setWordWrap(false);
  TitleText->setHeight(20);
  TitleText->setHitTest(false);
  TitleText->setText(entry.Title);
  // A title wider than the tile ends in an ellipsis; the tile's tooltip then tells it whole.
  TitleText->events().onResize = [this](kyrn::ui::Control&) {
    setToolTip(ShowElided(TitleText, m_entry.Title) ? m_entry.Title : QString());
  };
  Picture->setParentControl(this);
  Picture->setAlign(kyrn::ui::Align::Client);
  Picture->setWrapMode(kyrn::ui::ImageWrapMode::Fit);
  Picture->setHitTest(false);

  // An entry naming no image gets the no-picture image and never downloads or decodes.
  if (entry.Image.isEmpty()) {
    ShowPlaceholder(TPictureState::NoPicture);
    return;
  }
  if (!source.UserFolder.isEmpty()) {
    // A stored thumbnail of the user's lists: shown only from inside its folder.
    if (!IsFileInsideFolder(entry.Image, source.UserFolder)) {
      ShowPlaceholder(TPictureState::Missing);
      return;
    }
    // A user thumbnail is read from where it is stored. Marking it ready lets the first paint
    // order its decode.
    m_thumbnailFile = entry.Image;
    m_thumbnailReady = true;
    ShowPlaceholder(TPictureState::Loading);  // until it is decoded
    return;
  }
  // The cache name depends only on the Image value, so entries with the same value share one cache
  // file.
  m_thumbnailFile = source.CacheFolder + "/" + ThumbnailCacheName(entry.Image);
  ShowPlaceholder(TPictureState::Loading);
  // An existing cache file is used as it is, with no download.
  if (QFileInfo::exists(m_thumbnailFile)) {
    m_thumbnailReady = true;
    return;
  }
  QDir().mkpath(source.CacheFolder);
  // The download is created but not started; paintControl starts it on the tile's first paint, and
  // DetachDownload deletes it if it never started.
  auto* download = new TDownloadThread(ContentImageAddress(source.SiteHost, entry.Image), m_thumbnailFile, true);
  download->SetMaxSize(kMaxPictureBytes);
  download->SetTimeouts(kSiteConnectTimeoutMs, kSiteTransferTimeoutMs);
  // This handler runs on the download's thread, so it only sets the lock-guarded fields.
  download->OnDownloaded = [this](TDownloadThread* thread) { ThumbnailDownloaded(thread); };
  // With this item as context, finished is queued to the item's (UI) thread, where
  // DownloadTerminated runs.
  connect(download, &QThread::finished, this, [this] { DownloadTerminated(); });
  // A QPointer, so it turns null by itself if the thread object is deleted.
  m_download = download;
}

THomeMenuItem::~THomeMenuItem() {
  // The download is detached first, so neither the completion handler nor the queued finished
  // reaches this item.
  DetachDownload();
  // A pending order is withdrawn so the cache does not call back into a destroyed tile.
  if (m_orderedSide != 0) SharedThumbnails().Withdraw(m_orderedFile, m_orderedSide, this);
}

void THomeMenuItem::DetachDownload() {
  TDownloadThread* download = nullptr;
  bool started = false;
  {
    // The pointer is taken out under the lock; disconnecting and cancelling happen after it is
    // released.
    const std::lock_guard<std::mutex> lock(m_lock);
    download = m_download.data();
    started = m_downloadStarted;
    m_download = nullptr;
  }
  if (download == nullptr) return;
  // Drops the finished connection so DownloadTerminated cannot run for a detached download.
  disconnect(download, nullptr, this, nullptr);
  // Waits for a running completion (which takes the lock, so the lock is not held here).
  download->Cancel();
  if (!started) delete download;  // a started one deletes itself when it ends
}

QString THomeMenuItem::ThumbnailFile() const {
  const std::lock_guard<std::mutex> lock(m_lock);
  return m_thumbnailFile;
}

bool THomeMenuItem::HasDownload() const {
  const std::lock_guard<std::mutex> lock(m_lock);
  return m_download != nullptr;
}

bool THomeMenuItem::DownloadStarted() const {
  const std::lock_guard<std::mutex> lock(m_lock);
  return m_downloadStarted;
}

QImage THomeMenuItem::Thumbnail() const { return Picture->bitmap(); }

THomeMenuItem::TPictureState THomeMenuItem::PictureState() const { return m_state; }

void THomeMenuItem::ShowPlaceholder(TPictureState state) {
  m_state = state;
  // Resetting the shown side lets a later paint with a ready file order a fresh decode at any
  // size.
  m_shownSide = 0;
  Picture->setBitmap(Placeholder(state));
}

void THomeMenuItem::paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  QString fileToLoad;
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    // The started flag is set under the lock, so the download starts once, on the first paint.
    if (m_download != nullptr && !m_downloadStarted) {
      m_downloadStarted = true;
      m_download->start();
    }
    // A tile without a parent control orders no decode.
    if (m_thumbnailReady && parentControl() != nullptr) fileToLoad = m_thumbnailFile;
  }
  // Decoded at the size shown, again when the tile has grown or shrunk past a step.
  const QSizeF space = Picture->width() >= 1 && Picture->height() >= 1 ? QSizeF(Picture->width(), Picture->height())
                                                                       : QSizeF(width(), height());
  const int side = ThumbnailSide(float(space.width()), float(space.height()));
  // A repaint at the size already shown or already ordered orders nothing.
  if (!fileToLoad.isEmpty() && side != m_shownSide && side != m_orderedSide) {
    // Ordered from the cache's workers; until it comes the tile shows what it showed.
    if (m_orderedSide != 0) SharedThumbnails().Withdraw(m_orderedFile, m_orderedSide, this);
    m_orderedSide = 0;
    QImage picture;
    // When Picture returns true, the image it filled in is shown at once. Otherwise the order is
    // remembered so it can be withdrawn later.
    if (SharedThumbnails().Picture(fileToLoad, side, &picture, this,
                                   [this, side](const QImage& decoded) { PictureDecoded(side, decoded); })) {
      PictureDecoded(side, picture);
    } else {
      m_orderedFile = fileToLoad;
      m_orderedSide = side;
    }
  }
  TQ9ImageButton::paintControl(painter, option, widget);
}

void THomeMenuItem::focusInEvent(QFocusEvent* event) {
  m_enteredBy = event->reason();
  TQ9ImageButton::focusInEvent(event);
}

void THomeMenuItem::PictureDecoded(int side, const QImage& picture) {
  m_orderedSide = 0;
  // A picture that does not decode clears the ready flag, so later paints do not order it again,
  // and the tile shows the missing picture.
  if (picture.isNull()) {
    {
      const std::lock_guard<std::mutex> lock(m_lock);
      m_thumbnailReady = false;
    }
    ShowPlaceholder(TPictureState::Missing);
  } else {
    m_state = TPictureState::Thumbnail;
    m_shownSide = side;
    Picture->setBitmap(picture);
  }
  // Schedules a repaint so the new picture is drawn.
  update();
}

void THomeMenuItem::ThumbnailDownloaded(TDownloadThread* thread) {
  const std::lock_guard<std::mutex> lock(m_lock);
  // The thread's file name replaces the planned one, and the next paint decodes it.
  m_thumbnailFile = thread->FileName;
  m_thumbnailReady = true;
}

void THomeMenuItem::DownloadTerminated() {
  bool arrived = false;
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    // Cleared so HasDownload turns false. A thumbnail that did arrive is decoded on the repaint
    // requested below.
    m_download = nullptr;
    arrived = m_thumbnailReady;
  }
  // Not arrived: failed, refused or cut off.
  if (!arrived) ShowPlaceholder(TPictureState::Missing);
  update();
}

}  // namespace velmora
