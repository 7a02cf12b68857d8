#pragma once
// The memory a script holds, bounded per script host: one budget counts what the host's engine
// and its add-ons allocate for the script (script objects, arrays, strings, the call stacks),
// the pixels, bytes and contents of the bitmaps, data blobs and files the script holds, the
// package's objects it makes, and what natives keep of what it hands them: the copies of its
// texts, the entries it puts into lists, menus and drawings (TKyrnObject::HoldForScript). One
// string or one array holds at most kKyrnScriptPieceBytes.
//
// An allocation that would take the script past its budget first has the engine give back
// what the script can no longer reach (a full garbage collection, unless one is running
// already); past that it is refused: the running script call ends with a script exception
// (kKyrnScriptOutOfMemoryText), at once in a native, at the next statement in the engine's own
// code (whose allocations cannot fail), and the client carries on.
//
// Memory is charged to the host whose script call runs on this thread; what is made outside
// any script call (the client's own bitmaps and blobs, the build of the script) is not charged.

#include <cstddef>
#include <cstdint>

#include "KyrnScriptExport.h"

namespace AngelScript {
class asIScriptContext;
class asIScriptEngine;
}  // namespace AngelScript

inline constexpr size_t kKyrnScriptBudgetBytes = size_t(512) << 20;
inline constexpr size_t kKyrnScriptPieceBytes = size_t(16) << 20;
inline constexpr const char* kKyrnScriptOutOfMemoryText = "Out of memory: the script holds its whole memory budget";
inline constexpr const char* kKyrnScriptPieceTooLargeText =
    "Out of memory: one string or array holds at most 16 MiB";

class TKyrnScriptMemoryAccount;

// What one script host holds. Made with the host and kept (never freed) after it, since
// memory charged to it may outlive it.
class KYRN_SCRIPT_EXPORT TKyrnScriptMemory {
 public:
  // A new account with the budget of new hosts, for the engine of a new host.
  static TKyrnScriptMemoryAccount* Open(AngelScript::asIScriptEngine* engine);
  // The budget of the hosts made from now on (kKyrnScriptBudgetBytes unless a test sets
  // another).
  static void SetBudgetOfNewHosts(size_t budget);
  static size_t BudgetOfNewHosts();
  // The host is gone: its account takes no more charges and keeps its credits.
  static void Close(TKyrnScriptMemoryAccount* account);
  // The account of the script call running on this thread (null outside a script call, or on
  // a context no host's pool handed out).
  static TKyrnScriptMemoryAccount* Active();
  // The account of a host's engine (null for another engine, or once the host is gone).
  static TKyrnScriptMemoryAccount* Of(AngelScript::asIScriptEngine* engine);

  // Bytes charged to the account now (tests, diagnostics).
  static int64_t Used(const TKyrnScriptMemoryAccount* account);
  // What the account may still be charged before its budget refuses (without a collection);
  // no bound without an account or once its host is gone.
  static size_t Headroom(const TKyrnScriptMemoryAccount* account);

  // Charges `bytes` to the running script (nothing outside a script call): gives back what
  // the script can no longer reach when the budget would be passed, and throws
  // TKyrnScriptException with kKyrnScriptOutOfMemoryText when it still would be.
  // The collection runs under the native that charges: the destructors it runs end at their
  // first statement (ScriptCodeMustNotRun), so that no script code frees what that native works
  // on (the object whose string it grows, say).
  static void Charge(TKyrnScriptMemoryAccount* account, size_t bytes);
  // Whether script code starting now on this thread runs under a native's collection (above):
  // the line callback then ends it at its first statement.
  static bool ScriptCodeMustNotRun();
  static void Credit(TKyrnScriptMemoryAccount* account, size_t bytes) noexcept;
  // Charges memory that is held already, past the budget or not.
  static void ChargeHeld(TKyrnScriptMemoryAccount* account, size_t bytes) noexcept;

  // The engine's allocations went past the budget in a call that cannot fail there: ends the
  // call at its next statement (the line callback of every pooled context calls this). True
  // when it ended the call.
  static bool EndCallWhenRefused(AngelScript::asIScriptContext* context);
  // A script call is about to start on this thread, and the call on `context` is over (the
  // context pool says so as it hands a context out and takes it back).
  static void CallStarting(AngelScript::asIScriptEngine* engine);
  static void CallEnded(AngelScript::asIScriptContext* context);

  // Installs the counting allocators of the engine and of the array add-on; the package does it
  // once, before any engine exists.
  static void InstallAllocators();
};

// The memory one native object holds for a script, charged to the account of the script call
// that first gave it any (none outside a script call) and credited back when it shrinks or dies.
class KYRN_SCRIPT_EXPORT TKyrnScriptMemoryCharge {
 public:
  TKyrnScriptMemoryCharge() = default;
  ~TKyrnScriptMemoryCharge() { Resize(0); }
  TKyrnScriptMemoryCharge(const TKyrnScriptMemoryCharge&) = delete;
  TKyrnScriptMemoryCharge& operator=(const TKyrnScriptMemoryCharge&) = delete;

  // Makes the charge `bytes`. Growth past the budget throws as TKyrnScriptMemory::Charge and
  // leaves the charge as it was; shrinking never throws.
  void Resize(size_t bytes);
  size_t Bytes() const { return m_bytes; }

 private:
  TKyrnScriptMemoryAccount* m_account = nullptr;
  size_t m_bytes = 0;
};
