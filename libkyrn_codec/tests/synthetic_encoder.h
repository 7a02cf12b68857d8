#pragma once
// Synthetic media for tests and benchmarks: test pictures and tones, encoded with FFmpeg's own
// encoders into the frames a media channel carries (one encoded picture per frame, no delay).
//
//   SyntheticVideoEncoder video(KYRN_CODEC_FORMAT_H264, 320, 240);
//   auto picture = syntheticPicture(320, 240, 0);
//   std::vector<uint8_t> frame = video.encode(picture.data());
//
// Failures (encoder missing, refused settings) throw std::runtime_error.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kyrn::codec::test {

// ARGB pixels (native-endian 0xFFRRGGBB, rows from the top) of a smooth pattern that moves
// with `index`: gradients plus a bright square, easy for every codec to reproduce closely.
std::vector<uint32_t> syntheticPicture(int width, int height, int index);

// `samples` samples per channel of a sine tone, signed 16-bit interleaved.
std::vector<int16_t> syntheticTone(int sampleRate, int channels, int samples,
                                   double frequency = 440.0, int startSample = 0);

// Writes ARGB pixels (as syntheticPicture gives them) to a PNG file with FFmpeg's PNG encoder,
// for showcase renders a person looks at. False when the file cannot be made.
bool writePng(const std::string &path, const uint32_t *argb, int width, int height);

// True when FFmpeg has the encoder used for the format code (libx265 may be missing).
bool syntheticEncoderAvailable(uint8_t format);

class SyntheticVideoEncoder {
 public:
  // format: KYRN_CODEC_FORMAT_H264 (libx264, ultrafast, zerolatency), _HEVC (libx265,
  // zerolatency), _MPEG4 (mpeg4, no B-frames) or _MJPEG. globalHeader: parameter sets go to
  // extraData() instead of the first key frame (H.264, HEVC, MPEG-4).
  SyntheticVideoEncoder(uint8_t format, int width, int height, bool globalHeader = false);
  ~SyntheticVideoEncoder();
  SyntheticVideoEncoder(const SyntheticVideoEncoder &) = delete;
  SyntheticVideoEncoder &operator=(const SyntheticVideoEncoder &) = delete;

  // Encodes one ARGB picture of width x height pixels; returns its one encoded frame.
  std::vector<uint8_t> encode(const uint32_t *argb);
  const std::vector<uint8_t> &extraData() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

class SyntheticAudioEncoder {
 public:
  // format: KYRN_CODEC_FORMAT_AAC (aac; extraData() is the AudioSpecificConfig) or
  // KYRN_CODEC_FORMAT_OPUS (libopus; 48,000 Hz only).
  SyntheticAudioEncoder(uint8_t format, int sampleRate, int channels);
  ~SyntheticAudioEncoder();
  SyntheticAudioEncoder(const SyntheticAudioEncoder &) = delete;
  SyntheticAudioEncoder &operator=(const SyntheticAudioEncoder &) = delete;

  // Samples per channel in one encoded frame.
  int frameSamples() const;
  // Encodes interleaved samples (any count); returns the frames completed so far.
  std::vector<std::vector<uint8_t>> encode(const int16_t *interleaved, int samples);
  const std::vector<uint8_t> &extraData() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace kyrn::codec::test
