#pragma once
// The steps every library loader of the package shares: find the library file, open it, bind a
// table of its entry points by name in table order, test the table in the same order, and keep
// the handle for the unload.

#include <mutex>
#include <string>
#include <type_traits>

#include "KyrnLibrary.h"
#include "KyrnScriptExport.h"

class KYRN_SCRIPT_EXPORT TKyrnLibraryModule {
 public:
  // fileName: the library's file name, looked for beside this package first and then through
  // the dynamic loader's search; it also names the library in the missing-function message.
  // word: the library's word in "Impossible to load the <word> library.".
  // keepMapped: unloading releases the handle but leaves the code mapped (RTLD_NODELETE), for
  // a library that may still run a thread of its own when it is unloaded.
  explicit TKyrnLibraryModule(const char* fileName, const char* word = "kyrn", bool keepMapped = false)
      : m_fileName(fileName), m_word(word), m_keepMapped(keepMapped) {}
  TKyrnLibraryModule(const TKyrnLibraryModule&) = delete;
  TKyrnLibraryModule& operator=(const TKyrnLibraryModule&) = delete;

  // Opens the library unless it is open already (throws TKyrnLibraryError "Impossible to load
  // the <word> library." and binds nothing when it cannot), stores the address of every entry
  // (null where the name is absent), then throws "Function <name> not found in <file name>"
  // for the first empty entry that is not optional. The handle is kept and the entries bound
  // stay bound after that throw. A table already filled from the open library is left as it is.
  template <class Table>
  void Load(Table& table) {
    std::lock_guard guard(m_lock);
    if (m_handle != nullptr && FirstMissing(table) == nullptr) return;
    Open();
    const auto bind = [this](const char* name, auto& entry) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(Symbol(name));
    };
    Table::ForEachEntry(table, bind);
    Table::ForEachOptionalEntry(table, bind);
    if (const char* missing = FirstMissing(table)) ThrowMissing(missing);
  }

  // Empties the table, closes the library and forgets the handle; nothing without a handle.
  template <class Table>
  void Unload(Table& table) {
    std::lock_guard guard(m_lock);
    if (m_handle == nullptr) return;
    table = Table{};
    Close();
  }

  // True when the library is open and every entry of the table is bound.
  template <class Table>
  bool Loaded(const Table& table) {
    std::lock_guard guard(m_lock);
    return m_handle != nullptr && FirstMissing(table) == nullptr;
  }

  // The address of an entry point a library of the family may lack (a later addition), or null
  // when it lacks it or is not open.
  void* OptionalEntry(const char* name);

  // Loads this exact file instead of searching for the library (tests point the loader at
  // their own builds); an empty path restores the search. Takes effect at the next open.
  void SetFileOverride(std::string path);

 private:
  template <class Table>
  static const char* FirstMissing(const Table& table) {
    const char* missing = nullptr;
    Table::ForEachEntry(table, [&missing](const char* name, const auto& entry) {
      if (missing == nullptr && entry == nullptr) missing = name;
    });
    return missing;
  }

  void Open();
  void* Symbol(const char* name) const;
  [[noreturn]] void ThrowMissing(const char* name) const;
  void Close();

  const char* m_fileName;
  const char* m_word;
  bool m_keepMapped;
  std::string m_fileOverride;
  void* m_handle = nullptr;
  std::mutex m_lock;
};
