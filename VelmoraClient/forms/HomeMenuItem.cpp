#include "forms/HomeMenuItem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Label.h>

#include "forms/Artwork.h"
#include "session/ContentSite.h"
#include "utils/DownloadThread.h"

namespace velmora {

namespace {

constexpr int kMaxPictureSide = 4096;

}  // namespace

QString ThumbnailCacheName(const QString& image) {
  return QString::fromLatin1(QCryptographicHash::hash(image.toUtf8(), QCryptographicHash::Sha256).toHex()) + ".jpg";
}

QImage LoadPicture(const QString& path) {
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  reader.setAllocationLimit(kPictureAllocationLimitMb);
  const QSize size = reader.size();
  if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) return {};
  return reader.read();
}

bool IsFileInsideFolder(const QString& path, const QString& folder) {
  const QFileInfo file(path);
  if (path.isEmpty() || !file.isAbsolute() || !file.isFile()) return false;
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
  Picture->setParentControl(this);
  Picture->setAlign(kyrn::ui::Align::Client);
  Picture->setWrapMode(kyrn::ui::ImageWrapMode::Fit);
  Picture->setHitTest(false);

  if (entry.Image.isEmpty()) {
    Picture->setBitmap(DrawNoPicture(256));
    return;
  }
  if (!source.UserFolder.isEmpty()) {
    // A stored thumbnail of the user's lists: shown only from inside its folder.
    m_thumbnailFile = IsFileInsideFolder(entry.Image, source.UserFolder) ? entry.Image : QString();
    m_thumbnailReady = true;
    return;
  }
  m_thumbnailFile = source.CacheFolder + "/" + ThumbnailCacheName(entry.Image);
  if (QFileInfo::exists(m_thumbnailFile)) {
    m_thumbnailReady = true;
    return;
  }
  QDir().mkpath(source.CacheFolder);
  auto* download = new TDownloadThread(ContentImageAddress(source.SiteHost, entry.Image), m_thumbnailFile, true);
  download->SetMaxSize(kMaxPictureBytes);
  download->SetTimeouts(kSiteConnectTimeoutMs, kSiteTransferTimeoutMs);
  download->OnDownloaded = [this](TDownloadThread* thread) { ThumbnailDownloaded(thread); };
  connect(download, &QThread::finished, this, [this] { DownloadTerminated(); });
  m_download = download;
}

THomeMenuItem::~THomeMenuItem() { DetachDownload(); }

void THomeMenuItem::DetachDownload() {
  TDownloadThread* download = nullptr;
  bool started = false;
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    download = m_download.data();
    started = m_downloadStarted;
    m_download = nullptr;
  }
  if (download == nullptr) return;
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

void THomeMenuItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  QString fileToLoad;
  bool load = false;
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_download != nullptr && !m_downloadStarted) {
      m_downloadStarted = true;
      m_download->start();
    }
    if (m_thumbnailReady && parentControl() != nullptr) {
      fileToLoad = m_thumbnailFile;
      load = true;
      m_thumbnailReady = false;
    }
  }
  if (load) {
    const QImage picture = fileToLoad.isEmpty() ? QImage() : LoadPicture(fileToLoad);
    Picture->setBitmap(picture.isNull() ? DrawMissingPicture(256) : picture);
  }
  TQ9ImageButton::paint(painter, option, widget);
}

void THomeMenuItem::ThumbnailDownloaded(TDownloadThread* thread) {
  const std::lock_guard<std::mutex> lock(m_lock);
  m_thumbnailFile = thread->FileName;
  m_thumbnailReady = true;
}

void THomeMenuItem::DownloadTerminated() {
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_download = nullptr;
  }
  update();
}

}  // namespace velmora
