#pragma once
// Data updates: the parts of a data message, {string origin, uint8 code, uint32 size, size
// payload bytes} repeated until the message ends, and the queue that carries them from the
// data thread to the UI thread.

#include <QString>
#include <condition_variable>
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
  // What the chunk holds in memory, as the queue's byte bound counts it: the payload, the
  // chunk's own record and the origin's characters (counted for each update, even where
  // updates of one message share the origin's text).
  size_t Footprint() const { return sizeof(TKyrnDataStreamChunk) + m_size + size_t(Origin.size()) * sizeof(QChar); }

 private:
  friend struct TKyrnDataStreamChunkDelete;
  TKyrnDataStreamChunk(QString origin, uint8_t code, size_t size) : Origin(std::move(origin)), Code(code), m_size(size) {}
  ~TKyrnDataStreamChunk();
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }

  const size_t m_size;
  kyrn_blob* m_payload = nullptr;
};

// First in, first out, bounded in updates and in bytes (Footprint). The producer waits for room:
// a batch is queued only while the queue stays within both bounds, or into an empty queue
// (a batch alone over the bounds, at most one data frame, still goes through); the wait ends
// when the consumer has made room, or at once when the queue is closed (the session ended),
// and then the batch is dropped. The lock is held for one push or one pop and nothing else.
class TKyrnDataUpdateQueue {
 public:
  static constexpr size_t kDefaultMaxBytes = size_t(32) << 20;  // 32 MiB
  static constexpr size_t kDefaultMaxUpdates = 65536;
  // A message is queued in batches of at most this many updates or bytes.
  static constexpr size_t kBatchUpdates = 256;
  static constexpr size_t kBatchBytes = size_t(1) << 20;
  // An origin is an extension's name: one of more UTF-8 bytes makes its message unreadable.
  static constexpr uint64_t kMaxOriginBytes = 255;

  explicit TKyrnDataUpdateQueue(size_t maxBytes = kDefaultMaxBytes, size_t maxUpdates = kDefaultMaxUpdates)
      : m_maxBytes(maxBytes), m_maxUpdates(maxUpdates) {}

  // Splits a message from its blob's position to its end and queues its updates in message
  // order, in batches, each waiting for room. An update that cannot be read (origin, code
  // or size missing, or a payload that reaches past the message's end) ends the split with
  // TClientError; the updates before it are queued. The message blob is only read. One thread
  // at a time (the data thread).
  void Split(kyrn_blob* message);

  // False when the queue was closed and the updates were dropped.
  bool Push(TKyrnDataChunkPtr chunk);
  bool Push(std::vector<TKyrnDataChunkPtr>& chunks);
  // Ends every wait for room at once; from now on pushes drop their updates. Any thread.
  void Close();
  bool IsClosed() const;
  // True while a push waits for room (the producer is held back by the bounds).
  bool IsWaitingForRoom() const;
  // The oldest update, or null when the queue is empty.
  TKyrnDataChunkPtr Pop();
  size_t Count() const;
  // The footprint of the queued updates.
  size_t Bytes() const;
  size_t MaxBytes() const { return m_maxBytes; }
  size_t MaxUpdates() const { return m_maxUpdates; }

 private:
  // The origin field at `position` (moved behind it): the last one again when its bytes repeat
  // (the field carries its own length, so equal bytes are an equal field), else read by the
  // library once its length prefix has shown it within kMaxOriginBytes.
  QString ReadOrigin(kyrn_blob* message, const uint8_t* start, uint64_t& position, uint64_t end);

  bool HasRoom(size_t updates, size_t bytes) const;
  // Queues m_split (Split's batch) and starts a new one.
  void PushBatch();

  const size_t m_maxBytes;
  const size_t m_maxUpdates;
  mutable std::mutex m_lock;
  std::condition_variable m_room;
  std::deque<TKyrnDataChunkPtr> m_queue;
  size_t m_bytes = 0;
  bool m_closed = false;
  bool m_waiting = false;
  size_t m_splitBytes = 0;  // Split's thread only: the footprint of m_split
  std::vector<uint8_t> m_lastOriginField;  // Split's thread only
  std::vector<TKyrnDataChunkPtr> m_split;  // Split's thread only: the updates of one message
  QString m_lastOrigin;
};

}  // namespace velmora
