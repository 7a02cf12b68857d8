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

TKyrnVideoFrameSink::Frame TKyrnVideoFrameSink::BlackFrame(int width, int height) {
  // calloc: black (all zero) frames, and the pages of a large frame come lazily.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  Frame frame;
  frame.Pixels.reset(static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t))));
  if (!frame.Pixels) return Frame();
  frame.Capacity = pixels;
  frame.Width = width;
  frame.Height = height;
  return frame;
}

bool TKyrnVideoFrameSink::SetFrameSize(int width, int height) {
  Frame spare;
  Frame ready;
  Frame front;
  if (IsValidSize(width, height)) {
    spare = BlackFrame(width, height);
    ready = BlackFrame(width, height);
    front = BlackFrame(width, height);
  }
  const bool allocated = spare.Pixels && ready.Pixels && front.Pixels;
  if (!allocated) {
    spare = Frame();
    ready = Frame();
    front = Frame();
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

int TKyrnVideoFrameSink::UpdateFrame(const void* pixels, size_t byteCount) { return Deliver(pixels, byteCount, 0, 0); }

int TKyrnVideoFrameSink::UpdateScaledFrame(const void* pixels, size_t byteCount, int width, int height) {
  if (!IsValidSize(width, height)) return -1;
  return Deliver(pixels, byteCount, width, height);
}

int TKyrnVideoFrameSink::Deliver(const void* pixels, size_t byteCount, int width, int height) {
  if (pixels == nullptr) return -1;
  Frame writing;
  uint64_t generation = 0;
  {
    std::unique_lock<std::mutex> guard = LockMeasured(m_longestLockWait);
    if (m_target == nullptr || m_width == 0) return -1;
    if (width == 0) {
      width = m_width;
      height = m_height;
    }
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t);
    if (byteCount != kUnknownByteCount && byteCount < frameBytes) return 0;  // a short frame is dropped
    // Empty while another thread copies into it: a second stream on one display loses this frame.
    if (!m_spare.Pixels) return 0;
    writing = std::move(m_spare);
    m_spare = Frame();
    generation = m_generation;
  }

  const size_t framePixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (framePixels > writing.Capacity) {
    // A larger scaled frame: the buffer grows here, on the video thread, which owns it now.
    Buffer larger(static_cast<uint32_t*>(std::malloc(framePixels * sizeof(uint32_t))));
    if (!larger) {
      // Dropped; the buffer goes back as it was.
      std::lock_guard<std::mutex> guard(m_lock);
      if (generation == m_generation && !m_spare.Pixels) m_spare = std::move(writing);
      return 0;
    }
    writing.Pixels = std::move(larger);
    writing.Capacity = framePixels;
  }
  std::memcpy(writing.Pixels.get(), pixels, framePixels * sizeof(uint32_t));
  writing.Width = width;
  writing.Height = height;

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

void TKyrnVideoFrameSink::SetShownSize(int width, int height) {
  const bool known = IsValidSize(width, height);
  m_shownSize.store(known ? static_cast<uint32_t>(width) << 16 | static_cast<uint32_t>(height) : 0,
                    std::memory_order_relaxed);
}

TKyrnVideoFrameSink::ShownSizeValue TKyrnVideoFrameSink::ShownSize() const {
  const uint32_t packed = m_shownSize.load(std::memory_order_relaxed);
  return {static_cast<int>(packed >> 16), static_cast<int>(packed & 0xFFFFu)};
}

TKyrnVideoFrameView TKyrnVideoFrameSink::Latest() {
  if (!m_front.Pixels) return {};
  {
    std::unique_lock<std::mutex> guard = LockMeasured(m_longestPaintWait);
    const auto held = std::chrono::steady_clock::now();
    if (m_fresh) {
      std::swap(m_ready, m_front);
      m_fresh = false;
    }
    KeepLongest(m_longestPaintHold, Since(held));
  }
  return {m_front.Pixels.get(), m_front.Width, m_front.Height};
}

bool TKyrnVideoFrameSink::CopyLatest(uint32_t* target, size_t pixelCount) {
  if (!m_front.Pixels || target == nullptr) return false;
  const size_t framePixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  if (pixelCount < framePixels) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  const Frame& newest = m_fresh ? m_ready : m_front;
  if (newest.Width != m_width || newest.Height != m_height) return false;  // a scaled frame
  std::memcpy(target, newest.Pixels.get(), framePixels * sizeof(uint32_t));
  return true;
}

void TKyrnVideoFrameSink::Detach() {
  Frame spare;
  Frame ready;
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
  m_front = Frame();
}
