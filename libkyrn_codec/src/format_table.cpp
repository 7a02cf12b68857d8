/*
 * Maps each public format code to its media kind, the side it may be used on and the FFmpeg
 * decoder behind it. findFormat scans the table in order and gives null for an unknown code.
 */
#include "format_table.h"

#include "kyrn_codec.h"

namespace kyrn::codec {
namespace {

// Raw formats have AV_CODEC_ID_NONE. I420 is the only output-only format, and the encoded formats
// are the only input-only ones.
constexpr FormatInfo kFormats[] = {
    {KYRN_CODEC_FORMAT_I420, MediaKind::Video, false, true, AV_CODEC_ID_NONE},
    {KYRN_CODEC_FORMAT_ARGB, MediaKind::Video, true, true, AV_CODEC_ID_NONE},
    {KYRN_CODEC_FORMAT_H264, MediaKind::Video, true, false, AV_CODEC_ID_H264},
    {KYRN_CODEC_FORMAT_HEVC, MediaKind::Video, true, false, AV_CODEC_ID_HEVC},
    {KYRN_CODEC_FORMAT_MPEG4, MediaKind::Video, true, false, AV_CODEC_ID_MPEG4},
    {KYRN_CODEC_FORMAT_MJPEG, MediaKind::Video, true, false, AV_CODEC_ID_MJPEG},
    {KYRN_CODEC_FORMAT_PCM, MediaKind::Audio, true, true, AV_CODEC_ID_NONE},
    {KYRN_CODEC_FORMAT_AAC, MediaKind::Audio, true, false, AV_CODEC_ID_AAC},
    {KYRN_CODEC_FORMAT_OPUS, MediaKind::Audio, true, false, AV_CODEC_ID_OPUS},
};

}  // namespace

const FormatInfo *findFormat(uint8_t code) {
  for (const FormatInfo &format : kFormats) {
    if (format.code == code) return &format;
  }
  return nullptr;
}

}  // namespace kyrn::codec
