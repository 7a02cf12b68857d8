// Audio through the library: raw PCM passed through or resampled, AAC and Opus decoded; the
// output is always 16-bit stereo at 48,000 Hz.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "codec_test_support.h"
#include "synthetic_encoder.h"
#include "CasePrinting.h"

namespace kyrn::codec::test {
namespace {

// The rate of every audio output. Durations below are stereo sample pairs divided by this.
constexpr int kOutputRate = 48000;

// Root mean square of one channel of interleaved stereo output.
double channelRms(const std::vector<int16_t> &stereo, int channel) {
  double sum = 0;
  size_t count = 0;
  // Starting at index 0 or 1 and stepping by 2 visits one channel only. For [L0, R0, L1, R1],
  // channel 1 reads indices 1 and 3, so count is 2.
  for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2, ++count) {
    sum += static_cast<double>(stereo[i]) * stereo[i];
  }
  // Empty output gives 0 instead of dividing by zero.
  return count == 0 ? 0.0 : std::sqrt(sum / count);
}

// Decodes every frame and gathers the output samples.
std::vector<int16_t> decodeAll(TestDecoder &decoder, const std::vector<std::vector<uint8_t>> &frames) {
  std::vector<int16_t> output;
  for (const auto &frame : frames) {
    // Each call overwrites the decoder's buffer, so its samples are copied out before the next
    // frame.
    EXPECT_EQ(decoder.convert(frame), KYRN_CODEC_OK);
    // A stereo 16-bit sample pair is 4 bytes, so any other remainder would mean a torn pair.
    EXPECT_EQ(decoder.outputLength % 4, 0);
    const auto *samples = reinterpret_cast<const int16_t *>(decoder.buffer.data());
    // Bytes divided by 2 gives int16 values; for example, 1920 bytes give 960 values, or 480
    // pairs.
    output.insert(output.end(), samples, samples + decoder.outputLength / 2);
  }
  return output;
}

// Splits interleaved samples into frames of samplesPerFrame per channel. The last frame may be
// shorter. With stereo and 480, the step is 960 values, so each frame holds 1920 bytes.
std::vector<std::vector<uint8_t>> rawFrames(const std::vector<int16_t> &tone, int channels,
                                            int samplesPerFrame) {
  std::vector<std::vector<uint8_t>> frames;
  const size_t step = static_cast<size_t>(samplesPerFrame) * channels;
  for (size_t at = 0; at < tone.size(); at += step) {
    const size_t end = std::min(tone.size(), at + step);
    frames.push_back(asBytes(std::vector<int16_t>(tone.begin() + static_cast<ptrdiff_t>(at),
                                                  tone.begin() + static_cast<ptrdiff_t>(end))));
  }
  return frames;
}

// The input already has the output format, so the resampler copies it unchanged and the output
// must equal the input value for value.
TEST(RawAudioTest, StereoAt48kPassesThroughExactly) {
  TestDecoder decoder(audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2),
                      audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2));
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  const std::vector<int16_t> tone = syntheticTone(48000, 2, 4800);
  EXPECT_EQ(decodeAll(decoder, rawFrames(tone, 2, 480)), tone);
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct ResampleCase {
  const char *name;
  int rate;
  int channels;
};

class ResampledAudioTest : public ::testing::TestWithParam<ResampleCase> {};

// One second of input gives about one second of 48 kHz stereo output, both channels carrying
// the tone at its level.
TEST_P(ResampledAudioTest, OneSecondBecomesOneSecondAt48kStereo) {
  const ResampleCase &c = GetParam();
  // The output record is left at the stream's values: output is 48 kHz stereo regardless.
  TestDecoder decoder(audioParams(KYRN_CODEC_FORMAT_PCM, c.rate, c.channels),
                      audioParams(KYRN_CODEC_FORMAT_PCM, c.rate, c.channels));
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  const std::vector<int16_t> tone = syntheticTone(c.rate, c.channels, c.rate);
  // rate / 50 gives 20 ms frames: 882 samples at 44100, 441 at 22050 and 960 at 48000.
  const std::vector<int16_t> output = decodeAll(decoder, rawFrames(tone, c.channels, c.rate / 50));
  const double seconds = static_cast<double>(output.size()) / 2 / kOutputRate;
  // The 2% slack leaves room for samples that the resampler still holds at the end.
  EXPECT_NEAR(seconds, 1.0, 0.02);
  // 12000 / √2 ≈ 8485 is the RMS of a sine wave peaking at 12000. Both channels must reach it, so
  // mono input has to appear at full level on both sides.
  const double sourceRms = 12000 / std::sqrt(2.0);
  EXPECT_NEAR(channelRms(output, 0), sourceRms, sourceRms * 0.1);
  EXPECT_NEAR(channelRms(output, 1), sourceRms, sourceRms * 0.1);
}

// Mono48k changes only the layout, Stereo22k only the rate, and Mono44k changes both.
INSTANTIATE_TEST_SUITE_P(Rates, ResampledAudioTest,
                         ::testing::Values(ResampleCase{"Mono44k", 44100, 1},
                                           ResampleCase{"Stereo22k", 22050, 2},
                                           ResampleCase{"Mono48k", 48000, 1}),
                         kyrn_testing::CaseName());

TEST(RawAudioTest, FrameOfPartialSamplesIsRefused) {
  TestDecoder decoder(audioParams(KYRN_CODEC_FORMAT_PCM, 44100, 2),
                      audioParams(KYRN_CODEC_FORMAT_PCM, 48000, 2));
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  // Six bytes of 16-bit stereo is one and a half sample pairs, which does not divide into whole
  // samples.
  EXPECT_EQ(decoder.convert(std::vector<uint8_t>(6, 0)), KYRN_CODEC_ERROR_DECODE);
  // A refused frame reports zero bytes written.
  EXPECT_EQ(decoder.outputLength, 0);
}

struct EncodedAudioCase {
  const char *name;
  uint8_t format;
  int rate;
  int channels;
};

class EncodedAudioTest : public ::testing::TestWithParam<EncodedAudioCase> {};

TEST_P(EncodedAudioTest, DecodesToAbout48kStereoOfTheTone) {
  const EncodedAudioCase &c = GetParam();
  SyntheticAudioEncoder encoder(c.format, c.rate, c.channels);
  const std::vector<int16_t> tone = syntheticTone(c.rate, c.channels, c.rate);
  const std::vector<std::vector<uint8_t>> frames = encoder.encode(tone.data(), c.rate);
  ASSERT_FALSE(frames.empty());

  kyrn_codec_params input = audioParams(c.format, c.rate, c.channels);
  // The extra data is freed right after creation. This works because StreamDecoder::open copies it
  // into the codec context.
  setExtraData(input, encoder.extraData());
  TestDecoder decoder(input, audioParams(KYRN_CODEC_FORMAT_PCM, c.rate, c.channels));
  kyrn_codec_params_freedata(&input);
  ASSERT_EQ(decoder.result, KYRN_CODEC_OK);
  // The audio output size is one fixed figure, whatever the rate or channel count.
  ASSERT_EQ(decoder.decodedSize, KYRN_CODEC_AUDIO_OUTPUT_BYTES);

  const std::vector<int16_t> output = decodeAll(decoder, frames);
  // The encoder holds back up to a frame and its start-up delay; the rest comes out.
  const double expectedSeconds =
      static_cast<double>(frames.size()) * encoder.frameSamples() / c.rate;
  EXPECT_NEAR(static_cast<double>(output.size()) / 2 / kOutputRate, expectedSeconds, 0.03);
  const double sourceRms = 12000 / std::sqrt(2.0);
  // Lossy coding changes the level more than resampling does, hence 25% here against 10% for raw
  // PCM.
  EXPECT_NEAR(channelRms(output, 0), sourceRms, sourceRms * 0.25);
  EXPECT_NEAR(channelRms(output, 1), sourceRms, sourceRms * 0.25);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncodedAudioTest,
                         ::testing::Values(EncodedAudioCase{"AacStereo44k", KYRN_CODEC_FORMAT_AAC, 44100, 2},
                                           EncodedAudioCase{"AacMono48k", KYRN_CODEC_FORMAT_AAC, 48000, 1},
                                           EncodedAudioCase{"OpusStereo", KYRN_CODEC_FORMAT_OPUS, 48000, 2},
                                           EncodedAudioCase{"OpusMono", KYRN_CODEC_FORMAT_OPUS, 48000, 1}),
                         kyrn_testing::CaseName());

}  // namespace
}  // namespace kyrn::codec::test
