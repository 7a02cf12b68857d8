// The natives whose work grows faster than their input on a size the script chooses: sorts of
// arrays in a spread order without long runs (ints, objects by opCmp, ints by a script callback;
// a run in order, or reversed, is taken in one pass), string searches made
// slow for a naive search (a text that matches all but its last byte at every place) and arrays
// built one element at a time (insertLast, resize by one), and date formats of one letter
// repeated ("a" that starts no am/pm, a run of "d"), each timed alone, in processor nanoseconds
// per element (or letter), against a baseline size (SizeRatios.h). The sorts grow with log(n)
// (about 1.4 times from 1,000 to 16,000 elements), the searches, the building and the formats
// not at all; an insertion sort, a naive search, a buffer grown by one element at each step or
// a format that walks the rest of itself at every letter grows with n itself (16 times). Beside
// them, as ratios in one run: formatFloat of a long precision against a copy of its result, and
// making the largest bitmap against a small one.
#include <algorithm>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "KyrnBitmap.h"
#include "base/KyrnDateTimeValue.h"
#include "core/KyrnScriptArray.h"
#include "core/KyrnScriptString.h"
#include "SizeRatios.h"

using namespace AngelScript;

namespace {

const char* const kNativesScript = R"(
  class Key { int v; int opCmp(const Key &in o) const { return v - o.v; } }
  bool Before(const int &in a, const int &in b) { return a < b; }
  array<int> Ints;
  array<Key> Keys;
  string Hay, Sought;
  int Spread(int i, int n) { return int((int64(i) * 7919) % n); }
  void FillInts(int n) { Ints.resize(n); for (int i = 0; i < n; ++i) Ints[i] = Spread(i, n); }
  void FillKeys(int n) { Keys.resize(n); for (int i = 0; i < n; ++i) Keys[i].v = Spread(i, n); }
  void FillTexts(int n) {
    Hay.resize(2 * n); Sought.resize(n);
    for (int i = 0; i < 2 * n; ++i) Hay[i] = 97;
    for (int i = 0; i < n; ++i) Sought[i] = 97;
    Sought[n - 1] = 98;
  }
  void SortInts() { Ints.sortAsc(); }
  void SortKeys() { Keys.sortAsc(); }
  void SortByCallback() { Ints.sort(Before); }
  void Search() { Hay.findFirst(Sought); Hay.findLast(Sought); }
  int Count;
  array<int>@ Grown;
  void StartGrowing(int n) { Count = n; @Grown = array<int>(); }
  void InsertOneByOne() { for (int i = 0; i < Count; ++i) Grown.insertLast(i); }
  void ResizeByOne() { for (int i = 0; i < Count; ++i) Grown.resize(i + 1); }
  string Formatted;
  void StartFormatting(int n) { Count = n; Formatted = ""; }
  void FormatLongPrecision() { Formatted = formatFloat(0.1, "", 0, Count); }
  void StartCopying(int n) { StartFormatting(n); FormatLongPrecision(); }
  void CopyFormatted() { string copy = Formatted; }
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

  // Processor nanoseconds per element of `timed` on what `fill` made of n elements.
  double NsPerElement(const char* fill, const char* timed, uint32_t n) {
    m_context->Prepare(m_module->GetFunctionByName(fill));
    m_context->SetArgDWord(0, n);
    m_context->Execute();
    m_context->Prepare(m_module->GetFunctionByName(timed));
    const double start = kyrn_bench::ThreadNs();
    m_context->Execute();
    return (kyrn_bench::ThreadNs() - start) / double(n);
  }

 private:
  std::unique_ptr<asIScriptEngine, EngineDeleter> m_engine;
  asIScriptModule* m_module = nullptr;
  asIScriptContext* m_context = nullptr;
};

Natives& SharedNatives() {
  static Natives& natives = *new Natives;
  return natives;
}

double SortIntsNs(uint32_t n) { return SharedNatives().NsPerElement("FillInts", "SortInts", n); }
double SortKeysNs(uint32_t n) { return SharedNatives().NsPerElement("FillKeys", "SortKeys", n); }
double SortByCallbackNs(uint32_t n) { return SharedNatives().NsPerElement("FillInts", "SortByCallback", n); }
double SearchNs(uint32_t n) { return SharedNatives().NsPerElement("FillTexts", "Search", n); }
double InsertLastNs(uint32_t n) { return SharedNatives().NsPerElement("StartGrowing", "InsertOneByOne", n); }
double ResizeByOneNs(uint32_t n) { return SharedNatives().NsPerElement("StartGrowing", "ResizeByOne", n); }

// Processor nanoseconds per letter of formatting a date with `letter` repeated n times.
double FormatNsPerLetter(QChar letter, uint32_t n) {
  const QString format(int(n), letter);
  const double value = kyrn_datetime::EncodeDate(2015, 11, 8);
  const double start = kyrn_bench::ThreadNs();
  const QString text = kyrn_datetime::Format(format, value);
  const double took = kyrn_bench::ThreadNs() - start;
  benchmark::DoNotOptimize(text.size());
  return took / double(n);
}
double FormatUnmatchedANs(uint32_t n) { return FormatNsPerLetter('a', n); }
double FormatDayRunNs(uint32_t n) { return FormatNsPerLetter('d', n); }
double FormatOtherLetterRunNs(uint32_t n) { return FormatNsPerLetter('x', n); }

// formatFloat of a precision of n digits against a copy of its n-character result, in the same
// run: the digits past the exact ones are filled in at once, so it costs a few copies (the C
// library writing them one by one took some 40 copies' time).
void FormatFloatAgainstCopy(benchmark::State& state) {
  const uint32_t digits = uint32_t(state.range(0));
  double formatNs = 0, copyNs = 0;
  for ([[maybe_unused]] auto _ : state) {
    formatNs += SharedNatives().NsPerElement("StartFormatting", "FormatLongPrecision", digits);
    copyNs += SharedNatives().NsPerElement("StartCopying", "CopyFormatted", digits);
  }
  state.counters["format_ns_per_digit"] = formatNs / double(state.iterations());
  state.counters["format_over_copy"] = formatNs / copyNs;
}
BENCHMARK(FormatFloatAgainstCopy)->Arg(16000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Making a bitmap of 8192 x 8192 against one of 1024 x 1024, in processor time, in the same
// run: its pixels are zeroed by the system as they are first written, so the large one costs the
// same or less (filling them at once made the large one cost some 64 times the small one).
double MakeBitmapNs(int side) {
  TKyrnBitmap bitmap;
  const double start = kyrn_bench::ThreadNs();
  bitmap.SetSize(side, side);
  const double took = kyrn_bench::ThreadNs() - start;
  benchmark::DoNotOptimize(bitmap.GetPixel(0, 0));
  return took;
}

void LargestBitmapAgainstSmall(benchmark::State& state) {
  double largeNs = 0, smallNs = 0;
  for ([[maybe_unused]] auto _ : state) {
    largeNs += MakeBitmapNs(8192);
    smallNs += MakeBitmapNs(1024);
  }
  state.counters["large_ms"] = largeNs / double(state.iterations()) / 1e6;
  state.counters["large_over_small"] = largeNs / smallNs;
}
BENCHMARK(LargestBitmapAgainstSmall)->Iterations(5)->Unit(benchmark::kMillisecond);

// Processor nanoseconds per link of the end of a bitmap that `sources` bitmaps were linked to as
// sources one after the other (a script links many in a fraction of a second), or of the end of
// those sources in the order they were linked, as an array of them goes, the reverse, or a
// spread order; or of the end, in a spread order, of `sources` destinations of one source. A
// link taken out of the front of a list moved all the others; one searched for from the ends
// cost the distance to the nearer end.
enum class LinksEnd { Destination, SourcesInOrder, SourcesReversed, SourcesSpread, DestinationsSpread };

double ManySourcesEndNs(uint32_t sources, LinksEnd what) {
  std::vector<std::unique_ptr<TKyrnBitmap>> linked;
  auto hub = std::make_unique<TKyrnBitmap>();
  for (uint32_t i = 0; i < sources; ++i) {
    linked.push_back(std::make_unique<TKyrnBitmap>());
    if (what == LinksEnd::DestinationsSpread) {
      linked.back()->SetSource(hub.get());
    } else {
      hub->SetSource(linked.back().get());
    }
  }
  if (what == LinksEnd::SourcesReversed) std::reverse(linked.begin(), linked.end());
  if (what == LinksEnd::SourcesSpread || what == LinksEnd::DestinationsSpread) {
    std::shuffle(linked.begin(), linked.end(), std::mt19937(sources));
  }
  const double start = kyrn_bench::ThreadNs();
  if (what == LinksEnd::Destination) hub.reset();
  for (auto& bitmap : linked) bitmap.reset();
  const double took = kyrn_bench::ThreadNs() - start;
  benchmark::DoNotOptimize(hub.get());
  return took / sources;
}

void ManySourcesEnd(benchmark::State& state) {
  const auto what = LinksEnd(state.range(1));
  kyrn_bench::RunAgainstBaseline(state, 1000, [what](uint32_t n) { return ManySourcesEndNs(n, what); });
}
BENCHMARK(ManySourcesEnd)
    ->ArgsProduct({{16000, 400000}, {0, 1, 2, 3}})
    ->Args({4000, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

KYRN_SIZE_RATIO_CHECK(DestinationOfManySourcesEnds,
                      [](uint32_t n) { return ManySourcesEndNs(n, LinksEnd::Destination); });
KYRN_SIZE_RATIO_CHECK(ManySourcesEndInOrder, [](uint32_t n) { return ManySourcesEndNs(n, LinksEnd::SourcesInOrder); },
                      {.Baseline = 4000});
KYRN_SIZE_RATIO_CHECK(ManySourcesEndReversed,
                      [](uint32_t n) { return ManySourcesEndNs(n, LinksEnd::SourcesReversed); });
KYRN_SIZE_RATIO_CHECK(ManySourcesEndSpread, [](uint32_t n) { return ManySourcesEndNs(n, LinksEnd::SourcesSpread); });
// Each destination linked copies the source into all those before it (as SetSource says), so
// that this case is built in time that grows with the square of its size: a smaller baseline.
KYRN_SIZE_RATIO_CHECK(ManyDestinationsEndSpread,
                      [](uint32_t n) { return ManySourcesEndNs(n, LinksEnd::DestinationsSpread); },
                      {.Baseline = 250});

KYRN_SIZE_RATIO_CHECK(SortSpreadInts, &SortIntsNs);
KYRN_SIZE_RATIO_CHECK(SortSpreadKeys, &SortKeysNs);
KYRN_SIZE_RATIO_CHECK(SortSpreadIntsByCallback, &SortByCallbackNs);
KYRN_SIZE_RATIO_CHECK(SearchAlmostMatchingText, &SearchNs, {.Baseline = 16384});
KYRN_SIZE_RATIO_CHECK(InsertLastOneByOne, &InsertLastNs, {.Baseline = 16384});
KYRN_SIZE_RATIO_CHECK(ResizeByOne, &ResizeByOneNs, {.Baseline = 16384});
// A copy of the rest of the format at every "a" costs little beside the letter's own work
// until the format is long: from 16,384 letters a copying format passes the bound many times
// over (about 18 times against 1,000 letters' 3.6).
KYRN_SIZE_RATIO_CHECK(FormatUnmatchedA, &FormatUnmatchedANs, {.Baseline = 16384});
KYRN_SIZE_RATIO_CHECK(FormatLongDayRun, &FormatDayRunNs);
// A run of a letter that is no specifier, counted again at each of its letters, grows with its
// square: from 16,384 letters far past the bound.
KYRN_SIZE_RATIO_CHECK(FormatLongOtherLetterRun, &FormatOtherLetterRunNs, {.Baseline = 16384});

void SortSpreadInts(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 10000, &SortIntsNs); }
void SortSpreadKeys(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &SortKeysNs); }
void SortSpreadIntsByCallback(benchmark::State& state) {
  kyrn_bench::RunAgainstBaseline(state, 1000, &SortByCallbackNs);
}
void SearchAlmostMatchingText(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 16384, &SearchNs); }
void InsertLastOneByOne(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 16384, &InsertLastNs); }
void ResizeByOne(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 16384, &ResizeByOneNs); }
void FormatUnmatchedA(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 16384, &FormatUnmatchedANs); }
void FormatLongDayRun(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 16384, &FormatDayRunNs); }
void FormatLongOtherLetterRun(benchmark::State& state) {
  kyrn_bench::RunAgainstBaseline(state, 16384, &FormatOtherLetterRunNs);
}

BENCHMARK(SortSpreadInts)->Arg(80000)->Arg(300000)->Arg(1280000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SortSpreadKeys)->Arg(8000)->Arg(64000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SortSpreadIntsByCallback)->Arg(8000)->Arg(64000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchAlmostMatchingText)->Arg(131072)->Arg(1048576)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(InsertLastOneByOne)->Arg(262144)->Arg(1048576)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ResizeByOne)->Arg(262144)->Arg(1048576)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FormatUnmatchedA)->Arg(262144)->Arg(1048576)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FormatLongDayRun)->Arg(262144)->Arg(1048576)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FormatLongOtherLetterRun)->Arg(262144)->Arg(1048576)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

KYRN_BENCHMARK_MAIN();
