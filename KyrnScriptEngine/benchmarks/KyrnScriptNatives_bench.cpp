// The natives whose work grows faster than their input on a size the script chooses: sorts of
// reversed arrays (ints, objects by opCmp, ints by a script callback) and string searches made
// slow for a naive search (a text that matches all but its last byte at every place). For each
// size N the run also times a baseline size, and reports processor nanoseconds per element
// (ns_per_element) and its ratio to the baseline's (over_baseline): near log(N)/log(baseline)
// for the sorts and near 1 for the searches, where an insertion sort or a naive search grows
// it with N itself.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

#include "KyrnScriptArray.h"
#include "KyrnScriptString.h"

using namespace AngelScript;

namespace {

const char* const kNativesScript = R"(
  class Key { int v; int opCmp(const Key &in o) const { return v - o.v; } }
  bool Before(const int &in a, const int &in b) { return a < b; }
  void SortInts(int n) { array<int> a(n); for (int i = 0; i < n; ++i) a[i] = n - i; a.sortAsc(); }
  void SortKeys(int n) { array<Key> a(n); for (int i = 0; i < n; ++i) a[i].v = n - i; a.sortAsc(); }
  void SortByCallback(int n) { array<int> a(n); for (int i = 0; i < n; ++i) a[i] = n - i; a.sort(Before); }
  void Search(int n) {
    string hay; hay.resize(2 * n); string sought; sought.resize(n);
    for (int i = 0; i < 2 * n; ++i) hay[i] = 97;
    for (int i = 0; i < n; ++i) sought[i] = 97;
    sought[n - 1] = 98;
    hay.findFirst(sought); hay.findLast(sought);
  }
)";

struct EngineDeleter {
  void operator()(asIScriptEngine* engine) const { engine->ShutDownAndRelease(); }
};

// One engine with the package's array and string and the script above, for the whole run.
class Natives {
 public:
  Natives() : m_engine(asCreateScriptEngine(ANGELSCRIPT_VERSION)) {
    KyrnRegisterScriptString(m_engine.get());
    KyrnRegisterScriptArray(m_engine.get());
    m_module = m_engine->GetModule("bench", asGM_ALWAYS_CREATE);
    m_module->AddScriptSection("bench", kNativesScript);
    m_module->Build();
    m_context = m_engine->CreateContext();
  }
  ~Natives() { m_context->Release(); }

  // Processor nanoseconds per element of one call of `function` with n.
  double NsPerElement(const char* function, int n) {
    m_context->Prepare(m_module->GetFunctionByName(function));
    m_context->SetArgDWord(0, asDWORD(n));
    const std::clock_t start = std::clock();
    m_context->Execute();
    return double(std::clock() - start) * (1e9 / CLOCKS_PER_SEC) / double(n);
  }

 private:
  std::unique_ptr<asIScriptEngine, EngineDeleter> m_engine;
  asIScriptModule* m_module = nullptr;
  asIScriptContext* m_context = nullptr;
};

Natives& SharedNatives() {
  static Natives natives;
  return natives;
}

void Run(benchmark::State& state, const char* function, int baseline) {
  const int n = int(state.range(0));
  double ns = 0, baselineNs = 0;
  for (auto _ : state) {
    baselineNs += SharedNatives().NsPerElement(function, baseline);
    ns += SharedNatives().NsPerElement(function, n);
  }
  state.counters["ns_per_element"] = ns / double(state.iterations());
  state.counters["over_baseline"] = ns / baselineNs;
}

void SortReversedInts(benchmark::State& state) { Run(state, "SortInts", 10000); }
void SortReversedKeys(benchmark::State& state) { Run(state, "SortKeys", 1000); }
void SortReversedIntsByCallback(benchmark::State& state) { Run(state, "SortByCallback", 1000); }
void SearchAlmostMatchingText(benchmark::State& state) { Run(state, "Search", 16384); }

BENCHMARK(SortReversedInts)->Arg(80000)->Arg(300000)->Arg(1280000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SortReversedKeys)->Arg(8000)->Arg(64000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SortReversedIntsByCallback)->Arg(8000)->Arg(64000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchAlmostMatchingText)->Arg(131072)->Arg(1048576)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
