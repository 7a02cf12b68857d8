#include "KyrnLibraryLoader.h"

#include <dlfcn.h>

#include <utility>

namespace {

// The folder of this package's own file, with its trailing slash; empty when unknown.
std::string PackageFolder() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&PackageFolder), &self) == 0 || self.dli_fname == nullptr) {
    return {};
  }
  const std::string path = self.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void* OpenFile(const std::string& path, bool keepMapped) {
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (keepMapped ? RTLD_NODELETE : 0));
}

}  // namespace

void TKyrnLibraryModule::SetFileOverride(std::string path) {
  std::lock_guard guard(m_lock);
  m_fileOverride = std::move(path);
}

void TKyrnLibraryModule::Open() {
  if (m_handle != nullptr) return;
  if (!m_fileOverride.empty()) {
    m_handle = OpenFile(m_fileOverride, m_keepMapped);
  } else {
    // The family's own copy beside this package first (RUNPATH $ORIGIN is not honoured when a
    // sanitizer runtime intercepts dlopen), then the loader's search.
    const std::string folder = PackageFolder();
    if (!folder.empty()) m_handle = OpenFile(folder + m_fileName, m_keepMapped);
    if (m_handle == nullptr) m_handle = OpenFile(m_fileName, m_keepMapped);
  }
  if (m_handle == nullptr) throw TKyrnLibraryError(std::string("Impossible to load the ") + m_word + " library.");
}

void* TKyrnLibraryModule::Symbol(const char* name) const { return dlsym(m_handle, name); }

void* TKyrnLibraryModule::OptionalEntry(const char* name) {
  std::lock_guard guard(m_lock);
  return m_handle != nullptr ? Symbol(name) : nullptr;
}

void TKyrnLibraryModule::ThrowMissing(const char* name) const {
  throw TKyrnLibraryError(std::string("Function ") + name + " not found in " + m_fileName);
}

void TKyrnLibraryModule::Close() {
  dlclose(m_handle);
  m_handle = nullptr;
}
