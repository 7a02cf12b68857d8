/*
 * Implements TBlobReader's reads over the kyrn blob library. Each fixed-size read passes the
 * library's result code to Check, which turns any non-zero code into a TClientError of the
 * operation's text followed by the step's text. Strings, binaries, colours and dates go to the
 * Read* helpers with that same joined text.
 */
#include "utils/BlobReader.h"

#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

void TBlobReader::Check(int result, const QString& step) const {
  // Zero means success; every other code throws, whatever its value.
  if (result != 0) Refuse(step);
}

void TBlobReader::Refuse(const QString& step) const { throw TClientError(m_operation + step); }

uint8_t TBlobReader::UInt8(const QString& step) {
  // Each read starts its value at zero and returns it only after Check accepted the library's
  // code.
  uint8_t value = 0;
  Check(kyrn_api.kyrn_blob_read_uint8(m_blob, &value), step);
  return value;
}
int8_t TBlobReader::Int8(const QString& step) {
  int8_t value = 0;
  Check(kyrn_api.kyrn_blob_read_int8(m_blob, &value), step);
  return value;
}
uint16_t TBlobReader::UInt16(const QString& step) {
  uint16_t value = 0;
  Check(kyrn_api.kyrn_blob_read_uint16(m_blob, &value), step);
  return value;
}
int16_t TBlobReader::Int16(const QString& step) {
  int16_t value = 0;
  Check(kyrn_api.kyrn_blob_read_int16(m_blob, &value), step);
  return value;
}
int32_t TBlobReader::Int32(const QString& step) {
  int32_t value = 0;
  Check(kyrn_api.kyrn_blob_read_int32(m_blob, &value), step);
  return value;
}
uint32_t TBlobReader::UInt32(const QString& step) {
  uint32_t value = 0;
  Check(kyrn_api.kyrn_blob_read_uint32(m_blob, &value), step);
  return value;
}
float TBlobReader::Float(const QString& step) {
  float value = 0;
  Check(kyrn_api.kyrn_blob_read_float(m_blob, &value), step);
  return value;
}
// Any byte other than 1, such as 2 or 255, reads as false instead of failing.
bool TBlobReader::Bool(const QString& step) { return UInt8(step) == 1; }
QString TBlobReader::String(const QString& step) { return ReadBlobString(m_blob, m_operation + step); }
std::string TBlobReader::AnsiString(const QString& step) { return ReadBlobAnsiString(m_blob, m_operation + step); }
QByteArray TBlobReader::Binary(const QString& step) { return ReadBlobBinary(m_blob, m_operation + step); }
TAlphaColor TBlobReader::Color(const QString& step) { return ReadBlobColor(m_blob, m_operation + step); }
std::unique_ptr<TKyrnDateTime> TBlobReader::DateTime(const QString& step) {
  return ReadBlobDateTime(m_blob, m_operation + step);
}

// Neither result is checked; ReadCounted compares positions before and after an item to find one
// that took no byte.
int64_t TBlobReader::Remaining() const { return kyrn_api.kyrn_blob_get_remaining(m_blob); }
uint64_t TBlobReader::Position() const { return kyrn_api.kyrn_blob_get_position(m_blob); }

}  // namespace velmora
