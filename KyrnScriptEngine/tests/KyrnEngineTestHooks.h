#pragma once
// Hooks of the script engine package for its tests and benchmarks, and for those of the client:
// they read or change what the package otherwise keeps to itself. The package exports them,
// but only this header, which programs never include, declares them.

#include <chrono>
#include <cstddef>
#include <string>

#include "KyrnScriptExport.h"

// The limit of a script call (10 s unless changed), for tests that must not wait for it.
KYRN_SCRIPT_EXPORT void KyrnSetScriptCallLimit(std::chrono::milliseconds limit);
KYRN_SCRIPT_EXPORT std::chrono::milliseconds KyrnScriptCallLimit();

// What the quarantine of freed live-object storage holds now (TKyrnLiveObjects).
KYRN_SCRIPT_EXPORT size_t KyrnQuarantinedBytes();
KYRN_SCRIPT_EXPORT size_t KyrnQuarantinedBlocks();

// Makes the next LoadKyrnGraphicsLibrary open this file instead of libkyrn_graphics.so (""
// restores the search).
KYRN_SCRIPT_EXPORT void SetKyrnGraphicsLibraryFile(std::string path);
