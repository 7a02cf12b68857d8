// The model list under large replies and updates: the content reply Models (content 21) with N
// models with the first lookup after it, and 1,000 model updates (data 60) and lookups by id (data 58 and 59 find their model
// so) on a list of N models, for N = 1,000, 10,000 and the most one reply may bring. Each run
// also does the same with 1,000 models as its baseline. Counters: nanoseconds of the thread's
// processor time per model, or per update (ns_per_item), its ratio to the baseline's
// (over_1000) and the longest parse (longest_ms): at the cap, the longest the UI thread is
// held by one reply, and ns_per_item less the baseline's (added_ns). The check in short
// (--size_ratios) holds both ratios at 16,000 models. Beside ModelUpdates, the models it
// reaches in its order over plain integers as large as a model (PlainIntegers/ModelUpdates):
// the cache's share of its growth; and in ModelUpdates itself, its added_ns counted in reaches
// that each wait for the one before (far_reaches, see there).
#include <benchmark/benchmark.h>

#include <functional>

#include "ListBench.h"
#include "connection/Commandsunit.h"
#include "modules/ContentListRows.h"
#include "contentlist/ContentListUnit.h"
#include "modules/ModelContents.h"

namespace velmora {
namespace {

using list_bench::ThreadNs;
using list_bench::TWire;

constexpr uint32_t kUpdates = 1000;

void ModelRecord(TWire& w, uint32_t id) { w.U8(1).U8(2).U32(id).Str("model " + QString::number(id)); }

void ModelsReply(TWire& w, uint32_t items) {
  w.U32(items);
  for (uint32_t id = 1; id <= items; ++id) ModelRecord(w, id);
}

// A model of the list, spread over all of them.
uint32_t SomeModel(uint32_t i, uint32_t items) { return 1 + uint32_t(uint64_t(i) * 7919 % items); }

// Processor nanoseconds of `work` on a model list that `prepare` filled.
double ModelListNs(uint32_t items, const std::function<void(TModelList&, uint32_t)>& prepare,
                   const std::function<void(TWire&, uint32_t)>& write,
                   const std::function<void(TModelList&, kyrn_blob*, uint32_t)>& work) {
  TCommandHandler commands(nullptr);
  TContentList contents(commands, ContentListRows());
  TModelList& models = *TModelList::Of(&contents);
  prepare(models, items);
  TWire w;
  write(w, items);
  kyrn_blob* blob = w.Blob();
  const double start = ThreadNs();
  work(models, blob, items);
  const double spent = ThreadNs() - start;
  benchmark::DoNotOptimize(models.Items().data());
  return spent;
}

// The reply as the session takes it: parsed, then the first lookup by id (which indexes it).
void TakeModelsReply(TModelList& models, kyrn_blob* reply) {
  TModelContent::ParseList(models, reply, 1);
  benchmark::DoNotOptimize(TModelContent::GetModelFromModelID(models, 1));
}

void FillModels(TModelList& models, uint32_t items) {
  TWire w;
  ModelsReply(w, items);
  TakeModelsReply(models, w.Blob());
}

// Per model of the reply.
double ReplyNsPerModel(uint32_t items, double& runNs) {
  runNs = ModelListNs(
      items, [](TModelList&, uint32_t) {}, &ModelsReply,
      [](TModelList& models, kyrn_blob* blob, uint32_t) { TakeModelsReply(models, blob); });
  return runNs / items;
}

// Per update, on a list of `items` models.
double UpdateNsPerUpdate(uint32_t items, double& runNs) {
  runNs = ModelListNs(
      items, &FillModels,
      [](TWire& w, uint32_t items) {
        for (uint32_t i = 0; i < kUpdates; ++i) ModelRecord(w, SomeModel(i, items));
      },
      [](TModelList& models, kyrn_blob* blob, uint32_t items) {
        for (uint32_t i = 0; i < kUpdates; ++i) {
          TModelContent::ParseModelUpdate(models, blob);
          benchmark::DoNotOptimize(TModelContent::GetModelFromModelID(models, SomeModel(i * 3, items)));
        }
      });
  return runNs / kUpdates;
}

void ReplyOfModels(benchmark::State& state) { list_bench::RunAgainstBaseline(state, &ReplyNsPerModel); }

// The memory a model of a list of `items` takes.
double BytesPerModel(uint32_t items) {
  TCommandHandler commands(nullptr);
  TContentList contents(commands, ContentListRows());
  return list_bench::ResidentBytesPerItem(items, [&] { FillModels(*TModelList::Of(&contents), items); });
}

// The model (0 on) that the op-th update of ModelUpdates updates.
uint32_t UpdatedModel(uint32_t op, uint32_t items) { return SomeModel(op, items) - 1; }

// ModelUpdates' growth counted in chained reaches (CountFarReaches). An update finds its model
// through the list's index (the index's slot, the registry of live objects, then the model),
// replaces its name (the old name's block goes back to the heap), and the lookup after it
// finds another model the same way: about seven places spread over memory as large as the
// list, some reached only once the one before was read. At 1,000 models the caches hold them
// all; at 65,536 most are trips to memory (a chained reach to a model adds about 150
// nanoseconds there on a busy virtual machine: reach_added_ns), which add 0.7 to 1.1
// microseconds to an update (added_ns; over_1000 1.9 to 2.7). The independent reaches of
// PlainIntegers/ModelUpdates overlap and grow far less than that. far_reaches, the update's
// added_ns over what one chained reach to a model adds, measured 9 to 11 at 10,000 models and
// 4 to 7 at 65,536; a walk of the list per update would multiply it by the growth of the list
// (6.5 from 10,000 to 65,536). An update makes a fixed number of reaches, and it is the cost
// of each that grows with the list.
void ModelUpdates(benchmark::State& state) {
  list_bench::RunAgainstBaseline(state, &UpdateNsPerUpdate);
  list_bench::CountFarReaches(state, BytesPerModel(uint32_t(state.range(0))), kUpdates, &UpdatedModel);
}

// The models ModelUpdates reaches, in its order (the updated one, then the one looked up), over
// plain integers as large as a model of the list is in memory at the benchmark's size
// (bytes_per_item); per update.
void PlainIntegersModelUpdates(benchmark::State& state) {
  LoadKyrnLibrary();
  const double bytesPerItem = BytesPerModel(uint32_t(state.range(0)));
  list_bench::RunAgainstBaseline(state, [&](uint32_t items, double& runNs) {
    const double ns = list_bench::PlainIntegersNs(items, bytesPerItem, 2 * kUpdates, [items](uint32_t op) {
      return SomeModel(op % 2 == 0 ? op / 2 : op / 2 * 3, items) - 1;
    });
    runNs = ns * 2 * kUpdates;
    return 2 * ns;
  });
  state.counters["bytes_per_item"] = bytesPerItem;
}

#define MODEL_LIST_SIZES \
  ->Arg(1000)->Arg(10000)->Arg(TContentList::kMaxReplyItems)->Iterations(5)->Unit(benchmark::kMillisecond)
BENCHMARK(ReplyOfModels) MODEL_LIST_SIZES;
BENCHMARK(ModelUpdates) MODEL_LIST_SIZES;
BENCHMARK(PlainIntegersModelUpdates)->Name("PlainIntegers/ModelUpdates") MODEL_LIST_SIZES;
KYRN_SIZE_RATIO_CHECK(ReplyOfModels, &ReplyNsPerModel);
KYRN_SIZE_RATIO_CHECK(ModelUpdates, &UpdateNsPerUpdate);

}  // namespace
}  // namespace velmora

KYRN_BENCHMARK_MAIN()
