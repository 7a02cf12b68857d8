#pragma once
// Script function objects and event holders (the delayed events: src/core/KyrnDelayedEvents.h).

#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyrnScriptCommon.h"
#include "KyrnScriptInstance.h"

enum TKyrnScriptValueKind : uint32_t {
  kyrnValueNone = 0,
  kyrnValue8 = 1,
  kyrnValue16 = 2,
  kyrnValue32 = 3,
  kyrnValue64 = 4,
  kyrnValueFloat = 5,
  kyrnValueDouble = 6,
  kyrnValueObject = 7
};

struct TKyrnScriptArgument {
  TKyrnScriptValueKind Kind = kyrnValueNone;
  uint8_t Value8 = 0;
  uint16_t Value16 = 0;
  uint32_t Value32 = 0;
  uint64_t Value64 = 0;
  float ValueFloat = 0;
  double ValueDouble = 0;
  void* ValueObject = nullptr;
};

// Deferred deletion: objects a script call removed and that may only be destroyed after the
// call. The queue lives in the user data of the running context; every run of a function
// object empties it before the call and destroys the queued objects, in queue order and each
// once, after it (also after a script exception).
struct TKyrnDeferredDeletion {
  TKyrnObject* Object;
  TKyrnDeferredDeletion* Next;
};
// Queues the object on the context running on this thread; false (nothing queued) when no
// script call is running. An object already queued is not queued again.
KYRN_SCRIPT_EXPORT bool KyrnQueueDeletion(TKyrnObject* object);

class KYRN_SCRIPT_EXPORT TKyrnScriptFunction final : public TKyrnScriptFunctionInstance {
 public:
  TKyrnScriptFunction();
  ~TKyrnScriptFunction();
  TKyrnScriptFunction(const TKyrnScriptFunction&) = delete;
  TKyrnScriptFunction& operator=(const TKyrnScriptFunction&) = delete;

  asIScriptFunction* GetFunction() override;
  void SetFunction(asIScriptFunction* function) override;
  void BeginCall();
  void BeginCallWithCaller(void* caller) override;
  void AddArgByte(uint8_t value) override;
  void AddArgWord(uint16_t value) override;
  void AddArgDWord(uint32_t value) override;
  void AddArgFloat(float value) override;
  void AddArgObject(void* object) override;
  void AddArgQWord(uint64_t value);
  void AddArgDouble(double value);
  bool Execute() override;
  bool ExecuteByte(uint8_t& result) override;
  bool ExecuteWord(uint16_t& result) override;
  bool ExecuteDWord(uint32_t& result) override;
  bool ExecuteFloat(float& result) override;
  bool ExecuteDouble(double& result) override;
  bool ExecuteObject(void*& result) override;
  bool IsAssigned() override;
  // For an event without a result that the UI thread raises: runs the call begun like Execute
  // when it may run now (inside a script call, or while the turn of the event loop has room for
  // script events), else leaves it, with the objects its arguments point to (`kept`), to run in
  // a later turn in the order raised (KyrnTurnEvents.h). `kind` says what it needs then.
  enum class Waiting {
    IfCallerLives,              // runs only if its Caller is still alive
    IfCallerLivesOncePerState,  // the same, and raised again while it waits adds nothing
  };
  void Raise(Waiting kind = Waiting::IfCallerLives, std::vector<std::unique_ptr<TKyrnObject>> kept = {});
  // One argument as the AddArg methods add it.
  void AddArgument(const TKyrnScriptArgument& argument) { Append(argument); }

 private:
  bool Run(TKyrnScriptArgument& result);
  // Runs the call expecting a return value of type T and hands it back.
  template <typename T>
  bool RunReturning(T& result);
  void Append(const TKyrnScriptArgument& argument);

  asIScriptFunction* m_function = nullptr;
  bool m_hasCaller = false;
  void* m_caller = nullptr;
  std::vector<TKyrnScriptArgument> m_arguments;
  std::recursive_mutex m_lock;
};

// The record behind an event property: its type, its name and its one handler.
class KYRN_SCRIPT_EXPORT TKyrnScriptEvent {
 public:
  TKyrnScriptEvent(const std::string& typeName, const std::string& eventName);
  bool Matches(const std::string& typeName, const std::string& eventName) const;
  TKyrnScriptFunction* Function() { return &m_function; }
  const std::string& TypeName() const { return m_typeName; }
  const std::string& EventName() const { return m_eventName; }

 private:
  std::string m_typeName;
  std::string m_eventName;
  TKyrnScriptFunction m_function;
};
