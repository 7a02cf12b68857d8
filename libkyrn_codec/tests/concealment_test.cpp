// One damaged packet in a stream from a real server: the decoder shows what FFmpeg's error
// concealment makes of it and goes on decoding the frames after it, rather than refusing every
// picture until the next key frame. The render showcase_concealment.png (in the tests' working
// folder) shows, left to right: the source picture of the damaged frame, its concealed decode,
// and the decode of the last frame of the stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "synthetic_encoder.h"

namespace kyrn::codec::test {
namespace {

constexpr int kDamagedFrame = 3;

// Flips a stretch of bytes in the middle of the packet: the slice data, past the headers.
void damage(std::vector<uint8_t> &frame) {
  const size_t middle = frame.size() / 2;
  for (size_t i = middle; i < std::min(frame.size(), middle + 16); ++i) frame[i] ^= 0xA5;
}

// The pictures side by side in one ARGB strip.
std::vector<uint32_t> sideBySide(const std::vector<std::vector<uint32_t>> &pictures) {
  const int count = static_cast<int>(pictures.size());
  std::vector<uint32_t> strip(static_cast<size_t>(kWidth) * count * kHeight);
  for (int index = 0; index < count; ++index) {
    for (int y = 0; y < kHeight; ++y) {
      std::copy_n(pictures[index].begin() + static_cast<ptrdiff_t>(y) * kWidth, kWidth,
                  strip.begin() + (static_cast<ptrdiff_t>(y) * count + index) * kWidth);
    }
  }
  return strip;
}

TEST(ErrorConcealment, ADamagedPacketGivesAConcealedPictureAndTheStreamGoesOn) {
  if (!syntheticEncoderAvailable(KYRN_CODEC_FORMAT_H264)) GTEST_SKIP() << "encoder missing";
  SyntheticVideoEncoder encoder(KYRN_CODEC_FORMAT_H264, kWidth, kHeight);
  std::vector<std::vector<uint32_t>> sources;
  std::vector<std::vector<uint8_t>> frames;
  for (int index = 0; index < kFrames; ++index) {
    sources.push_back(syntheticPicture(kWidth, kHeight, index));
    frames.push_back(encoder.encode(sources.back().data()));
  }
  damage(frames[kDamagedFrame]);

  kyrn_codec_params input = videoParams(KYRN_CODEC_FORMAT_H264, kWidth, kHeight);
  const kyrn_codec_params output = videoParams(KYRN_CODEC_FORMAT_ARGB, kWidth, kHeight);
  TestDecoder decoder(input, output);
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  std::vector<std::vector<uint32_t>> decoded;
  for (int index = 0; index < kFrames; ++index) {
    SCOPED_TRACE("frame " + std::to_string(index));
    ASSERT_EQ(decoder.convert(frames[index]), KYRN_CODEC_OK);
    ASSERT_EQ(decoder.outputLength, decoder.decodedSize);
    EXPECT_TRUE(allOpaque(decoder.pixels(), pixels));
    decoded.emplace_back(decoder.pixels(), decoder.pixels() + pixels);
  }
  const double concealedError =
      meanAbsError(decoded[kDamagedFrame].data(), sources[kDamagedFrame].data(), pixels);
  const double lastError = meanAbsError(decoded.back().data(), sources.back().data(), pixels);
  std::cout << "mean error per component: damaged frame " << concealedError << ", last frame "
            << lastError << "\n";
  // Concealment repairs the damaged area from its surroundings and the previous picture: the
  // picture stays close to the source, and so do the frames that refer to it.
  EXPECT_LT(concealedError, 30.0);
  EXPECT_LT(lastError, 30.0);

  const std::vector<uint32_t> strip =
      sideBySide({sources[kDamagedFrame], decoded[kDamagedFrame], decoded.back()});
  EXPECT_TRUE(writePng("showcase_concealment.png", strip.data(), kWidth * 3, kHeight));
}

}  // namespace
}  // namespace kyrn::codec::test
