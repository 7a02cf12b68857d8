// The open-addressing table against a node-based map, through insertions and removals that grow
// the array, shrink it again and look entries up while a move between two arrays is under way,
// for hashes that spread the keys, pile them into a few runs, or all into one run that wraps
// round the array's end; with every move spread over later calls, and with small tables moved
// at once as by default.
#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "kyrn_open_table.hpp"

namespace {

// The hash of the case that runs.
uint64_t (*g_openTableHash)(uint32_t key) = nullptr;

struct OpenTableSlot {
  uint32_t Key;
  uint32_t Value;
  uint32_t Used;
};
struct OpenTablePolicy {
  using Slot = OpenTableSlot;
  static bool IsEmpty(const Slot& slot) { return slot.Used == 0; }
  static uint64_t HashOf(const Slot& slot) { return g_openTableHash(slot.Key); }
  static constexpr size_t kMinimumSlots = 16;
};
struct OpenTableSpreadPolicy : OpenTablePolicy {
  static constexpr size_t kEntriesMovedAtOnce = 0;
};

auto OpenTableKeyIs(uint32_t key) {
  return [key](const OpenTableSlot& slot) { return slot.Key == key; };
}

// Every entry of the map is found with its value, every other key of the range is not, and the
// table visits each entry once.
template <class Table>
void ExpectSameAsMap(const Table& table, const std::unordered_map<uint32_t, uint32_t>& map, uint32_t keyRange) {
  ASSERT_EQ(table.Size(), map.size());
  for (uint32_t key = 0; key < keyRange; ++key) {
    const OpenTableSlot* slot = table.Find(g_openTableHash(key), OpenTableKeyIs(key));
    const auto found = map.find(key);
    ASSERT_EQ(slot != nullptr, found != map.end()) << "key " << key;
    if (slot != nullptr) {
      ASSERT_EQ(slot->Value, found->second) << "key " << key;
    }
  }
  std::unordered_set<uint32_t> visited;
  table.ForEach([&](const OpenTableSlot& slot) { EXPECT_TRUE(visited.insert(slot.Key).second) << slot.Key; });
  EXPECT_EQ(visited.size(), map.size());
}

struct OpenTableCase {
  const char* Name;
  uint64_t (*Hash)(uint32_t key);
  uint32_t KeyRange;     // keys drawn from 0 to KeyRange - 1
  int StepsPerPhase;     // a growing phase, a shrinking one, twice
  int CheckEvery;        // steps between two whole comparisons
};

const OpenTableCase kOpenTableCases[] = {
    {"spread keys", [](uint32_t key) { return uint64_t(key); }, 6000, 12000, 97},
    {"runs of 64 keys", [](uint32_t key) { return uint64_t(key / 64); }, 3000, 6000, 61},
    {"every key in one run", [](uint32_t) { return uint64_t(5); }, 300, 1500, 7},
    {"keys far apart", [](uint32_t key) { return uint64_t(key) * uint64_t(0x100000001); }, 4000, 8000, 89},
    // Arrays of a few MiB, made ahead of growing; moves spread over many calls.
    {"many keys", [](uint32_t key) { return uint64_t(key); }, 120000, 200000, 25013},
};

template <class Policy>
void RunOpenTableCases() {
  for (const OpenTableCase& openCase : kOpenTableCases) {
    SCOPED_TRACE(openCase.Name);
    g_openTableHash = openCase.Hash;
    kyrn::OpenTable<Policy> table;
    std::unordered_map<uint32_t, uint32_t> map;
    uint32_t state = 12345;
    auto next = [&](uint32_t range) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % range;
    };
    size_t largest = 0;
    for (int phase = 0; phase < 4; ++phase) {
      const bool growing = phase % 2 == 0;
      for (int step = 0; step < openCase.StepsPerPhase; ++step) {
        const uint32_t key = next(openCase.KeyRange);
        if (next(10) < (growing ? 8u : 1u)) {
          const uint32_t value = key * 7 + 1;
          const auto [slot, inserted] = table.Insert(g_openTableHash(key), OpenTableKeyIs(key), {key, value, 1});
          ASSERT_EQ(inserted, map.try_emplace(key, value).second);
          ASSERT_EQ(slot->Key, key);
        } else {
          ASSERT_EQ(table.Erase(g_openTableHash(key), OpenTableKeyIs(key)), map.erase(key) == 1);
        }
        ASSERT_EQ(table.Size(), map.size());
        ASSERT_LE(table.Size() * 2, table.SlotCount());
        largest = std::max(largest, table.SlotCount());
        if (step % openCase.CheckEvery == 0) ExpectSameAsMap(table, map, openCase.KeyRange);
        if (::testing::Test::HasFatalFailure()) return;
      }
      ExpectSameAsMap(table, map, openCase.KeyRange);
    }
    // The array grew with the entries and shrank again as they went.
    EXPECT_GE(largest, size_t(openCase.KeyRange) / 2);
    while (!map.empty()) {
      const uint32_t key = map.begin()->first;
      ASSERT_TRUE(table.Erase(g_openTableHash(key), OpenTableKeyIs(key)));
      map.erase(key);
    }
    EXPECT_EQ(table.SlotCount(), Policy::kMinimumSlots);
    ExpectSameAsMap(table, map, openCase.KeyRange);

    // A reset table takes the entries it was sized for without growing, and is empty.
    for (uint32_t key = 0; key < 500; ++key) table.Insert(g_openTableHash(key), OpenTableKeyIs(key), {key, key, 1});
    table.Reset(100);
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(g_openTableHash(3), OpenTableKeyIs(3)), nullptr);
    const size_t slots = table.SlotCount();
    for (uint32_t key = 0; key < 100; ++key) table.Insert(g_openTableHash(key), OpenTableKeyIs(key), {key, key, 1});
    EXPECT_EQ(table.SlotCount(), slots);
    ASSERT_NE(table.Find(g_openTableHash(99), OpenTableKeyIs(99)), nullptr);
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.SlotCount(), 0u);
    EXPECT_FALSE(table.Erase(g_openTableHash(3), OpenTableKeyIs(3)));
  }
}

TEST(OpenTable, FindsWhatAMapFindsThroughGrowthShrinkingAndMoves) {
  {
    SCOPED_TRACE("every move spread");
    RunOpenTableCases<OpenTableSpreadPolicy>();
  }
  SCOPED_TRACE("small tables moved at once");
  RunOpenTableCases<OpenTablePolicy>();
}

}  // namespace
