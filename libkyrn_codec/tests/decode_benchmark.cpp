// Decoding cost per frame of a 640x360 H.264 stream: I420 output is the baseline, ARGB output
// adds the colour conversion, raw ARGB pass-through shows the copy alone.

#include <benchmark/benchmark.h>

#include <vector>

#include "kyrn_codec.h"
#include "synthetic_encoder.h"

namespace {

using namespace kyrn::codec::test;

// Frame size and count of the H.264 stream; the pass-through benchmark uses one picture of the
// same size.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrames = 50;

// A function-local static encodes the kFrames pictures once, on first call, so no encoding is
// timed and both H.264 benchmarks decode the same packets.
const std::vector<std::vector<uint8_t>> &h264Frames() {
  static const std::vector<std::vector<uint8_t>> frames = [] {
    SyntheticVideoEncoder encoder(KYRN_CODEC_FORMAT_H264, kWidth, kHeight);
    std::vector<std::vector<uint8_t>> encoded;
    for (int index = 0; index < kFrames; ++index) {
      encoded.push_back(encoder.encode(syntheticPicture(kWidth, kHeight, index).data()));
    }
    return encoded;
  }();
  return frames;
}

// Times kyrn_codec_convert over the frames in order, wrapping to the first after the last. A
// failed create reports the error and skips the benchmark.
void decodeLoop(benchmark::State &state, uint8_t inputFormat, uint8_t outputFormat,
                const std::vector<std::vector<uint8_t>> &frames) {
  kyrn_codec_params input, output;
  // Both records get their defaults first; only format and size are set after.
  kyrn_codec_params_init(&input);
  kyrn_codec_params_init(&output);
  input.format = inputFormat;
  input.width = output.width = kWidth;
  input.height = output.height = kHeight;
  output.format = outputFormat;
  kyrn_codec *decoder = nullptr;
  int size = 0;
  if (kyrn_codec_create(&decoder, &input, &output, &size) != KYRN_CODEC_OK) {
    state.SkipWithError("kyrn_codec_create failed");
    return;
  }
  // create reports the decoded size, so the buffer holds exactly one output picture or frame.
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  size_t next = 0;
  for (auto _ : state) {
    const auto &frame = frames[next];
    int length = 0;
    // DoNotOptimize keeps the call from being optimised away; its result is not checked.
    benchmark::DoNotOptimize(kyrn_codec_convert(decoder, frame.data(),
                                                static_cast<int>(frame.size()), buffer.data(),
                                                size, &length));
    // Start again at the key frame; the decoder then carries on from it.
    next = (next + 1) % frames.size();
  }
  kyrn_codec_destroy(decoder);
}

void BM_H264ToI420(benchmark::State &state) {
  decodeLoop(state, KYRN_CODEC_FORMAT_H264, KYRN_CODEC_FORMAT_I420, h264Frames());
}
void BM_H264ToArgb(benchmark::State &state) {
  decodeLoop(state, KYRN_CODEC_FORMAT_H264, KYRN_CODEC_FORMAT_ARGB, h264Frames());
}
void BM_RawArgbPassThrough(benchmark::State &state) {
  const auto picture = syntheticPicture(kWidth, kHeight, 0);
  const auto *bytes = reinterpret_cast<const uint8_t *>(picture.data());
  // A single frame of the picture's raw bytes, 4 per pixel, so next stays 0 on every iteration.
  const std::vector<std::vector<uint8_t>> frames{{bytes, bytes + picture.size() * 4}};
  decodeLoop(state, KYRN_CODEC_FORMAT_ARGB, KYRN_CODEC_FORMAT_ARGB, frames);
}

BENCHMARK(BM_H264ToI420);
BENCHMARK(BM_H264ToArgb);
BENCHMARK(BM_RawArgbPassThrough);

}  // namespace

BENCHMARK_MAIN();
