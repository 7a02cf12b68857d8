// Script function objects (arguments, results, lock, nesting, deferred deletion) and delayed
// events.
#include <QThread>
#include <atomic>
#include <set>
#include <thread>

#include "KyrnEvents.h"
#include "ScriptTestFixture.h"
#include "ThreadWaits.h"

namespace {

// A script-visible object that, when destroyed, appends its id to a list it does not own. Tests
// read that list to see which objects died and in what order; with no list, destruction records
// nothing.
class Probe : public TKyrnObject {
 public:
  explicit Probe(std::vector<int>* deaths = nullptr, int id = 0) : m_deaths(deaths), m_id(id) {}
  ~Probe() override {
    if (m_deaths != nullptr) m_deaths->push_back(m_id);
  }

 private:
  // Not owned by the probe; the vector must outlive every Probe that points at it.
  std::vector<int>* m_deaths;
  int m_id;
};

class FunctionTest : public ScriptHostTest {
 protected:
  // Looks up a function of the module the fixture builds as "MyModule". It yields null when that
  // module is absent or no function matches. Declarations omit parameter names, e.g. "int
  // Sum(Object@, int, float)".
  asIScriptFunction* Function(const char* declaration) {
    asIScriptModule* module = Host()->Engine()->GetModule("MyModule");
    return module != nullptr ? module->GetFunctionByDecl(declaration) : nullptr;
  }
};

TEST_F(FunctionTest, TypedArgumentsAndResults) {
  ASSERT_TRUE(Build(R"(
    int Five() { return 5; }
    float Half() { return 0.5f; }
    double Third() { return 1.0 / 3; }
    uint8 Byte(uint8 a, bool b) { return b ? uint8(a + 1) : a; }
    uint16 Word(uint16 a) { return a * 2; }
    int Sum(Object@ Caller, int a, float f) { return Caller is null ? -1 : a + int(f); }
    Object@ Same(Object@ Caller) { return Caller; }
  )")) << LogText().toStdString();
  // One function object is reused for every call below. Each round is SetFunction, then BeginCall,
  // then the argument adders, then the Execute variant matching the result's width.
  TKyrnScriptFunction f;
  uint32_t dword = 0;
  f.SetFunction(Function("int Five()"));
  f.BeginCall();
  EXPECT_TRUE(f.ExecuteDWord(dword));
  EXPECT_EQ(dword, 5u);

  float single = 0;
  f.SetFunction(Function("float Half()"));
  f.BeginCall();
  EXPECT_TRUE(f.ExecuteFloat(single));
  EXPECT_EQ(single, 0.5f);

  double wide = 0;
  f.SetFunction(Function("double Third()"));
  f.BeginCall();
  EXPECT_TRUE(f.ExecuteDouble(wide));
  EXPECT_DOUBLE_EQ(wide, 1.0 / 3);

  uint8_t byte = 0;
  f.SetFunction(Function("uint8 Byte(uint8, bool)"));
  f.BeginCall();
  // The bool goes in as a byte; with a = 41 and b = 1, the script returns uint8(41 + 1) = 42.
  f.AddArgByte(41);
  f.AddArgByte(1);
  EXPECT_TRUE(f.ExecuteByte(byte));
  EXPECT_EQ(byte, 42);

  uint16_t word = 0;
  f.SetFunction(Function("uint16 Word(uint16)"));
  f.BeginCall();
  // 300 * 2 = 600, which still fits in uint16.
  f.AddArgWord(300);
  EXPECT_TRUE(f.ExecuteWord(word));
  EXPECT_EQ(word, 600);

  Probe caller;
  f.SetFunction(Function("int Sum(Object@, int, float)"));
  // The caller becomes the first Object@ argument, so the adders fill a and f: 7 + int(2.5) = 9.
  f.BeginCallWithCaller(&caller);
  f.AddArgDWord(7);
  f.AddArgFloat(2.5f);
  EXPECT_TRUE(f.ExecuteDWord(dword));
  EXPECT_EQ(dword, 9u);
  // The arguments were dropped: a second call without adders passes zeros.
  f.BeginCallWithCaller(&caller);
  EXPECT_TRUE(f.ExecuteDWord(dword));
  EXPECT_EQ(dword, 0u);

  void* object = nullptr;
  f.SetFunction(Function("Object@ Same(Object@)"));
  f.BeginCallWithCaller(&caller);
  EXPECT_TRUE(f.ExecuteObject(object));
  // Same returns its Caller, so the object result is exactly the address that was passed in.
  EXPECT_EQ(object, static_cast<void*>(&caller));

  // With no function set, Execute reports failure instead of calling anything.
  f.SetFunction(nullptr);
  EXPECT_FALSE(f.IsAssigned());
  f.BeginCall();
  EXPECT_FALSE(f.Execute());
}

TEST_F(FunctionTest, ExceptionInAHandlerIsLoggedOnce) {
  ASSERT_TRUE(Build("void OnClick(Object@ Caller)\n{\n  Object@ o;\n  o.toString();\n}\n"));
  // Made by the instance factory and released through Destroy. Destroy(nullptr) is also called
  // below, so a null argument must not crash the test.
  auto* f = TKyrnScriptFunctionInstance::Create();
  f->SetFunction(Function("void OnClick(Object@)"));
  f->BeginCallWithCaller(nullptr);
  EXPECT_FALSE(f->Execute());
  EXPECT_EQ(Log().filter("exception has occured").size(), 1);
  EXPECT_TRUE(LogHas("A \"Null pointer access\" exception has occured in OnClick (script, line 4)."));
  TKyrnScriptFunctionInstance::Destroy(f);
  TKyrnScriptFunctionInstance::Destroy(nullptr);
}

TEST_F(FunctionTest, TheLockMakesOtherThreadsWait) {
  ASSERT_TRUE(Build("void Tick(Object@ Caller) { }"));
  TKyrnScriptFunction f;
  f.SetFunction(Function("void Tick(Object@)"));
  f.BeginCallWithCaller(nullptr);  // this thread holds the call
  // These flags are shared by both threads, hence atomics.
  std::atomic<bool> otherBegun{false};
  std::atomic<bool> otherDone{false};
  std::atomic<pid_t> otherId{0};
  std::thread other([&] {
    // The system id lets WaitUntilBlockedOrPassed watch whether this thread is blocked.
    otherId = SystemThreadId();
    f.BeginCallWithCaller(nullptr);
    otherBegun = true;
    f.Execute();
    otherDone = true;
    AngelScript::asThreadCleanup();  // the engine's per-thread data of this thread
  });
  // The other thread is seen waiting (or, the fault, past the lock): it cannot have begun its
  // call while this one holds it.
  EXPECT_TRUE(WaitUntilBlockedOrPassed(otherId, [&] { return otherBegun.load(); }));
  // While this thread still holds the call, the other thread must not have got past its
  // BeginCallWithCaller.
  EXPECT_FALSE(otherBegun.load());
  // Executing ends this thread's hold, so the other thread's BeginCallWithCaller can return. The
  // join then waits for its Execute.
  EXPECT_TRUE(f.Execute());
  other.join();
  EXPECT_TRUE(otherDone.load());
}

// A native that raises the event of its own running handler again.
TKyrnScriptFunction* g_recursive = nullptr;
// Called from inside a running handler, it begins and executes a new call on the same function
// object that is already running. A failed nested call is turned into a thrown runtime_error.
void RaiseAgain(int depth) {
  g_recursive->BeginCall();
  g_recursive->AddArgDWord(uint32_t(depth));
  if (!g_recursive->Execute()) throw std::runtime_error("nested call failed");
}

TEST_F(FunctionTest, NestedCallOfTheSameObjectRunsInsideTheRunningOne) {
  KyrnBuildHelper(*m_instance).RegisterGlobalFunction("void RaiseAgain(int)", KyrnFunction<&RaiseAgain>());
  ASSERT_TRUE(Build(R"(
    void Handler(int depth) {
      Script.Print('enter ' + IntToStr(depth));
      if (depth < 2) RaiseAgain(depth + 1);
      Script.Print('leave ' + IntToStr(depth));
    })"));
  TKyrnScriptFunction f;
  // RaiseAgain calls back through g_recursive, so it must point at f before Execute. It is cleared
  // afterwards so no dangling pointer to the local object remains.
  g_recursive = &f;
  f.SetFunction(Function("void Handler(int)"));
  f.BeginCall();
  f.AddArgDWord(0);
  EXPECT_TRUE(f.Execute()) << LogText().toStdString();
  // Depth 0 starts depth 1, which starts depth 2. Each level prints enter before the deeper call
  // and leave after it returns, so the output nests.
  EXPECT_EQ(Printed(), QStringList({"enter 0", "enter 1", "enter 2", "leave 2", "leave 1", "leave 0"}));
  g_recursive = nullptr;
}

// Calls the handler through f, which RaiseAgain raises again from inside the call.
bool CallRaisedHandler(TKyrnScriptFunction& f, asIScriptFunction* handler, int depth) {
  // Sets g_recursive around exactly one call and returns that call's Execute result.
  g_recursive = &f;
  f.SetFunction(handler);
  f.BeginCall();
  f.AddArgDWord(uint32_t(depth));
  const bool ok = f.Execute();
  g_recursive = nullptr;
  return ok;
}

std::vector<asIScriptContext*>* g_contexts = nullptr;
// Records the context running the script at this moment; g_contexts must point at a vector first.
void RecordContext() { g_contexts->push_back(AngelScript::asGetActiveContext()); }

// Every call takes an idle context from the engine's pool and gives it back: calls one after
// the other, also through new function objects (as every dispatched event makes), reuse the
// same contexts, and each nested call runs on a context of its own.
TEST_F(FunctionTest, CallsTakeTheirContextsFromTheEnginesPool) {
  KyrnBuildHelper(*m_instance).RegisterGlobalFunction("void RaiseAgain(int)", KyrnFunction<&RaiseAgain>());
  KyrnBuildHelper(*m_instance).RegisterGlobalFunction("void RecordContext()", KyrnFunction<&RecordContext>());
  ASSERT_TRUE(Build("void Handler(int depth) { RecordContext(); if (depth < 2) RaiseAgain(depth + 1); }"));
  std::vector<asIScriptContext*> contexts;
  g_contexts = &contexts;
  auto callThroughNewObject = [&] {
    TKyrnScriptFunction f;
    EXPECT_TRUE(CallRaisedHandler(f, Function("void Handler(int)"), 0)) << LogText().toStdString();
  };
  callThroughNewObject();
  // Depths 0, 1 and 2 each record one context.
  ASSERT_EQ(contexts.size(), 3u);
  const std::set<asIScriptContext*> first(contexts.begin(), contexts.end());
  // Three distinct contexts show that each nesting level ran on its own context.
  EXPECT_EQ(first.size(), 3u) << "nested calls share a context";
  for (int call = 0; call < 3; ++call) {
    contexts.clear();
    callThroughNewObject();
    // Three later calls, each through a fresh object, must see exactly the same three contexts, so
    // the pool's contexts are reused.
    EXPECT_EQ(std::set<asIScriptContext*>(contexts.begin(), contexts.end()), first) << "call " << call;
  }
  g_contexts = nullptr;
}

// A handler that raises its own event again without end stops at the engine's bound of nested
// calls with a script exception instead of exhausting the stack.
TEST_F(FunctionTest, ARunawayNestedRaiseEndsInAScriptException) {
  KyrnBuildHelper(*m_instance).RegisterGlobalFunction("void RaiseAgain(int)", KyrnFunction<&RaiseAgain>());
  ASSERT_TRUE(Build("void Handler(int depth) { RaiseAgain(depth + 1); }"));
  TKyrnScriptFunction f;
  // The endless recursion makes Execute return false instead of overflowing the native stack.
  EXPECT_FALSE(CallRaisedHandler(f, Function("void Handler(int)"), 0));
  EXPECT_TRUE(LogText().contains("exception has occured in Handler")) << LogText().toStdString();
  // The object works normally afterwards.
  ASSERT_TRUE(Build("void Handler(int depth) { Script.Print('depth ' + depth); }"));
  EXPECT_TRUE(CallRaisedHandler(f, Function("void Handler(int)"), 7));
  EXPECT_TRUE(LogHas("depth 7"));
}

std::vector<int>* g_deaths = nullptr;
// Each probe records into g_deaths when deleted, so g_deaths must be set before the script runs.
Probe* MakeProbe(int id) { return new Probe(g_deaths, id); }
void Remove(Probe* probe) {
  // Deletion can only be queued while a call runs; otherwise the native throws.
  if (!KyrnQueueDeletion(probe)) throw std::runtime_error("no running call");
}
void ReportDeaths() {
  // Throws if any queued probe was already destroyed, so an early deletion fails the script.
  if (!g_deaths->empty()) throw std::runtime_error("destroyed during the call");
}

TEST_F(FunctionTest, QueuedObjectsAreDestroyedAfterTheCallEvenOnException) {
  std::vector<int> deaths;
  g_deaths = &deaths;
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(*m_instance);
  helper.RegisterType("Probe");
  helper.RegisterGlobalFunction("Probe@ MakeProbe(int)", KyrnFunction<&MakeProbe>());
  helper.RegisterGlobalFunction("void Remove(Probe@)", KyrnFunction<&Remove>());
  helper.RegisterGlobalFunction("void ReportDeaths()", KyrnFunction<&ReportDeaths>());
  // b is removed twice, yet the expected deaths are {2, 1}. Each probe dies once, in the order of
  // its first queuing.
  ASSERT_TRUE(Build(R"(
    void Work(bool fail) {
      Probe@ a = MakeProbe(1);
      Probe@ b = MakeProbe(2);
      Remove(b); Remove(a); Remove(b);
      ReportDeaths();
      if (fail) { Object@ o; o.toString(); }
    })"));
  TKyrnScriptFunction f;
  f.SetFunction(Function("void Work(bool)"));
  for (bool fail : {false, true}) {
    deaths.clear();
    f.BeginCall();
    // false and true go in as bytes 0 and 1. With fail set, the null access raises, so Execute
    // returns false.
    f.AddArgByte(fail);
    EXPECT_EQ(f.Execute(), !fail);
    // In both runs, the queued probes die only after the call, even when it ended in an exception.
    EXPECT_EQ(deaths, std::vector<int>({2, 1})) << "fail " << fail;
  }
  g_deaths = nullptr;
}

// ---- delayed events -------------------------------------------------------------------------

TEST_F(ScriptHostTest, DelayedEventsFireInTheirOwnOrderOnTheUiThread) {
  // The delays are 300, 100 and 0 ms; only Fast gets a caller, the List l.
  ASSERT_TRUE(Run(R"(
    void Slow(Object@ Caller) { Script.Print('slow ' + (Caller is null ? 'null' : 'caller')); }
    void Fast(Object@ Caller) { Script.Print('fast ' + (Caller is null ? 'null' : 'caller')); }
    void Now(Object@ Caller) { Script.Print('now ' + (Caller is null ? 'null' : 'caller')); }
    void main() {
      List l;
      Script.SetDelayedEvent(300, Slow);
      Script.SetDelayedEvent(100, @Fast, l);
      Script.SetDelayedEvent(0, Now);
      Script.Print('main done');
    })")) << LogText().toStdString();
  // No delayed event fires during Run itself.
  EXPECT_EQ(Printed(), QStringList({"main done"}));
  // Waits until all three events have printed. They fire in delay order (0, 100, 300), not in the
  // order they were set.
  SpinUntil([&] { return Printed().size() == 4; });
  EXPECT_EQ(Printed(), QStringList({"main done", "now null", "fast caller", "slow null"}));
}

TEST_F(ScriptHostTest, ADestroyedHostDropsItsWaitingDelayedEvents) {
  ASSERT_TRUE(Run("void Late(Object@ Caller) { Script.Print('late'); }\n"
                  "void main() { Script.SetDelayedEvent(50, Late); Script.SetDelayedEvent(-1, Late); }"));
  // The old host is destroyed while its two events still wait. The new host gets a log handler
  // with the same "[test] " prefix.
  TKyrnScriptInstance::Destroy(m_instance);
  m_instance = TKyrnScriptInstance::Create();
  TKyrnScriptLogHandler handler;
  handler.Prefix = "[test] ";
  handler.Handler = [this](const QString& line) { m_raw.append(line); };
  m_instance->SetLogHandler(handler);
  // A delayed event of the new host, due well after the dropped one: once it has run, the
  // dropped one would have run before it.
  ASSERT_TRUE(Run("void Marker(Object@ Caller) { Script.Print('marker'); }\n"
                  "void main() { Script.SetDelayedEvent(200, Marker); }"));
  SpinUntil([&] { return m_raw.contains("[test] marker"); });
  ASSERT_TRUE(m_raw.contains("[test] marker"));
  // The 50 ms event of the destroyed host never ran, even after the new host's 200 ms marker did.
  EXPECT_FALSE(m_raw.contains("[test] late"));
}

}  // namespace
