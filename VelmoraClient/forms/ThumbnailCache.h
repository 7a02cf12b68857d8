#pragma once
// The decoded thumbnails of the start screen, shared by its tiles: one picture per file and
// size, decoded straight to the size it shows at (never larger than the file's own), the least
// recently used ones let go once the pictures held pass a bound in bytes. A tile keeps a copy
// of the picture it shows (the same pixels, not another decode), so what memory holds is the
// bound plus the pictures of the tiles that exist, and only the visible tiles exist.
//
// UI thread only.

#include <QHash>
#include <QImage>
#include <QString>
#include <list>

namespace velmora {

// The side of the square a tile's picture is decoded into: the larger side of the space the
// picture shows in, rounded up to a step, so that small changes of the tile size reuse it.
int ThumbnailSide(float width, float height);

class TThumbnailCache {
 public:
  static constexpr qint64 kDefaultMaxBytes = qint64(48) << 20;
  static constexpr int kMaxEntries = 4096;  // also bounds the refused and failed ones kept

  explicit TThumbnailCache(qint64 maxBytes = kDefaultMaxBytes) : m_maxBytes(maxBytes) {}

  // The picture of `file` fitted into `side` x `side`; a null image when the file does not
  // decode (remembered, so a broken file is not decoded again at every paint). A file written
  // again since is decoded again.
  QImage Picture(const QString& file, int side);
  void Clear();

  qint64 HeldBytes() const { return m_heldBytes; }
  int Count() const { return int(m_order.size()); }
  qint64 MaxBytes() const { return m_maxBytes; }
  void SetMaxBytes(qint64 maxBytes);
  // Pictures decoded since the cache was made (the ones found in it not counted).
  int Decodes() const { return m_decodes; }

 private:
  struct TEntry {
    QString Key;
    QImage Picture;
  };
  using TOrder = std::list<TEntry>;  // most recently used first
  void Trim();

  qint64 m_maxBytes;
  qint64 m_heldBytes = 0;
  int m_decodes = 0;
  TOrder m_order;
  QHash<QString, TOrder::iterator> m_index;
};

// The one cache of the program's start screens.
TThumbnailCache& SharedThumbnails();

}  // namespace velmora
