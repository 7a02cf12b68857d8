#pragma once
// TKyrnFile (script type File): the contents of one disk file in memory, with the URI it came
// from or was saved to. The client wraps bytes the server returned in a File, saves it,
// reads its data and size to upload it, and destroys it.
//
// The File owns its data (released with kyrn_free: buffers from libkyrn or the C heap) and
// its own copy of the URI it keeps, so a URI object can be handed to any number of Files.

#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "KyrnScriptCommon.h"
#include "KyrnScriptExport.h"
#include "KyrnScriptMemory.h"
#include "KyrnURI.h"

class TKyrnScriptInstance;
class TKyrnScriptDataBlob;

// Contents of exactly this many bytes are accepted; one more is refused.
constexpr uint64_t kyrnFileSizeLimit = 10000000;

// The File's own failures (too big, a file that cannot be opened or created).
class KYRN_SCRIPT_EXPORT TKyrnFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class KYRN_SCRIPT_EXPORT TKyrnFile : public TKyrnObject {
 public:
  static const char* const kTooBigText;  // "Impossible to load the file. It is too big."

  TKyrnFile() = default;
  // Loads from the URI; a load that does not succeed leaves the File empty. Errors of the
  // load (too big, cannot open) pass out of the constructor.
  explicit TKyrnFile(TKyrnURI* uri);
  // Takes over data (from libkyrn or malloc) when size <= kyrnFileSizeLimit; a larger size
  // throws TKyrnFileError(kTooBigText), and contents past the memory budget of the script call
  // running now throw TKyrnScriptException; both leave data with the caller.
  TKyrnFile(uint8_t* data, uint64_t size);
  ~TKyrnFile() override;
  TKyrnFile(const TKyrnFile&) = delete;
  TKyrnFile& operator=(const TKyrnFile&) = delete;

  // Frees the data and the URI: the File is empty.
  void Init();
  // Writes the contents to uri's path (replacing the file). True when at least one byte was
  // written; then a File without a URI keeps (a copy of) uri. False for a null, unset or
  // empty-path uri. A file that cannot be created throws TKyrnFileError.
  bool Save(const TKyrnURI* uri);
  // Reads the whole file at uri's path. False for a null, unset or empty-path uri and for an
  // empty file (the File is then unchanged); throws TKyrnFileError when the file cannot be
  // opened or is larger than kyrnFileSizeLimit (unchanged as well).
  bool Load(const TKyrnURI* uri);

  uint8_t* GetDataBinary() const { return m_data; }
  TKyrnURI* GetURI() const { return m_uri.get(); }
  QString GetPath() const { return m_uri ? m_uri->GetPath() : QString(); }
  uint64_t GetSize() const { return m_size; }
  // For an empty File, with SetSize; the File owns the data from now on.
  void SetDataBinary(uint8_t* data) { m_data = data; }
  void SetURI(const TKyrnURI* uri);
  // Past the memory budget of the script call running now: TKyrnScriptException, the size
  // unchanged.
  void SetSize(uint64_t size);
  // The contents become `data` (taken over) of `size` bytes, the old ones are freed. Past the
  // memory budget: TKyrnScriptException, data left with the caller and the File unchanged.
  void ReplaceData(uint8_t* data, uint64_t size);

  // Natives of the script members (arguments, then the File). Paths that the running script
  // may not use raise a script exception before any file is touched.
  static TKyrnFile* Factory();
  static TKyrnFile* FactoryURI(TKyrnURI* uri);
  static void ScriptInit(TKyrnFile* file);
  static bool ScriptSave(TKyrnURI* uri, TKyrnFile* file);
  static bool ScriptLoad(TKyrnURI* uri, TKyrnFile* file);
  static TKyrnScriptDataBlob* ScriptSaveToDataBlob(TKyrnFile* file);
  static std::string ScriptGetFileName(TKyrnFile* file);
  static std::string ScriptGetPath(TKyrnFile* file);
  static TKyrnFile* FromObject(TKyrnObject* object);  // null for null and for another class
  static TKyrnObject* ToObject(TKyrnFile* object);

  static void Register(TKyrnScriptInstance& instance);

 private:
  void FreeData();

  uint8_t* m_data = nullptr;
  std::unique_ptr<TKyrnURI> m_uri;
  uint64_t m_size = 0;
  TKyrnScriptMemoryCharge m_memory;
};
