/*
 * Binds eight libraries, each through a TKyrnBinding kept as a function-local static that is built
 * at the first call of its library's loader, unloader or folder setter. A macro defines each
 * global table together with its Load and Unload pair. LoadKyrnLibraries runs the window group,
 * then the session group. TSessionLibrariesLoad runs the session group on its own thread and hands
 * its exception back at Wait. SetKyrnLibraryFolder only changes where each module looks, and the
 * next load of that library uses it.
 */
#include "KyrnLibraries.h"

#include <KyrnLibraryLoader.h>

#include <utility>

namespace velmora {

namespace {

// One library of the binding: its module (never destroyed, the unload may run late in the
// process's exit) and the table it fills.
template <class Table>
class TKyrnBinding {
 public:
  TKyrnBinding(Table& table, const char* fileName, const char* word, bool keepMapped)
      : m_table(table), m_fileName(fileName), m_module(*new TKyrnLibraryModule(fileName, word, keepMapped)) {}

  void Load() { m_module.Load(m_table); }
  void Unload() { m_module.Unload(m_table); }
  void SetFolder(const std::string& folder) {
    // An empty folder gives an empty override; a folder such as "/tmp/libs" gives
    // "/tmp/libs/libkyrn.so" for this binding.
    m_module.SetFileOverride(folder.empty() ? std::string() : folder + "/" + m_fileName);
  }

 private:
  Table& m_table;
  const char* m_fileName;
  TKyrnLibraryModule& m_module;
};

}  // namespace

// keepMapped: the TCP layer's keep-alive thread runs until the process ends (the client never
// stops it), so its library's code must stay mapped after the unload.
#define VELMORA_KYRN_BINDING(Name, Table, table, fileName, word, keepMapped) \
  Table table;                                                          \
  namespace {                                                           \
  TKyrnBinding<Table>& Name##Binding() {                                \
    static TKyrnBinding<Table> binding(table, fileName, word, keepMapped); \
    return binding;                                                     \
  }                                                                     \
  }                                                                     \
  void Load##Name##Library() { Name##Binding().Load(); }                \
  void Unload##Name##Library() { Name##Binding().Unload(); }

// The binding's static is built on first use, which the language makes thread-safe; session
// loaders may first run on TSessionLibrariesLoad's thread.
VELMORA_KYRN_BINDING(Kyrn, TKyrnApi, kyrn_api, "libkyrn.so", "kyrn", false)
VELMORA_KYRN_BINDING(KyrnConf, TKyrnConfApi, kyrn_conf_api, "libkyrn_conf.so", "kyrn_conf", false)
VELMORA_KYRN_BINDING(KyrnPlaylist, TKyrnPlaylistApi, kyrn_playlist_api, "libkyrn_playlist.so", "kyrn_playlist", false)
VELMORA_KYRN_BINDING(KyrnAudio, TKyrnAudioApi, kyrn_audio_api, "libkyrn_audio.so", "kyrn_audio", false)
VELMORA_KYRN_BINDING(KyrnTcp, TKyrnTcpApi, kyrn_tcp_api, "libkyrn_tcp.so", "kyrn_tcp", true)
VELMORA_KYRN_BINDING(KyrnCli, TKyrnCliApi, kyrn_cli_api, "libkyrn_cli.so", "kyrn_cli", false)
VELMORA_KYRN_BINDING(KyrnArchive, TKyrnArchiveApi, kyrn_archive_api, "libkyrn_archive.so", "kyrn_archive", false)
VELMORA_KYRN_BINDING(KyrnGraphics, TKyrnGraphicsApi, kyrn_graphics_api, "libkyrn_graphics.so", "kyrn_graphics", false)

#undef VELMORA_KYRN_BINDING

void LoadKyrnLibraries() {
  // Window libraries come first, so a failure there throws before any session library is opened.
  LoadWindowKyrnLibraries();
  LoadSessionKyrnLibraries();
}

void LoadWindowKyrnLibraries() {
  LoadKyrnLibrary();
  LoadKyrnConfLibrary();
  LoadKyrnPlaylistLibrary();
}

void LoadSessionKyrnLibraries() {
  LoadKyrnAudioLibrary();
  LoadKyrnTcpLibrary();
  LoadKyrnCliLibrary();
  LoadKyrnArchiveLibrary();
  LoadKyrnGraphicsLibrary();
}

// m_failure is declared before m_thread, so it exists before the thread can write it.
TSessionLibrariesLoad::TSessionLibrariesLoad()
    : m_thread([this] {
        try {
          LoadSessionKyrnLibraries();
        } catch (...) {
          // Captured here because an exception leaving the thread function would call
          // std::terminate.
          m_failure = std::current_exception();
        }
      }) {}

TSessionLibrariesLoad::~TSessionLibrariesLoad() {
  // Destroying a still-joinable std::thread calls std::terminate, so the thread is joined even
  // when Wait was never called.
  if (m_thread.joinable()) m_thread.join();
}

void TSessionLibrariesLoad::Wait() {
  // The join also orders the thread's write of m_failure before the read below; joining again on a
  // later call throws std::system_error.
  m_thread.join();
  // Clearing m_failure means the same failure is rethrown only once.
  if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
}

void UnloadKyrnLibraries() {
  UnloadKyrnLibrary();
  UnloadKyrnConfLibrary();
  UnloadKyrnPlaylistLibrary();
  UnloadKyrnAudioLibrary();
  UnloadKyrnTcpLibrary();
  UnloadKyrnCliLibrary();
  UnloadKyrnArchiveLibrary();
  UnloadKyrnGraphicsLibrary();
}

void SetKyrnLibraryFolder(const std::string& folder) {
  KyrnBinding().SetFolder(folder);
  KyrnConfBinding().SetFolder(folder);
  KyrnPlaylistBinding().SetFolder(folder);
  KyrnAudioBinding().SetFolder(folder);
  KyrnTcpBinding().SetFolder(folder);
  KyrnCliBinding().SetFolder(folder);
  KyrnArchiveBinding().SetFolder(folder);
  KyrnGraphicsBinding().SetFolder(folder);
}

}  // namespace velmora
