// Fuzz target of the decoder's input: the frames of a video or audio channel as the server sends
// them. Input: one byte choosing the stream's format, then frames, each a big-endian uint32
// length and its bytes (the channel's own framing; a length past the input's end takes the rest).
// For AAC the first frame is the extra data (the AudioSpecificConfig the channel's answer
// carries).
//
// Seeds (corpus/codec): frames of the recorded sessions' channels: H.264 64x48 and AAC (with the
// extra data of its channel answer), raw ARGB 32x24 and PCM 8 kHz mono.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_records.h"
#include "kyrn_codec.h"

namespace {

struct TStreamKind {
  uint8_t Format;
  bool Video;
  bool ExtraFirst;
};

const TStreamKind kStreamKinds[] = {
    {KYRN_CODEC_FORMAT_H264, true, false},  {KYRN_CODEC_FORMAT_HEVC, true, false},
    {KYRN_CODEC_FORMAT_MPEG4, true, false}, {KYRN_CODEC_FORMAT_MJPEG, true, false},
    {KYRN_CODEC_FORMAT_ARGB, true, false},  {KYRN_CODEC_FORMAT_AAC, false, true},
    {KYRN_CODEC_FORMAT_OPUS, false, false}, {KYRN_CODEC_FORMAT_PCM, false, false},
};
constexpr int kWidth = 64, kHeight = 48;
constexpr size_t kMaxFrames = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TStreamKind& kind = kStreamKinds[data[0] % std::size(kStreamKinds)];
  std::vector<std::vector<uint8_t>> frames;
  for (std::string_view frame : kyrn_fuzz::SplitRecords(data + 1, size - 1)) {
    if (frames.size() == kMaxFrames) break;
    frames.emplace_back(frame.begin(), frame.end());
  }

  kyrn_codec_params input, output;
  kyrn_codec_params_init(&input);
  kyrn_codec_params_init(&output);
  input.format = kind.Format;
  size_t first = 0;
  if (kind.Video) {
    input.width = kWidth;
    input.height = kHeight;
    output.format = KYRN_CODEC_FORMAT_ARGB;
  } else {
    input.sample_rate = 48000;
    input.channels = 2;
    output.format = KYRN_CODEC_FORMAT_PCM;
    output.sample_rate = 48000;
    output.channels = 2;
    if (kind.ExtraFirst && !frames.empty() && !frames[0].empty()) {
      input.extra_size = static_cast<int>(frames[0].size());
      input.extra_data = static_cast<uint8_t*>(std::malloc(frames[0].size()));
      std::memcpy(input.extra_data, frames[0].data(), frames[0].size());
      first = 1;
    }
  }
  kyrn_codec* decoder = nullptr;
  int decodedSize = 0;
  const int created = kyrn_codec_create(&decoder, &input, &output, &decodedSize);
  kyrn_codec_params_freedata(&input);
  if (created != KYRN_CODEC_OK) return 0;
  std::vector<uint8_t> out(static_cast<size_t>(decodedSize > 0 ? decodedSize : KYRN_CODEC_AUDIO_OUTPUT_BYTES));
  for (size_t i = first; i < frames.size(); ++i) {
    int written = 0;
    kyrn_codec_convert(decoder, frames[i].data(), static_cast<int>(frames[i].size()), out.data(),
                       static_cast<int>(out.size()), &written);
    if (written < 0 || static_cast<size_t>(written) > out.size()) std::abort();
  }
  kyrn_codec_destroy(decoder);
  return 0;
}
