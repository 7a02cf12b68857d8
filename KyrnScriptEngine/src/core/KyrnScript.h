#pragma once
// TKyrnScript: the one implementation of the script host. Units of the package reach the host
// of a running script with TKyrnScript::Active() (or FromEngine) and log through it.

#include <QObject>
#include <QString>
#include <QLoggingCategory>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/KyrnContextPool.h"
#include "core/KyrnDelayedEvents.h"
#include "KyrnEvents.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptCommon.h"
#include "KyrnScriptInstance.h"
#include "core/KyrnScriptKeptObjects.h"
#include "memory/KyrnScriptMemoryAccounts.h"
#include "memory/KyrnScriptMemoryHost.h"
#include "KyrnScriptServices.h"
#include "core/KyrnScriptTimeLimit.h"

namespace AngelScript {
class CScriptBuilder;
}

class TKyrnScript final : public TKyrnObject, public TKyrnScriptInstance {
 public:
  TKyrnScript();
  ~TKyrnScript() override;
  TKyrnScript(const TKyrnScript&) = delete;
  TKyrnScript& operator=(const TKyrnScript&) = delete;

  // The host of an engine (its user data), or of the script running on this thread.
  static TKyrnScript* FromEngine(asIScriptEngine* engine);
  static TKyrnScript* Active();

  // One log line: Prefix + text to the handler, or the text alone to the debug category.
  // Texts longer than 4095 characters are cut to 4095.
  void Log(const QString& text);
  // printf-style: "%s" takes UTF-8 (char*), "%ls" UTF-16 (char16_t*).
  void LogFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  asIScriptEngine* Engine() const { return m_engine; }
  // What the script holds (KyrnScriptMemory.h).
  TKyrnScriptMemoryAccount* MemoryAccount() const { return m_memory; }
  // The package's objects the host keeps for its script until it ends (KyrnScriptKeptObjects.h).
  TKyrnKeptObjects& KeptObjects() { return m_keptObjects; }
  // True once the host is closed or being destroyed: no call into its scripts starts any more
  // (but the one RunFinalCall lets through), and none of its calls opens a wait, a window, a
  // delayed event or a handler.
  bool IsClosing() const { return m_closing; }
  // True once for the call RunFinalCall lets through (KyrnRunScriptCall).
  bool TakeFinalCallPass() { return std::exchange(m_finalCallPass, false); }
  // What the calls for this host share once it is closing (KyrnScriptTimeLimit.h): the calls
  // under way when it closes spend it too, from then on.
  TKyrnScriptClosingBudget* ClosingBudget() { return &m_closingBudget; }
  // Whether a handler or event may hold `function` (null always may): not once its engine is
  // gone, nor once its host is closing.
  static bool AcceptsHandler(asIScriptFunction* function);
  // Counts the script calls under way (the contexts the pool has handed out).
  void CallStarted() { ++m_runningCalls; }
  void CallEnded() { --m_runningCalls; }
  TKyrnScriptBuildHelper& BuildHelper() { return *m_buildHelper; }
  const std::string& ScriptFileName() const { return m_scriptFileName; }
  // The folder of the script package's resources ("<script>.velscriptresources/").
  QString ResourcesFolder() const;
  // The local path of the resource `name`; throws TKyrnScriptException for a name that leaves
  // the resources folder (absolute, "..", a link pointing outside).
  QString ResolveResource(const std::string& name) const;

  // TKyrnScriptInstance
  void SetLogHandler(const TKyrnScriptLogHandler& handler) override;
  bool SetLanguage(const std::string& code) override;
  bool StartNewModule(const QString& name) override;
  bool AddSectionFromFile(const std::string& fileName) override;
  bool AddSectionFromMemory(const std::string& sectionName, const std::string& code) override;
  bool BuildModule() override;
  std::string GetLanguage() override;
  bool RunMain() override;
  bool RegisterGlobalProperty(const std::string& declaration, void* address) override;
  void RegisterInterface(const std::string& name) override;
  void RegisterObjectType(const std::string& type) override;
  void RegisterDefaultFactory(const std::string& type, TKyrnScriptNative fn) override;
  void RegisterFactory(const std::string& type, const std::string& declaration, TKyrnScriptNative fn) override;
  void RegisterMethod(const std::string& type, const std::string& declaration, TKyrnScriptNative fn) override;
  void RegisterReadOnlyProperty(const std::string& type, const std::string& name,
                                const std::string& valueType, TKyrnScriptNative getter) override;
  void RegisterProperty(const std::string& type, const std::string& name, const std::string& valueType,
                        TKyrnScriptNative getter, TKyrnScriptNative setter) override;
  void RegisterEnum(const std::string& name) override;
  void RegisterEnumValue(const std::string& enumName, const std::string& name, int value) override;
  void RegisterImplicitCast(const std::string& type, const std::string& target, TKyrnScriptNative fn) override;
  TKyrnScriptFunctionInstance* RegisterEvent(const std::string& type, const std::string& funcdefDeclaration,
                                             const std::string& eventName) override;
  void RegisterFuncdef(const std::string& declaration) override;
  bool IsCallRunning() const override { return m_runningCalls.load() > 0; }
  void Close() override;
  void CloseBy(std::chrono::nanoseconds share, std::chrono::steady_clock::time_point end) override;
  void RunFinalCall(const std::function<void()>& raise) override;
  void SetMemoryEndHandler(const std::function<void()>& handler) override { m_memoryEndHandler = handler; }
  // The script made the heap hold `measured` bytes more than when it started, past the hard
  // line: the host closes and its client is told (once; from the event loop).
  void EndForMemory(int64_t measured);

  // The event machinery.
  TKyrnScriptFunction* FindEvent(const std::string& typeName, const std::string& eventName);

  // Natives of ScriptInstance.
  void Print(const std::string& text);
  TKyrnObject* GetResource(const std::string& name);
  void SetDelayedEvent(int delay, asIScriptFunction* function);
  void SetDelayedEventWithCaller(int delay, asIScriptFunction* function, TKyrnObject* caller);
  // One of the script's delayed events ran or was dropped.
  void DelayedEventGone() { m_delayedEvents->Gone(); }
  size_t DelayedEventsWaiting() const { return m_delayedEvents->Waiting(); }

 private:
  void MessageCallback(const AngelScript::asSMessageInfo* message);
  // Ends what the script made (its objects, windows, handlers, delayed events) while the host
  // still stands; the destructor's first step.
  void EndScript();
  // Runs the initial values of the module's globals once, on the thread of the first RunMain;
  // false when that failed.
  bool InitializeGlobals(asIScriptModule& module);
  static void RegisterScriptInstance(TKyrnScriptInstance& instance);
  friend void KyrnRegisterScriptInstance(TKyrnScriptInstance& instance);

  bool m_closing = false;
  bool m_finalCallPass = false;
  TKyrnScriptClosingBudget m_closingBudget;
  std::function<void()> m_memoryEndHandler;
  std::atomic<int> m_runningCalls{0};
  enum { kyrnGlobalsPending, kyrnGlobalsReady, kyrnGlobalsFailed } m_globalsState = kyrnGlobalsPending;
  TKyrnScriptLogHandler m_logHandler;
  std::string m_scriptFileName;
  asIScriptEngine* m_engine = nullptr;
  TKyrnScriptMemoryAccount* m_memory = nullptr;  // kept after the host
  TKyrnKeptObjects m_keptObjects;
  std::unique_ptr<TKyrnContextPool> m_contextPool;  // goes before the engine
  std::unique_ptr<AngelScript::CScriptBuilder> m_builder;
  std::unique_ptr<TKyrnScriptBuildHelper> m_buildHelper;
  std::unique_ptr<TKyrnScriptLanguages> m_resourceStrings;
  std::vector<std::unique_ptr<TKyrnScriptEvent>> m_events;
  // Deleted on its own thread (the UI thread's), once nothing waits in it.
  struct DelayedEventsDeleter {
    void operator()(TKyrnDelayedEvents* events) const;
  };
  std::unique_ptr<TKyrnDelayedEvents, DelayedEventsDeleter> m_delayedEvents{new TKyrnDelayedEvents};
};
