#pragma once
// The run-time binding of the eight libraries the client uses. Each loader opens its library
// by file name (beside the program's own libraries first, then the dynamic loader's search,
// never the working directory), looks up every listed name in list order, then throws for the
// first one missing. Nothing is caught: the first failure ends the whole binding, and what was
// bound before it stays bound.

#include <string>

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
// The eight unloaders in the same order; each empties its table and closes its library.
void UnloadKyrnLibraries();

// For tests: the loaders open "<folder>/<file name>" and nothing else; "" restores the
// normal search. Takes effect at the next load of each library.
void SetKyrnLibraryFolder(const std::string& folder);

}  // namespace velmora
