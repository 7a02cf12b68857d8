#pragma once
// One item of the start screen's grid: a button showing a list entry's title and thumbnail. A
// title wider than the tile is cut with "…", and the tile's tooltip shows it whole.
//
// A content of the content site has its thumbnail downloaded lazily, at the item's first
// paint, into the cache folder under a name derived from the entry's Image value (a hash: the
// value itself never becomes a path). A thumbnail already in the cache is shown without a
// download. An entry of the user's lists names its stored thumbnail, which is shown only when
// it lies inside that list's thumbnail folder.
//
// While the thumbnail is on its way, and while it is decoded, the tile shows a loading picture;
// one that does not arrive, is refused or does not decode shows the missing picture. A
// thumbnail is ordered at the tile's first paint, at the size the tile shows it at, from the
// shared thumbnail cache, which decodes it on a worker thread and hands it back on the UI
// thread.
//
// Threads: the download's completion runs on its own thread and takes the item's lock; paint,
// the download's end and the destruction run on the UI thread. The item cancels its download
// before it goes away, so no handler runs on a destroyed item.

#include <QImage>
#include <QPointer>
#include <QString>
#include <mutex>

#include <VelmoraComponents/Q9ImageButton.h>

#include "userlists/LocaleKyrnList.h"
#include "utils/DownloadThread.h"

namespace kyrn::ui {
class Image;
class Label;
}  // namespace kyrn::ui

namespace velmora {

class TDownloadThread;

// Where the thumbnails of a grid's entries come from.
struct TThumbnailSource {
  QString CacheFolder;  // not empty: downloaded from SiteHost into this folder
  QString SiteHost;
  QString UserFolder;   // not empty: the Image value names a stored file inside this folder
};

// Limits of what the content site sends.
inline constexpr qint64 kMaxListBytes = qint64(4) << 20;
inline constexpr qint64 kMaxPictureBytes = qint64(8) << 20;
inline constexpr int kPictureAllocationLimitMb = 64;
inline constexpr int kSiteConnectTimeoutMs = 10'000;
inline constexpr int kSiteTransferTimeoutMs = 30'000;

// The cache file of an Image value: a hash of the value, ".jpg".
QString ThumbnailCacheName(const QString& image);
// A picture file decoded within the allocation limit; a null image when it does not decode.
QImage LoadPicture(const QString& path);
// The same, fitted into `box` while it is decoded (a smaller picture keeps its size).
QImage LoadPicture(const QString& path, const QSize& box);
// True when `path` names a regular file whose folder is `folder` or lies below it (both
// resolved, links followed).
bool IsFileInsideFolder(const QString& path, const QString& folder);

class THomeMenuItem : public TQ9ImageButton {
  Q_OBJECT

 public:
  THomeMenuItem(kyrn::ui::Control* owner, const TPlaylistEntry& entry, const TThumbnailSource& source);
  ~THomeMenuItem() override;

  const TPlaylistEntry& Entry() const { return m_entry; }
  QString ThumbnailFile() const;
  // True while the item has a download (started or not).
  bool HasDownload() const;
  bool DownloadStarted() const;
  // What the tile shows: no picture (the entry names none), the loading picture (the
  // thumbnail on its way or being decoded), the thumbnail, the missing picture.
  enum class TPictureState { NoPicture, Loading, Thumbnail, Missing };
  TPictureState PictureState() const;
  // The picture shown now.
  QImage Thumbnail() const;
  // Stops the download and forgets it (its file is not written when it had not arrived).
  void DetachDownload();
  // How the tile last took the keyboard (Tab, Backtab, the mouse, ...); read by its onEnter.
  Qt::FocusReason EnteredBy() const { return m_enteredBy; }

  kyrn::ui::Label* const TitleText;
  kyrn::ui::Image* const Picture;

 protected:
  void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void ThumbnailDownloaded(TDownloadThread* thread);
  void DownloadTerminated();
  void ShowPlaceholder(TPictureState state);
  void PictureDecoded(int side, const QImage& picture);

  const TPlaylistEntry m_entry;
  TPictureState m_state = TPictureState::NoPicture;  // UI thread
  int m_shownSide = 0;                                // the decoded size shown; UI thread
  QString m_orderedFile;                              // the picture ordered from the cache
  int m_orderedSide = 0;                              // and its size (0: none); UI thread
  Qt::FocusReason m_enteredBy = Qt::OtherFocusReason;  // UI thread
  mutable std::mutex m_lock;  // guards the four below
  QString m_thumbnailFile;
  bool m_thumbnailReady = false;
  QPointer<TDownloadThread> m_download;
  bool m_downloadStarted = false;
};

}  // namespace velmora
