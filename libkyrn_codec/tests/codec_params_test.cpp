// Records and decoder creation: defaults, freeing, the sizes reported and what is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec_test_support.h"
#include "CasePrinting.h"

namespace kyrn::codec::test {
namespace {

TEST(CodecParamsTest, InitClearsTheRecordAndFreedataFreesTheExtraData) {
  kyrn_codec_params params;
  // Filling the record with 0xAB bytes means init must clear every checked field itself rather
  // than find them already zero.
  std::memset(&params, 0xAB, sizeof params);
  kyrn_codec_params_init(&params);
  EXPECT_EQ(params.format, 0);
  EXPECT_EQ(params.width, 0);
  EXPECT_EQ(params.channels, 0);
  EXPECT_EQ(params.extra_data, nullptr);
  EXPECT_EQ(params.extra_size, 0);

  setExtraData(params, {1, 2, 3});
  ASSERT_NE(params.extra_data, nullptr);
  // Freeing nulls the pointer and zeroes the size, so the second call finds nothing to free.
  kyrn_codec_params_freedata(&params);  // the address sanitizer reports a leak otherwise
  EXPECT_EQ(params.extra_data, nullptr);
  EXPECT_EQ(params.extra_size, 0);
  kyrn_codec_params_freedata(&params);  // twice is harmless

  // Each of these calls accepts null and does nothing.
  kyrn_codec_params_init(nullptr);
  kyrn_codec_params_freedata(nullptr);
  kyrn_codec_destroy(nullptr);
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct SizeCase {
  const char *name;
  kyrn_codec_params input;
  kyrn_codec_params output;
  // The bytes of one output frame: 4 per pixel for ARGB, and w·h·3/2 for even-sized I420.
  int decodedSize;
};

const SizeCase kSizeCases[] = {
    {"ArgbFromH264", videoParams(KYRN_CODEC_FORMAT_H264, 320, 240),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 320, 240), 320 * 240 * 4},
    {"I420FromMjpeg", videoParams(KYRN_CODEC_FORMAT_MJPEG, 320, 240),
     videoParams(KYRN_CODEC_FORMAT_I420, 320, 240), 320 * 240 * 3 / 2},
    {"OddI420RoundsChromaUp", videoParams(KYRN_CODEC_FORMAT_HEVC, 321, 241),
     videoParams(KYRN_CODEC_FORMAT_I420, 321, 241), 321 * 241 + 2 * 161 * 121},
    {"OutputSizeZeroMeansTheStreams", videoParams(KYRN_CODEC_FORMAT_MPEG4, 64, 32),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 0, 0), 64 * 32 * 4},
    {"ScaledOutput", videoParams(KYRN_CODEC_FORMAT_ARGB, 64, 32),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 8, 4), 8 * 4 * 4},
    {"LargestPicture", videoParams(KYRN_CODEC_FORMAT_H264, 8192, 8192),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 8192, 8192), 8192 * 8192 * 4},
    {"AacAudio", audioParams(KYRN_CODEC_FORMAT_AAC, 44100, 2),
     audioParams(KYRN_CODEC_FORMAT_PCM, 44100, 2), KYRN_CODEC_AUDIO_OUTPUT_BYTES},
    {"RawAudio", audioParams(KYRN_CODEC_FORMAT_PCM, 8000, 1),
     audioParams(KYRN_CODEC_FORMAT_PCM, 8000, 1), KYRN_CODEC_AUDIO_OUTPUT_BYTES},
    {"OpusAudio", audioParams(KYRN_CODEC_FORMAT_OPUS, 48000, 2),
     audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2), KYRN_CODEC_AUDIO_OUTPUT_BYTES},
};

class DecodedSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DecodedSizeTest, CreateReportsTheBytesOfOneOutputFrame) {
  kyrn_codec *decoder = nullptr;
  // Starting at -1 shows that create really wrote the size.
  int decodedSize = -1;
  ASSERT_EQ(kyrn_codec_create(&decoder, &GetParam().input, &GetParam().output, &decodedSize),
            KYRN_CODEC_OK);
  EXPECT_NE(decoder, nullptr);
  EXPECT_EQ(decodedSize, GetParam().decodedSize);
  kyrn_codec_destroy(decoder);
}

INSTANTIATE_TEST_SUITE_P(Records, DecodedSizeTest, ::testing::ValuesIn(kSizeCases),
                         kyrn_testing::CaseName());

// The record only points at `data` and does not own it, so these records are never passed to
// freedata.
kyrn_codec_params withExtra(kyrn_codec_params params, uint8_t *data, int size) {
  params.extra_data = data;
  params.extra_size = size;
  return params;
}

// These bytes serve as extra data and as a non-null decoder value that create must overwrite.
uint8_t someBytes[4] = {0, 0, 0, 1};

struct RefusedCase {
  const char *name;
  kyrn_codec_params input;
  kyrn_codec_params output;
  int error;
};

const RefusedCase kRefusedCases[] = {
    {"WidthZero", videoParams(KYRN_CODEC_FORMAT_H264, 0, 240),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 320, 240), KYRN_CODEC_ERROR_SIZE},
    {"Width9000", videoParams(KYRN_CODEC_FORMAT_H264, 9000, 240),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 9000, 240), KYRN_CODEC_ERROR_SIZE},
    {"HeightNegative", videoParams(KYRN_CODEC_FORMAT_ARGB, 320, -240),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 320, 240), KYRN_CODEC_ERROR_SIZE},
    {"OutputWidth9000", videoParams(KYRN_CODEC_FORMAT_H264, 320, 240),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 9000, 240), KYRN_CODEC_ERROR_SIZE},
    {"OutputHeightOnlyZero", videoParams(KYRN_CODEC_FORMAT_H264, 320, 240),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 320, 0), KYRN_CODEC_ERROR_SIZE},
    {"UnknownInput", videoParams(0x20, 320, 240), videoParams(KYRN_CODEC_FORMAT_ARGB, 320, 240),
     KYRN_CODEC_ERROR_UNSUPPORTED},
    {"UnknownOutput", videoParams(KYRN_CODEC_FORMAT_H264, 320, 240), videoParams(0x03, 320, 240),
     KYRN_CODEC_ERROR_UNSUPPORTED},
    {"I420IsNoInput", videoParams(KYRN_CODEC_FORMAT_I420, 320, 240),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 320, 240), KYRN_CODEC_ERROR_UNSUPPORTED},
    {"H264IsNoOutput", videoParams(KYRN_CODEC_FORMAT_H264, 320, 240),
     videoParams(KYRN_CODEC_FORMAT_H264, 320, 240), KYRN_CODEC_ERROR_UNSUPPORTED},
    {"VideoToAudio", videoParams(KYRN_CODEC_FORMAT_H264, 320, 240),
     audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2), KYRN_CODEC_ERROR_UNSUPPORTED},
    {"AudioToVideo", audioParams(KYRN_CODEC_FORMAT_AAC, 48000, 2),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 320, 240), KYRN_CODEC_ERROR_UNSUPPORTED},
    {"SampleRateZero", audioParams(KYRN_CODEC_FORMAT_PCM, 0, 2),
     audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2), KYRN_CODEC_ERROR_SIZE},
    {"ChannelsZero", audioParams(KYRN_CODEC_FORMAT_AAC, 48000, 0),
     audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2), KYRN_CODEC_ERROR_SIZE},
    {"NineChannels", audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 9),
     audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2), KYRN_CODEC_ERROR_SIZE},
    {"ExtraSizeNegative", withExtra(videoParams(KYRN_CODEC_FORMAT_H264, 32, 32), someBytes, -1),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 32, 32), KYRN_CODEC_ERROR_SIZE},
    {"ExtraSizeHuge", withExtra(videoParams(KYRN_CODEC_FORMAT_H264, 32, 32), someBytes, 1 << 30),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 32, 32), KYRN_CODEC_ERROR_SIZE},
    {"ExtraSizeWithoutData", withExtra(videoParams(KYRN_CODEC_FORMAT_H264, 32, 32), nullptr, 4),
     videoParams(KYRN_CODEC_FORMAT_ARGB, 32, 32), KYRN_CODEC_ERROR_ARGUMENT},
};

class RefusedRecordTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRecordTest, CreateFailsAndHandsOutNothing) {
  // The pointer starts out non-null, so the nullptr check proves that failure clears it.
  kyrn_codec *decoder = reinterpret_cast<kyrn_codec *>(&someBytes);
  int decodedSize = -1;
  EXPECT_EQ(kyrn_codec_create(&decoder, &GetParam().input, &GetParam().output, &decodedSize),
            GetParam().error);
  EXPECT_EQ(decoder, nullptr);
  EXPECT_EQ(decodedSize, 0);
}

// Both suites use the Records prefix; their different test suite names keep them apart.
INSTANTIATE_TEST_SUITE_P(Records, RefusedRecordTest, ::testing::ValuesIn(kRefusedCases),
                         kyrn_testing::CaseName());

TEST(CodecCallTest, NullArgumentsAreRefused) {
  const kyrn_codec_params video = videoParams(KYRN_CODEC_FORMAT_ARGB, 4, 4);
  kyrn_codec *decoder = nullptr;
  int size = 0;
  EXPECT_EQ(kyrn_codec_create(nullptr, &video, &video, &size), KYRN_CODEC_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_codec_create(&decoder, nullptr, &video, &size), KYRN_CODEC_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_codec_create(&decoder, &video, nullptr, &size), KYRN_CODEC_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_codec_create(&decoder, &video, &video, nullptr), KYRN_CODEC_ERROR_ARGUMENT);

  // A 4 × 4 raw ARGB frame is 4 × 4 × 4 = 64 bytes, exactly the frame and output sizes used below.
  ASSERT_EQ(kyrn_codec_create(&decoder, &video, &video, &size), KYRN_CODEC_OK);
  std::vector<uint8_t> frame(64, 0), output(64, 0);
  int length = -1;
  EXPECT_EQ(kyrn_codec_convert(nullptr, frame.data(), 64, output.data(), 64, &length),
            KYRN_CODEC_ERROR_ARGUMENT);
  // Even a call refused for a null decoder sets the output length to 0.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(kyrn_codec_convert(decoder, nullptr, 64, output.data(), 64, &length),
            KYRN_CODEC_ERROR_ARGUMENT);
  // A negative length is an argument error. Six bytes of audio, by contrast, was a decode error.
  EXPECT_EQ(kyrn_codec_convert(decoder, frame.data(), -1, output.data(), 64, &length),
            KYRN_CODEC_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_codec_convert(decoder, frame.data(), 64, nullptr, 64, &length),
            KYRN_CODEC_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_codec_convert(decoder, frame.data(), 64, output.data(), 64, nullptr),
            KYRN_CODEC_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_codec_convert(decoder, frame.data(), 64, output.data(), 64, &length),
            KYRN_CODEC_OK);
  // The raw frame is written out at the same size, so all 64 bytes are reported.
  EXPECT_EQ(length, 64);
  kyrn_codec_destroy(decoder);
}

}  // namespace
}  // namespace kyrn::codec::test
