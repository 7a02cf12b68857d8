/*
 * Holds a file's bytes for scripts as the type File, in one C-heap buffer whose size stays charged
 * to m_memory as contents come and go. Load reads a whole file named by a URI and Save writes the
 * buffer back; their script wrappers first check the URI against TKyrnFileAccess for the running
 * script. The pointer constructor and ReplaceData adopt buffers allocated elsewhere, and every
 * buffer is released through FreeBuffer. SaveToBlob copies the contents into a new DataBlob.
 */
#include "KyrnFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>

#include "KyrnFileAccess.h"
#include "KyrnLibrary.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptDataBlob.h"

namespace {

// A URI that is missing, unset or has an empty path makes Save and Load return false and skips the
// access check.
bool Usable(const TKyrnURI* uri) { return uri != nullptr && uri->IsSet() && !uri->GetPath().isEmpty(); }

// Every buffer a File holds comes from the C heap that kyrn_free releases to.
void FreeBuffer(void* data) {
  if (data == nullptr) return;
  // Falls back to std::free while libkyrn's kyrn_free is not bound.
  if (kyrn_api.kyrn_free != nullptr) {
    kyrn_api.kyrn_free(data);
  } else {
    std::free(data);
  }
}

// The running script may use the URI's path (no check outside a script call).
void CheckScriptAccess(const TKyrnURI* uri) {
  if (Usable(uri)) TKyrnFileAccess::CheckForActiveScript(uri->GetPath());
}

}  // namespace

const char* const TKyrnFile::kTooBigText = "Impossible to load the file. It is too big.";

TKyrnFile::TKyrnFile(TKyrnURI* uri) { Load(uri); }

TKyrnFile::TKyrnFile(uint8_t* data, uint64_t size) {
  // The size is checked and charged before data is adopted, so when either throws the buffer still
  // belongs to the caller; ScriptReadFileBinary frees it then.
  if (size > kyrnFileSizeLimit) throw TKyrnFileError(kTooBigText);
  m_memory.Resize(size_t(size));
  m_data = data;
  m_size = size;
}

void TKyrnFile::SetSize(uint64_t size) {
  // The charge is clamped to SIZE_MAX where size_t is narrower than 64 bits, while m_size keeps
  // the full value.
  m_memory.Resize(size_t(std::min<uint64_t>(size, SIZE_MAX)));
  m_size = size;
}

void TKyrnFile::ReplaceData(uint8_t* data, uint64_t size) {
  // Both contents are held until the old ones go.
  m_memory.Resize(size_t(std::min<uint64_t>(m_size + size, SIZE_MAX)));
  FreeData();
  m_data = data;
  m_size = size;
  m_memory.Resize(size_t(size));
}

TKyrnFile::~TKyrnFile() { FreeData(); }

void TKyrnFile::FreeData() {
  FreeBuffer(m_data);
  // Nulled so that the destructor or a later Init does not free the same buffer again.
  m_data = nullptr;
}

// Backs FreeContents: drops the contents, the URI and the whole charge.
void TKyrnFile::Init() {
  FreeData();
  m_uri.reset();
  m_size = 0;
  m_memory.Resize(0);
}

void TKyrnFile::SetURI(const TKyrnURI* uri) {
  // Given the file's own URI it returns early; otherwise the URI is copied, so the caller keeps
  // its argument.
  if (uri == m_uri.get()) return;
  m_uri = uri != nullptr ? std::make_unique<TKyrnURI>(*uri) : nullptr;
}

bool TKyrnFile::Save(const TKyrnURI* uri) {
  if (!Usable(uri)) return false;
  QFile file(uri->GetPath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw TKyrnFileError("Cannot create file \"" + uri->GetPath().toStdString() + "\"");
  }
  const qint64 written = m_size > 0 ? file.write(reinterpret_cast<const char*>(m_data), qint64(m_size)) : 0;
  file.close();
  // The file was opened with Truncate, so an empty File leaves an empty file on disk and still
  // returns false, as does a failed write (-1).
  if (written < 1) return false;
  // The first URI saved to becomes the file's own; later saves elsewhere do not change it.
  if (!m_uri) SetURI(uri);
  return true;
}

bool TKyrnFile::Load(const TKyrnURI* uri) {
  if (!Usable(uri)) return false;
  QFile file(uri->GetPath());
  if (!file.open(QIODevice::ReadOnly)) {
    throw TKyrnFileError("Cannot open file \"" + uri->GetPath().toStdString() + "\"");
  }
  const qint64 size = file.size();
  // The size limit is checked before any charge or allocation.
  if (size < 0 || uint64_t(size) > kyrnFileSizeLimit) throw TKyrnFileError(kTooBigText);
  // An empty file returns false and leaves the current contents and URI as they were.
  if (size == 0) return false;
  // Refused before the contents are read; both contents are held until the old ones go.
  m_memory.Resize(size_t(m_size) + size_t(size));
  auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(size)));
  if (buffer == nullptr) throw std::bad_alloc();
  file.seek(0);
  const qint64 read = file.read(reinterpret_cast<char*>(buffer), size);
  file.close();
  // A failed read drops the new buffer and returns the charge to the old size, keeping the old
  // contents.
  if (read <= 0) {
    std::free(buffer);
    m_memory.Resize(size_t(m_size));
    return false;
  }
  FreeData();
  SetURI(uri);
  m_data = buffer;
  // m_size is what was actually read, which may be less than the file size; the charge then
  // shrinks to it.
  m_size = uint64_t(read);
  m_memory.Resize(size_t(m_size));
  return true;
}

TKyrnFile* TKyrnFile::Factory() { return KyrnMakeForScript<TKyrnFile>(); }

TKyrnFile* TKyrnFile::FactoryURI(TKyrnURI* uri) {
  // Checked before construction, because the constructor loads the file at once.
  CheckScriptAccess(uri);
  return KyrnMakeForScript<TKyrnFile>(uri);
}

void TKyrnFile::ScriptInit(TKyrnFile* file) { file->Init(); }

bool TKyrnFile::ScriptSave(TKyrnURI* uri, TKyrnFile* file) {
  CheckScriptAccess(uri);
  return file->Save(uri);
}

bool TKyrnFile::ScriptLoad(TKyrnURI* uri, TKyrnFile* file) {
  CheckScriptAccess(uri);
  return file->Load(uri);
}

TKyrnScriptDataBlob* TKyrnFile::ScriptSaveToDataBlob(TKyrnFile* file) {
  static const char* const kFailed = "Impossible to create a blob. Impossible to write data.";
  KyrnEnsureLibrary();
  // The script's object comes first: when the budget refuses it, no blob is left over.
  std::unique_ptr<TKyrnScriptDataBlob> dataBlob(KyrnMakeForScript<TKyrnScriptDataBlob>());
  kyrn_blob* blob = nullptr;
  // If creation fails, the DataBlob object is freed by its unique_ptr as the exception leaves.
  if (kyrn_api.kyrn_blob_create(&blob) != 0 || blob == nullptr) throw std::runtime_error(kFailed);
  dataBlob->SetBlob(blob);
  int result = 0;
  // The estimate is the contents plus 8 bytes; the write's result is kept and checked after Grow
  // returns.
  dataBlob->Grow(file->m_size + 8, [&] { result = kyrn_api.kyrn_blob_write_binary(blob, file->m_data, file->m_size); });
  if (result != 0) throw std::runtime_error(kFailed);
  return dataBlob.release();
}

std::string TKyrnFile::ScriptGetFileName(TKyrnFile* file) {
  return QFileInfo(file->GetPath()).fileName().toUtf8().toStdString();
}

std::string TKyrnFile::ScriptGetPath(TKyrnFile* file) { return file->GetPath().toUtf8().toStdString(); }

TKyrnFile* TKyrnFile::FromObject(TKyrnObject* object) { return dynamic_cast<TKyrnFile*>(object); }

TKyrnObject* TKyrnFile::ToObject(TKyrnFile* object) { return object; }

// The File type name itself is declared by RegisterFileAndBlobTypes in KyrnScriptDataBlob.cpp,
// because File and DataBlob name each other.
void TKyrnFile::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  const std::string type = "File";
  helper.RegisterFactory(type, "File@ File()", KyrnFunction<&Factory>());
  helper.RegisterFactory(type, "File@ File(URI@ InputFile)", KyrnFunction<&FactoryURI>());
  helper.RegisterMethod(type, "void FreeContents()", KyrnObjLast<&ScriptInit>());
  helper.RegisterMethod(type, "bool Save(URI@ SaveURI)", KyrnObjLast<&ScriptSave>());
  helper.RegisterMethod(type, "bool Load(URI@ LoadURI)", KyrnObjLast<&ScriptLoad>());
  helper.RegisterMethod(type, "DataBlob@ SaveToBlob()", KyrnObjLast<&ScriptSaveToDataBlob>());
  helper.RegisterReadOnlyProperty(type, "FileName", "string", KyrnObjLast<&ScriptGetFileName>());
  helper.RegisterReadOnlyProperty(type, "Path", "string", KyrnObjLast<&ScriptGetPath>());
  helper.RegisterImplicitCast("Object", type, KyrnObjLast<&FromObject>());
  helper.RegisterImplicitCast(type, "Object", KyrnObjLast<&ToObject>());
}

KYRN_SCRIPT_REGISTRATION(kyrnOrderFile, TKyrnFile::Register)
