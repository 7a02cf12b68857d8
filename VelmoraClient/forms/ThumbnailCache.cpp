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

int ThumbnailSide(float width, float height) {
  const int largest = std::max(1, int(std::ceil(std::max(width, height))));
  return (largest + kSideStep - 1) / kSideStep * kSideStep;
}

QImage TThumbnailCache::Picture(const QString& file, int side) {
  // The file's identity as well as its name: one written again is another picture.
  const QFileInfo info(file);
  const QString key = QStringLiteral("%1|%2|%3|").arg(side).arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size()) + file;
  if (const auto found = m_index.constFind(key); found != m_index.cend()) {
    m_order.splice(m_order.begin(), m_order, found.value());
    return m_order.front().Picture;
  }
  ++m_decodes;
  m_order.push_front({key, LoadPicture(file, QSize(side, side))});
  m_index.insert(key, m_order.begin());
  m_heldBytes += m_order.front().Picture.sizeInBytes();
  const QImage picture = m_order.front().Picture;
  Trim();
  return picture;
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
