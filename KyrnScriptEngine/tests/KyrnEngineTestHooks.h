#pragma once
// Hooks of the script engine package for its tests, benchmarks and fuzz targets, and for those
// of the client: they read or change what the package otherwise keeps to itself. Only the
// package's test build (KyrnScriptEngine_testing, which test programs link whole) holds them
// where a program can reach them; the shared library keeps them to itself.

#include <chrono>
#include <cstddef>
#include <string>

// The memory budget of the script hosts made from now on (kKyrnScriptBudgetBytes unless
// changed), for tests that fill it.
void KyrnSetScriptBudgetOfNewHosts(size_t budget);

// The limit of a script call (10 s unless changed), for tests that must not wait for it.
void KyrnSetScriptCallLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds KyrnScriptCallLimit();

// What the quarantine of freed live-object storage holds now (TKyrnLiveObjects).
size_t KyrnQuarantinedBytes();
size_t KyrnQuarantinedBlocks();

// Makes the next LoadKyrnGraphicsLibrary open this file instead of libkyrn_graphics.so (""
// restores the search).
void SetKyrnGraphicsLibraryFile(std::string path);
