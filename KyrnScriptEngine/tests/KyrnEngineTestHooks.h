#pragma once
// Hooks of the script engine package for its tests, benchmarks and fuzz targets, and for those
// of the client: they read or change what the package otherwise keeps to itself. Only the
// package's test build (KyrnScriptEngine_testing, which test programs link whole) holds them
// where a program can reach them; the shared library keeps them to itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// The memory budget of the script hosts made from now on (kKyrnScriptBudgetBytes unless
// changed), for tests that fill it.
void KyrnSetScriptBudgetOfNewHosts(size_t budget);
// What the heap may hold past the budget of the hosts made from now on before their building is
// refused and before they are ended (kKyrnScriptMeasuredSoftMargin and HardMargin unless
// changed), for tests that pass them with little memory.
void KyrnSetScriptMeasuredMarginsOfNewHosts(size_t softMargin, size_t hardMargin);
// The share, in percent, of what the natives hold that the hosts made from now on are charged
// (100 unless changed): a test lowers it to hold memory the budget does not count.
void KyrnSetNativeChargePercentOfNewHosts(unsigned percent);
// The least processor time a thread spends between two readings of the heap by the backstop
// (kKyrnHeapReadingGap unless changed): 0 has a reading every turn while readings cost little.
void KyrnSetHeapReadingGap(std::chrono::nanoseconds gap);
std::chrono::nanoseconds KyrnHeapReadingGap();

// The limit of a script call (10 s unless changed), for tests that must not wait for it.
void KyrnSetScriptCallLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds KyrnScriptCallLimit();
// Moves the clock of the script calls running on this thread on by `by`, as if their statements
// so far had taken that much longer: a test spends their limit by count, whatever the machine's
// speed. Nothing when no call runs.
void KyrnAdvanceScriptCallClock(std::chrono::nanoseconds by);

// Sets the limit of script calls for a scope and gives the one before back at its end: for a
// test whose script does heavy work, or that needs a limit far from what it measures.
class TKyrnScriptCallLimitScope {
 public:
  explicit TKyrnScriptCallLimitScope(std::chrono::milliseconds limit) : m_before(KyrnScriptCallLimit()) {
    KyrnSetScriptCallLimit(limit);
  }
  ~TKyrnScriptCallLimitScope() { KyrnSetScriptCallLimit(m_before); }
  TKyrnScriptCallLimitScope(const TKyrnScriptCallLimitScope&) = delete;
  TKyrnScriptCallLimitScope& operator=(const TKyrnScriptCallLimitScope&) = delete;

 private:
  std::chrono::milliseconds m_before;
};

// What the quarantine of freed live-object storage holds now (TKyrnLiveObjects).
size_t KyrnQuarantinedBytes();
size_t KyrnQuarantinedBlocks();
// The bytes of the blocks the storage of registered objects has handed out and not freed (those
// held back in the quarantine included): what the objects hold there, which malloc's statistics
// do not see.
size_t KyrnLiveObjectStorageBytes();
// What the storage of registered objects has given back to the system so far: the calls to the
// system and the pages they gave back; `asLists` while the system takes many ranges a call.
void KyrnLiveObjectPageReturns(size_t& calls, size_t& pages, bool& asLists);

// Makes the next LoadKyrnGraphicsLibrary open this file instead of libkyrn_graphics.so (""
// restores the search).
void SetKyrnGraphicsLibraryFile(std::string path);

// The digits after the point that formatFloat has asked the C library for so far, in all.
uint64_t KyrnFloatDigitsFormatted();
