// A video decoder's output size changed between frames: the pictures follow it, scaled in the
// pass that converts them, and never a byte is written past the new picture.

#include <gtest/gtest.h>

#include <string>

#include "codec_test_support.h"
#include "synthetic_encoder.h"
#include "CasePrinting.h"

namespace kyrn::codec::test {
namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One parameter of OutputSizeTest: a display name and the format given to both the encoder and the
// decoder.
struct ResizedCodecCase {
  const char *name;
  uint8_t format;
};

// H.264 gives video-range 4:2:0 pictures, Motion JPEG full-range ones.
const ResizedCodecCase kResizedCodecs[] = {
    {"H264", KYRN_CODEC_FORMAT_H264},
    {"MJPEG", KYRN_CODEC_FORMAT_MJPEG},
};

class OutputSizeTest : public ::testing::TestWithParam<ResizedCodecCase> {
 protected:
  void SetUp() override {
    if (!syntheticEncoderAvailable(GetParam().format)) GTEST_SKIP() << "encoder missing";
  }
};

// Past the picture, a guard that the decoder must leave as it was.
constexpr size_t kGuardBytes = 256;
constexpr uint8_t kGuardByte = 0xA5;

TEST_P(OutputSizeTest, PicturesFollowTheSizeSetBetweenFrames) {
  SyntheticVideoEncoder encoder(GetParam().format, kWidth, kHeight);
  kyrn_codec_params input = videoParams(GetParam().format, kWidth, kHeight);
  // The decoder starts at the stream's own size; each loop pass changes the output size before
  // decoding the next frame.
  TestDecoder decoder(input, videoParams(KYRN_CODEC_FORMAT_ARGB, kWidth, kHeight));
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);

  struct Size {
    int width;
    int height;
  };
  // Odd widths and heights, shrinking and enlarging, one way only, and back to the stream's.
  const Size sizes[] = {{161, 121}, {640, 480}, {797, 3}, {318, 240}, {1, 1}, {0, 0}, {kWidth, kHeight}};
  int index = 0;
  for (const Size size : sizes) {
    // A 0x0 entry asks for the stream's own size, so the expected size falls back to kWidth x
    // kHeight.
    const int width = size.width == 0 ? kWidth : size.width;
    const int height = size.height == 0 ? kHeight : size.height;
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    int decodedSize = -1;
    ASSERT_EQ(kyrn_codec_set_output_size(decoder.decoder, size.width, size.height, &decodedSize), KYRN_CODEC_OK);
    // Four bytes per ARGB pixel, e.g. 161 x 121 x 4 = 77924.
    ASSERT_EQ(decodedSize, width * height * 4);

    // The buffer holds the new picture plus kGuardBytes of guard. Only decodedSize is passed as
    // its capacity, so a write into the tail shows as a changed guard byte.
    std::vector<uint8_t> output(static_cast<size_t>(decodedSize) + kGuardBytes, kGuardByte);
    // index++ gives each size a new picture of the moving pattern, always encoded at the stream's
    // size; scaling happens only in the decoder.
    const std::vector<uint32_t> source = syntheticPicture(kWidth, kHeight, index++);
    const std::vector<uint8_t> frame = encoder.encode(source.data());
    int written = 0;
    ASSERT_EQ(kyrn_codec_convert(decoder.decoder, frame.data(), static_cast<int>(frame.size()), output.data(),
                                 decodedSize, &written),
              KYRN_CODEC_OK);
    ASSERT_EQ(written, decodedSize);
    for (size_t i = static_cast<size_t>(decodedSize); i < output.size(); ++i) {
      ASSERT_EQ(output[i], kGuardByte) << "written " << i - static_cast<size_t>(decodedSize) << " bytes past";
    }
    const auto *pixels = reinterpret_cast<const uint32_t *>(output.data());
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    EXPECT_TRUE(allOpaque(pixels, count));
    // Tiny outputs such as 797x3 and 1x1 are checked only for length, the guard and opacity.
    if (width >= 16 && height >= 16) {
      // The moving square lands elsewhere when scaled; the gradients dominate the comparison.
      const std::vector<uint32_t> expected = syntheticPicture(width, height, index - 1);
      // The expected picture is the pattern drawn directly at the new size, with index - 1 because
      // index was already advanced for this frame.
      EXPECT_LT(meanAbsError(pixels, expected.data(), count), 20.0);
    }
  }
}

TEST_P(OutputSizeTest, ARefusedSizeLeavesThePicturesAsTheyWere) {
  SyntheticVideoEncoder encoder(GetParam().format, kWidth, kHeight);
  kyrn_codec_params input = videoParams(GetParam().format, kWidth, kHeight);
  // Output starts at half the stream's size, so a refused change that still took effect would show
  // as a different length at the end.
  TestDecoder decoder(input, videoParams(KYRN_CODEC_FORMAT_ARGB, kWidth / 2, kHeight / 2));
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);

  struct Refused {
    int width;
    int height;
  };
  // Each entry breaks one rule: a single zero side, a negative side, a width one past
  // KYRN_CODEC_MAX_DIMENSION, or a height of 65536. Only 0x0 together is accepted, as the test
  // above shows.
  const Refused refused[] = {{0, 10}, {10, 0}, {-1, 10}, {KYRN_CODEC_MAX_DIMENSION + 1, 1}, {1, 1 << 16}};
  for (const Refused size : refused) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    int decodedSize = -1;
    EXPECT_EQ(kyrn_codec_set_output_size(decoder.decoder, size.width, size.height, &decodedSize),
              KYRN_CODEC_ERROR_SIZE);
    // A refusal still writes 0 into decodedSize, replacing the -1 it started with.
    EXPECT_EQ(decodedSize, 0);
  }
  const std::vector<uint32_t> source = syntheticPicture(kWidth, kHeight, 0);
  ASSERT_EQ(decoder.convert(encoder.encode(source.data())), KYRN_CODEC_OK);
  EXPECT_EQ(decoder.outputLength, kWidth / 2 * kHeight / 2 * 4);
}

INSTANTIATE_TEST_SUITE_P(Codecs, OutputSizeTest, ::testing::ValuesIn(kResizedCodecs), kyrn_testing::CaseName());

TEST(OutputSizeArguments, OnlyVideoDecodersTakeAnOutputSize) {
  int decodedSize = -1;
  // A null decoder is refused and still zeroes decodedSize.
  EXPECT_EQ(kyrn_codec_set_output_size(nullptr, 10, 10, &decodedSize), KYRN_CODEC_ERROR_ARGUMENT);
  EXPECT_EQ(decodedSize, 0);

  const kyrn_codec_params pcm = audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2);
  TestDecoder audio(pcm, pcm);
  ASSERT_EQ(audio.result, KYRN_CODEC_OK);
  // An audio decoder has no picture size, so the call is an argument error.
  EXPECT_EQ(kyrn_codec_set_output_size(audio.decoder, 10, 10, &decodedSize), KYRN_CODEC_ERROR_ARGUMENT);

  const kyrn_codec_params raw = videoParams(KYRN_CODEC_FORMAT_ARGB, 8, 8);
  TestDecoder video(raw, raw);
  ASSERT_EQ(video.result, KYRN_CODEC_OK);
  // A null decodedSize pointer is refused even by a video decoder that would take the size.
  EXPECT_EQ(kyrn_codec_set_output_size(video.decoder, 10, 10, nullptr), KYRN_CODEC_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_codec_set_output_size(video.decoder, 4, 2, &decodedSize), KYRN_CODEC_OK);
  // A raw ARGB decoder takes a new size too: 4 x 2 x 4 = 32 bytes.
  EXPECT_EQ(decodedSize, 4 * 2 * 4);
}

}  // namespace
}  // namespace kyrn::codec::test
