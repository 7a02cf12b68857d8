/*
 * Typed helpers over libkyrn's blob reads and writes that turn any nonzero result into
 * TClientError with the caller's text and free the buffers the library returns; also registers
 * Point3D's getters with a script instance.
 */
#include "Utils.h"

#include <stdexcept>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

namespace {

void Check(int result, const QString& error) {
  if (result != 0) throw TClientError(error);
}

}  // namespace

void WriteBlobBool(kyrn_blob* blob, bool value, const QString& error) {
  Check(kyrn_api.kyrn_blob_write_uint8(blob, value ? 1 : 0), error);
}

bool ReadBlobBool(kyrn_blob* blob, const QString& error) {
  uint8_t value = 0;
  Check(kyrn_api.kyrn_blob_read_uint8(blob, &value), error);
  // Any byte other than 1, such as 2, reads as false.
  return value == 1;
}

void WriteBlobString(kyrn_blob* blob, const QString& value, const QString& error) {
  // QString keeps its text NUL-terminated.
  Check(kyrn_api.kyrn_blob_write_string(blob, reinterpret_cast<const kyrn_char*>(value.utf16())), error);
}

QString ReadBlobString(kyrn_blob* blob, const QString& error) {
  kyrn_char* raw = nullptr;
  const int result = kyrn_api.kyrn_blob_read_string(blob, &raw);
  // The buffer is owned before the result is checked, so kyrn_free runs even when Check throws.
  TKyrnBuffer<kyrn_char> text(raw);
  Check(result, error);
  // A successful read that returned no buffer gives an empty string.
  return text ? QString::fromUtf16(text.get()) : QString();
}

void WriteBlobStdString(kyrn_blob* blob, const std::string& value, const QString& error) {
  // fromStdString takes the bytes as UTF-8, the form scripts hold text in.
  WriteBlobString(blob, QString::fromStdString(value), error);
}

std::string ReadBlobAnsiString(kyrn_blob* blob, const QString& error) {
  char* raw = nullptr;
  const int result = kyrn_api.kyrn_blob_read_ansistring(blob, &raw);
  TKyrnBuffer<char> text(raw);
  Check(result, error);
  // The copy stops at the first NUL byte.
  return text ? std::string(text.get()) : std::string();
}

std::unique_ptr<TKyrnDateTime> ReadBlobDateTime(kyrn_blob* blob, const QString& error) {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  Check(kyrn_api.kyrn_blob_read_datetime(blob, &year, &month, &day, &hour, &minute, &second), error);
  // The packed fields can hold parts of no date (month 0, hour 31): a failed read as well.
  try {
    // A std::invalid_argument from the constructor is reported as the caller's read error, like a
    // failed library read.
    return std::make_unique<TKyrnDateTime>(uint16_t(year), uint16_t(month), uint16_t(day), uint16_t(hour),
                                           uint16_t(minute), uint16_t(second), uint16_t(0));
  } catch (const std::invalid_argument&) {
    throw TClientError(error);
  }
}

QByteArray ReadBlobBinary(kyrn_blob* blob, const QString& error) {
  uint8_t* raw = nullptr;
  uint64_t length = 0;
  const int result = kyrn_api.kyrn_blob_read_binary(blob, &raw, &length);
  TKyrnBuffer<uint8_t> data(raw);
  Check(result, error);
  // No buffer or zero length gives an empty array; the owner still frees the buffer.
  if (!data || length == 0) return {};
  // The library's reads stop at the blob's end, so length is bounded by a message's size.
  return QByteArray(reinterpret_cast<const char*>(data.get()), qsizetype(length));
}

TAlphaColor ReadBlobColor(kyrn_blob* blob, const QString& error) {
  // Alpha starts opaque; red, green and blue are ORed in, so 0x12, 0x34, 0x56 give 0xFF123456.
  TAlphaColor color = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    uint8_t component = 0;
    Check(kyrn_api.kyrn_blob_read_uint8(blob, &component), error);
    // The shift places each byte read: red at 16, green at 8, blue at 0.
    color |= TAlphaColor(component) << shift;
  }
  return color;
}

void WriteBlobColor(kyrn_blob* blob, TAlphaColor color, const QString& error) {
  // Blue goes out first: 0xFF123456 writes 0x56, 0x34, 0x12, and alpha is dropped.
  for (int shift : {0, 8, 16}) Check(kyrn_api.kyrn_blob_write_uint8(blob, uint8_t(color >> shift)), error);
}

// ---- scene points -------------------------------------------------------------------------

namespace {

float PointX(T3DPoint* point) { return point->X; }
float PointY(T3DPoint* point) { return point->Y; }
float PointZ(T3DPoint* point) { return point->Z; }

using PointCasts = kyrn_script_detail::CastThunks<TKyrnObject, T3DPoint>;

}  // namespace

void T3DPoint::Register(TKyrnScriptInstance& instance) {
  const std::string type = "Point3D";
  instance.RegisterObjectType(type);
  // Casts both ways let an Object handle become a Point3D and back.
  instance.RegisterImplicitCast("Object", type, KyrnObjLast<&PointCasts::ToDerivedObjLast>());
  instance.RegisterImplicitCast(type, "Object", KyrnObjLast<&PointCasts::ToBaseObjLast>());
  instance.RegisterMethod(type, "float get_X()", KyrnObjLast<&PointX>());
  instance.RegisterMethod(type, "float get_Y()", KyrnObjLast<&PointY>());
  instance.RegisterMethod(type, "float get_Z()", KyrnObjLast<&PointZ>());
}

}  // namespace velmora
