#pragma once
// Blob field helpers and scene points.
//
// Every helper takes the blob first and the caller's error text last, and throws TClientError
// with exactly that text when the library call fails. Wire forms (libkyrn's value encoding):
// bool as uint8 1/0; strings as length-prefixed UTF-8; byte strings and binary blocks with
// their length prefix; the packed 5-byte date-time; a colour as three uint8, read red, green,
// blue and written blue, green, red (alpha is neither read nor written).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include <KyrnDateTime.h>
#include <KyrnScriptCommon.h>

#include <kyrn_blob.h>

class TKyrnScriptInstance;

namespace velmora {

// 32-bit ARGB: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
using TAlphaColor = uint32_t;

void WriteBlobBool(kyrn_blob* blob, bool value, const QString& error);
// True exactly when the byte read is 1.
bool ReadBlobBool(kyrn_blob* blob, const QString& error);
void WriteBlobString(kyrn_blob* blob, const QString& value, const QString& error);
QString ReadBlobString(kyrn_blob* blob, const QString& error);
// A script string (UTF-8) written as a string field.
void WriteBlobStdString(kyrn_blob* blob, const std::string& value, const QString& error);
// A byte string as the bytes read (a script string).
std::string ReadBlobAnsiString(kyrn_blob* blob, const QString& error);
// The date and time read, millisecond 0.
std::unique_ptr<TKyrnDateTime> ReadBlobDateTime(kyrn_blob* blob, const QString& error);
QByteArray ReadBlobBinary(kyrn_blob* blob, const QString& error);
// 0xFF000000 + red * 0x10000 + green * 0x100 + blue.
TAlphaColor ReadBlobColor(kyrn_blob* blob, const QString& error);
void WriteBlobColor(kyrn_blob* blob, TAlphaColor color, const QString& error);

// A point of the 3D scene as the server gives it; the script type Point3D (received only).
class T3DPoint : public TKyrnObject {
 public:
  T3DPoint(float x, float y, float z) : X(x), Y(y), Z(z) {}

  // Registers Point3D: casts both ways with Object, then get_X, get_Y, get_Z.
  static void Register(TKyrnScriptInstance& instance);

  float X;
  float Y;
  float Z;
};

}  // namespace velmora
