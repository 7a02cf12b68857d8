/*
 * Deleters that let std::unique_ptr own FFmpeg codec contexts, frames, packets, buffer references
 * and resamplers. Each one calls the FFmpeg release function that takes the object pointer's
 * address.
 */
#pragma once
// Owning pointers for FFmpeg objects.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace kyrn::codec {

struct CodecContextFree {
  // unique_ptr calls a deleter only for a non-null pointer.
  void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct BufferUnref {
  void operator()(AVBufferRef *buffer) const { av_buffer_unref(&buffer); }
};
struct ResampleFree {
  void operator()(SwrContext *context) const { swr_free(&context); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferUnref>;
using ResamplePtr = std::unique_ptr<SwrContext, ResampleFree>;

}  // namespace kyrn::codec
