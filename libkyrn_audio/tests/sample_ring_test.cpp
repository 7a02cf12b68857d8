// The bounded buffer: whole blocks in or dropped and counted, bytes out in order, silence
// when the buffer runs dry.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sample_ring.h"

namespace {

using kyrn::audio::SampleRing;
using Bytes = std::vector<uint8_t>;

Bytes counting(size_t length, uint8_t first) {
  Bytes bytes(length);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST(SampleRing, BlocksThatDoNotFitAreDroppedWholeAndCounted) {
  SampleRing ring(16);
  EXPECT_TRUE(ring.push(counting(12, 1).data(), 12));
  EXPECT_FALSE(ring.push(counting(8, 1).data(), 8)); // 4 bytes free: nothing of it goes in
  EXPECT_EQ(ring.queuedBytes(), 12u);
  EXPECT_TRUE(ring.push(counting(4, 13).data(), 4)); // exactly full
  EXPECT_FALSE(ring.push(counting(4, 1).data(), 4));
  EXPECT_EQ(ring.droppedBytes(), 12u);

  Bytes out(16);
  ring.pull(out.data(), out.size());
  EXPECT_EQ(out, counting(16, 1));
  EXPECT_TRUE(ring.push(counting(16, 1).data(), 16)); // room again after the pull
}

TEST(SampleRing, PullKeepsOrderAcrossTheWrapAndFillsSilence) {
  SampleRing ring(10);
  Bytes out(6);
  ASSERT_TRUE(ring.push(counting(6, 1).data(), 6));
  ring.pull(out.data(), 6);
  ASSERT_TRUE(ring.push(counting(8, 20).data(), 8)); // wraps past the end
  Bytes wrapped(8);
  ring.pull(wrapped.data(), 8);
  EXPECT_EQ(wrapped, counting(8, 20));

  ASSERT_TRUE(ring.push(counting(2, 50).data(), 2));
  Bytes partly(6, 0xEE);
  ring.pull(partly.data(), partly.size());
  EXPECT_EQ(partly, (Bytes{50, 51, 0, 0, 0, 0}));
  EXPECT_EQ(ring.queuedBytes(), 0u);
  EXPECT_EQ(ring.droppedBytes(), 0u);
}

} // namespace
