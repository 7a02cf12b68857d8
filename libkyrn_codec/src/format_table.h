#pragma once
// The format codes the decoder understands and what each one stands for.

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace kyrn::codec {

enum class MediaKind { Video, Audio };

struct FormatInfo {
  uint8_t code;
  MediaKind kind;
  bool asInput;
  bool asOutput;
  AVCodecID decoder;  // AV_CODEC_ID_NONE: raw samples or pixels, nothing to decode
};

// The row for a code, or null for a code the library does not know.
const FormatInfo *findFormat(uint8_t code);

}  // namespace kyrn::codec
