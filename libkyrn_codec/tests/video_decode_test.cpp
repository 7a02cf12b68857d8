// Decoding pictures made by FFmpeg's encoders, and raw pictures, through the library.

#include <gtest/gtest.h>

#include <string>

#include "codec_test_support.h"
#include "synthetic_encoder.h"
#include "CasePrinting.h"

namespace kyrn::codec::test {
namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct EncodedCase {
  const char *name;
  uint8_t format;
  bool globalHeader;  // parameter sets in the extra data rather than in the first frame
  double maxError;    // mean absolute error per component allowed against the source
};

const EncodedCase kEncodedCases[] = {
    {"H264", KYRN_CODEC_FORMAT_H264, false, 6.0},
    {"H264ExtraData", KYRN_CODEC_FORMAT_H264, true, 6.0},
    {"HEVC", KYRN_CODEC_FORMAT_HEVC, false, 6.0},
    {"MPEG4", KYRN_CODEC_FORMAT_MPEG4, false, 6.0},
    {"MPEG4ExtraData", KYRN_CODEC_FORMAT_MPEG4, true, 6.0},
    {"MJPEG", KYRN_CODEC_FORMAT_MJPEG, false, 6.0},
};

class EncodedVideoTest : public ::testing::TestWithParam<EncodedCase> {
 protected:
  void SetUp() override {
    if (!syntheticEncoderAvailable(GetParam().format)) GTEST_SKIP() << "encoder missing";
  }

  kyrn_codec_params inputParams(const SyntheticVideoEncoder &encoder, int width = kWidth,
                                int height = kHeight) const {
    kyrn_codec_params input = videoParams(GetParam().format, width, height);
    setExtraData(input, encoder.extraData());
    return input;
  }
};

// Every frame gives one whole ARGB picture from the first frame on, close to the source and
// opaque everywhere.
TEST_P(EncodedVideoTest, EveryFrameDecodesToTheSourcePictureInArgb) {
  SyntheticVideoEncoder encoder(GetParam().format, kWidth, kHeight, GetParam().globalHeader);
  kyrn_codec_params input = inputParams(encoder);
  const kyrn_codec_params output = videoParams(KYRN_CODEC_FORMAT_ARGB, kWidth, kHeight);
  TestDecoder decoder(input, output);
  kyrn_codec_params_freedata(&input);  // the decoder keeps its own copy
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  ASSERT_EQ(decoder.decodedSize, kWidth * kHeight * 4);

  for (int index = 0; index < kFrames; ++index) {
    SCOPED_TRACE("frame " + std::to_string(index));
    const std::vector<uint32_t> source = syntheticPicture(kWidth, kHeight, index);
    ASSERT_EQ(decoder.convert(encoder.encode(source.data())), KYRN_CODEC_OK);
    ASSERT_EQ(decoder.outputLength, kWidth * kHeight * 4);
    EXPECT_TRUE(allOpaque(decoder.pixels(), source.size()));
    EXPECT_LT(meanAbsError(decoder.pixels(), source.data(), source.size()), GetParam().maxError);
  }
}

TEST_P(EncodedVideoTest, I420OutputHasThePlanarSize) {
  SyntheticVideoEncoder encoder(GetParam().format, kWidth, kHeight, GetParam().globalHeader);
  kyrn_codec_params input = inputParams(encoder);
  TestDecoder decoder(input, videoParams(KYRN_CODEC_FORMAT_I420, kWidth, kHeight));
  kyrn_codec_params_freedata(&input);
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  ASSERT_EQ(decoder.decodedSize, kWidth * kHeight * 3 / 2);

  // A uniform grey picture gives a uniform luma plane of the matching video-range value.
  const std::vector<uint32_t> grey(static_cast<size_t>(kWidth) * kHeight, 0xFF808080u);
  ASSERT_EQ(decoder.convert(encoder.encode(grey.data())), KYRN_CODEC_OK);
  ASSERT_EQ(decoder.outputLength, kWidth * kHeight * 3 / 2);
  const int expectedLuma = 16 + 128 * 219 / 255;
  for (int i = 0; i < kWidth * kHeight; i += 97) {
    ASSERT_NEAR(decoder.buffer[static_cast<size_t>(i)], expectedLuma, 4) << "pixel " << i;
  }
}

// The output record asks for another size than the stream's: pictures are scaled to it.
TEST_P(EncodedVideoTest, PicturesAreScaledToTheOutputSize) {
  SyntheticVideoEncoder encoder(GetParam().format, kWidth, kHeight, GetParam().globalHeader);
  kyrn_codec_params input = inputParams(encoder);
  TestDecoder decoder(input, videoParams(KYRN_CODEC_FORMAT_ARGB, kWidth / 2, kHeight / 2));
  kyrn_codec_params_freedata(&input);
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  ASSERT_EQ(decoder.decodedSize, kWidth / 2 * kHeight / 2 * 4);

  const std::vector<uint32_t> source = syntheticPicture(kWidth, kHeight, 0);
  ASSERT_EQ(decoder.convert(encoder.encode(source.data())), KYRN_CODEC_OK);
  ASSERT_EQ(decoder.outputLength, decoder.decodedSize);
  const std::vector<uint32_t> expected = syntheticPicture(kWidth / 2, kHeight / 2, 0);
  // The moving square sits elsewhere at half size; the gradients dominate the comparison.
  EXPECT_LT(meanAbsError(decoder.pixels(), expected.data(), expected.size()), 20.0);
  EXPECT_TRUE(allOpaque(decoder.pixels(), expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncodedVideoTest, ::testing::ValuesIn(kEncodedCases),
                         kyrn_testing::CaseName());

// Streams whose pictures differ from the announced size; one stream layout per codec.
class AnnouncedSizeTest : public EncodedVideoTest {};

const EncodedCase kAnnouncedSizeCases[] = {
    kEncodedCases[0], kEncodedCases[2], kEncodedCases[3], kEncodedCases[5]};

// A stream whose pictures are larger or smaller than announced still fills exactly the
// announced picture (the buffer is sized for the announced one).
TEST_P(AnnouncedSizeTest, StreamOfAnotherSizeThanAnnouncedFillsTheAnnouncedPicture) {
  for (const auto &[streamWidth, streamHeight] : {std::pair{kWidth * 2, kHeight * 2},
                                                  std::pair{kWidth / 2, kHeight / 2}}) {
    SCOPED_TRACE(std::to_string(streamWidth) + "x" + std::to_string(streamHeight));
    SyntheticVideoEncoder encoder(GetParam().format, streamWidth, streamHeight);
    kyrn_codec_params input = inputParams(encoder, kWidth, kHeight);
    TestDecoder decoder(input, videoParams(KYRN_CODEC_FORMAT_ARGB, kWidth, kHeight));
    kyrn_codec_params_freedata(&input);
    ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
    for (int index = 0; index < 3; ++index) {
      const std::vector<uint32_t> source = syntheticPicture(streamWidth, streamHeight, index);
      ASSERT_EQ(decoder.convert(encoder.encode(source.data())), KYRN_CODEC_OK);
      ASSERT_EQ(decoder.outputLength, kWidth * kHeight * 4);
      EXPECT_TRUE(allOpaque(decoder.pixels(), static_cast<size_t>(kWidth) * kHeight));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AnnouncedSizeTest, ::testing::ValuesIn(kAnnouncedSizeCases),
                         kyrn_testing::CaseName());

TEST(RawVideoTest, ArgbPassesThroughExactlyWithOpaqueAlpha) {
  TestDecoder decoder(videoParams(KYRN_CODEC_FORMAT_ARGB, 33, 17),
                      videoParams(KYRN_CODEC_FORMAT_ARGB, 33, 17));
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  std::vector<uint32_t> source = syntheticPicture(33, 17, 3);
  ASSERT_EQ(decoder.convert(asBytes(source)), KYRN_CODEC_OK);
  ASSERT_EQ(decoder.outputLength, 33 * 17 * 4);
  EXPECT_EQ(0, std::memcmp(decoder.pixels(), source.data(), source.size() * 4));

  // A source alpha other than 0xFF comes out opaque, the colour untouched.
  std::vector<uint32_t> translucent = source;
  for (uint32_t &pixel : translucent) pixel &= 0x00FFFFFFu;
  ASSERT_EQ(decoder.convert(asBytes(translucent)), KYRN_CODEC_OK);
  EXPECT_EQ(0, std::memcmp(decoder.pixels(), source.data(), source.size() * 4));
}

TEST(RawVideoTest, ArgbOfTheWrongLengthIsRefused) {
  TestDecoder decoder(videoParams(KYRN_CODEC_FORMAT_ARGB, 16, 16),
                      videoParams(KYRN_CODEC_FORMAT_ARGB, 16, 16));
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  for (size_t length : {size_t{1}, size_t{16 * 16 * 4 - 1}, size_t{16 * 16 * 4 + 4}}) {
    EXPECT_NE(decoder.convert(std::vector<uint8_t>(length, 0x55)), KYRN_CODEC_OK) << length;
    EXPECT_EQ(decoder.outputLength, 0);
  }
}

TEST(RawVideoTest, ArgbIsScaledAndConvertedToI420) {
  TestDecoder scaled(videoParams(KYRN_CODEC_FORMAT_ARGB, 64, 48),
                     videoParams(KYRN_CODEC_FORMAT_ARGB, 32, 24));
  ASSERT_EQ(scaled.result, KYRN_CODEC_OK);
  const std::vector<uint32_t> flat(64 * 48, 0xFF204060u);
  ASSERT_EQ(scaled.convert(asBytes(flat)), KYRN_CODEC_OK);
  ASSERT_EQ(scaled.outputLength, 32 * 24 * 4);
  EXPECT_LT(meanAbsError(scaled.pixels(), std::vector<uint32_t>(32 * 24, 0xFF204060u).data(),
                         32 * 24),
            1.5);

  // Odd sizes: chroma planes round up.
  TestDecoder planar(videoParams(KYRN_CODEC_FORMAT_ARGB, 15, 9),
                     videoParams(KYRN_CODEC_FORMAT_I420, 15, 9));
  ASSERT_EQ(planar.result, KYRN_CODEC_OK);
  ASSERT_EQ(planar.decodedSize, 15 * 9 + 2 * 8 * 5);
  ASSERT_EQ(planar.convert(asBytes(std::vector<uint32_t>(15 * 9, 0xFF808080u))), KYRN_CODEC_OK);
  EXPECT_EQ(planar.outputLength, planar.decodedSize);
}

}  // namespace
}  // namespace kyrn::codec::test

// libx265 (the HEVC encoder that makes the test streams) keeps some memory until the process
// ends; the leak checker of sanitizer builds is told so. Unused in other builds.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() { return "leak:libx265.so\n"; }
