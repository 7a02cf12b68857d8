/*
 * Encodes synthetic pictures and tones with FFmpeg's encoders into the packets the codec tests
 * feed to a decoder, and writes ARGB pictures out as PNG. A video picture is converted by swscale
 * from native ARGB into a 4:2:0 AVFrame, then goes through encodeFrame, which sends one frame and
 * drains every packet that is ready; encode requires exactly one packet back. Audio samples
 * collect in a pending buffer and are cut into whole encoder frames. Each frame is converted to
 * planar float for AAC or kept as interleaved 16-bit, and drained the same way. Each encoder keeps
 * its FFmpeg context, frame, packet and running pts in a State behind a unique_ptr. Every negative
 * FFmpeg result becomes std::runtime_error through check.
 */
#include "synthetic_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg_ptr.h"
#include "kyrn_codec.h"

namespace kyrn::codec::test {
namespace {

// Maps a format code to the FFmpeg encoder name used for it. Any other code gives null, which
// findEncoder turns into an exception and syntheticEncoderAvailable into false.
const char *encoderName(uint8_t format) {
  switch (format) {
    case KYRN_CODEC_FORMAT_H264: return "libx264";
    case KYRN_CODEC_FORMAT_HEVC: return "libx265";
    case KYRN_CODEC_FORMAT_MPEG4: return "mpeg4";
    case KYRN_CODEC_FORMAT_MJPEG: return "mjpeg";
    case KYRN_CODEC_FORMAT_AAC: return "aac";
    case KYRN_CODEC_FORMAT_OPUS: return "libopus";
    default: return nullptr;
  }
}

const AVCodec *findEncoder(uint8_t format) {
  const char *name = encoderName(format);
  const AVCodec *codec = name != nullptr ? avcodec_find_encoder_by_name(name) : nullptr;
  if (codec == nullptr) {
    throw std::runtime_error(std::string("no encoder for format ") + std::to_string(format));
  }
  return codec;
}

// Any negative result throws, with the step name and av_strerror's text; zero and positive results
// pass.
void check(int result, const char *what) {
  if (result < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

// Sends one frame (or null to flush) and collects every packet that is ready.
std::vector<std::vector<uint8_t>> encodeFrame(AVCodecContext *context, AVFrame *frame,
                                              AVPacket *packet) {
  // Draining stops when the encoder wants more input (EAGAIN) or has finished after a flush (EOF);
  // any other negative receive result throws.
  check(avcodec_send_frame(context, frame), "avcodec_send_frame");
  std::vector<std::vector<uint8_t>> packets;
  for (;;) {
    const int received = avcodec_receive_packet(context, packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
    check(received, "avcodec_receive_packet");
    packets.emplace_back(packet->data, packet->data + packet->size);
    // Unreferencing after the copy lets the same AVPacket take the next receive.
    av_packet_unref(packet);
  }
  return packets;
}

std::vector<uint8_t> copyExtraData(const AVCodecContext *context) {
  if (context->extradata == nullptr || context->extradata_size <= 0) return {};
  return {context->extradata, context->extradata + context->extradata_size};
}

}  // namespace

// Worked for 640x360 at index 3: squareSize = max(4, 360 / 4) = 90, squareX = 21 % 550 = 21,
// squareY = 15 % 270 = 15. The square moves 7 pixels right and 5 down per index, wrapping. The
// max(1, ...) guards keep the divisions and modulos off zero when a side is 1 or no wider than the
// square.
std::vector<uint32_t> syntheticPicture(int width, int height, int index) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  const int squareSize = std::max(4, std::min(width, height) / 4);
  const int squareX = (index * 7) % std::max(1, width - squareSize);
  const int squareY = (index * 5) % std::max(1, height - squareSize);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t red = static_cast<uint32_t>(x * 255 / std::max(1, width - 1));
      uint32_t green = static_cast<uint32_t>(y * 255 / std::max(1, height - 1));
      // Blue is a diagonal ramp from 64 to 191 that shifts by 4 per index, so consecutive pictures
      // differ everywhere, not only at the square.
      uint32_t blue = static_cast<uint32_t>((x + y + index * 4) % 256 / 2 + 64);
      if (x >= squareX && x < squareX + squareSize && y >= squareY && y < squareY + squareSize) {
        red = green = blue = 240;
      }
      // Packed as native-endian 0xAARRGGBB with alpha fixed at 0xFF, the layout AV_PIX_FMT_RGB32
      // reads in encode.
      pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
  return pixels;
}

std::vector<int16_t> syntheticTone(int sampleRate, int channels, int samples, double frequency,
                                   int startSample) {
  std::vector<int16_t> tone(static_cast<size_t>(samples) * channels);
  for (int i = 0; i < samples; ++i) {
    // Phase counts from startSample, so a call whose startSample follows the previous call's last
    // sample continues the same wave without a jump.
    const double phase = 2.0 * M_PI * frequency * (startSample + i) / sampleRate;
    const auto value = static_cast<int16_t>(std::lround(std::sin(phase) * 12000.0));
    for (int channel = 0; channel < channels; ++channel) {
      tone[static_cast<size_t>(i) * channels + channel] = value;
    }
  }
  return tone;
}

bool syntheticEncoderAvailable(uint8_t format) {
  const char *name = encoderName(format);
  return name != nullptr && avcodec_find_encoder_by_name(name) != nullptr;
}

// Everything one video encoder carries between encode calls; nextPts counts pictures in the 1/25
// time base.
struct SyntheticVideoEncoder::State {
  CodecContextPtr context;
  FramePtr frame;
  PacketPtr packet;
  SwsContext *converter = nullptr;
  std::vector<uint8_t> extraData;
  int64_t nextPts = 0;

  // The scaler is the only FFmpeg object held by a raw pointer, so it is freed here.
  // sws_freeContext does nothing on null, which covers a constructor that threw before creating
  // it.
  ~State() { sws_freeContext(converter); }
};

SyntheticVideoEncoder::SyntheticVideoEncoder(uint8_t format, int width, int height,
                                             bool globalHeader)
    : m_state(std::make_unique<State>()) {
  const AVCodec *codec = findEncoder(format);
  State &state = *m_state;
  state.context.reset(avcodec_alloc_context3(codec));
  state.frame.reset(av_frame_alloc());
  state.packet.reset(av_packet_alloc());
  if (!state.context || !state.frame || !state.packet) throw std::bad_alloc();

  AVCodecContext *context = state.context.get();
  context->width = width;
  context->height = height;
  context->time_base = AVRational{1, 25};
  context->framerate = AVRational{25, 1};
  // No B-frames means no frame reordering between picture in and packet out. The key-frame
  // interval of 250 is longer than the 50-frame benchmark stream.
  context->gop_size = 250;
  context->max_b_frames = 0;
  // MJPEG gets full-range YUVJ420P, the others video-range YUV420P; the scaler's output range
  // below follows this choice.
  context->pix_fmt = format == KYRN_CODEC_FORMAT_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  context->thread_count = 1;
  if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (format == KYRN_CODEC_FORMAT_H264) {
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  } else if (format == KYRN_CODEC_FORMAT_HEVC) {
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    av_opt_set(context->priv_data, "x265-params", "log-level=error", 0);
  } else {
    // Bit rate of 8 bits per pixel per second, e.g. 96 x 64 x 8 = 49152, with the quantiser held
    // between 2 and 8.
    context->bit_rate = static_cast<int64_t>(width) * height * 8;  // generous: close pictures
    context->qmin = 2;
    context->qmax = 8;
  }
  check(avcodec_open2(context, codec, nullptr), "avcodec_open2");
  // Read after avcodec_open2, since the encoder fills extradata while opening; it stays empty when
  // none is written.
  state.extraData = copyExtraData(context);

  AVFrame *frame = state.frame.get();
  frame->format = context->pix_fmt;
  frame->width = width;
  frame->height = height;
  // av_frame_get_buffer needs format, width and height set first. This one buffer is reused for
  // every picture.
  check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
  // YUVJ420P is YUV420P with full-range samples: the scaler is asked for the latter.
  const bool fullRange = context->pix_fmt == AV_PIX_FMT_YUVJ420P;
  state.converter = sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (state.converter == nullptr) throw std::runtime_error("sws_getContext failed");
  const int *coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
  // Arguments in order: the default coefficient table for source and destination, a full-range
  // source (RGB), and a full-range destination only for MJPEG. Brightness is 0, and contrast and
  // saturation are 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(state.converter, coefficients, 1, coefficients, fullRange ? 1 : 0, 0,
                           1 << 16, 1 << 16);
}

SyntheticVideoEncoder::~SyntheticVideoEncoder() = default;

std::vector<uint8_t> SyntheticVideoEncoder::encode(const uint32_t *argb) {
  State &state = *m_state;
  AVFrame *frame = state.frame.get();
  // If the encoder still holds a reference to the frame's buffers, make_writable gives the frame
  // fresh ones, so writing this picture cannot alter the previous one.
  check(av_frame_make_writable(frame), "av_frame_make_writable");
  const uint8_t *source[1] = {reinterpret_cast<const uint8_t *>(argb)};
  // The caller's rows are tightly packed, exactly width * 4 bytes apart.
  const int stride[1] = {frame->width * 4};
  sws_scale(state.converter, source, stride, 0, frame->height, frame->data, frame->linesize);
  frame->pts = state.nextPts++;
  auto packets = encodeFrame(state.context.get(), frame, state.packet.get());
  // Anything but exactly one packet per picture throws, so picture i of the caller always maps to
  // packet i.
  if (packets.size() != 1) {
    throw std::runtime_error("encoder gave " + std::to_string(packets.size()) +
                             " packets for one picture");
  }
  return std::move(packets.front());
}

const std::vector<uint8_t> &SyntheticVideoEncoder::extraData() const {
  return m_state->extraData;
}

struct SyntheticAudioEncoder::State {
  CodecContextPtr context;
  FramePtr frame;
  PacketPtr packet;
  std::vector<uint8_t> extraData;
  std::vector<int16_t> pending;  // interleaved samples not yet a whole frame
  int channels = 0;
  // nextPts counts samples per channel, matching the 1/sampleRate time base.
  int64_t nextPts = 0;
};

SyntheticAudioEncoder::SyntheticAudioEncoder(uint8_t format, int sampleRate, int channels)
    : m_state(std::make_unique<State>()) {
  const AVCodec *codec = findEncoder(format);
  State &state = *m_state;
  state.channels = channels;
  state.context.reset(avcodec_alloc_context3(codec));
  state.frame.reset(av_frame_alloc());
  state.packet.reset(av_packet_alloc());
  if (!state.context || !state.frame || !state.packet) throw std::bad_alloc();

  AVCodecContext *context = state.context.get();
  context->sample_rate = sampleRate;
  av_channel_layout_default(&context->ch_layout, channels);
  // AAC is fed planar float and Opus interleaved 16-bit; encode converts to whichever is set here.
  context->sample_fmt = format == KYRN_CODEC_FORMAT_AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  context->bit_rate = 64000 * channels;
  context->time_base = AVRational{1, sampleRate};
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(context, codec, nullptr), "avcodec_open2");
  state.extraData = copyExtraData(context);

  AVFrame *frame = state.frame.get();
  frame->format = context->sample_fmt;
  // frame_size is known only after avcodec_open2, so the frame is sized here; each frame sent
  // holds exactly that many samples per channel.
  frame->nb_samples = context->frame_size;
  frame->sample_rate = sampleRate;
  check(av_channel_layout_copy(&frame->ch_layout, &context->ch_layout), "layout");
  check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
}

SyntheticAudioEncoder::~SyntheticAudioEncoder() = default;

int SyntheticAudioEncoder::frameSamples() const { return m_state->context->frame_size; }

std::vector<std::vector<uint8_t>> SyntheticAudioEncoder::encode(const int16_t *interleaved,
                                                                int samples) {
  State &state = *m_state;
  state.pending.insert(state.pending.end(), interleaved,
                       interleaved + static_cast<size_t>(samples) * state.channels);
  std::vector<std::vector<uint8_t>> packets;
  const int frameSize = frameSamples();
  const size_t frameValues = static_cast<size_t>(frameSize) * state.channels;
  size_t used = 0;
  AVFrame *frame = state.frame.get();
  // Worked with a frame size of 1024 and 2 channels: frameValues is 2048. 9600 new samples per
  // channel (19200 values) on an empty pending buffer give 9 frames using 18432 values and leave
  // 768 for the next call.
  while (state.pending.size() - used >= frameValues) {
    check(av_frame_make_writable(frame), "av_frame_make_writable");
    const int16_t *source = state.pending.data() + used;
    for (int i = 0; i < frameSize; ++i) {
      for (int channel = 0; channel < state.channels; ++channel) {
        const int16_t value = source[static_cast<size_t>(i) * state.channels + channel];
        if (frame->format == AV_SAMPLE_FMT_FLTP) {
          // Planar float: one plane per channel, scaled so -32768 becomes -1.0.
          reinterpret_cast<float *>(frame->extended_data[channel])[i] = value / 32768.0f;
        } else {
          reinterpret_cast<int16_t *>(frame->data[0])[i * state.channels + channel] = value;
        }
      }
    }
    used += frameValues;
    // pts advances by frameSize samples per frame, so timestamps stay continuous across calls.
    frame->pts = state.nextPts;
    state.nextPts += frameSize;
    for (auto &packet : encodeFrame(state.context.get(), frame, state.packet.get())) {
      packets.push_back(std::move(packet));
    }
  }
  // Only the values of whole frames already sent are erased; the remainder waits for the next
  // call.
  state.pending.erase(state.pending.begin(), state.pending.begin() + static_cast<ptrdiff_t>(used));
  return packets;
}

const std::vector<uint8_t> &SyntheticAudioEncoder::extraData() const {
  return m_state->extraData;
}

// Converts native ARGB words to RGBA bytes and encodes one picture with FFmpeg's PNG encoder.
// Returns false if the encoder is missing, an allocation or open fails, or send or receive fails.
// Otherwise it returns whether the file stream is still good after the write.
bool writePng(const std::string &path, const uint32_t *argb, int width, int height) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) return false;
  CodecContextPtr context(avcodec_alloc_context3(codec));
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!context || !frame || !packet) return false;
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_RGBA;
  context->time_base = AVRational{1, 25};
  frame->format = AV_PIX_FMT_RGBA;
  frame->width = width;
  frame->height = height;
  if (avcodec_open2(context.get(), codec, nullptr) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
    return false;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t *row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < width; ++x) {
      // Red, green and blue come from bits 16, 8 and 0 and alpha from bits 24, giving RGBA byte
      // order whatever the machine's endianness.
      const uint32_t pixel = argb[static_cast<size_t>(y) * width + x];
      row[x * 4 + 0] = static_cast<uint8_t>(pixel >> 16);
      row[x * 4 + 1] = static_cast<uint8_t>(pixel >> 8);
      row[x * 4 + 2] = static_cast<uint8_t>(pixel);
      row[x * 4 + 3] = static_cast<uint8_t>(pixel >> 24);
    }
  }
  if (avcodec_send_frame(context.get(), frame.get()) < 0 ||
      avcodec_receive_packet(context.get(), packet.get()) < 0) {
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(packet->data), packet->size);
  return static_cast<bool>(out);
}

}  // namespace kyrn::codec::test
