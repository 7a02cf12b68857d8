#pragma once
// Loader unit of libkyrn: the client's own table of its 52 entry points (the list the script
// engine package binds too, KyrnLibrary.h).

#include <KyrnLibrary.h>

namespace velmora {

// Empty until LoadKyrnLibrary fills it; every blob the client touches goes through it.
extern TKyrnApi kyrn_api;

// Loads "libkyrn.so"; throws "Impossible to load the kyrn library." or
// "Function <name> not found in libkyrn.so".
void LoadKyrnLibrary();
void UnloadKyrnLibrary();

}  // namespace velmora
