/*
 * Generates the test server's synthetic media. drawTestPicture paints an ARGB frame. The raw
 * source copies it out unchanged, while the H.264 source converts it to YUV 4:2:0 with swscale and
 * feeds libx264. The PCM source computes a 440 Hz sine in 20 ms frames, and the AAC source fills
 * planar float frames of the encoder's own frame size. Both encoders share the Encoder helper,
 * which owns context, frame and packet and concatenates every packet ready after each send.
 * makeVideoSource and makeAudioSource choose a source from Options and return null for mode none
 * or on a failed open.
 */
#include "media.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "picture_detail.h"
#include "preencoded_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ts {

// ---- the picture --------------------------------------------------------------------------

namespace {

// 3x5 digits, one row per 3 bits, top row first.
constexpr std::uint16_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Opaque white and opaque black in the 0xAARRGGBB layout of the picture.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

// Clips the rectangle to the picture on every side: a square hanging past an edge, or starting at
// a negative x0 or y0, is drawn only where it overlaps, and one wholly outside draws nothing.
void fillRect(std::uint32_t* px, int width, int height, int x0, int y0, int w, int h, std::uint32_t colour)
{
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x)
            px[static_cast<std::size_t>(y) * width + x] = colour;
}

// Each digit cell is 4*scale pixels wide, three glyph columns plus a one-column gap; bit value 4
// is the leftmost column, so a row value of 5 (binary 101) lights the left and right columns.
void drawNumber(std::uint32_t* px, int width, int height, int x0, int y0, int scale, std::uint32_t number)
{
    std::string digits = std::to_string(number);
    for (std::size_t d = 0; d < digits.size(); ++d) {
        // number is unsigned, so to_string yields only '0' to '9' and the index always stays
        // inside the table.
        const auto& rows = kDigitRows[digits[d] - '0'];
        int left = x0 + static_cast<int>(d) * 4 * scale;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                if (rows[r] & (4 >> c))
                    fillRect(px, width, height, left + c * scale, y0 + r * scale, scale, scale, kWhite);
    }
}

}  // namespace

void drawTestPicture(std::uint32_t* px, int width, int height, std::uint32_t frameIndex)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red rises across the width and shifts 2 per frame, blue falls across the width and
            // shifts 1 per frame, both wrapping through & 0xFF, and green depends only on the row;
            // with width 640, x 320 and frame 10, red is 127 + 20 = 147.
            std::uint32_t r = static_cast<std::uint32_t>((x * 255 / width + frameIndex * 2) & 0xFF);
            std::uint32_t g = static_cast<std::uint32_t>(y * 255 / height) & 0xFF;
            std::uint32_t b = static_cast<std::uint32_t>((255 - x * 255 / width + frameIndex) & 0xFF);
            px[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    // The square's side is a sixth of the shorter edge, at least 8 pixels, and the travel is at
    // least 1 so the modulo below never divides by zero.
    int side = std::max(8, std::min(width, height) / 6);
    int travelX = std::max(1, width - side);
    int travelY = std::max(1, height - side);
    // The position follows a triangle wave: it advances 4 per frame in x (3 in y) modulo twice the
    // travel, and the part past the travel is folded back; with travelX 100 and frame 30, 120 is
    // at least 100, so sx = 200 - 120 = 80.
    int sx = static_cast<int>((frameIndex * 4) % (2 * travelX));
    int sy = static_cast<int>((frameIndex * 3) % (2 * travelY));
    if (sx >= travelX)
        sx = 2 * travelX - sx;
    if (sy >= travelY)
        sy = 2 * travelY - sy;
    fillRect(px, width, height, sx, sy, side, side, kWhite);
    // Digit scale grows by one pixel per 48 rows of height, so 480 rows give scale 10.
    int scale = std::max(1, height / 48);
    // The black box behind the number is sized for six digits plus a 2-pixel margin on each side,
    // starting at (4,4) with the digits at (6,6).
    fillRect(px, width, height, 4, 4, 4 * scale * 6 + 4, 5 * scale + 4, kBlack);
    drawNumber(px, width, height, 6, 6, scale, frameIndex);
    // Drawn last, so the 32 frame-number bits overwrite whatever is under them in the top row,
    // including the square; a picture narrower than 32 pixels holds only the leading bits.
    for (int bit = 0; bit < 32 && bit < width; ++bit)
        px[bit] = ((frameIndex >> (31 - bit)) & 1u) ? kWhite : kBlack;
}

namespace {

// ---- video --------------------------------------------------------------------------------

class RawVideoSource final : public MediaSource {
public:
    // One uint32 per pixel, reused for every frame.
    explicit RawVideoSource(const Options& o) : m_options(o), m_pixels(std::size_t(o.width) * o.height) {}
    std::uint8_t format() const override { return kFormatRawArgb; }
    // A raw frame is always exactly width*height*4 bytes, so this maximum is also the actual size.
    std::uint32_t maxFrameSize() const override { return static_cast<std::uint32_t>(m_pixels.size() * 4); }
    Bytes extraData() const override { return {}; }
    // Integer microseconds, truncated: 30 fps gives 33333.
    std::int64_t frameIntervalUs() const override { return 1000000 / m_options.fps; }
    bool next(Bytes& out) override
    {
        // m_frame is post-incremented, so the first frame drawn is number 0.
        drawTestPicture(m_pixels.data(), m_options.width, m_options.height, m_frame++);
        out.resize(m_pixels.size() * 4);
        // The uint32 words are copied byte for byte, so the ARGB byte order sent follows the
        // host's endianness.
        std::memcpy(out.data(), m_pixels.data(), out.size());
        return true;
    }

private:
    Options m_options;
    std::vector<std::uint32_t> m_pixels;
    std::uint32_t m_frame = 0;
};

// The FFmpeg free functions take a pointer to the pointer and null it, hence the copy passed by
// address in each deleter.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Takes the packets an encoder has ready into out (concatenated).
bool drainPackets(AVCodecContext* ctx, AVPacket* packet, Bytes& out)
{
    while (true) {
        // One sent frame can yield several packets, or none yet; the loop stops when the encoder
        // wants more input (EAGAIN) or is drained (EOF), both counted as success.
        int r = avcodec_receive_packet(ctx, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        out.insert(out.end(), packet->data, packet->data + packet->size);
        // The packet is unreferenced before the next receive so the same AVPacket can be filled
        // again.
        av_packet_unref(packet);
    }
}

// An encoder's context with the frame it is fed from and the packet it fills.
struct Encoder {
    std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    std::unique_ptr<AVPacket, PacketDeleter> packet;

    // Allocates the three for codec; `missing` is the error when there is no such encoder.
    bool allocate(const AVCodec* codec, const char* missing, std::string& error)
    {
        if (codec == nullptr) {
            error = missing;
            return false;
        }
        // All three allocations are attempted before the check; whichever succeeded is released by
        // its unique_ptr when the Encoder is destroyed.
        ctx.reset(avcodec_alloc_context3(codec));
        frame.reset(av_frame_alloc());
        packet.reset(av_packet_alloc());
        if (!ctx || !frame || !packet) {
            error = "out of memory";
            return false;
        }
        return true;
    }

    // Encodes the frame and takes the packets ready into out (concatenated).
    bool encode(Bytes& out)
    {
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0)
            return false;
        return drainPackets(ctx.get(), packet.get(), out);
    }
};

class H264VideoSource final : public MediaSource {
public:
    // Must return true before next is called; on false, error holds the step that failed.
    bool open(const Options& o, std::string& error)
    {
        m_options = o;
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!m_encoder.allocate(codec, "the libx264 encoder is not available", error))
            return false;
        AVCodecContext* ctx = m_encoder.ctx.get();
        AVFrame* frame = m_encoder.frame.get();
        ctx->width = o.width;
        ctx->height = o.height;
        // The time base is one frame, so the pts set in next simply counts frames.
        ctx->time_base = AVRational{1, o.fps};
        ctx->framerate = AVRational{o.fps, 1};
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->gop_size = o.fps;          // a key frame every second: late decoders catch up
        // With no B-frames the encoder never reorders frames, so packets come out in presentation
        // order.
        ctx->max_b_frames = 0;
        ctx->thread_count = 1;
        // videoBitrateKbps is in kb/s: 800 gives 800000 b/s.
        ctx->bit_rate = std::int64_t(o.videoBitrateKbps) * 1000;
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        av_opt_set(ctx->priv_data, "profile", "baseline", 0);
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            error = "cannot open the H.264 encoder";
            return false;
        }
        // The frame buffers are allocated only after avcodec_open2, with the same size and pixel
        // format as the context.
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = o.width;
        frame->height = o.height;
        if (av_frame_get_buffer(frame, 0) < 0) {
            error = "cannot allocate the picture";
            return false;
        }
        // Input and output have the same size, so swscale only converts colour; AV_PIX_FMT_RGB32
        // is packed native-endian ARGB, the same uint32 layout drawTestPicture writes.
        m_sws.reset(sws_getContext(o.width, o.height, AV_PIX_FMT_RGB32, o.width, o.height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!m_sws) {
            error = "cannot create the colour converter";
            return false;
        }
        m_pixels.resize(std::size_t(o.width) * o.height);
        return true;
    }

    std::uint8_t format() const override { return kFormatH264; }
    std::uint32_t maxFrameSize() const override
    {
        // The announced maximum is one byte per pixel: 640x480 announces 307200.
        return static_cast<std::uint32_t>(std::size_t(m_options.width) * m_options.height);
    }
    Bytes extraData() const override { return {}; }   // SPS/PPS travel in band with each key frame
    std::int64_t frameIntervalUs() const override { return 1000000 / m_options.fps; }

    bool next(Bytes& out) override
    {
        out.clear();
        drawTestPicture(m_pixels.data(), m_options.width, m_options.height, m_index);
        // addPictureDetail works on the same ARGB buffer before conversion, with videoNoise as its
        // amount, so the detail is encoded with the picture.
        addPictureDetail(m_pixels.data(), m_options.width, m_options.height, m_index, m_options.videoNoise);
        AVFrame* frame = m_encoder.frame.get();
        // The encoder may still hold references to the frame's buffers from the previous send;
        // av_frame_make_writable gives the frame its own buffers in that case before swscale
        // writes into it.
        if (av_frame_make_writable(frame) < 0)
            return false;
        const std::uint8_t* src[1] = {reinterpret_cast<const std::uint8_t*>(m_pixels.data())};
        // The picture is a single packed plane of 4 bytes per pixel.
        int srcStride[1] = {m_options.width * 4};
        sws_scale(m_sws.get(), src, srcStride, 0, m_options.height, frame->data, frame->linesize);
        // The pts counts frames to match the 1/fps time base; the same index chose the picture
        // drawn above.
        frame->pts = m_index++;
        return m_encoder.encode(out);
    }

private:
    Options m_options;
    Encoder m_encoder;
    std::unique_ptr<SwsContext, SwsDeleter> m_sws;
    std::vector<std::uint32_t> m_pixels;
    std::uint32_t m_index = 0;
};

// ---- audio --------------------------------------------------------------------------------

constexpr double kToneHz = 440.0;
// At 0.2 of full scale, PCM samples peak at 0.2 * 32767, truncated to 6553.
constexpr double kToneAmplitude = 0.2;
constexpr double kTwoPi = 6.283185307179586;

class PcmAudioSource final : public MediaSource {
public:
    explicit PcmAudioSource(const Options& o)
        : m_rate(o.sampleRate), m_channels(o.audioChannels), m_samplesPerFrame(o.sampleRate / 50) {}
    std::uint8_t format() const override { return kFormatPcmS16; }
    // Samples per frame times channels times 2 bytes: 960 stereo samples take 3840 bytes, which is
    // also every frame's actual size.
    std::uint32_t maxFrameSize() const override { return static_cast<std::uint32_t>(m_samplesPerFrame * m_channels * 2); }
    Bytes extraData() const override { return {}; }
    // 960 * 1000000 / 48000 = 20000 microseconds; 44100 Hz gives 882 samples and also 20000.
    std::int64_t frameIntervalUs() const override { return std::int64_t(m_samplesPerFrame) * 1000000 / m_rate; }
    bool next(Bytes& out) override
    {
        std::vector<std::int16_t> samples(std::size_t(m_samplesPerFrame) * m_channels);
        for (int i = 0; i < m_samplesPerFrame; ++i) {
            // m_sample keeps counting across frames, so the sine continues without a phase jump at
            // frame boundaries; every channel gets the same value, truncated toward zero by the
            // cast.
            double v = kToneAmplitude * std::sin(kTwoPi * kToneHz * double(m_sample++) / m_rate);
            for (int c = 0; c < m_channels; ++c)
                samples[std::size_t(i) * m_channels + c] = static_cast<std::int16_t>(v * 32767);
        }
        out.resize(samples.size() * 2);
        std::memcpy(out.data(), samples.data(), out.size());   // native-endian s16
        return true;
    }

private:
    int m_rate;
    int m_channels;
    int m_samplesPerFrame;
    std::uint64_t m_sample = 0;
};

class AacAudioSource final : public MediaSource {
public:
    bool open(const Options& o, std::string& error)
    {
        m_rate = o.sampleRate;
        m_channels = o.audioChannels;
        // Uses whichever AAC encoder the FFmpeg build provides under that codec ID.
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!m_encoder.allocate(codec, "no AAC encoder", error))
            return false;
        AVCodecContext* ctx = m_encoder.ctx.get();
        AVFrame* frame = m_encoder.frame.get();
        ctx->sample_rate = o.sampleRate;
        // Planar float: each channel has its own buffer in frame->data[c], filled in next.
        ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        // The default layout for the channel count: mono for 1, stereo for 2.
        av_channel_layout_default(&ctx->ch_layout, o.audioChannels);
        ctx->bit_rate = 96000;
        ctx->time_base = AVRational{1, o.sampleRate};
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;   // AudioSpecificConfig as extra data, raw frames
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            error = "cannot open the AAC encoder";
            return false;
        }
        frame->format = AV_SAMPLE_FMT_FLTP;
        // frame_size is known only after avcodec_open2 (1024 for AAC-LC); every frame sent carries
        // exactly that many samples.
        frame->nb_samples = ctx->frame_size;
        frame->sample_rate = o.sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) {
            error = "cannot allocate audio frame";
            return false;
        }
        return true;
    }

    std::uint8_t format() const override { return kFormatAac; }
    // A fixed bound, independent of rate and channel count.
    std::uint32_t maxFrameSize() const override { return 8192; }
    Bytes extraData() const override
    {
        const AVCodecContext& ctx = *m_encoder.ctx;
        // The extradata is filled by avcodec_open2 because of the global-header flag, so it is
        // meaningful only after open has succeeded.
        return Bytes(ctx.extradata, ctx.extradata + ctx.extradata_size);
    }
    // Frame length follows the encoder's frame size: 1024 samples at 48000 Hz give 21333
    // microseconds.
    std::int64_t frameIntervalUs() const override { return std::int64_t(m_encoder.ctx->frame_size) * 1000000 / m_rate; }

    bool next(Bytes& out) override
    {
        out.clear();
        AVFrame* frame = m_encoder.frame.get();
        if (av_frame_make_writable(frame) < 0)
            return false;
        for (int i = 0; i < frame->nb_samples; ++i) {
            // The sample index m_sample + i keeps the phase continuous across frames; m_sample
            // itself advances only after the frame is filled.
            float v = static_cast<float>(kToneAmplitude * std::sin(kTwoPi * kToneHz * double(m_sample + i) / m_rate));
            for (int c = 0; c < m_channels; ++c)
                reinterpret_cast<float*>(frame->data[c])[i] = v;
        }
        // The pts counts samples, matching the 1/sampleRate time base.
        frame->pts = static_cast<std::int64_t>(m_sample);
        m_sample += static_cast<std::uint64_t>(frame->nb_samples);
        return m_encoder.encode(out);
    }

private:
    int m_rate = 48000;
    int m_channels = 2;
    Encoder m_encoder;
    std::uint64_t m_sample = 0;
};

}  // namespace

void setCodecLogging(bool verbose)
{
    // With verbose, FFmpeg informational messages are printed too; otherwise only errors.
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_ERROR);
}

// Returns null for VideoMode::None as well as on a failed open; only the H.264 path can set error,
// since the raw source never fails.
std::unique_ptr<MediaSource> makeVideoSource(const Options& options, std::string& error)
{
    if (options.video == VideoMode::Raw)
        return std::make_unique<RawVideoSource>(options);
    if (options.video == VideoMode::H264) {
        auto source = std::make_unique<H264VideoSource>();
        if (!source->open(options, error))
            return nullptr;
        // With preencoding, the opened encoder source is moved into the wrapper together with the
        // frame count and the pacing flag.
        if (options.videoPreencode)
            return makePreencodedVideoSource(std::move(source), options.frames, options.videoPaced);
        return source;
    }
    return nullptr;
}

// A failed AAC open falls through to the final null with error set, while AudioMode::None returns
// null with error untouched.
std::unique_ptr<MediaSource> makeAudioSource(const Options& options, std::string& error)
{
    if (options.audio == AudioMode::Pcm)
        return std::make_unique<PcmAudioSource>(options);
    if (options.audio == AudioMode::Aac) {
        auto source = std::make_unique<AacAudioSource>();
        if (source->open(options, error))
            return source;
    }
    return nullptr;
}

}  // namespace ts
