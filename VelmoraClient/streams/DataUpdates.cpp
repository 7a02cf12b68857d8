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

QString TKyrnDataUpdateQueue::ReadOrigin(kyrn_blob* message, const uint8_t* start) {
  const uint64_t fieldStart = kyrn_api.kyrn_blob_get_position(message);
  const size_t cached = m_lastOriginField.size();
  if (cached != 0 && uint64_t(kyrn_api.kyrn_blob_get_remaining(message)) >= cached &&
      std::memcmp(start + fieldStart, m_lastOriginField.data(), cached) == 0) {
    kyrn_api.kyrn_blob_seek(message, fieldStart + cached, 1);
    return m_lastOrigin;
  }
  kyrn_char* raw = nullptr;
  const int result = kyrn_api.kyrn_blob_read_string(message, &raw);
  TKyrnBuffer<kyrn_char> origin(raw);
  if (result != 0) throw TClientError("Impossible to read the data extension origin.");
  const uint64_t fieldEnd = kyrn_api.kyrn_blob_get_position(message);
  m_lastOrigin = origin ? QString::fromUtf16(origin.get()) : QString();
  m_lastOriginField.assign(start + fieldStart, start + fieldEnd);
  return m_lastOrigin;
}

void TKyrnDataUpdateQueue::Split(kyrn_blob* message) {
  uint8_t* start = nullptr;
  kyrn_api.kyrn_blob_get_pointer(message, &start);
  std::vector<TKyrnDataChunkPtr> chunks;
  try {
    while (kyrn_api.kyrn_blob_get_remaining(message) > 0) {
      QString origin = ReadOrigin(message, start);
      uint8_t code = 0;
      if (kyrn_api.kyrn_blob_read_uint8(message, &code) != 0) {
        throw TClientError("Impossible to read the data update code.");
      }
      uint32_t size = 0;
      if (kyrn_api.kyrn_blob_read_uint32(message, &size) != 0) {
        throw TClientError("Impossible to read a data update size.");
      }
      const int64_t remaining = kyrn_api.kyrn_blob_get_remaining(message);
      if (remaining < 0 || uint64_t(size) > uint64_t(remaining)) {
        throw TClientError("A data update reaches past the end of its message.");
      }
      const uint64_t payloadStart = kyrn_api.kyrn_blob_get_position(message);
      chunks.push_back(TKyrnDataStreamChunk::Create(std::move(origin), code, start + payloadStart, size));
      kyrn_api.kyrn_blob_seek(message, payloadStart + size, 1);
    }
  } catch (...) {
    Push(chunks);
    throw;
  }
  Push(chunks);
}

void TKyrnDataUpdateQueue::Push(TKyrnDataChunkPtr chunk) {
  std::lock_guard guard(m_lock);
  m_queue.push_back(std::move(chunk));
}

void TKyrnDataUpdateQueue::Push(std::vector<TKyrnDataChunkPtr>& chunks) {
  if (chunks.empty()) return;
  std::lock_guard guard(m_lock);
  for (auto& chunk : chunks) m_queue.push_back(std::move(chunk));
  chunks.clear();
}

TKyrnDataChunkPtr TKyrnDataUpdateQueue::Pop() {
  std::lock_guard guard(m_lock);
  if (m_queue.empty()) return nullptr;
  TKyrnDataChunkPtr chunk = std::move(m_queue.front());
  m_queue.pop_front();
  return chunk;
}

size_t TKyrnDataUpdateQueue::Count() const {
  std::lock_guard guard(m_lock);
  return m_queue.size();
}

}  // namespace velmora
