// The reference counters of the script engine's own objects, without the library's debug check.
//
// Debian builds AngelScript with its assertions on, and every reference counter of the engine
// (asCAtomic: the count of a script object's handles, of a type's instances, of a function's
// handles and delegates) asserts on each read and change that it is below 1,000,000, as a sign
// of memory overwritten or used after its release. A script reaches that count through the
// language alone and well within its memory budget: a million objects of one class, or a
// million handles to one object in an 8 MB array, filled at once or one by one. The failed
// assertion aborts the whole client. Where those counts grow (every handle the engine's own
// code copies, every object it makes) no hook of the package's is called, so no limit of ours
// could stop them short of the check.
//
// The counter itself is a 32-bit atomic that counts on correctly past the check: the memory
// budget keeps every count far below 2^31 (512 MiB hold at most 2^26 handles). The library calls
// these four members through its procedure linkage table, so the definitions here, exported by
// a library that the programs load before AngelScript's (every program links the package before
// it), take their place: the same operations without the check. The layout of the class (one
// 32-bit value) is that of the version checked below.
//
// Whether they did take its place depends on how the library was linked (a build with
// -Bsymbolic-functions, or inlined counters, calls its own) and on the order the program loads
// the two: each start has the engine count through its own code once and checks that the
// package's operations ran (KyrnCheckEngineCounters), and says so loudly when they did not.

#include "memory/KyrnEngineCounters.h"

#include <angelscript.h>

#include <atomic>

#include "KyrnScriptExport.h"
#include "memory/KyrnScriptMemoryHost.h"
#include "memory/KyrnStartCheck.h"

static_assert(ANGELSCRIPT_VERSION / 100 == 235,
              "the engine's reference counter is replaced for AngelScript 2.35: check its layout and calls first");

namespace {

// Set while a start checks the counters: the operations below then note on their thread that
// they ran (a read of one flag otherwise).
std::atomic<bool> g_engineCounterProbe{false};
thread_local unsigned t_engineCounterProbeHits = 0;
enum : unsigned { kEngineCounterSet = 1, kEngineCounterInc = 2, kEngineCounterDec = 4 };

void NoteEngineCounter(unsigned operation) {
  if (g_engineCounterProbe.load(std::memory_order_relaxed)) t_engineCounterProbeHits |= operation;
}

}  // namespace

namespace AngelScript {

class asCAtomic {
 public:
  KYRN_SCRIPT_EXPORT asDWORD get() const;
  KYRN_SCRIPT_EXPORT void set(asDWORD value);
  KYRN_SCRIPT_EXPORT asDWORD atomicInc();
  KYRN_SCRIPT_EXPORT asDWORD atomicDec();

 private:
  asDWORD m_value;
};

asDWORD asCAtomic::get() const {
  return std::atomic_ref<asDWORD>(const_cast<asDWORD&>(m_value)).load(std::memory_order_relaxed);
}

void asCAtomic::set(asDWORD value) {
  NoteEngineCounter(kEngineCounterSet);
  std::atomic_ref<asDWORD>(m_value).store(value, std::memory_order_relaxed);
}

asDWORD asCAtomic::atomicInc() {
  NoteEngineCounter(kEngineCounterInc);
  return std::atomic_ref<asDWORD>(m_value).fetch_add(1) + 1;
}

asDWORD asCAtomic::atomicDec() {
  NoteEngineCounter(kEngineCounterDec);
  return std::atomic_ref<asDWORD>(m_value).fetch_sub(1) - 1;
}

}  // namespace AngelScript

bool KyrnEngineCountersAreThePackages(asIScriptEngine* engine) {
  // A context's making sets its count; its handle taken and given back counts up and down; all
  // inside the engine's library.
  t_engineCounterProbeHits = 0;
  g_engineCounterProbe = true;
  asIScriptContext* context = engine->CreateContext();
  if (context != nullptr) {
    context->AddRef();
    context->Release();
    context->Release();
  }
  g_engineCounterProbe = false;
  // The engine keeps data for the thread that made the context (the first host may be made on a
  // worker that never runs a script): given back now, when no context runs here.
  AngelScript::asThreadCleanup();
  return t_engineCounterProbeHits == (kEngineCounterSet | kEngineCounterInc | kEngineCounterDec);
}

void KyrnCheckEngineCounters(asIScriptEngine* engine) {
  static const bool holds = KyrnReportStartCheck(
      KyrnEngineCountersAreThePackages(engine),
      "counts references with its own code, not the package's: a script that holds a million handles to one "
      "object ends the program through the library's debug check");
  (void)holds;
}
