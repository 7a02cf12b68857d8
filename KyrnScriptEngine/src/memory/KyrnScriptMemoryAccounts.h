#pragma once
// The accounts of the memory budget (KyrnScriptMemory.h) inside the package: the host opens
// one for its engine, the context pool says which one the running call charges, the engine's
// and the array add-on's allocators and the script string charge it directly, and
// TKyrnScriptMemoryCharge charges it for the natives.

#include "KyrnScriptMemory.h"

class TKyrnScriptMemoryAccount;

// What one script host holds. Made with the host and kept (never freed) after it, since
// memory charged to it may outlive it.
class TKyrnScriptMemory {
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

