#pragma once
// What the process's heap holds, read from the allocators' own statistics: the backstop of the
// script's memory budget (KyrnScriptMemory.h) compares it with what the heap held when a
// script started, so that what no charge foresaw (a native's part the budget does not count,
// or counts short) still has a bound.
//
// A reading walks the allocator's free lists: on a heap a script has fragmented (millions of
// small blocks, every other one freed) it costs a tenth of a second and more, where on a
// tidy heap it costs a microsecond. So readings are rationed by what they cost, in the reading
// thread's processor time: after a reading that took c, the next one waits until the thread
// has spent kKyrnHeapReadingCostRatio times c, and at least kKyrnHeapReadingGap, more: at most
// a sixteenth of the thread's time goes to readings, whatever the heap looks like.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

inline constexpr std::chrono::nanoseconds kKyrnHeapReadingGap = std::chrono::milliseconds(5);
inline constexpr int64_t kKyrnHeapReadingCostRatio = 15;

// The bytes the heap has handed out and not got back now, the storage of the registered
// objects included (which malloc does not see); under AddressSanitizer, the sanitizer's count
// of what the program holds. Reads at once, whatever it costs.
int64_t KyrnHeapBytesInUse();
// What the storage of registered objects has handed out (KyrnLiveObjects.cpp).
size_t KyrnLiveObjectStorageBytes();

// KyrnHeapBytesInUse when this thread's ration allows a reading now (see the top), else none.
std::optional<int64_t> KyrnHeapBytesInUseIfDue();
