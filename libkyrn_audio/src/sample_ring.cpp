/*
 * A fixed-size byte ring: two 64-bit running totals, written and read, give the queued amount by
 * difference and positions modulo capacity. push serialises producers with a lock and takes a
 * block only whole; pull takes no lock, so one consumer at a time, and pads any shortfall with
 * zeros, which play as silence.
 */
#include "sample_ring.h"

#include <algorithm>
#include <cstring>

namespace kyrn::audio {

SampleRing::SampleRing(size_t capacity)
    : m_capacity(capacity), m_bytes(std::make_unique<uint8_t[]>(capacity)) {}

bool SampleRing::push(const uint8_t* bytes, size_t length) {
  std::lock_guard<std::mutex> lock(m_producerLock);
  uint64_t written = m_written.load(std::memory_order_relaxed);
  size_t queued = static_cast<size_t>(written - m_read.load(std::memory_order_acquire));
  // Example: capacity 192,000 with 191,000 queued leaves room for 1,000 bytes, so a 4,000-byte
  // block is dropped whole and counted.
  if (length > m_capacity - queued) {
    m_droppedBytes.fetch_add(length, std::memory_order_relaxed);
    return false;
  }
  copyIn(written, bytes, length);
  m_written.store(written + length, std::memory_order_release);
  return true;
}

void SampleRing::pull(uint8_t* out, size_t length) {
  uint64_t read = m_read.load(std::memory_order_relaxed);
  size_t queued = static_cast<size_t>(m_written.load(std::memory_order_acquire) - read);
  size_t taken = std::min(length, queued);
  copyOut(read, out, taken);
  std::memset(out + taken, 0, length - taken);
  m_read.store(read + taken, std::memory_order_release);
}

size_t SampleRing::queuedBytes() const {
  uint64_t read = m_read.load(std::memory_order_acquire);
  return static_cast<size_t>(m_written.load(std::memory_order_acquire) - read);
}

void SampleRing::copyIn(uint64_t from, const uint8_t* bytes, size_t length) {
  size_t start = static_cast<size_t>(from % m_capacity);
  // Example: capacity 192,000, start 191,998, length 8: two bytes at the end, six at the start;
  // without wrap the second copy is empty.
  size_t first = std::min(length, m_capacity - start);
  std::memcpy(m_bytes.get() + start, bytes, first);
  std::memcpy(m_bytes.get(), bytes + first, length - first);
}

void SampleRing::copyOut(uint64_t from, uint8_t* out, size_t length) const {
  size_t start = static_cast<size_t>(from % m_capacity);
  size_t first = std::min(length, m_capacity - start);
  std::memcpy(out, m_bytes.get() + start, first);
  std::memcpy(out + first, m_bytes.get(), length - first);
}

} // namespace kyrn::audio
