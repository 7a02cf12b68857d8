#pragma once
// Loader unit of the outside library libkyrn_graphics: the client binds the 50 entry points of
// the script engine package's list into a table of its own and never calls them.

#include <KyrnGraphicsLibrary.h>

namespace velmora {

extern TKyrnGraphicsApi kyrn_graphics_api;

// Loads "libkyrn_graphics.so"; throws "Impossible to load the kyrn_graphics library." or
// "Function <name> not found in libkyrn_graphics.so".
void LoadKyrnGraphicsLibrary();
void UnloadKyrnGraphicsLibrary();

}  // namespace velmora
