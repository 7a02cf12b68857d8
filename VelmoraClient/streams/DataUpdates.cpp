#include "DataUpdates.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

TKyrnDataChunkPtr TKyrnDataStreamChunk::Create(QString origin, uint8_t code, const uint8_t* payload, size_t size) {
  void* memory = ::operator new(sizeof(TKyrnDataStreamChunk) + size);
  TKyrnDataChunkPtr chunk(new (memory) TKyrnDataStreamChunk(std::move(origin), code, size));
  if (size != 0) std::memcpy(chunk->Bytes(), payload, size);
  return chunk;
}

TKyrnDataStreamChunk::~TKyrnDataStreamChunk() {
  if (m_payload != nullptr) kyrn_api.kyrn_blob_close(m_payload);
}

void TKyrnDataStreamChunkDelete::operator()(TKyrnDataStreamChunk* chunk) const noexcept {
  if (chunk == nullptr) return;
  chunk->~TKyrnDataStreamChunk();
  ::operator delete(chunk);
}

kyrn_blob* TKyrnDataStreamChunk::Payload() {
  if (m_payload == nullptr && kyrn_api.kyrn_blob_open(&m_payload, Bytes(), m_size) != 0) throw std::bad_alloc();
  return m_payload;
}

namespace {

uint32_t LoadBigEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// The byte count that the length prefix of a string field at `field` announces (0 for a first
// byte that is no prefix: an empty string); false when the prefix is cut. The prefix forms:
// 1xxxxxxx, 01xxxxxx +1 byte, 001xxxxx +3 bytes, 0001xxxx +7 bytes, most significant first.
bool AnnouncedStringBytes(const uint8_t* field, uint64_t available, uint64_t& length) {
  length = 0;
  if (available == 0) return false;
  struct TForm {
    uint8_t Marker;
    uint8_t Width;
  };
  for (const TForm form : {TForm{0x80, 1}, TForm{0x40, 2}, TForm{0x20, 4}, TForm{0x10, 8}}) {
    const uint8_t marker = form.Marker, width = form.Width;
    if ((field[0] & marker) == 0) continue;
    if (available < width) return false;
    length = field[0] & uint8_t(marker - 1);
    for (uint8_t i = 1; i < width; ++i) length = length << 8 | field[i];
    return true;
  }
  return true;
}

}  // namespace

QString TKyrnDataUpdateQueue::ReadOrigin(kyrn_blob* message, const uint8_t* start, uint64_t& position, uint64_t end) {
  const size_t cached = m_lastOriginField.size();
  if (cached != 0 && end - position >= cached && std::memcmp(start + position, m_lastOriginField.data(), cached) == 0) {
    position += cached;
    return m_lastOrigin;
  }
  uint64_t announced = 0;
  if (!AnnouncedStringBytes(start + position, end - position, announced) || announced > kMaxOriginBytes) {
    throw TClientError("Impossible to read the data extension origin.");
  }
  kyrn_api.kyrn_blob_seek(message, position, 1);
  kyrn_char* raw = nullptr;
  const int result = kyrn_api.kyrn_blob_read_string(message, &raw);
  TKyrnBuffer<kyrn_char> origin(raw);
  if (result != 0) throw TClientError("Impossible to read the data extension origin.");
  const uint64_t fieldEnd = kyrn_api.kyrn_blob_get_position(message);
  m_lastOrigin = origin ? QString::fromUtf16(origin.get()) : QString();
  m_lastOriginField.assign(start + position, start + fieldEnd);
  position = fieldEnd;
  return m_lastOrigin;
}

void TKyrnDataUpdateQueue::Split(kyrn_blob* message) {
  uint8_t* start = nullptr;
  kyrn_api.kyrn_blob_get_pointer(message, &start);
  uint64_t position = kyrn_api.kyrn_blob_get_position(message);
  const int64_t remaining = kyrn_api.kyrn_blob_get_remaining(message);
  const uint64_t end = position + (remaining > 0 ? uint64_t(remaining) : 0);
  // The code (uint8) and the size (uint32, big-endian) are read in place: the message lies in
  // one buffer, and every read is checked against its end first.
  try {
    while (position < end) {
      QString origin = ReadOrigin(message, start, position, end);
      if (end - position < 1) throw TClientError("Impossible to read the data update code.");
      const uint8_t code = start[position++];
      if (end - position < 4) throw TClientError("Impossible to read a data update size.");
      const uint32_t size = LoadBigEndian32(start + position);
      position += 4;
      if (uint64_t(size) > end - position) throw TClientError("A data update reaches past the end of its message.");
      m_split.push_back(TKyrnDataStreamChunk::Create(std::move(origin), code, start + position, size));
      m_splitBytes += m_split.back()->Footprint();
      position += size;
      // The split itself stays bounded too: a message of many small updates is queued (and
      // waits for room) batch by batch.
      if (m_split.size() >= kBatchUpdates || m_splitBytes >= kBatchBytes) PushBatch();
    }
  } catch (...) {
    kyrn_api.kyrn_blob_seek(message, position, 1);
    PushBatch();
    throw;
  }
  kyrn_api.kyrn_blob_seek(message, position, 1);
  PushBatch();
}

void TKyrnDataUpdateQueue::PushBatch() {
  Push(m_split);
  m_split.clear();
  m_splitBytes = 0;
}

bool TKyrnDataUpdateQueue::HasRoom(size_t updates, size_t bytes) const {
  return m_queue.empty() ||
         (m_queue.size() + updates <= m_maxUpdates && m_bytes <= m_maxBytes && bytes <= m_maxBytes - m_bytes);
}

bool TKyrnDataUpdateQueue::Push(TKyrnDataChunkPtr chunk) {
  std::vector<TKyrnDataChunkPtr> one;
  one.push_back(std::move(chunk));
  return Push(one);
}

bool TKyrnDataUpdateQueue::Push(std::vector<TKyrnDataChunkPtr>& chunks) {
  if (chunks.empty()) return !IsClosed();
  size_t bytes = 0;
  for (const auto& chunk : chunks) bytes += chunk->Footprint();
  std::unique_lock guard(m_lock);
  m_waiting = true;
  m_room.wait(guard, [&] { return m_closed || HasRoom(chunks.size(), bytes); });
  m_waiting = false;
  if (m_closed) {
    guard.unlock();
    chunks.clear();  // the session is over: nobody will read them
    return false;
  }
  for (auto& chunk : chunks) m_queue.push_back(std::move(chunk));
  m_bytes += bytes;
  chunks.clear();
  return true;
}

void TKyrnDataUpdateQueue::Close() {
  {
    std::lock_guard guard(m_lock);
    m_closed = true;
  }
  m_room.notify_all();
}

bool TKyrnDataUpdateQueue::IsClosed() const {
  std::lock_guard guard(m_lock);
  return m_closed;
}

bool TKyrnDataUpdateQueue::IsWaitingForRoom() const {
  std::lock_guard guard(m_lock);
  return m_waiting;  // a push sets it and clears it under the lock, which it gives up only to wait
}

TKyrnDataChunkPtr TKyrnDataUpdateQueue::Pop() {
  std::unique_lock guard(m_lock);
  if (m_queue.empty()) return nullptr;
  TKyrnDataChunkPtr chunk = std::move(m_queue.front());
  m_queue.pop_front();
  m_bytes -= chunk->Footprint();
  const bool wake = m_waiting;
  guard.unlock();
  if (wake) m_room.notify_one();
  return chunk;
}

size_t TKyrnDataUpdateQueue::Bytes() const {
  std::lock_guard guard(m_lock);
  return m_bytes;
}

size_t TKyrnDataUpdateQueue::Count() const {
  std::lock_guard guard(m_lock);
  return m_queue.size();
}

}  // namespace velmora
