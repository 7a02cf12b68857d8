#pragma once
// TBlobReader: reads the typed fields of a reply or a data payload in wire order. Every read
// that fails throws TClientError with the operation's text followed by the step's text; the
// blob's position is then where the library left it, and the caller abandons the blob.
//
// ReadCounted reads a count and then that many items, one call of readOne per item: nothing is
// allocated from the count, so a count larger than the bytes behind it fails at the first
// missing item, and the items read before stay with the caller. Some fields can read without
// taking a byte (a string's empty forms), so an item that took no byte ends the list: a huge
// count over such bytes would otherwise make that many items out of nothing.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <KyrnDateTime.h>

#include <kyrn_blob.h>

#include "utils/Utils.h"

namespace velmora {

class TBlobReader {
 public:
  explicit TBlobReader(kyrn_blob* blob, QString operation = {}) : m_blob(blob), m_operation(std::move(operation)) {}

  TBlobReader& Operation(const QString& operation) {
    m_operation = operation;
    return *this;
  }

  uint8_t UInt8(const QString& step);
  int8_t Int8(const QString& step);
  uint16_t UInt16(const QString& step);
  int16_t Int16(const QString& step);
  int32_t Int32(const QString& step);
  uint32_t UInt32(const QString& step);
  float Float(const QString& step);
  // True exactly when the byte read is 1.
  bool Bool(const QString& step);
  QString String(const QString& step);
  std::string AnsiString(const QString& step);
  QByteArray Binary(const QString& step);
  TAlphaColor Color(const QString& step);
  std::unique_ptr<TKyrnDateTime> DateTime(const QString& step);

  // Bytes left behind the position, and the position.
  int64_t Remaining() const;
  uint64_t Position() const;
  kyrn_blob* Blob() const { return m_blob; }
  // Throws operation + step, as a failed read of that step does.
  [[noreturn]] void Refuse(const QString& step) const;

 private:
  void Check(int result, const QString& step) const;

  kyrn_blob* m_blob;
  QString m_operation;
};

// Reads a count of type Count: a failed read, and a count over `most`, throw operation +
// countStep (a count the reader refuses is malformed).
template <class Count>
Count ReadCount(TBlobReader& reader, const QString& countStep, uint64_t most = UINT64_MAX) {
  static_assert(std::is_same_v<Count, int32_t> || std::is_same_v<Count, uint32_t> ||
                    std::is_same_v<Count, uint16_t> || std::is_same_v<Count, uint8_t>,
                "a count is an int32, uint32, uint16 or uint8");
  Count count = 0;
  if constexpr (std::is_same_v<Count, int32_t>) count = reader.Int32(countStep);
  if constexpr (std::is_same_v<Count, uint32_t>) count = reader.UInt32(countStep);
  if constexpr (std::is_same_v<Count, uint16_t>) count = reader.UInt16(countStep);
  if constexpr (std::is_same_v<Count, uint8_t>) count = reader.UInt8(countStep);
  if (count > 0 && uint64_t(count) > most) reader.Refuse(countStep);
  return count;
}

// Reads a count of type Count (as ReadCount, up to `most`), then calls readOne() count times
// (none for a count of 0 or less). Returns the count read.
template <class Count, class ReadOne>
Count ReadCounted(TBlobReader& reader, const QString& countStep, uint64_t most, ReadOne&& readOne) {
  const Count count = ReadCount<Count>(reader, countStep, most);
  for (Count i = 0; i < count; ++i) {
    const uint64_t before = reader.Position();
    readOne();
    if (reader.Position() == before) break;
  }
  return count;
}
template <class Count, class ReadOne>
Count ReadCounted(TBlobReader& reader, const QString& countStep, ReadOne&& readOne) {
  return ReadCounted<Count>(reader, countStep, UINT64_MAX, std::forward<ReadOne>(readOne));
}

}  // namespace velmora
