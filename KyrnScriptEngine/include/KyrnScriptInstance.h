#pragma once
// The script host and script function interfaces the client programs against, and the
// exported factories that create and free their objects.
//
// Script strings, names and declarations are UTF-8 (std::string); the host's log texts are
// QString. Natives are generic-convention thunks made with KyrnObjLast<&F>() (methods of the
// client's types: the object is the native's last parameter) or KyrnFunction<&F>()
// (factories); every thunk checks its object in the live-object registry (KyrnLiveObjects.h)
// and turns a C++ exception into the script exception "Caught an exception from the
// application".

#include <QString>
#include <chrono>
#include <functional>
#include <string>

#include "KyrnScriptExport.h"
#include "KyrnScriptNative.h"

// Where the host's messages go: Handler receives Prefix followed by the message. Without a
// handler the host writes the message alone to the debug log category.
struct TKyrnScriptLogHandler {
  QString Prefix;
  std::function<void(const QString&)> Handler;
};

class TKyrnScriptFunctionInstance;

// The abstract script host. Create with TKyrnScriptInstance::Create, free with
// TKyrnScriptInstance::Destroy (never delete through this pointer).
class KYRN_SCRIPT_EXPORT TKyrnScriptInstance {
 public:
  static TKyrnScriptInstance* Create();
  static void Destroy(TKyrnScriptInstance* instance);

  virtual void SetLogHandler(const TKyrnScriptLogHandler& handler) = 0;
  virtual bool SetLanguage(const std::string& code) = 0;
  virtual bool StartNewModule(const QString& name) = 0;
  virtual bool AddSectionFromFile(const std::string& fileName) = 0;
  virtual bool AddSectionFromMemory(const std::string& sectionName, const std::string& code) = 0;
  virtual bool BuildModule() = 0;
  virtual std::string GetLanguage() = 0;
  virtual bool RunMain() = 0;
  virtual bool RegisterGlobalProperty(const std::string& declaration, void* address) = 0;
  virtual void RegisterInterface(const std::string& name) = 0;
  virtual void RegisterObjectType(const std::string& type) = 0;
  virtual void RegisterDefaultFactory(const std::string& type, TKyrnScriptNative fn) = 0;
  virtual void RegisterFactory(const std::string& type, const std::string& declaration,
                               TKyrnScriptNative fn) = 0;
  virtual void RegisterMethod(const std::string& type, const std::string& declaration,
                              TKyrnScriptNative fn) = 0;
  virtual void RegisterReadOnlyProperty(const std::string& type, const std::string& name,
                                        const std::string& valueType, TKyrnScriptNative getter) = 0;
  virtual void RegisterProperty(const std::string& type, const std::string& name,
                                const std::string& valueType, TKyrnScriptNative getter,
                                TKyrnScriptNative setter) = 0;
  virtual void RegisterEnum(const std::string& name) = 0;
  virtual void RegisterEnumValue(const std::string& enumName, const std::string& name, int value) = 0;
  virtual void RegisterImplicitCast(const std::string& type, const std::string& target,
                                    TKyrnScriptNative fn) = 0;
  // Registers the funcdef and the handler property; the returned event holder belongs to the
  // host and dies with it.
  virtual TKyrnScriptFunctionInstance* RegisterEvent(const std::string& type,
                                                     const std::string& funcdefDeclaration,
                                                     const std::string& eventName) = 0;
  virtual void RegisterFuncdef(const std::string& declaration) = 0;

  // True while a call into the host's scripts runs, also one suspended under a wait for the
  // user in a nested event loop (KyrnScriptUserWait.h). The host, and everything its scripts
  // can reach, is destroyed only once this is false.
  virtual bool IsCallRunning() const = 0;
  // Ends the host's session: from now on no call into its scripts starts (no handler, event or
  // delayed event runs), no wait for the user starts in the calls under way, and their waits
  // end, so that they return; what those calls still run spends the host's closing budget. The
  // host lives on until Destroy.
  virtual void Close() = 0;
  // Closes the host as Close, for an end of the session that must be over soon (the program's
  // close): what its script still runs from now on (the calls under way, which go on once their
  // waits return, the final call, the destructors of its objects, and the collection at its
  // end) gets at most `share` in all of the processor time of the thread it runs on, whatever
  // the host's closing budget still has, and, but for the final call, ends at `end` at the
  // latest, at the statement it has reached. The share is processor time, so that a busy
  // machine takes none of it; `end`, on the wall clock, is for the busiest machine and lies far
  // beyond it, and the final call (the script's last word) has its part of the share whatever
  // the wall clock says. A smaller share or an earlier end given before stands.
  virtual void CloseBy(std::chrono::nanoseconds share, std::chrono::steady_clock::time_point end) = 0;
  // The script's last word: closes the host (as Close) and lets exactly one script call
  // through while `raise` runs (the script's disconnect handler, raised by it). That call
  // runs under the rules of a closed host: it opens no wait, window, delayed event or handler,
  // and the calls it would raise are refused. Only when no call of the host is running.
  virtual void RunFinalCall(const std::function<void()>& raise) = 0;
  // What the client does when the host's script has made the process's heap hold more than it
  // may (KyrnScriptMemory.h): called once, from the UI thread's event loop (perhaps in a wait
  // for the user that a script call opened), with the host already closed.
  virtual void SetMemoryEndHandler(const std::function<void()>& handler) = 0;

 protected:
  TKyrnScriptInstance() = default;
  ~TKyrnScriptInstance() = default;
};

// The abstract holder of one callable script function with its own (recursive) lock.
// One call: BeginCallWithCaller (takes the lock), the argument adders in parameter order, one
// Execute variant (runs, logs a script exception, drops the arguments, leaves the lock).
class KYRN_SCRIPT_EXPORT TKyrnScriptFunctionInstance {
 public:
  static TKyrnScriptFunctionInstance* Create();
  static void Destroy(TKyrnScriptFunctionInstance* function);

  virtual asIScriptFunction* GetFunction() = 0;
  virtual void SetFunction(asIScriptFunction* function) = 0;
  virtual void BeginCallWithCaller(void* caller) = 0;
  virtual void AddArgByte(uint8_t value) = 0;
  virtual void AddArgWord(uint16_t value) = 0;
  virtual void AddArgDWord(uint32_t value) = 0;
  virtual void AddArgFloat(float value) = 0;
  virtual void AddArgObject(void* object) = 0;
  virtual bool Execute() = 0;
  virtual bool ExecuteByte(uint8_t& result) = 0;
  virtual bool ExecuteWord(uint16_t& result) = 0;
  virtual bool ExecuteDWord(uint32_t& result) = 0;
  virtual bool ExecuteFloat(float& result) = 0;
  virtual bool ExecuteDouble(double& result) = 0;
  virtual bool ExecuteObject(void*& result) = 0;
  virtual bool IsAssigned() = 0;

 protected:
  TKyrnScriptFunctionInstance() = default;
  ~TKyrnScriptFunctionInstance() = default;
};
