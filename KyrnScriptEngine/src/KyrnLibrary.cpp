/*
 * Loads libkyrn.so at run time and fills the global table kyrn_api with one pointer per function
 * named by KYRN_API_FUNCTIONS, each looked up with dlsym. Every entry point takes the same mutex,
 * so loading, unloading and the loaded check never interleave. A load throws TKyrnLibraryError
 * when the file cannot be opened or any function is absent; the handle then stays open, and a
 * later load binds the table again on it.
 */
#include "KyrnLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

TKyrnApi kyrn_api;

namespace {

constexpr const char* kLibraryFile = "libkyrn.so";

std::mutex& LoaderLock() {
  static std::mutex lock;
  return lock;
}

void* g_module = nullptr;

bool TableFilled() {
  bool filled = true;
#define KYRN_API_CHECK(name) filled = filled && kyrn_api.name != nullptr;
  KYRN_API_FUNCTIONS(KYRN_API_CHECK)
#undef KYRN_API_CHECK
  return filled;
}

}  // namespace

void LoadKyrnLibrary() {
  std::lock_guard guard(LoaderLock());
  // Open and complete means nothing to do. Open with an empty entry, after a throw below, skips
  // reopening and only binds again.
  if (g_module != nullptr && TableFilled()) return;
  if (g_module == nullptr) {
    // The family's own copy beside this package first (RUNPATH $ORIGIN is not honoured when a
    // sanitizer runtime intercepts dlopen), then the loader's search.
    Dl_info self{};
    // dli_fname is the file that holds this code, so dir/libpkg.so becomes dir/libkyrn.so.
    if (dladdr(reinterpret_cast<void*>(&LoadKyrnLibrary), &self) != 0 && self.dli_fname != nullptr) {
      std::string path = self.dli_fname;
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) {
        path = path.substr(0, slash + 1) + kLibraryFile;
        g_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      }
    }
    if (g_module == nullptr) g_module = dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (g_module == nullptr) throw TKyrnLibraryError("Impossible to load the kyrn library.");
  }
#define KYRN_API_BIND(name) \
  kyrn_api.name = reinterpret_cast<decltype(kyrn_api.name)>(dlsym(g_module, #name));
  KYRN_API_FUNCTIONS(KYRN_API_BIND)
#undef KYRN_API_BIND
#define KYRN_API_TEST(name)                                                                         \
  if (kyrn_api.name == nullptr) {                                                                   \
    throw TKyrnLibraryError(std::string("Function ") + #name + " not found in " + kLibraryFile); \
  }
  KYRN_API_FUNCTIONS(KYRN_API_TEST)
#undef KYRN_API_TEST
}

void UnloadKyrnLibrary() {
  std::lock_guard guard(LoaderLock());
  if (g_module == nullptr) return;
  // The table is cleared before dlclose so no pointer into the unmapped library is left behind.
  kyrn_api = TKyrnApi{};
  dlclose(g_module);
  g_module = nullptr;
}

bool KyrnLibraryLoaded() {
  std::lock_guard guard(LoaderLock());
  return g_module != nullptr && TableFilled();
}

void KyrnEnsureLibrary() {
  // The check and the load take the lock separately, so two callers may both reach
  // LoadKyrnLibrary, which checks again under the lock.
  if (!KyrnLibraryLoaded()) LoadKyrnLibrary();
}
