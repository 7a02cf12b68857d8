// The collaboration lists under large updates: the content reply (content 20) with N icons
// and N surroundings, an enter-icons notification (data 41) with N ids over N icons, 1,000
// new-icon notifications (data 41) that fill the icons up to N, 1,000 delete-icon
// notifications on N icons all around, a category's Update reply with N contents on one icon,
// 1,000 delete-content notifications on such a category and on one whose contents all share
// an id, and a DownloadComments reply with a
// tree of N comments (one comment and its replies), for N = 1,000, 10,000 and the cap; then
// 1,000 notifications that edit a comment of such a tree, 1,000 that add a comment under one
// and fill the tree up to N, the delete notifications that take every comment of such a tree
// out one by one in a spread order (data 41), and 1,000 rounds of a user leaving, joining again
// and taking the lecturer's role (data 51, 50, 48) in a conference of N users. Every list here
// is held to the content reply cap of 65,536, which is the largest size. Each run also parses
// the same update with 1,000 items as its baseline. Counters:
// nanoseconds of the thread's processor time per item, or per notification
// (ns_per_item; processor time, so that a busy machine does not blur it), its ratio to the
// baseline's (over_1000) and the longest parse (longest_ms); flat costs give ratios near 1.
//
// Cases that reach items spread over a long list grow past 1 with the caches: at 1,000 items a
// list fits them, at 65,536 (50 to 100 MB) every item reached is a miss. Beside each such case,
// PlainIntegers/<case> reaches the same items in the same order in an array of plain integers
// with a block per item as large as an item of the case is in memory (bytes_per_item, measured
// in the run): its ns_per_item is what one far access costs at each size, its over_1000 the
// growth that the caches alone give one such access. A walk of the list per notification would
// instead grow with the list (near 65 at 65,536).
#include <benchmark/benchmark.h>

#include <QString>
#include <algorithm>
#include <functional>
#include <memory>

#include "ListBench.h"
#include "connection/Commandsunit.h"
#include "modules/Collaboration.h"
#include "modules/CollaborationContents.h"
#include "modules/ConferenceContent.h"
#include "modules/ContentListRows.h"
#include "contentlist/ContentListUnit.h"

namespace velmora {
namespace {

using list_bench::TWire;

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

// One kind of update: what stands before it and the update itself. A kind of Updates
// notifications on a list of `items` items costs per notification, the others per item.
// ItemOf, where given: the item (0 to items - 1) that the op-th notification, or the op-th item
// of the update, reaches.
struct TUpdateKind {
  std::function<void(TCollaboration&, uint32_t items)> Prepare;
  std::function<void(TWire&, uint32_t items)> Write;
  std::function<void(TCollaboration&, kyrn_blob*)> Parse;
  uint32_t Updates = 0;
  std::function<uint32_t(uint32_t op, uint32_t items)> ItemOf = {};
};

constexpr uint32_t kNotifications = 1000;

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
    [](TCollaboration& c, kyrn_blob* blob) { c.ParseNotify(blob); }, 0,
    [](uint32_t op, uint32_t items) { return items - 1 - op; }};

// New-icon notifications (data 41, command 0) that fill a session's icons up to `items`.
const TUpdateKind kNewIcons = {
    [](TCollaboration& c, uint32_t items) { kEnterIcons.Prepare(c, items - kNotifications); },
    [](TWire& w, uint32_t items) {
      for (uint32_t i = 1; i <= kNotifications; ++i) {
        w.U8(0).U8(1).U32(items + i).Str("icon").Str("ann").U8(1).U8(2).U8(3).U32(40);
        for (int f = 0; f < 5; ++f) w.F32(1.5f);
        w.Date().Date();
      }
    },
    [](TCollaboration& c, kyrn_blob* blob) {
      for (uint32_t i = 0; i < kNotifications; ++i) c.ParseNotify(blob);
    },
    kNotifications};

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
      w.U32(1).U32(1).Str("root").Str("cy").Str("text").Date().Date().U32(items - 1);
      for (uint32_t id = 2; id <= items; ++id) w.U32(id).Str("reply").Str("cy").Str("text").Date().Date().U32(0);
    },
    [](TCollaboration& c, kyrn_blob* blob) { c.FindCategory("Notes")->FindContent(7)->LoadComments(blob); }};

// A comment tree of `items` comments, one comment (id 1) with its replies (ids 2 to `items`),
// on content 7 of Notes.
void PrepareCommentTree(TCollaboration& c, uint32_t items) {
  kDownloadComments.Prepare(c, items);
  TWire w;
  kDownloadComments.Write(w, items);
  kDownloadComments.Parse(c, w.Blob());
}

// The i-th of `count` values from `first` on, spread over all of them (7919 is a prime that
// divides none of the counts, so the first `count` are all different).
uint32_t Spread(uint32_t i, uint32_t first, uint32_t count) { return first + uint32_t(uint64_t(i) * 7919 % count); }
// A reply of the tree, spread over all of them.
uint32_t SomeReply(uint32_t i, uint32_t items) { return Spread(i, 2, items - 1); }

void ParseNotifications(TCollaboration& c, kyrn_blob* blob) {
  for (uint32_t i = 0; i < kNotifications; ++i) c.ParseNotify(blob);
}

// An item of `items`, spread over all of them: distinct for distinct i below `items`.
uint32_t SomeItem(uint32_t i, uint32_t items) { return 1 + uint32_t(uint64_t(i) * 7919 % items); }

// Delete-icon notifications (data 41, command 2) on a session of `items` icons, all of them
// around.
const TUpdateKind kDeleteIcons = {
    kEnterIcons.Prepare,
    [](TWire& w, uint32_t items) {
      for (uint32_t i = 0; i < kNotifications; ++i) w.U8(2).U8(1).U32(SomeItem(i, items));
    },
    &ParseNotifications, kNotifications, [](uint32_t op, uint32_t items) { return SomeItem(op, items) - 1; }};

// Delete-content notifications (data 41, command 9) on a category of `items` contents, all of
// them on one icon.
const TUpdateKind kDeleteContents = {
    [](TCollaboration& c, uint32_t items) {
      kUpdateReply.Prepare(c, items);
      TWire w;
      kUpdateReply.Write(w, items);
      kUpdateReply.Parse(c, w.Blob());
    },
    [](TWire& w, uint32_t items) {
      for (uint32_t i = 0; i < kNotifications; ++i) w.U8(9).U8(1).Str("Notes").U32(SomeItem(i, items));
    },
    &ParseNotifications, kNotifications, [](uint32_t op, uint32_t items) { return SomeItem(op, items) - 1; }};

// Delete-content notifications on a category of `items` contents that all share one id (the
// server's fault), all of them on one icon: each takes the first content of the id out.
const TUpdateKind kDeleteSharedIdContents = {
    [](TCollaboration& c, uint32_t items) {
      kUpdateReply.Prepare(c, items);
      TWire w;
      w.U32(items);
      for (uint32_t i = 0; i < items; ++i) w.U32(1).Str("content").Str("bob").Date().Date().U32(1);
      kUpdateReply.Parse(c, w.Blob());
    },
    [](TWire& w, uint32_t) {
      for (uint32_t i = 0; i < kNotifications; ++i) w.U8(9).U8(1).Str("Notes").U32(1);
    },
    &ParseNotifications, kNotifications};

// Edit-comment notifications (data 41, command 7) for replies of the tree.
const TUpdateKind kEditComments = {
    &PrepareCommentTree,
    [](TWire& w, uint32_t items) {
      for (uint32_t i = 0; i < kNotifications; ++i) {
        w.U8(7).U8(1).Str("Notes").U32(7).U32(SomeReply(i, items)).U32(NewMessage).Str("edited").Date();
      }
    },
    &ParseNotifications, kNotifications, [](uint32_t op, uint32_t items) { return SomeReply(op, items) - 1; }};

// New-comment notifications (data 41, command 5) that fill a tree up to `items` comments (at
// least 1 before them), each under a comment that stands before it, spread over all of them.
uint32_t TreeBeforeNewComments(uint32_t items) { return std::max(items, kNotifications + 1) - kNotifications; }
const TUpdateKind kNewComments = {
    [](TCollaboration& c, uint32_t items) { PrepareCommentTree(c, TreeBeforeNewComments(items)); },
    [](TWire& w, uint32_t items) {
      const uint32_t before = TreeBeforeNewComments(items);
      for (uint32_t i = 0; i < kNotifications; ++i) {
        w.U8(5).U8(1).Str("Notes").U32(7).U32(Spread(i, 1, before + i));
        w.U32(before + 1 + i).Str("new").Str("cy").Str("text").Date().Date().U32(0);
      }
    },
    &ParseNotifications, kNotifications,
    [](uint32_t op, uint32_t items) { return Spread(op, 1, TreeBeforeNewComments(items) + op) - 1; }};

// Delete-comment notifications (data 41, command 6) that take every reply of the tree out,
// spread over them, and then the comment that held them.
// Each finds its comment through the tree's id index and takes it out of its list's places, of
// the list's view and of the live-object registry, all indexed: a few far reaches per
// notification, each growing with the caches as one of PlainIntegers/RemoveComments does.
// The registry holds back what they free and then gives its pages back to the system, about a
// fifth of a page per comment at every size. While the emptied pages fit in the 32 MiB that
// the registry lets wait for their neighbours, they go back in long ranges: one call at 1,000
// and at 8,000 comments, so that the size-ratio check gives storage back under the same
// conditions at both sizes. Past that bound the pages that a spread order empties apart from
// each other go back a few per range, 4,000 to 4,800 ranges at 65,536 comments; a call to the
// system per range (each one flushing the address translations of every processor, a hundred
// microseconds or more on a busy virtual machine) took the cost per comment from under twice
// the baseline's to 4.5 to 6 times. Where the system takes a list of ranges in one call the
// registry gives them back so, a few dozen calls in all at 65,536 comments, and the ratio stays
// under 1.7; where it does not, or flushes once per range all the same (older Linux), the step
// is still there.
const TUpdateKind kRemoveComments = {
    &PrepareCommentTree,
    [](TWire& w, uint32_t items) {
      for (uint32_t i = 0; i < items; ++i) {
        w.U8(6).U8(1).Str("Notes").U32(7).U32(i + 1 < items ? SomeReply(i, items) : 1);
      }
    },
    [](TCollaboration& c, kyrn_blob* blob) {
      TCollaborationCommentList& tree = *c.FindCategory("Notes")->FindContent(7)->Comments;
      for (uint32_t left = tree.TreeCount(); left > 0; --left) c.ParseNotify(blob);
    },
    0, [](uint32_t op, uint32_t items) { return op + 1 < items ? SomeReply(op, items) - 1 : 0; }};

// A conference of `items` users (user0 on), then users leaving and joining again and taking
// the lecturer's role (data 51, 50 and 48).
const TUpdateKind kConferenceUsers = {
    [](TCollaboration& c, uint32_t items) {
      TWire w;
      w.Str("user0").Str("user1").U32(items);
      for (uint32_t i = 0; i < items; ++i) w.Str("user" + QString::number(i));
      w.U32(0);
      c.Conference->ParseJoin(w.Blob());
    },
    [](TWire& w, uint32_t items) {
      for (uint32_t i = 0; i < kNotifications; ++i) {
        const QString user = "user" + QString::number(Spread(i, 0, items));
        w.Date().Str(user).Date().Str(user).Date().Str(user);
      }
    },
    [](TCollaboration& c, kyrn_blob* blob) {
      for (uint32_t i = 0; i < kNotifications; ++i) {
        c.Conference->ParseDataMessage(TConferenceMessageType::UserLeave, blob);
        c.Conference->ParseDataMessage(TConferenceMessageType::UserJoin, blob);
        c.Conference->ParseDataMessage(TConferenceMessageType::NewLecturer, blob);
      }
    },
    3 * kNotifications, [](uint32_t op, uint32_t items) { return Spread(op / 3, 0, items); }};

// Processor nanoseconds to parse one update of `items` items into a freshly prepared container,
// the give-back of what the update freed included and nothing another run freed (OwnStorageNs).
double ParseNs(const TUpdateKind& kind, uint32_t items) {
  TCommandHandler commands(nullptr);
  TContentList contents(commands, ContentListRows());
  auto collaboration = std::make_unique<TCollaboration>(contents);
  kind.Prepare(*collaboration, items);
  TWire w;
  kind.Write(w, items);
  kyrn_blob* blob = w.Blob();
  const double spent = list_bench::OwnStorageNs([&] { kind.Parse(*collaboration, blob); });
  benchmark::DoNotOptimize(collaboration.get());
  return spent;
}

uint32_t OpsOf(const TUpdateKind& kind, uint32_t items) { return kind.Updates != 0 ? kind.Updates : items; }

void Run(benchmark::State& state, const TUpdateKind& kind) {
  list_bench::RunAgainstBaseline(state, [&kind](uint32_t items, double& runNs) {
    runNs = ParseNs(kind, items);
    return runNs / OpsOf(kind, items);
  });
}

// The cost per item, or per notification, of `kind`: a size-ratio case.
kyrn_bench::NsPerItem NsPerOp(const TUpdateKind& kind) {
  return [&kind](uint32_t items) { return ParseNs(kind, items) / OpsOf(kind, items); };
}

// The same items reached in the same order as by `kind`, over plain integers as large as the
// kind's items are in memory at the benchmark's size (bytes_per_item).
void PlainIntegers(benchmark::State& state, const TUpdateKind& kind) {
  LoadKyrnLibrary();
  const uint32_t measured = uint32_t(state.range(0));
  double bytesPerItem = 0;
  {
    TCommandHandler commands(nullptr);
    TContentList contents(commands, ContentListRows());
    auto collaboration = std::make_unique<TCollaboration>(contents);
    bytesPerItem = list_bench::ResidentBytesPerItem(measured, [&] { kind.Prepare(*collaboration, measured); });
  }
  list_bench::RunAgainstBaseline(state, [&](uint32_t items, double& runNs) {
    const uint32_t ops = OpsOf(kind, items);
    const double ns = list_bench::PlainIntegersNs(items, bytesPerItem, ops, [&](uint32_t op) { return kind.ItemOf(op, items); });
    runNs = ns * ops;
    return ns;
  });
  state.counters["bytes_per_item"] = bytesPerItem;
}

void ContentReply(benchmark::State& state) { Run(state, kContentReply); }
void EnterIcons(benchmark::State& state) { Run(state, kEnterIcons); }
void NewIcons(benchmark::State& state) { Run(state, kNewIcons); }
void UpdateReply(benchmark::State& state) { Run(state, kUpdateReply); }
void DeleteIcons(benchmark::State& state) { Run(state, kDeleteIcons); }
void DeleteContents(benchmark::State& state) { Run(state, kDeleteContents); }
void DeleteSharedIdContents(benchmark::State& state) { Run(state, kDeleteSharedIdContents); }
void DownloadComments(benchmark::State& state) { Run(state, kDownloadComments); }
void EditComments(benchmark::State& state) { Run(state, kEditComments); }
void NewComments(benchmark::State& state) { Run(state, kNewComments); }
void RemoveComments(benchmark::State& state) { Run(state, kRemoveComments); }
void ConferenceUsers(benchmark::State& state) { Run(state, kConferenceUsers); }

// The session's icons, a category's contents, a comment tree's comments and a conference's
// users are held to the
// content reply cap: their largest size is that cap.
#define CAPPED_SIZES \
  ->Arg(1000)->Arg(10000)->Arg(TContentList::kMaxReplyItems)->Iterations(3)->Unit(benchmark::kMillisecond)
BENCHMARK(ContentReply) CAPPED_SIZES;
BENCHMARK(EnterIcons) CAPPED_SIZES;
BENCHMARK_CAPTURE(PlainIntegers, EnterIcons, kEnterIcons) CAPPED_SIZES;
BENCHMARK(NewIcons) CAPPED_SIZES;
BENCHMARK(UpdateReply) CAPPED_SIZES;
BENCHMARK(DeleteIcons) CAPPED_SIZES;
BENCHMARK_CAPTURE(PlainIntegers, DeleteIcons, kDeleteIcons) CAPPED_SIZES;
BENCHMARK(DeleteContents) CAPPED_SIZES;
BENCHMARK_CAPTURE(PlainIntegers, DeleteContents, kDeleteContents) CAPPED_SIZES;
BENCHMARK(DeleteSharedIdContents) CAPPED_SIZES;
BENCHMARK(DownloadComments) CAPPED_SIZES;
BENCHMARK(EditComments) CAPPED_SIZES;
BENCHMARK_CAPTURE(PlainIntegers, EditComments, kEditComments) CAPPED_SIZES;
BENCHMARK(NewComments) CAPPED_SIZES;
BENCHMARK_CAPTURE(PlainIntegers, NewComments, kNewComments) CAPPED_SIZES;
BENCHMARK(RemoveComments) CAPPED_SIZES;
BENCHMARK_CAPTURE(PlainIntegers, RemoveComments, kRemoveComments) CAPPED_SIZES;
BENCHMARK(ConferenceUsers) CAPPED_SIZES;
BENCHMARK_CAPTURE(PlainIntegers, ConferenceUsers, kConferenceUsers) CAPPED_SIZES;

// The short check (--size_ratios), three rounds a case to keep the program near two seconds.
// A walk of the list or a rebuild of a view per item multiplies the cost per item by about the
// factor between the sizes, far past the bound of 4; the caches alone stay under it even when
// every item reached is a miss (3 to 3.5 at 65,536 here). The cases whose items are reached
// spread over the list, and those whose fault would cost far more than an item (a bulk reply
// parsed with a rebuild per item), check 8,000 items; those whose walk would be short against
// the item's own cost, 16,000.
// The cases that find their items by id check 64,000: a walk of the list per lookup costs a
// nanosecond or two an item, against some microseconds for the item itself, and stayed under the
// bound at 8,000 and 16,000 (1.7 to 3.2 times); at 64,000 it passes it 8 to 56 times over, where
// the index stays at 0.9 to 2.4.
constexpr kyrn_bench::SizeRatioLimits kEightTimes = {.Factor = 8, .Rounds = 3};
constexpr kyrn_bench::SizeRatioLimits kSixteenTimes = {.Factor = 16, .Rounds = 3};
constexpr kyrn_bench::SizeRatioLimits kSixtyFourTimes = {.Factor = 64, .Rounds = 3};
KYRN_SIZE_RATIO_CHECK(ContentReply, NsPerOp(kContentReply), kEightTimes);
KYRN_SIZE_RATIO_CHECK(EnterIcons, NsPerOp(kEnterIcons), kSixtyFourTimes);
KYRN_SIZE_RATIO_CHECK(NewIcons, NsPerOp(kNewIcons), kSixtyFourTimes);
KYRN_SIZE_RATIO_CHECK(UpdateReply, NsPerOp(kUpdateReply), kEightTimes);
KYRN_SIZE_RATIO_CHECK(DeleteIcons, NsPerOp(kDeleteIcons), kSixtyFourTimes);
KYRN_SIZE_RATIO_CHECK(DeleteContents, NsPerOp(kDeleteContents), kSixtyFourTimes);
KYRN_SIZE_RATIO_CHECK(DeleteSharedIdContents, NsPerOp(kDeleteSharedIdContents), kSixteenTimes);
KYRN_SIZE_RATIO_CHECK(DownloadComments, NsPerOp(kDownloadComments), kEightTimes);
KYRN_SIZE_RATIO_CHECK(EditComments, NsPerOp(kEditComments), kEightTimes);
KYRN_SIZE_RATIO_CHECK(NewComments, NsPerOp(kNewComments), kSixteenTimes);
KYRN_SIZE_RATIO_CHECK(RemoveComments, NsPerOp(kRemoveComments), kEightTimes);
KYRN_SIZE_RATIO_CHECK(ConferenceUsers, NsPerOp(kConferenceUsers), kSixteenTimes);

}  // namespace
}  // namespace velmora

KYRN_BENCHMARK_MAIN()
