// The flat id index against a node-based map, through insertions and removals that pile ids
// onto the same runs of slots, grow the array and shrink it again.
#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>

#include "utils/IdIndex.h"

namespace velmora {

TEST(IdIndex, FindsWhatAMapFindsThroughRunsGrowthAndShrinking) {
  TIdIndex<uint64_t> index;
  std::unordered_map<uint32_t, uint64_t> map;
  uint32_t state = 99;
  auto next = [&](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  };
  // Ids near each other and ids far apart (0 and the largest included); first mostly
  // insertions, then mostly removals, twice.
  auto someId = [&] {
    const uint32_t pick = next(3000);
    return pick < 2000 ? pick : 0xFFFFFFFFu - (pick - 2000) * 65537u;
  };
  for (int phase = 0; phase < 4; ++phase) {
    const bool growing = phase % 2 == 0;
    for (int step = 0; step < 20000; ++step) {
      const uint32_t id = someId();
      if (next(10) < (growing ? 7u : 2u)) {
        const uint64_t value = uint64_t(id) * 3 + 1;
        EXPECT_EQ(index.Emplace(id, value), map.try_emplace(id, value).first->second);
      } else {
        EXPECT_EQ(index.Erase(id), map.erase(id) == 1);
      }
      ASSERT_EQ(index.Size(), map.size());
      if (step % 500 == 0) {
        for (uint32_t probe = 0; probe < 2000; ++probe) {
          const auto found = map.find(probe);
          const uint64_t* held = index.Find(probe);
          ASSERT_EQ(held != nullptr, found != map.end()) << probe;
          if (held != nullptr) {
            EXPECT_EQ(*held, found->second);
          }
        }
        for (const auto& [key, value] : map) ASSERT_NE(index.Find(key), nullptr) << key;
      }
    }
  }
  index.Clear();
  EXPECT_EQ(index.Size(), 0u);
  EXPECT_EQ(index.Find(5), nullptr);
  EXPECT_FALSE(index.Erase(5));
  index.Emplace(5, 6);
  EXPECT_EQ(*index.Find(5), 6u);
}

}  // namespace velmora
