// The collaboration lists under large updates: the content reply (content 20) with N icons
// and N surroundings, an enter-icons notification (data 41) with N ids over N icons, a
// category's Update reply with N contents on one icon and a DownloadComments reply with one
// comment of N replies, for N = 1,000, 10,000 and 100,000. Each run also parses the same
// update with 1,000 items as its baseline. Counters: nanoseconds of the thread's processor time
// per item (ns_per_item; processor time, so that a busy machine does not blur it) and its
// ratio to the baseline's (over_1000); flat costs give ratios near 1.
#include <benchmark/benchmark.h>

#include <QString>
#include <ctime>
#include <functional>
#include <memory>

#include "binding/Kyrn.h"
#include "connection/Commandsunit.h"
#include "modules/Collaboration.h"
#include "modules/CollaborationContents.h"
#include "modules/ContentListUnit.h"
#include "utils/KyrnBuffers.h"
#include "utils/Utils.h"

namespace velmora {
namespace {

// The calling thread's processor time in nanoseconds.
double ThreadNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}
constexpr uint32_t kBaselineItems = 1000;

// A message under construction, read from its start by Blob().
class TWire {
 public:
  TWire() {
    kyrn_blob* raw = nullptr;
    kyrn_api.kyrn_blob_create(&raw);
    m_blob.reset(raw);
  }
  TWire& U8(uint8_t value) {
    kyrn_api.kyrn_blob_write_uint8(m_blob.get(), value);
    return *this;
  }
  TWire& U32(uint32_t value) {
    kyrn_api.kyrn_blob_write_uint32(m_blob.get(), value);
    return *this;
  }
  TWire& F32(float value) {
    kyrn_api.kyrn_blob_write_float(m_blob.get(), value);
    return *this;
  }
  TWire& Str(const QString& value) {
    WriteBlobString(m_blob.get(), value, "write");
    return *this;
  }
  TWire& Date() {
    kyrn_api.kyrn_blob_write_datetime(m_blob.get(), 2026, 12, 1, 10, 20, 30);
    return *this;
  }
  kyrn_blob* Blob() {
    kyrn_api.kyrn_blob_seek(m_blob.get(), 0, 1);
    return m_blob.get();
  }
  int64_t Size() const { return kyrn_api.kyrn_blob_get_size(m_blob.get()); }

 private:
  TKyrnBlobPtr m_blob;
};

void Icons(TWire& w, uint32_t count) {
  w.U32(count);
  for (uint32_t id = 1; id <= count; ++id) {
    w.U32(id).Str("icon").Str("ann").U8(1).U8(2).U8(3).U32(40);
    for (int i = 0; i < 5; ++i) w.F32(1.5f);
    w.Date().Date();
  }
}

// Content 20 with `count` icons, all of them around.
void Content20(TWire& w, uint32_t count) {
  w.U32(0);
  Icons(w, count);
  w.U32(count);
  for (uint32_t id = 1; id <= count; ++id) w.U32(id);
  w.U32(1).Str("Notes");
}

// One kind of update: what stands before it and the update itself.
struct TUpdateKind {
  std::function<void(TCollaboration&, uint32_t items)> Prepare;
  std::function<void(TWire&, uint32_t items)> Write;
  std::function<void(TCollaboration&, kyrn_blob*)> Parse;
};

const TUpdateKind kContentReply = {
    [](TCollaboration&, uint32_t) {}, &Content20,
    [](TCollaboration& c, kyrn_blob* blob) { c.Parse(blob, 1); }};

const TUpdateKind kEnterIcons = {
    [](TCollaboration& c, uint32_t items) {
      TWire w;
      Content20(w, items);
      c.Parse(w.Blob(), 1);
    },
    [](TWire& w, uint32_t items) {
      w.U8(3).U8(1).U32(items);
      for (uint32_t id = items; id >= 1; --id) w.U32(id);
    },
    [](TCollaboration& c, kyrn_blob* blob) { c.ParseNotify(blob); }};

const TUpdateKind kUpdateReply = {
    [](TCollaboration& c, uint32_t) {
      TWire w;
      Content20(w, 1);
      c.Parse(w.Blob(), 1);
    },
    [](TWire& w, uint32_t items) {
      w.U32(items);
      for (uint32_t id = 1; id <= items; ++id) w.U32(id).Str("content").Str("bob").Date().Date().U32(1);
    },
    [](TCollaboration& c, kyrn_blob* blob) { c.FindCategory("Notes")->Parse(blob); }};

const TUpdateKind kDownloadComments = {
    [](TCollaboration& c, uint32_t) {
      TWire w;
      Content20(w, 1);
      c.Parse(w.Blob(), 1);
      TWire one;
      one.U32(1).U32(7).Str("content").Str("bob").Date().Date().U32(1);
      c.FindCategory("Notes")->Parse(one.Blob());
    },
    [](TWire& w, uint32_t items) {
      w.U32(1).U32(1).Str("root").Str("cy").Str("text").Date().Date().U32(items);
      for (uint32_t id = 2; id <= items + 1; ++id) w.U32(id).Str("reply").Str("cy").Str("text").Date().Date().U32(0);
    },
    [](TCollaboration& c, kyrn_blob* blob) { c.FindCategory("Notes")->FindContent(7)->LoadComments(blob); }};

// Processor nanoseconds to parse one update of `items` items into a freshly prepared container.
double ParseNs(const TUpdateKind& kind, uint32_t items) {
  TCommandHandler commands(nullptr);
  TContentList contents(commands);
  auto collaboration = std::make_unique<TCollaboration>(contents);
  kind.Prepare(*collaboration, items);
  TWire w;
  kind.Write(w, items);
  kyrn_blob* blob = w.Blob();
  const double start = ThreadNs();
  kind.Parse(*collaboration, blob);
  const double spent = ThreadNs() - start;
  benchmark::DoNotOptimize(collaboration.get());
  return spent;
}

void Run(benchmark::State& state, const TUpdateKind& kind) {
  LoadKyrnLibrary();
  const uint32_t items = uint32_t(state.range(0));
  double ns = 0, baselineNs = 0;
  ParseNs(kind, kBaselineItems);  // warms the allocator up for both
  for (auto _ : state) {
    baselineNs += ParseNs(kind, kBaselineItems);
    ns += ParseNs(kind, items);
  }
  const double perItem = ns / double(state.iterations()) / items;
  const double baselinePerItem = baselineNs / double(state.iterations()) / kBaselineItems;
  state.counters["ns_per_item"] = perItem;
  state.counters["over_1000"] = perItem / baselinePerItem;
}

void ContentReply(benchmark::State& state) { Run(state, kContentReply); }
void EnterIcons(benchmark::State& state) { Run(state, kEnterIcons); }
void UpdateReply(benchmark::State& state) { Run(state, kUpdateReply); }
void DownloadComments(benchmark::State& state) { Run(state, kDownloadComments); }

#define COLLABORATION_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)
BENCHMARK(ContentReply) COLLABORATION_SIZES;
BENCHMARK(EnterIcons) COLLABORATION_SIZES;
BENCHMARK(UpdateReply) COLLABORATION_SIZES;
BENCHMARK(DownloadComments) COLLABORATION_SIZES;

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
