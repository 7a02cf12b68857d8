/*
 * An LRU cache of decoded thumbnails, keyed by side, file time, size and path. A miss records a
 * waiter and puts a job at the front of a mutex-guarded deque, which worker threads, started at
 * the first miss, take from the front. Each worker decodes outside the lock and posts the picture
 * to m_deliveries, so Decoded runs on the thread that made the cache. Decoded stores the picture,
 * trims, then calls the live waiters. Withdraw drops waiters and any job not yet started.
 */
#include "forms/ThumbnailCache.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "forms/HomeMenuItem.h"

namespace velmora {

namespace {

constexpr int kSideStep = 64;

}  // namespace

// For example, 130.2 x 90 gives 131, rounded up to 192; a zero or negative size still gives 64.
int ThumbnailSide(float width, float height) {
  const int largest = std::max(1, int(std::ceil(std::max(width, height))));
  return (largest + kSideStep - 1) / kSideStep * kSideStep;
}

TThumbnailCache::TThumbnailCache(qint64 maxBytes) : m_maxBytes(maxBytes), m_deliveries(std::make_unique<QObject>()) {}

TThumbnailCache::~TThumbnailCache() {
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_ending = true;
    m_jobs.clear();
  }
  // The workers leave at their next wait, and the cleared queue lets none start another job.
  m_wake.notify_all();
  for (std::thread& worker : m_workers) worker.join();
  // Deleting it after the joins discards the Decoded calls still posted to it, so none reaches a
  // destroyed cache.
  m_deliveries.reset();  // with the pictures still on their way
}

QString TThumbnailCache::KeyOf(const QString& file, int side) {
  // The file's identity as well as its name: one written again is another picture.
  const QFileInfo info(file);
  // The three numbers hold no '|', so putting the path last keeps keys unambiguous even when the
  // path contains one.
  return QStringLiteral("%1|%2|%3|").arg(side).arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size()) + file;
}

bool TThumbnailCache::Picture(const QString& file, int side, QImage* picture, QObject* receiver, TReady ready) {
  const QString key = KeyOf(file, side);
  if (const auto found = m_index.constFind(key); found != m_index.cend()) {
    // Splicing keeps the iterators valid, so m_index needs no update.
    m_order.splice(m_order.begin(), m_order, found.value());
    *picture = m_order.front().Picture;
    return true;
  }
  std::vector<TWaiter>& waiters = m_waiting[key];
  waiters.push_back({receiver, std::move(ready)});
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    // Ordered again while waiting: moved to the front, as the newest.
    const auto queued = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const TJob& job) { return job.Key == key; });
    if (queued != m_jobs.end()) m_jobs.erase(queued);
    // A queued job is moved to the front; a new key gets a job; an extra waiter on a job already
    // being decoded adds none.
    if (queued != m_jobs.end() || waiters.size() == 1) m_jobs.push_front({key, file, side});
    if (m_workers.empty())
      for (int i = 0; i < kWorkers; ++i) m_workers.emplace_back([this] { Work(); });
  }
  m_wake.notify_one();
  return false;
}

void TThumbnailCache::Withdraw(const QString& file, int side, QObject* receiver) {
  const QString key = KeyOf(file, side);
  const auto found = m_waiting.find(key);
  if (found == m_waiting.end()) return;
  std::vector<TWaiter>& waiters = found.value();
  // Waiters whose receiver has been destroyed go too.
  waiters.erase(std::remove_if(waiters.begin(), waiters.end(),
                               [&](const TWaiter& waiter) { return waiter.Receiver == receiver || !waiter.Receiver; }),
                waiters.end());
  if (!waiters.empty()) return;
  const std::lock_guard<std::mutex> lock(m_lock);
  const auto queued = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const TJob& job) { return job.Key == key; });
  // Not started: nobody waits, so it goes. Started: its picture is kept when it comes.
  if (queued != m_jobs.end()) {
    m_jobs.erase(queued);
    m_waiting.erase(found);
  }
}

void TThumbnailCache::Work() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
    if (m_ending) return;
    // m_ending is checked first, so shutdown wins even while jobs remain.
    const TJob job = m_jobs.front();
    m_jobs.pop_front();
    lock.unlock();
    const QImage picture = LoadPicture(job.File, QSize(job.Side, job.Side));
    QMetaObject::invokeMethod(
        m_deliveries.get(), [this, key = job.Key, picture] { Decoded(key, picture); }, Qt::QueuedConnection);
    lock.lock();
  }
}

void TThumbnailCache::Decoded(const QString& key, const QImage& picture) {
  ++m_decodes;
  Insert(key, picture);
  const std::vector<TWaiter> waiters = m_waiting.take(key);
  // The picture goes into the cache before any callback runs, so a callback asking again finds it.
  for (const TWaiter& waiter : waiters)
    if (waiter.Receiver) waiter.Ready(picture);
}

void TThumbnailCache::Insert(const QString& key, const QImage& picture) {
  // A duplicate decode keeps the stored picture and its byte count.
  if (m_index.contains(key)) return;
  m_order.push_front({key, picture});
  m_index.insert(key, m_order.begin());
  m_heldBytes += picture.sizeInBytes();
  Trim();
}

void TThumbnailCache::Clear() {
  m_order.clear();
  m_index.clear();
  m_heldBytes = 0;
}

void TThumbnailCache::SetMaxBytes(qint64 maxBytes) {
  m_maxBytes = maxBytes;
  Trim();
}

void TThumbnailCache::Trim() {
  // With a bound of 1000 bytes and pictures of 400, a third insert makes 1200 and drops the
  // oldest. A picture larger than the bound is dropped at once, though its waiters still receive
  // it.
  while (!m_order.empty() && (m_heldBytes > m_maxBytes || int(m_order.size()) > kMaxEntries)) {
    const TEntry& last = m_order.back();
    m_heldBytes -= last.Picture.sizeInBytes();
    m_index.remove(last.Key);
    m_order.pop_back();
  }
}

TThumbnailCache& SharedThumbnails() {
  static TThumbnailCache cache;
  return cache;
}

}  // namespace velmora
