// Malformed frames: garbage, truncated and damaged frames of every input kind are refused or
// decoded whole, never written past the output buffer, and the decoder keeps working after.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codec_test_support.h"
#include "synthetic_encoder.h"
#include "CasePrinting.h"

namespace kyrn::codec::test {
namespace {

constexpr int kStreamWidth = 96;
constexpr int kStreamHeight = 64;

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct StreamCase {
  const char *name;
  uint8_t format;
  // Opus is built so that nearly any bytes form a decodable packet: for it garbage and cut
  // frames can only be checked for clean handling, not for refusal.
  bool garbageRefused;
  // The least share of cut first frames that must be refused. A cut frame whose first part
  // decodes gives a picture with the rest concealed (a success); only cuts that leave nothing
  // decodable are refused, and how many those are depends on the codec's layout.
  double truncatedRefusedShare;
};

const StreamCase kStreamCases[] = {
    {"H264", KYRN_CODEC_FORMAT_H264, true, 0.5},   {"HEVC", KYRN_CODEC_FORMAT_HEVC, true, 0.9},
    {"MPEG4", KYRN_CODEC_FORMAT_MPEG4, true, 0.1}, {"MJPEG", KYRN_CODEC_FORMAT_MJPEG, true, 0.25},
    {"AAC", KYRN_CODEC_FORMAT_AAC, true, 1.0},     {"Opus", KYRN_CODEC_FORMAT_OPUS, false, 0.0},
};

bool isAudio(uint8_t format) {
  return format == KYRN_CODEC_FORMAT_AAC || format == KYRN_CODEC_FORMAT_OPUS;
}

// A few valid frames of the stream and the records that describe it.
struct ValidStream {
  kyrn_codec_params input{};
  kyrn_codec_params output{};
  std::vector<std::vector<uint8_t>> frames;

  explicit ValidStream(uint8_t format) {
    if (isAudio(format)) {
      SyntheticAudioEncoder encoder(format, 48000, 2);
      input = audioParams(format, 48000, 2);
      output = audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2);
      setExtraData(input, encoder.extraData());
      const std::vector<int16_t> tone = syntheticTone(48000, 2, 48000 / 5);
      frames = encoder.encode(tone.data(), 48000 / 5);
    } else {
      SyntheticVideoEncoder encoder(format, kStreamWidth, kStreamHeight);
      input = videoParams(format, kStreamWidth, kStreamHeight);
      output = videoParams(KYRN_CODEC_FORMAT_ARGB, kStreamWidth, kStreamHeight);
      for (int index = 0; index < 4; ++index) {
        frames.push_back(encoder.encode(syntheticPicture(kStreamWidth, kStreamHeight, index).data()));
      }
    }
  }
  ~ValidStream() { kyrn_codec_params_freedata(&input); }
};

class MalformedFrameTest : public ::testing::TestWithParam<StreamCase> {
 protected:
  void SetUp() override {
    if (!syntheticEncoderAvailable(GetParam().format)) GTEST_SKIP() << "encoder missing";
    stream = std::make_unique<ValidStream>(GetParam().format);
    ASSERT_GE(stream->frames.size(), 3u);
  }

  // A result is acceptable when it is a refusal with nothing written, or a success that wrote
  // no more than the buffer (video: exactly one whole picture).
  void expectCleanResult(TestDecoder &decoder, int result) const {
    if (result != KYRN_CODEC_OK) {
      EXPECT_LT(result, 0);
      EXPECT_EQ(decoder.outputLength, 0);
    } else if (isAudio(GetParam().format)) {
      EXPECT_GE(decoder.outputLength, 0);
      EXPECT_LE(decoder.outputLength, decoder.decodedSize);
    } else {
      EXPECT_EQ(decoder.outputLength, decoder.decodedSize);
    }
  }

  std::unique_ptr<ValidStream> stream;
};

TEST_P(MalformedFrameTest, GarbageIsRefusedAndTheStreamStillDecodesAfterwards) {
  TestDecoder decoder(stream->input, stream->output);
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  std::mt19937 random(1234);
  for (size_t length : {size_t{1}, size_t{3}, size_t{17}, size_t{200}, size_t{5000}}) {
    std::vector<uint8_t> garbage(length);
    for (uint8_t &byte : garbage) byte = static_cast<uint8_t>(random());
    const int result = decoder.convert(garbage);
    if (GetParam().garbageRefused) {
      EXPECT_NE(result, KYRN_CODEC_OK) << "length " << length;
    }
    expectCleanResult(decoder, result);
  }
  // The stream, started again at its first frame, decodes after the garbage.
  for (const auto &frame : stream->frames) {
    EXPECT_EQ(decoder.convert(frame), KYRN_CODEC_OK);
    expectCleanResult(decoder, KYRN_CODEC_OK);
  }
}

// The first frame cut at many lengths, each given to a fresh decoder.
TEST_P(MalformedFrameTest, TruncatedFirstFrameNeverCrashes) {
  const std::vector<uint8_t> &first = stream->frames.front();
  int refused = 0;
  int tried = 0;
  for (size_t length = 1; length < first.size(); length += std::max<size_t>(1, first.size() / 23)) {
    SCOPED_TRACE("length " + std::to_string(length));
    TestDecoder decoder(stream->input, stream->output);
    ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
    const int result = decoder.convert({first.begin(), first.begin() + static_cast<ptrdiff_t>(length)});
    expectCleanResult(decoder, result);
    refused += result != KYRN_CODEC_OK ? 1 : 0;
    ++tried;
  }
  EXPECT_GE(refused, static_cast<int>(GetParam().truncatedRefusedShare * tried))
      << "refused " << refused << " of " << tried;
}

// Bytes of a later frame flipped one region at a time, on one decoder.
TEST_P(MalformedFrameTest, DamagedFramesNeverCrash) {
  TestDecoder decoder(stream->input, stream->output);
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  ASSERT_EQ(decoder.convert(stream->frames[0]), KYRN_CODEC_OK);
  const std::vector<uint8_t> &frame = stream->frames[1];
  for (size_t position = 0; position < frame.size(); position += std::max<size_t>(1, frame.size() / 31)) {
    std::vector<uint8_t> damaged = frame;
    for (size_t i = position; i < std::min(damaged.size(), position + 4); ++i) damaged[i] ^= 0xA5;
    expectCleanResult(decoder, decoder.convert(damaged));
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, MalformedFrameTest, ::testing::ValuesIn(kStreamCases),
                         kyrn_testing::CaseName());

TEST(OutputSpaceTest, TooSmallABufferIsRefusedWithoutWriting) {
  kyrn_codec *decoder = nullptr;
  int decodedSize = 0;
  const kyrn_codec_params video = videoParams(KYRN_CODEC_FORMAT_ARGB, 8, 8);
  ASSERT_EQ(kyrn_codec_create(&decoder, &video, &video, &decodedSize), KYRN_CODEC_OK);
  const std::vector<uint8_t> picture(8 * 8 * 4, 0x11);
  std::vector<uint8_t> small(static_cast<size_t>(decodedSize - 1), 0);
  int length = -1;
  EXPECT_EQ(kyrn_codec_convert(decoder, picture.data(), static_cast<int>(picture.size()),
                               small.data(), static_cast<int>(small.size()), &length),
            KYRN_CODEC_ERROR_OUTPUT_SPACE);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(small, std::vector<uint8_t>(small.size(), 0));
  kyrn_codec_destroy(decoder);

  // Audio: a raw frame that would resample to more than the buffer holds.
  const kyrn_codec_params pcm = audioParams(KYRN_CODEC_FORMAT_PCM, 24000, 1);
  const kyrn_codec_params output = audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2);
  ASSERT_EQ(kyrn_codec_create(&decoder, &pcm, &output, &decodedSize), KYRN_CODEC_OK);
  const std::vector<int16_t> samples = syntheticTone(24000, 1, 2400);  // 100 ms
  std::vector<uint8_t> room(4800 * 4 / 2, 0);                          // 50 ms of output
  const std::vector<uint8_t> bytes = asBytes(samples);
  EXPECT_EQ(kyrn_codec_convert(decoder, bytes.data(), static_cast<int>(bytes.size()), room.data(),
                               static_cast<int>(room.size()), &length),
            KYRN_CODEC_ERROR_OUTPUT_SPACE);
  EXPECT_EQ(length, 0);
  kyrn_codec_destroy(decoder);
}

}  // namespace
}  // namespace kyrn::codec::test
