#pragma once
// The bounded sample buffer between the thread that delivers sound and the output that plays
// it. The producer never waits for room: a block that does not fit is dropped whole and
// counted. The one consumer (the output's thread) never waits either: what is missing when it
// pulls comes out as silence.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kyrn::audio {

class SampleRing {
public:
  explicit SampleRing(size_t capacity);

  // Producer side; several producers are serialised among themselves only. False (and the
  // block counted as dropped) when the block does not fit into the free room.
  bool push(const uint8_t* bytes, size_t length);

  // Consumer side: fills out with the oldest queued bytes, then with zero bytes (silence).
  void pull(uint8_t* out, size_t length);

  size_t capacity() const { return m_capacity; }
  size_t queuedBytes() const;
  uint64_t droppedBytes() const { return m_droppedBytes.load(std::memory_order_relaxed); }

private:
  // Copies between the ring and flat memory starting at ring offset `from`, wrapping once.
  void copyIn(uint64_t from, const uint8_t* bytes, size_t length);
  void copyOut(uint64_t from, uint8_t* out, size_t length) const;

  const size_t m_capacity;
  std::unique_ptr<uint8_t[]> m_bytes;
  std::mutex m_producerLock;
  // Running totals; their difference is what is queued. The producer alone advances
  // m_written and the consumer alone advances m_read.
  std::atomic<uint64_t> m_written{0};
  std::atomic<uint64_t> m_read{0};
  std::atomic<uint64_t> m_droppedBytes{0};
};

} // namespace kyrn::audio
