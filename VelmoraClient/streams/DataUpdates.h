#pragma once
// Data updates: the parts of a data message, {string origin, uint8 code, uint32 size, size
// payload bytes} repeated until the message ends, and the queue that carries them from the
// data thread to the UI thread.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <kyrn_blob.h>

namespace velmora {

// One data update with its own copy of the payload and a blob over that copy (position 0).
class TKyrnDataStreamChunk {
 public:
  // Copies `size` bytes from `payload` (null allowed for size 0). Throws std::bad_alloc.
  TKyrnDataStreamChunk(QString origin, uint8_t code, const uint8_t* payload, size_t size);
  ~TKyrnDataStreamChunk();
  TKyrnDataStreamChunk(const TKyrnDataStreamChunk&) = delete;
  TKyrnDataStreamChunk& operator=(const TKyrnDataStreamChunk&) = delete;

  const QString Origin;
  const uint8_t Code;
  // Valid as long as the chunk; never destroy it (close only: the chunk owns the bytes).
  kyrn_blob* Payload() const { return m_payload; }

 private:
  struct FreeBytes {
    void operator()(uint8_t* bytes) const noexcept;
  };
  std::unique_ptr<uint8_t, FreeBytes> m_bytes;
  kyrn_blob* m_payload = nullptr;
};

// First in, first out; the lock is held for one push or one pop and nothing else.
class TKyrnDataUpdateQueue {
 public:
  // Splits a message from its blob's position to its end and queues each update in message
  // order. An update that cannot be read (origin, code or size missing, or a payload that
  // reaches past the message's end) ends the split with TClientError; the updates before it
  // stay queued. The message blob is only read.
  void Split(kyrn_blob* message);

  void Push(std::unique_ptr<TKyrnDataStreamChunk> chunk);
  // The oldest update, or null when the queue is empty.
  std::unique_ptr<TKyrnDataStreamChunk> Pop();
  size_t Count() const;

 private:
  mutable std::mutex m_lock;
  std::deque<std::unique_ptr<TKyrnDataStreamChunk>> m_queue;
};

}  // namespace velmora
