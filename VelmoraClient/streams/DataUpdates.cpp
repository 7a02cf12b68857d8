#include "DataUpdates.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

void TKyrnDataStreamChunk::FreeBytes::operator()(uint8_t* bytes) const noexcept { std::free(bytes); }

TKyrnDataStreamChunk::TKyrnDataStreamChunk(QString origin, uint8_t code, const uint8_t* payload, size_t size)
    : Origin(std::move(origin)), Code(code) {
  // At least one byte: a blob is opened only over a real buffer, also for an empty payload.
  m_bytes.reset(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
  if (!m_bytes) throw std::bad_alloc();
  if (size != 0) std::memcpy(m_bytes.get(), payload, size);
  if (kyrn_api.kyrn_blob_open(&m_payload, m_bytes.get(), size) != 0) throw std::bad_alloc();
}

TKyrnDataStreamChunk::~TKyrnDataStreamChunk() { kyrn_api.kyrn_blob_close(m_payload); }

void TKyrnDataUpdateQueue::Split(kyrn_blob* message) {
  uint8_t* start = nullptr;
  kyrn_api.kyrn_blob_get_pointer(message, &start);
  while (kyrn_api.kyrn_blob_get_remaining(message) > 0) {
    kyrn_char* rawOrigin = nullptr;
    const int originResult = kyrn_api.kyrn_blob_read_string(message, &rawOrigin);
    TKyrnBuffer<kyrn_char> origin(rawOrigin);
    if (originResult != 0) throw TClientError("Impossible to read the data extension origin.");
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
    Push(std::make_unique<TKyrnDataStreamChunk>(origin ? QString::fromUtf16(origin.get()) : QString(), code,
                                                start + payloadStart, size));
    kyrn_api.kyrn_blob_seek(message, payloadStart + size, 1);
  }
}

void TKyrnDataUpdateQueue::Push(std::unique_ptr<TKyrnDataStreamChunk> chunk) {
  std::lock_guard guard(m_lock);
  m_queue.push_back(std::move(chunk));
}

std::unique_ptr<TKyrnDataStreamChunk> TKyrnDataUpdateQueue::Pop() {
  std::lock_guard guard(m_lock);
  if (m_queue.empty()) return nullptr;
  std::unique_ptr<TKyrnDataStreamChunk> chunk = std::move(m_queue.front());
  m_queue.pop_front();
  return chunk;
}

size_t TKyrnDataUpdateQueue::Count() const {
  std::lock_guard guard(m_lock);
  return m_queue.size();
}

}  // namespace velmora
