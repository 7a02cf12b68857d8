#pragma once
// The run-time binding of the eight libraries the client uses. Each loader opens its library
// by file name (beside the program's own libraries first, then the dynamic loader's search,
// never the working directory), looks up every listed name in list order, then throws for the
// first one missing. Nothing is caught: the first failure ends the whole binding, and what was
// bound before it stays bound.

#include <exception>
#include <string>
#include <thread>

#include "Kyrn.h"
#include "Kyrn_archive.h"
#include "Kyrn_audio.h"
#include "Kyrn_cli.h"
#include "Kyrn_conf.h"
#include "Kyrn_graphics.h"
#include "Kyrn_playlist.h"
#include "Kyrn_tcp.h"

namespace velmora {

// libkyrn, libkyrn_conf, libkyrn_playlist, libkyrn_audio, libkyrn_tcp, libkyrn_cli,
// libkyrn_archive, libkyrn_graphics, in this order. Throws TKyrnLibraryError.
void LoadKyrnLibraries();
// The same in two parts: the libraries the window uses as it is built (libkyrn, libkyrn_conf,
// libkyrn_playlist), then those only a session uses (libkyrn_audio, libkyrn_tcp, libkyrn_cli,
// libkyrn_archive, libkyrn_graphics). Throws TKyrnLibraryError.
void LoadWindowKyrnLibraries();
void LoadSessionKyrnLibraries();

// LoadSessionKyrnLibraries on a thread of its own, so that the window is built while the
// session's libraries load (the decoder's and the sound's bring over a hundred system libraries
// whose symbols the dynamic loader resolves). Nothing may use their tables before Wait.
class TSessionLibrariesLoad {
 public:
  TSessionLibrariesLoad();
  // Waits for the thread; a failure not taken by Wait is dropped.
  ~TSessionLibrariesLoad();
  TSessionLibrariesLoad(const TSessionLibrariesLoad&) = delete;
  TSessionLibrariesLoad& operator=(const TSessionLibrariesLoad&) = delete;

  // Returns once the libraries are bound; throws what the binding threw. Only once.
  void Wait();

 private:
  std::exception_ptr m_failure;
  std::thread m_thread;
};

// The eight unloaders in the same order; each empties its table and closes its library.
void UnloadKyrnLibraries();

// For tests: the loaders open "<folder>/<file name>" and nothing else; "" restores the
// normal search. Takes effect at the next load of each library.
void SetKyrnLibraryFolder(const std::string& folder);

}  // namespace velmora
