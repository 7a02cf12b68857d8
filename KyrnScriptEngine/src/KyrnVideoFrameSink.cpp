#include "KyrnVideoFrameSink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

int64_t Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

void KeepLongest(std::atomic<int64_t>& longest, int64_t value) {
  int64_t current = longest.load(std::memory_order_relaxed);
  while (value > current && !longest.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

TKyrnVideoFrameSink::TKyrnVideoFrameSink(TKyrnVideoFrameTarget* target) : m_target(target) {}

TKyrnVideoFrameSink::~TKyrnVideoFrameSink() = default;

bool TKyrnVideoFrameSink::IsValidSize(int width, int height) {
  return width >= kMinSide && width <= kMaxSide && height >= kMinSide && height <= kMaxSide;
}

std::unique_lock<std::mutex> TKyrnVideoFrameSink::LockMeasured(std::atomic<int64_t>& longest) {
  std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
  if (!guard.owns_lock()) {
    const auto start = std::chrono::steady_clock::now();
    guard.lock();
    KeepLongest(longest, Since(start));
  }
  return guard;
}

bool TKyrnVideoFrameSink::SetFrameSize(int width, int height) {
  Buffer spare;
  Buffer ready;
  Buffer front;
  if (IsValidSize(width, height)) {
    // calloc: black (all zero) frames, and the pages of a large frame come lazily.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    spare.reset(static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t))));
    ready.reset(static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t))));
    front.reset(static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t))));
  }
  const bool allocated = spare && ready && front;
  if (!allocated) {
    spare.reset();
    ready.reset();
    front.reset();
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_target == nullptr) return false;  // detached: the display is gone
    std::swap(m_spare, spare);
    std::swap(m_ready, ready);
    m_width = allocated ? width : 0;
    m_height = allocated ? height : 0;
    ++m_generation;
    m_fresh = false;
  }
  std::swap(m_front, front);
  // The previous buffers are freed here, outside the lock.
  return allocated;
}

int TKyrnVideoFrameSink::UpdateFrame(const void* pixels, size_t byteCount) {
  if (pixels == nullptr) return -1;
  Buffer writing;
  size_t frameBytes = 0;
  uint64_t generation = 0;
  {
    std::unique_lock<std::mutex> guard = LockMeasured(m_longestLockWait);
    if (m_target == nullptr || m_width == 0) return -1;
    frameBytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * sizeof(uint32_t);
    if (byteCount != kUnknownByteCount && byteCount < frameBytes) return 0;  // a short frame is dropped
    // Null while another thread copies into it: a second stream on one display loses this frame.
    if (!m_spare) return 0;
    writing = std::move(m_spare);
    generation = m_generation;
  }

  std::memcpy(writing.get(), pixels, frameBytes);

  {
    std::unique_lock<std::mutex> guard = LockMeasured(m_longestLockWait);
    if (m_target == nullptr || generation != m_generation) return 0;  // resized or gone: dropped
    std::swap(m_ready, writing);
    m_spare = std::move(writing);  // the frame it replaces, unless painting took it
    m_fresh = true;
  }

  // One request at a time: frames that arrive before the UI thread took it share it. The
  // request goes to the application object and finds the sink through a weak handle, so it
  // needs no live display when it is posted.
  if (!m_arrivalPending.exchange(true, std::memory_order_acq_rel)) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr) {
      std::weak_ptr<TKyrnVideoFrameSink> sink = weak_from_this();
      QMetaObject::invokeMethod(
          application,
          [sink] {
            if (auto alive = sink.lock()) alive->DeliverFrameArrived();
          },
          Qt::QueuedConnection);
    } else {
      m_arrivalPending.store(false, std::memory_order_release);
    }
  }
  return 0;
}

void TKyrnVideoFrameSink::DeliverFrameArrived() {
  m_arrivalPending.store(false, std::memory_order_release);
  // m_target is only written on this thread (Detach), so it is read here without the lock.
  if (m_target != nullptr) m_target->FrameArrived();
}

TKyrnVideoFrameView TKyrnVideoFrameSink::Latest() {
  if (!m_front) return {};
  {
    std::unique_lock<std::mutex> guard = LockMeasured(m_longestPaintWait);
    const auto held = std::chrono::steady_clock::now();
    if (m_fresh) {
      std::swap(m_ready, m_front);
      m_fresh = false;
    }
    KeepLongest(m_longestPaintHold, Since(held));
  }
  return {m_front.get(), m_width, m_height};
}

bool TKyrnVideoFrameSink::CopyLatest(uint32_t* target, size_t pixelCount) {
  if (!m_front || target == nullptr) return false;
  const size_t framePixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  if (pixelCount < framePixels) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  std::memcpy(target, m_fresh ? m_ready.get() : m_front.get(), framePixels * sizeof(uint32_t));
  return true;
}

void TKyrnVideoFrameSink::Detach() {
  Buffer spare;
  Buffer ready;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_target = nullptr;
    std::swap(m_spare, spare);
    std::swap(m_ready, ready);
    m_width = 0;
    m_height = 0;
    ++m_generation;
    m_fresh = false;
  }
  m_front.reset();
}
