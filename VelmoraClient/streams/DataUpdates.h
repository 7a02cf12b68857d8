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
#include <vector>

#include <kyrn_blob.h>

namespace velmora {

class TKyrnDataStreamChunk;
struct TKyrnDataStreamChunkDelete {
  void operator()(TKyrnDataStreamChunk* chunk) const noexcept;
};
using TKyrnDataChunkPtr = std::unique_ptr<TKyrnDataStreamChunk, TKyrnDataStreamChunkDelete>;

// One data update with its own copy of the payload (in the chunk's one allocation, behind the
// chunk) and a blob over that copy, opened at position 0 when it is first asked for.
class TKyrnDataStreamChunk {
 public:
  // Copies `size` bytes from `payload` (null allowed for size 0). Throws std::bad_alloc.
  static TKyrnDataChunkPtr Create(QString origin, uint8_t code, const uint8_t* payload, size_t size);
  TKyrnDataStreamChunk(const TKyrnDataStreamChunk&) = delete;
  TKyrnDataStreamChunk& operator=(const TKyrnDataStreamChunk&) = delete;

  const QString Origin;
  const uint8_t Code;
  // Valid as long as the chunk; never destroy it (the chunk owns the bytes). Throws
  // std::bad_alloc when the blob cannot be made. The thread that took the chunk calls it.
  kyrn_blob* Payload();
  size_t PayloadSize() const { return m_size; }

 private:
  friend struct TKyrnDataStreamChunkDelete;
  TKyrnDataStreamChunk(QString origin, uint8_t code, size_t size) : Origin(std::move(origin)), Code(code), m_size(size) {}
  ~TKyrnDataStreamChunk();
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }

  const size_t m_size;
  kyrn_blob* m_payload = nullptr;
};

// First in, first out; the lock is held for one push or one pop and nothing else.
class TKyrnDataUpdateQueue {
 public:
  // Splits a message from its blob's position to its end and queues its updates in message
  // order, all of them under one hold of the lock. An update that cannot be read (origin, code
  // or size missing, or a payload that reaches past the message's end) ends the split with
  // TClientError; the updates before it are queued. The message blob is only read. One thread
  // at a time (the data thread).
  void Split(kyrn_blob* message);

  void Push(TKyrnDataChunkPtr chunk);
  void Push(std::vector<TKyrnDataChunkPtr>& chunks);
  // The oldest update, or null when the queue is empty.
  TKyrnDataChunkPtr Pop();
  size_t Count() const;

 private:
  // The origin field at `position` (moved behind it): the last one again when its bytes repeat
  // (the field carries its own length, so equal bytes are an equal field), else read by the
  // library.
  QString ReadOrigin(kyrn_blob* message, const uint8_t* start, uint64_t& position, uint64_t end);

  mutable std::mutex m_lock;
  std::deque<TKyrnDataChunkPtr> m_queue;
  std::vector<uint8_t> m_lastOriginField;  // Split's thread only
  std::vector<TKyrnDataChunkPtr> m_split;  // Split's thread only: the updates of one message
  QString m_lastOrigin;
};

}  // namespace velmora
