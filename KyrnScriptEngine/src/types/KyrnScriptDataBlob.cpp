/*
 * Exposes a libkyrn blob to scripts as DataBlob, whose typed entries (numbers, strings, dates,
 * files and binary data) are written and read in sequence through kyrn_api, bound on first use by
 * Api(). Each write runs through Grow with a byte estimate, and SetBlob and HeldBytes keep
 * m_memory charged with the larger of the blob's capacity and size. Reads that hand back
 * libkyrn-allocated data copy it and free it with kyrn_free. Registration takes two steps: the
 * File and DataBlob type names first, since each names the other, then DataBlob's members from
 * kMembers.
 */
#include "KyrnScriptDataBlob.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <stdexcept>

#include "KyrnDateTime.h"
#include "KyrnFile.h"
#include "KyrnFileAccess.h"
#include "KyrnLibrary.h"
#include "KyrnScriptBuildHelper.h"

namespace {

// Every libkyrn call goes through here, so the library is bound before its first use.
TKyrnApi& Api() {
  KyrnEnsureLibrary();
  return kyrn_api;
}

const TKyrnDateTime& Required(const TKyrnDateTime* value) {
  if (value == nullptr) throw std::invalid_argument("null DateTime");
  return *value;
}

// A path of a script string: its bytes up to the first zero byte, checked against what the
// running script may use.
std::string CheckedPath(const std::string& scriptString) {
  // The access check sees exactly the text that c_str later hands libkyrn, so bytes after a NUL
  // are never what gets checked.
  std::string path(scriptString.c_str());
  TKyrnFileAccess::CheckForActiveScript(QString::fromUtf8(path));
  return path;
}

// Field is a pointer to a TKyrnApi member; the write runs inside Grow with sizeof(T) as its
// estimate, 8 bytes for WriteInt64.
template <class T, auto Field>
void WriteNumber(T value, TKyrnScriptDataBlob* blob) {
  blob->Grow(sizeof(T), [&] { (Api().*Field)(blob->Blob(), value); });
}

// What a date or time entry takes at most.
constexpr uint64_t kDateBytes = 16;

template <class T, auto Field>
T ReadNumber(TKyrnScriptDataBlob* blob) {
  // Starts zeroed, so the script gets 0 when the read writes nothing.
  T value{};
  (Api().*Field)(blob->Blob(), &value);
  return value;
}

// Pairs a script declaration with its native, so Register can walk kMembers in one loop.
struct Member {
  const char* declaration;
  TKyrnScriptNative native;
};

using B = TKyrnScriptDataBlob;

// The script methods in registration order (numbers, strings, dates, file records, then the
// binary entries with File).
const Member kMembers[] = {
    {"void WriteInt8(int8 Value)", KyrnObjLast<&WriteNumber<int8_t, &TKyrnApi::kyrn_blob_write_int8>>()},
    {"void WriteInt16(int16 Value)", KyrnObjLast<&WriteNumber<int16_t, &TKyrnApi::kyrn_blob_write_int16>>()},
    {"void WriteInt(int Value)", KyrnObjLast<&WriteNumber<int32_t, &TKyrnApi::kyrn_blob_write_int32>>()},
    {"void WriteInt64(int64 Value)", KyrnObjLast<&WriteNumber<int64_t, &TKyrnApi::kyrn_blob_write_int64>>()},
    {"void WriteUInt8(uint8 Value)", KyrnObjLast<&WriteNumber<uint8_t, &TKyrnApi::kyrn_blob_write_uint8>>()},
    {"void WriteUInt16(uint16 Value)", KyrnObjLast<&WriteNumber<uint16_t, &TKyrnApi::kyrn_blob_write_uint16>>()},
    {"void WriteUInt(uint Value)", KyrnObjLast<&WriteNumber<uint32_t, &TKyrnApi::kyrn_blob_write_uint32>>()},
    {"void WriteUInt64(uint64 Value)", KyrnObjLast<&WriteNumber<uint64_t, &TKyrnApi::kyrn_blob_write_uint64>>()},
    {"void WriteFloat(float Value)", KyrnObjLast<&WriteNumber<float, &TKyrnApi::kyrn_blob_write_float>>()},
    {"void WriteString(string Value)", KyrnObjLast<&B::ScriptWriteString>()},
    {"void WriteDate(DateTime@ Date)", KyrnObjLast<&B::ScriptWriteDate>()},
    {"void WriteTime(DateTime@ Time)", KyrnObjLast<&B::ScriptWriteTime>()},
    {"void WriteMicroTime(DateTime@ MicroTime)", KyrnObjLast<&B::ScriptWriteMicroTime>()},
    {"void WriteDateTime(DateTime@ DateTime)", KyrnObjLast<&B::ScriptWriteDateTime>()},
    {"void WriteFile(string InputFilename)", KyrnObjLast<&B::ScriptWriteFile>()},
    {"int8 ReadInt8()", KyrnObjLast<&ReadNumber<int8_t, &TKyrnApi::kyrn_blob_read_int8>>()},
    {"int16 ReadInt16()", KyrnObjLast<&ReadNumber<int16_t, &TKyrnApi::kyrn_blob_read_int16>>()},
    {"int ReadInt()", KyrnObjLast<&ReadNumber<int32_t, &TKyrnApi::kyrn_blob_read_int32>>()},
    {"int64 ReadInt64()", KyrnObjLast<&ReadNumber<int64_t, &TKyrnApi::kyrn_blob_read_int64>>()},
    {"uint8 ReadUInt8()", KyrnObjLast<&ReadNumber<uint8_t, &TKyrnApi::kyrn_blob_read_uint8>>()},
    {"uint16 ReadUInt16()", KyrnObjLast<&ReadNumber<uint16_t, &TKyrnApi::kyrn_blob_read_uint16>>()},
    {"uint ReadUInt()", KyrnObjLast<&ReadNumber<uint32_t, &TKyrnApi::kyrn_blob_read_uint32>>()},
    {"uint64 ReadUInt64()", KyrnObjLast<&ReadNumber<uint64_t, &TKyrnApi::kyrn_blob_read_uint64>>()},
    {"float ReadFloat()", KyrnObjLast<&ReadNumber<float, &TKyrnApi::kyrn_blob_read_float>>()},
    {"string ReadString()", KyrnObjLast<&B::ScriptReadString>()},
    {"DateTime@ ReadDate()", KyrnObjLast<&B::ScriptReadDate>()},
    {"DateTime@ ReadTime()", KyrnObjLast<&B::ScriptReadTime>()},
    {"DateTime@ ReadMicroTime()", KyrnObjLast<&B::ScriptReadMicroTime>()},
    {"DateTime@ ReadDateTime()", KyrnObjLast<&B::ScriptReadDateTime>()},
    {"void ReadFile(string OutputFilename)", KyrnObjLast<&B::ScriptReadFile>()},
    {"void WriteFileBinary(File@ InputFile)", KyrnObjLast<&B::ScriptWriteFileBinary>()},
    {"File@ ReadFileBinary()", KyrnObjLast<&B::ScriptReadFileBinary>()},
};

// The script sees the low 16 bits of each part the blob hands out.
uint16_t Low16(int32_t value) { return uint16_t(uint32_t(value) & 0xFFFFu); }

}  // namespace

const char* const TKyrnScriptDataBlob::kWriteBinaryFailedText =
    "Impossible to upload a file. Impossible to write data.";

TKyrnScriptDataBlob::~TKyrnScriptDataBlob() {
  // When a keeper is set it is told first, so it stops referring to this object.
  if (m_keeper != nullptr) m_keeper->Forget(this);
  if (m_blob == nullptr) return;
  // Api() may throw while binding libkyrn; the try keeps that from leaving the destructor.
  try {
    Api().kyrn_blob_destroy(m_blob);
  } catch (...) {
    // libkyrn cannot be bound: nothing can free the blob.
  }
}

uint64_t TKyrnScriptDataBlob::HeldBytes() const {
  if (m_blob == nullptr) return 0;
  // The larger of capacity and size, with negatives clamped to 0: capacity 64 and size 10 give 64.
  return uint64_t(std::max<int64_t>(std::max(m_blob->capacity, m_blob->size), 0));
}

void TKyrnScriptDataBlob::SetBlob(kyrn_blob* blob) {
  // Setting the blob already held does nothing, which keeps it from being destroyed below.
  if (blob == m_blob) return;
  const uint64_t bytes = blob != nullptr ? uint64_t(std::max<int64_t>(std::max(blob->capacity, blob->size), 0)) : 0;
  try {
    // Both blobs are held until the old one goes.
    m_memory.Resize(size_t(std::min<uint64_t>(HeldBytes() + bytes, SIZE_MAX)));
  } catch (...) {
    // The new blob is owned from this call on: if the charge is refused it is destroyed here, and
    // the old blob and its charge stay.
    if (blob != nullptr) Api().kyrn_blob_destroy(blob);
    throw;
  }
  // Only after the charge succeeds is the old blob destroyed and the charge cut to the new blob's
  // size.
  if (m_blob != nullptr) Api().kyrn_blob_destroy(m_blob);
  m_blob = blob;
  m_memory.Resize(size_t(HeldBytes()));
}

kyrn_blob* TKyrnScriptDataBlob::Blob() const {
  // Every script member goes through Blob(), so a DataBlob without a blob throws instead of
  // handing null to libkyrn.
  if (m_blob == nullptr) throw std::logic_error("DataBlob without a blob");
  return m_blob;
}

void TKyrnScriptDataBlob::WriteStream(QIODevice& stream) {
  // Reads the whole stream from its start and writes it as one binary entry; a size of 0 or less
  // writes an empty entry.
  const qint64 size = stream.size();
  QByteArray bytes;
  if (size > 0) {
    stream.seek(0);
    bytes = stream.read(size);
  }
  Grow(uint64_t(bytes.size()) + 8, [&] { Api().kyrn_blob_write_binary(Blob(), bytes.constData(), uint64_t(bytes.size())); });
}

// The caller owns the returned QBuffer, left positioned after the written bytes; libkyrn's copy of
// the data is freed once written.
QIODevice* TKyrnScriptDataBlob::ReadStream() {
  uint8_t* data = nullptr;
  uint64_t length = 0;
  Api().kyrn_blob_read_binary(Blob(), &data, &length);
  auto* stream = new QBuffer();
  stream->open(QIODevice::ReadWrite);
  if (data != nullptr) {
    stream->write(reinterpret_cast<const char*>(data), qint64(length));
    Api().kyrn_free(data);
  }
  return stream;
}

void TKyrnScriptDataBlob::ScriptWriteString(const std::string& value, TKyrnScriptDataBlob* blob) {
  // Only the bytes before the first NUL are written, through c_str; the estimate adds 4 to the
  // string's length.
  blob->Grow(value.size() + 4, [&] { Api().kyrn_blob_write_ansistring(blob->Blob(), value.c_str()); });
}

std::string TKyrnScriptDataBlob::ScriptReadString(TKyrnScriptDataBlob* blob) {
  char* text = nullptr;
  // A failed read or a null result gives the script an empty string.
  if (Api().kyrn_blob_read_ansistring(blob->Blob(), &text) != 0 || text == nullptr) return {};
  std::string value(text);
  Api().kyrn_free(text);
  return value;
}

void TKyrnScriptDataBlob::ScriptWriteDate(TKyrnDateTime* date, TKyrnScriptDataBlob* blob) {
  // A null handle throws before Grow charges anything.
  const TKyrnDateTime& d = Required(date);
  blob->Grow(kDateBytes, [&] { Api().kyrn_blob_write_date(blob->Blob(), d.Year(), d.Month(), d.Day()); });
}

void TKyrnScriptDataBlob::ScriptWriteTime(TKyrnDateTime* time, TKyrnScriptDataBlob* blob) {
  const TKyrnDateTime& t = Required(time);
  blob->Grow(kDateBytes, [&] { Api().kyrn_blob_write_time(blob->Blob(), t.Hour(), t.Minute(), t.Second()); });
}

void TKyrnScriptDataBlob::ScriptWriteMicroTime(TKyrnDateTime* time, TKyrnScriptDataBlob* blob) {
  const TKyrnDateTime& t = Required(time);
  // The millisecond part goes in the microsecond argument as it is: ReadMicroTime puts it back.
  blob->Grow(kDateBytes, [&] { Api().kyrn_blob_write_utime(blob->Blob(), t.Hour(), t.Minute(), t.Second(), t.MSecond()); });
}

void TKyrnScriptDataBlob::ScriptWriteDateTime(TKyrnDateTime* dateTime, TKyrnScriptDataBlob* blob) {
  const TKyrnDateTime& d = Required(dateTime);
  blob->Grow(kDateBytes, [&] { Api().kyrn_blob_write_datetime(blob->Blob(), d.Year(), d.Month(), d.Day(), d.Hour(), d.Minute(), d.Second()); });
}

TKyrnDateTime* TKyrnScriptDataBlob::ScriptReadDate(TKyrnScriptDataBlob* blob) {
  int32_t year = 0, month = 0, day = 0;
  Api().kyrn_blob_read_date(blob->Blob(), &year, &month, &day);
  // Each part goes through Low16 before the constructor, which takes uint16 values.
  return KyrnMakeForScript<TKyrnDateTime>(Low16(year), Low16(month), Low16(day));
}

TKyrnDateTime* TKyrnScriptDataBlob::ScriptReadTime(TKyrnScriptDataBlob* blob) {
  int32_t hour = 0, minute = 0, second = 0;
  Api().kyrn_blob_read_time(blob->Blob(), &hour, &minute, &second);
  // ReadTime leaves the milliseconds at 0; ReadMicroTime below fills them from the stored
  // microsecond field.
  return KyrnMakeForScript<TKyrnDateTime>(Low16(hour), Low16(minute), Low16(second), uint16_t(0));
}

TKyrnDateTime* TKyrnScriptDataBlob::ScriptReadMicroTime(TKyrnScriptDataBlob* blob) {
  int32_t hour = 0, minute = 0, second = 0, micro = 0;
  Api().kyrn_blob_read_utime(blob->Blob(), &hour, &minute, &second, &micro);
  return KyrnMakeForScript<TKyrnDateTime>(Low16(hour), Low16(minute), Low16(second), Low16(micro));
}

TKyrnDateTime* TKyrnScriptDataBlob::ScriptReadDateTime(TKyrnScriptDataBlob* blob) {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  Api().kyrn_blob_read_datetime(blob->Blob(), &year, &month, &day, &hour, &minute, &second);
  return KyrnMakeForScript<TKyrnDateTime>(Low16(year), Low16(month), Low16(day), Low16(hour), Low16(minute), Low16(second),
                           uint16_t(0));
}

void TKyrnScriptDataBlob::ScriptWriteFile(const std::string& inputFilename, TKyrnScriptDataBlob* blob) {
  // The blob is fetched before the path is checked, so a DataBlob without a blob throws
  // logic_error first.
  kyrn_blob* target = blob->Blob();
  const std::string path = CheckedPath(inputFilename);
  const qint64 fileBytes = QFileInfo(QString::fromUtf8(path)).size();
  // The estimate is the file's size at this moment plus 4; a missing file counts as 0.
  blob->Grow(uint64_t(std::max<qint64>(fileBytes, 0)) + 4, [&] { Api().kyrn_blob_write_file(target, path.c_str()); });
}

void TKyrnScriptDataBlob::ScriptReadFile(const std::string& outputFilename, TKyrnScriptDataBlob* blob) {
  kyrn_blob* source = blob->Blob();
  const std::string path = CheckedPath(outputFilename);
  Api().kyrn_blob_read_file(source, path.c_str());
}

void TKyrnScriptDataBlob::ScriptWriteFileBinary(TKyrnFile* file, TKyrnScriptDataBlob* blob) {
  // A null handle throws before anything is charged.
  if (file == nullptr) throw std::invalid_argument("null File");
  int result = 0;
  blob->Grow(file->GetSize() + 8, [&] {
    result = Api().kyrn_blob_write_binary(blob->Blob(), file->GetDataBinary(), file->GetSize());
  });
  // The result is checked only after Grow has returned.
  if (result != 0) throw std::runtime_error(kWriteBinaryFailedText);
}

TKyrnFile* TKyrnScriptDataBlob::ScriptReadFileBinary(TKyrnScriptDataBlob* blob) {
  uint8_t* data = nullptr;
  uint64_t length = 0;
  Api().kyrn_blob_read_binary(blob->Blob(), &data, &length);
  // An entry with no data gives an empty File.
  if (data == nullptr) return KyrnMakeForScript<TKyrnFile>();
  try {
    // If the File constructor throws (too big, or the charge refused) it has not adopted the data,
    // so it is freed here.
    return KyrnMakeForScript<TKyrnFile>(data, length);
  } catch (...) {
    Api().kyrn_free(data);
    throw;
  }
}

uint64_t TKyrnScriptDataBlob::ScriptGetSize(TKyrnScriptDataBlob* blob) {
  return uint64_t(Api().kyrn_blob_get_size(blob->Blob()));
}

uint64_t TKyrnScriptDataBlob::ScriptGetPosition(TKyrnScriptDataBlob* blob) {
  return Api().kyrn_blob_get_position(blob->Blob());
}

bool TKyrnScriptDataBlob::ScriptSeek(uint64_t amount, int origin, TKyrnScriptDataBlob* blob) {
  // True when kyrn_blob_seek returns non-zero; origin takes the SeekOrigin values registered
  // below.
  return Api().kyrn_blob_seek(blob->Blob(), amount, origin) != 0;
}

TKyrnScriptDataBlob* TKyrnScriptDataBlob::FromObject(TKyrnObject* object) {
  return dynamic_cast<TKyrnScriptDataBlob*>(object);
}

TKyrnObject* TKyrnScriptDataBlob::ToObject(TKyrnScriptDataBlob* object) { return object; }

void TKyrnScriptDataBlob::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  const std::string type = "DataBlob";
  // Methods go in kMembers order; the File@ members need File declared already, which
  // RegisterFileAndBlobTypes does.
  for (const Member& member : kMembers) helper.RegisterMethod(type, member.declaration, member.native);
  helper.RegisterImplicitCast("Object", type, KyrnObjLast<&FromObject>());
  helper.RegisterImplicitCast(type, "Object", KyrnObjLast<&ToObject>());
  // The enum is registered before Seek, whose declaration names it.
  helper.RegisterEnum("SeekOrigin");
  helper.RegisterEnumValue("SeekOrigin", "Begin", kyrnSeekBegin);
  helper.RegisterEnumValue("SeekOrigin", "End", kyrnSeekEnd);
  helper.RegisterEnumValue("SeekOrigin", "Current", kyrnSeekCurrent);
  helper.RegisterReadOnlyProperty(type, "Size", "uint64", KyrnObjLast<&ScriptGetSize>());
  helper.RegisterReadOnlyProperty(type, "Position", "uint64", KyrnObjLast<&ScriptGetPosition>());
  helper.RegisterMethod(type, "bool Seek(uint64 Amount, SeekOrigin Origin)", KyrnObjLast<&ScriptSeek>());
}

namespace {

// File and DataBlob name each other in their members: both names come first.
void RegisterFileAndBlobTypes(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  // Only the two type names here; the members of both are registered separately.
  helper.RegisterCountedType("File");
  helper.RegisterCountedType("DataBlob");
}

}  // namespace

// The type names get their own registration entry, apart from DataBlob's members below and File's
// in KyrnFile.cpp.
KYRN_SCRIPT_REGISTRATION(kyrnOrderFileAndBlobTypes, RegisterFileAndBlobTypes)
KYRN_SCRIPT_REGISTRATION(kyrnOrderDataBlob, TKyrnScriptDataBlob::Register)
