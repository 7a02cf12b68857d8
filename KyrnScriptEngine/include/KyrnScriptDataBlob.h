#pragma once
// TKyrnScriptDataBlob (script type DataBlob): the script's view of one kyrn_blob, a byte
// buffer with one cursor into which a script writes typed values and from which it reads
// them in the wire's value encoding. The client constructs DataBlobs, stores a blob it built
// or received in them, hands them to scripts and destroys them; File.SaveToBlob makes one
// that belongs to the script.
//
// Every blob operation goes through the package's libkyrn table (kyrn_api).

#include <QIODevice>
#include <algorithm>
#include <cstdint>
#include <string>

#include <kyrn_blob.h>

#include "KyrnScriptCommon.h"
#include "KyrnScriptExport.h"
#include "KyrnScriptMemory.h"

class TKyrnScriptInstance;
class TKyrnDateTime;
class TKyrnFile;

// Origins of DataBlob.Seek, passed unchanged to kyrn_blob_seek: End moves forward from the
// position and Current counts back from the end.
enum TKyrnSeekOrigin : int { kyrnSeekBegin = 1, kyrnSeekEnd = 2, kyrnSeekCurrent = 3 };

class TKyrnScriptDataBlob;

// Native code that keeps track of DataBlobs it handed to a script, which may free them first.
class KYRN_SCRIPT_EXPORT TKyrnScriptDataBlobKeeper {
 public:
  virtual void Forget(TKyrnScriptDataBlob* blob) noexcept = 0;

 protected:
  ~TKyrnScriptDataBlobKeeper() = default;
};

class KYRN_SCRIPT_EXPORT TKyrnScriptDataBlob : public TKyrnObject {
 public:
  static const char* const kWriteBinaryFailedText;  // "Impossible to upload a file. Impossible to write data."

  TKyrnScriptDataBlob() = default;  // no blob yet: the creator stores one
  ~TKyrnScriptDataBlob() override;  // destroys the blob
  TKyrnScriptDataBlob(const TKyrnScriptDataBlob&) = delete;
  TKyrnScriptDataBlob& operator=(const TKyrnScriptDataBlob&) = delete;

  kyrn_blob* GetBlob() const { return m_blob; }
  // Takes the blob over (a blob stored before is destroyed). Its bytes count against the memory
  // budget of the script call running now: past it the new blob is destroyed as well, the old
  // one stays, and TKyrnScriptException is thrown.
  void SetBlob(kyrn_blob* blob);
  // The keeper is told when the DataBlob is destroyed, by whichever side.
  void SetKeeper(TKyrnScriptDataBlobKeeper* keeper) { m_keeper = keeper; }
  // The blob; throws std::logic_error when none was stored.
  kyrn_blob* Blob() const;

  // Appends the stream's whole content as one binary entry (the stream ends at its end).
  void WriteStream(QIODevice& stream);
  // Reads one binary entry into a new in-memory stream (open, positioned after the bytes);
  // the caller frees it.
  QIODevice* ReadStream();

  // Natives of the script methods: the script arguments, then the DataBlob. Each makes one
  // blob call; reads return the value (0 when the read fails), writes report nothing.
  static void ScriptWriteString(const std::string& value, TKyrnScriptDataBlob* blob);
  static std::string ScriptReadString(TKyrnScriptDataBlob* blob);
  static void ScriptWriteDate(TKyrnDateTime* date, TKyrnScriptDataBlob* blob);
  static void ScriptWriteTime(TKyrnDateTime* time, TKyrnScriptDataBlob* blob);
  static void ScriptWriteMicroTime(TKyrnDateTime* time, TKyrnScriptDataBlob* blob);
  static void ScriptWriteDateTime(TKyrnDateTime* dateTime, TKyrnScriptDataBlob* blob);
  static TKyrnDateTime* ScriptReadDate(TKyrnScriptDataBlob* blob);
  static TKyrnDateTime* ScriptReadTime(TKyrnScriptDataBlob* blob);
  static TKyrnDateTime* ScriptReadMicroTime(TKyrnScriptDataBlob* blob);
  static TKyrnDateTime* ScriptReadDateTime(TKyrnScriptDataBlob* blob);
  // The path must be one the running script may use.
  static void ScriptWriteFile(const std::string& inputFilename, TKyrnScriptDataBlob* blob);
  static void ScriptReadFile(const std::string& outputFilename, TKyrnScriptDataBlob* blob);
  static void ScriptWriteFileBinary(TKyrnFile* file, TKyrnScriptDataBlob* blob);
  static TKyrnFile* ScriptReadFileBinary(TKyrnScriptDataBlob* blob);
  static uint64_t ScriptGetSize(TKyrnScriptDataBlob* blob);
  static uint64_t ScriptGetPosition(TKyrnScriptDataBlob* blob);
  static bool ScriptSeek(uint64_t amount, int origin, TKyrnScriptDataBlob* blob);

  // The numeric members (WriteInt8 ... ReadFloat) are one template per direction over the
  // table of blob calls, registered by Register.

  static TKyrnScriptDataBlob* FromObject(TKyrnObject* object);  // null for null and for another class
  static TKyrnObject* ToObject(TKyrnScriptDataBlob* object);

  static void Register(TKyrnScriptInstance& instance);

  // Around a write of about `extra` bytes: refuses it beforehand when the grown blob would pass
  // the script's memory budget, and charges what the blob holds afterwards.
  template <class Write>
  void Grow(uint64_t extra, Write&& write) {
    // The blob grows in steps of a KiB.
    m_memory.Resize(size_t(std::min<uint64_t>(HeldBytes() + extra + 1024, SIZE_MAX)));
    write();
    m_memory.Resize(size_t(HeldBytes()));
  }

 private:
  // The bytes the blob holds.
  uint64_t HeldBytes() const;

  kyrn_blob* m_blob = nullptr;
  TKyrnScriptMemoryCharge m_memory;
  TKyrnScriptDataBlobKeeper* m_keeper = nullptr;
};
