#pragma once
// The decoded thumbnails of the start screen, shared by its tiles: one picture per file and
// size, decoded straight to the size it shows at (never larger than the file's own), the least
// recently used ones let go once the pictures held pass a bound in bytes. A tile keeps a copy
// of the picture it shows (the same pixels, not another decode), so what memory holds is the
// bound plus the pictures of the tiles that exist, and only the visible tiles exist.
//
// Pictures are decoded on the cache's own worker threads, never on the UI thread: a picture
// not decoded yet is ordered, and handed to whoever ordered it once it is there. The newest
// orders are decoded first, and an order nobody waits for any more is dropped before it starts,
// so scrolling past a long list decodes what stays in view.
//
// UI thread only; the workers touch nothing but their queue and the files they read, and hand
// their pictures (QImage, which may cross threads) to the UI thread by a posted call.

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

// The side of the square a tile's picture is decoded into: the larger side of the space the
// picture shows in, rounded up to a step, so that small changes of the tile size reuse it.
int ThumbnailSide(float width, float height);

class TThumbnailCache {
 public:
  static constexpr qint64 kDefaultMaxBytes = qint64(48) << 20;
  static constexpr int kMaxEntries = 4096;  // also bounds the refused and failed ones kept
  static constexpr int kWorkers = 2;

  using TReady = std::function<void(const QImage& picture)>;

  explicit TThumbnailCache(qint64 maxBytes = kDefaultMaxBytes);
  ~TThumbnailCache();

  TThumbnailCache(const TThumbnailCache&) = delete;
  TThumbnailCache& operator=(const TThumbnailCache&) = delete;

  // The picture of `file` fitted into `side` x `side`. Decoded already: true, and *picture is
  // set (a null image when the file does not decode, remembered, so a broken file is not
  // decoded again). Otherwise false: the decode is ordered (once per file and size, however
  // many wait for it) and `ready` is called on the UI thread with the picture, unless
  // `receiver` has gone or withdrawn by then. A file written again since is decoded again.
  bool Picture(const QString& file, int side, QImage* picture, QObject* receiver, TReady ready);
  // `receiver` no longer waits for the picture of `file` at `side`.
  void Withdraw(const QString& file, int side, QObject* receiver);
  void Clear();

  qint64 HeldBytes() const { return m_heldBytes; }
  int Count() const { return int(m_order.size()); }
  qint64 MaxBytes() const { return m_maxBytes; }
  void SetMaxBytes(qint64 maxBytes);
  // Pictures decoded since the cache was made (the ones found in it not counted).
  int Decodes() const { return m_decodes; }
  // Orders waiting or being decoded.
  int Pending() const { return int(m_waiting.size()); }

 private:
  struct TEntry {
    QString Key;
    QImage Picture;
  };
  using TOrder = std::list<TEntry>;  // most recently used first
  struct TWaiter {
    QPointer<QObject> Receiver;
    TReady Ready;
  };
  struct TJob {
    QString Key, File;
    int Side;
  };

  static QString KeyOf(const QString& file, int side);
  void Insert(const QString& key, const QImage& picture);
  void Decoded(const QString& key, const QImage& picture);
  void Trim();
  void Work();

  qint64 m_maxBytes;
  qint64 m_heldBytes = 0;
  int m_decodes = 0;
  TOrder m_order;
  QHash<QString, TOrder::iterator> m_index;
  QHash<QString, std::vector<TWaiter>> m_waiting;  // by key: the orders not delivered yet
  std::unique_ptr<QObject> m_deliveries;            // the workers' pictures reach the UI thread through it

  std::mutex m_lock;  // guards the three below
  std::condition_variable m_wake;
  std::deque<TJob> m_jobs;  // newest first
  bool m_ending = false;
  std::vector<std::thread> m_workers;  // started at the first order
};

// The one cache of the program's start screens.
TThumbnailCache& SharedThumbnails();

}  // namespace velmora
