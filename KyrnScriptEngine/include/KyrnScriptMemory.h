#pragma once
// The memory a script holds, bounded per script host: one budget counts what the host's engine
// and its add-ons allocate for the script (script objects, arrays, strings, the call stacks),
// the pixels, bytes and contents of the bitmaps, data blobs and files the script holds, the
// package's objects it makes, and what natives keep of what it hands them: the copies of its
// texts, the entries it puts into lists, menus and drawings. One string or one array holds at
// most kKyrnScriptPieceBytes.
//
// An allocation that would take the script past its budget first has the engine give back
// what the script can no longer reach (a full garbage collection, unless one is running
// already); past that it is refused: the running script call ends with a script exception
// (kKyrnScriptOutOfMemoryText), at once in a native, at the next statement in the engine's own
// code (whose allocations cannot fail), and the client carries on.
//
// What no charge foresaw has a backstop measured in the process: as each turn of the UI
// thread's event loop ends, after every 16 MiB charged through the natives, and when a charge
// is refused, the heap's own statistics are read (rationed by what a reading costs:
// KyrnMeasuredHeap.h). Past what the heap held when the script started by its budget and
// kKyrnScriptMeasuredSoftMargin, every further charge is refused as past the budget, until a
// reading finds the heap back under; past the budget and kKyrnScriptMeasuredHardMargin the
// host is ended (closed, and its client told: TKyrnScriptInstance::SetMemoryEndHandler).
//
// Memory is charged to the host whose script call runs on this thread; what is made outside
// any script call (the client's own bitmaps and blobs, the build of the script) is not charged.
//
// A native charges what it holds for a script through one thing: a TKyrnScriptMemoryCharge
// per thing it holds (a text, the entries of a list, a bitmap's pixels), set to what that thing
// holds now whenever it changes, and given back when the charge goes. The engine's and the
// array add-on's allocators and the script string charge the same account inside the package
// (KyrnScriptMemoryAccounts.h).

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "KyrnScriptExport.h"

inline constexpr size_t kKyrnScriptBudgetBytes = size_t(512) << 20;
inline constexpr size_t kKyrnScriptPieceBytes = size_t(16) << 20;
// What the heap may hold past the budget before the script's building is refused, and before
// its host is ended: room for what the client itself holds meanwhile (the data queue, decoded
// frames) and for the rounding of allocator blocks a charge does not see.
inline constexpr size_t kKyrnScriptMeasuredSoftMargin = size_t(64) << 20;
inline constexpr size_t kKyrnScriptMeasuredHardMargin = size_t(256) << 20;
inline constexpr const char* kKyrnScriptOutOfMemoryText = "Out of memory: the script holds its whole memory budget";
inline constexpr const char* kKyrnScriptPieceTooLargeText =
    "Out of memory: one string or array holds at most 16 MiB";

class TKyrnScriptMemoryAccount;

// What one native object holds of one thing for a script, charged to the account of the script
// call that first gave it any (none outside a script call) and credited back when it shrinks or
// goes. Keep one per thing held, beside it (a member), and set it to the thing's new size.
class KYRN_SCRIPT_EXPORT TKyrnScriptMemoryCharge {
 public:
  TKyrnScriptMemoryCharge() = default;
  ~TKyrnScriptMemoryCharge() { Resize(0); }
  TKyrnScriptMemoryCharge(const TKyrnScriptMemoryCharge&) = delete;
  TKyrnScriptMemoryCharge& operator=(const TKyrnScriptMemoryCharge&) = delete;

  // Makes the charge `bytes`. Growth past the budget gives back what the script no longer
  // reaches first, then throws TKyrnScriptException with kKyrnScriptOutOfMemoryText and leaves
  // the charge as it was; shrinking never throws. The collection runs under the native: the
  // destructors it runs end at their first statement, so that no script code frees what that
  // native works on.
  void Resize(size_t bytes);
  // The same without refusing: for what a native makes for a script's object outside any
  // script call (what a user's click opens), where a refusal has nowhere to go. The growth is
  // charged to the account this charge has already (to the running call's when it has none),
  // past the budget or not, and counts against it all the same: the script's next allocations
  // past the budget are refused.
  void ResizeUnrefused(size_t bytes) noexcept;
  size_t Bytes() const { return m_bytes; }

  // Has the thing replaced by a new one: `keep()` makes it, of at most `atMost` bytes, and
  // `kept()` tells how many it holds then. The larger of the old and the new is charged before
  // `keep` runs, what is kept once it has; a refusal, or a throw from `keep`, changes nothing.
  template <class Keep, class Kept>
  void Replace(size_t atMost, Keep&& keep, Kept&& kept) {
    const size_t before = m_bytes;
    Resize(std::max(before, atMost));
    try {
      keep();
    } catch (...) {
      Resize(before);
      throw;
    }
    Resize(kept());
  }

 private:
  TKyrnScriptMemoryAccount* m_account = nullptr;
  size_t m_bytes = 0;
};
