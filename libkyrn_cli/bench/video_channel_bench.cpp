// Video channel throughput: 1280x720 H.264 from the test server through kyrn_cli_receive_video
// to the frame callback (32-bit ARGB), against a bare libavcodec + swscale decode of the same
// frames in the same run.
//
// The stream is a realistic one: 6 Mb/s at 30 fps (about 25 kB per frame, a key frame every
// second), a picture with a moving texture and grain so that few blocks are skipped. The server
// encodes its 300 frames once (--video-preencode) and sends every channel all of them back to
// back, so neither its encoder nor its clock sets the pace: the channel's clock runs from the
// first frame callback to the last one. The bare decode gets the same bytes from the server
// over a protocol exchange of its own, and converts them with the scaler settings the decoder
// library uses; a checking pass before the timed runs compares the pictures of both paths.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "kyrn_cli.h"
#include "kyrn_cli_internal.h"
#include "kyrn_codec.h"
#include "kyrn_string.h"
#include "kyrn_tcp.h"
#include "testserver_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 300;
constexpr int kStreamFps = 30;        // the encoder's frame rate: sets the bytes per frame
constexpr int kBitrateKbps = 6000;
constexpr int kPictureNoise = 24;     // texture and grain amplitude (0..64)
constexpr int kPictureBytes = kWidth * kHeight * 4;
constexpr int kEncodeTimeoutMs = 120000;  // the first frame waits for the whole encoding

velmora::testserver::TestServerProcess& server()
{
  static velmora::testserver::TestServerProcess process(
      {"--video", "h264", "--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
       "--fps", std::to_string(kStreamFps), "--frames", std::to_string(kFrames),
       "--video-bitrate", std::to_string(kBitrateKbps), "--video-noise",
       std::to_string(kPictureNoise), "--video-preencode", "--audio", "none", "--data", "off"});
  if (!process.started())
    throw std::runtime_error("test server: " + process.error());
  return process;
}

// 64-bit FNV-1a over the picture's words: tells two pictures apart.
uint64_t picture_hash(const void* data, size_t size)
{
  uint64_t hash = 0xCBF29CE484222325ull;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    hash = (hash ^ word) * 0x100000001B3ull;
  }
  return hash;
}

// ---- Capture of the encoded frames ---------------------------------------------------------

struct Blob {
  kyrn_blob* blob = nullptr;
  Blob() { kyrn_blob_create(&blob); }
  explicit Blob(kyrn_blob* b) : blob(b) {}
  ~Blob() { kyrn_blob_destroy(blob); }
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;
};

kyrn_socket* connect_socket(kyrn_tcpclient* connection)
{
  if (kyrn_tcpclient_connect(connection, "127.0.0.1", server().port(), 10000,
                             kEncodeTimeoutMs) != 0)
    throw std::runtime_error("cannot connect to the test server");
  kyrn_socket* socket = nullptr;
  kyrn_tcpclient_get_socket(connection, &socket);
  return socket;
}

std::unique_ptr<Blob> read_non_empty(kyrn_socket* socket)
{
  for (;;) {
    kyrn_blob* frame = nullptr;
    if (kyrn_socket_read_blob(socket, &frame) != 0)
      throw std::runtime_error("frame read failed");
    if (kyrn_blob_get_size(frame) > 0)
      return std::make_unique<Blob>(frame);
    kyrn_blob_destroy(frame);
  }
}

// Greets the server, opens a video channel by hand and keeps every encoded frame.
std::vector<std::vector<uint8_t>> capture_frames()
{
  kyrn_tcpclient* command = kyrn_tcpclient_init();
  kyrn_tcpclient* video = kyrn_tcpclient_init();
  kyrn_socket* command_socket = connect_socket(command);
  Blob greeting;
  kyrn_blob_write_uint8(greeting.blob, KYRN_REQUEST_GREETING);
  kyrn_blob_write_uint8(greeting.blob, KYRN_PROTOCOL_VERSION);
  kyrn_blob_write_blob(greeting.blob, nullptr);
  kyrn_socket_write_blob(command_socket, greeting.blob);
  auto answer = read_non_empty(command_socket);
  uint8_t status = 0xFF;
  char* id = nullptr;
  kyrn_blob_read_uint8(answer->blob, &status);
  if (status != 0 || kyrn_blob_read_ansistring(answer->blob, &id) != 0)
    throw std::runtime_error("greeting refused");

  kyrn_socket* video_socket = connect_socket(video);
  kyrn_socket_set_max_frame_size(video_socket, KYRN_SOCKET_CHANNEL_MAX_FRAME_SIZE);
  Blob request;
  kyrn_blob_write_uint8(request.blob, KYRN_REQUEST_VIDEO);
  kyrn_blob_write_ansistring(request.blob, id);
  kyrn_socket_write_blob(video_socket, request.blob);
  auto parameters = read_non_empty(video_socket);
  kyrn_blob_read_uint8(parameters->blob, &status);
  if (status != 0)
    throw std::runtime_error("video refused");

  std::vector<std::vector<uint8_t>> frames;
  while (frames.size() < static_cast<size_t>(kFrames)) {
    auto frame = read_non_empty(video_socket);
    uint8_t* data = nullptr;
    kyrn_blob_get_pointer(frame->blob, &data);
    frames.emplace_back(data, data + kyrn_blob_get_size(frame->blob));
  }
  kyrn_tcpclient_disconnect(video);
  kyrn_tcpclient_disconnect(command);
  kyrn_tcpclient_uninit(video);
  kyrn_tcpclient_uninit(command);
  kyrn_free(id);
  return frames;
}

const std::vector<std::vector<uint8_t>>& captured_frames()
{
  static const std::vector<std::vector<uint8_t>> frames = capture_frames();
  return frames;
}

// ---- Bare decode -----------------------------------------------------------------------------

// libavcodec and swscale as the decoder library sets them up, without the protocol library.
class BareDecoder {
public:
  BareDecoder()
  {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    m_context = avcodec_alloc_context3(codec);
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_context->thread_type = FF_THREAD_SLICE;
    m_context->thread_count = 0;
    if (avcodec_open2(m_context, codec, nullptr) < 0)
      throw std::runtime_error("cannot open the H.264 decoder");
    m_packet = av_packet_alloc();
    m_picture = av_frame_alloc();
  }
  ~BareDecoder()
  {
    sws_freeContext(m_scaler);
    av_frame_free(&m_picture);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
  }
  BareDecoder(const BareDecoder&) = delete;
  BareDecoder& operator=(const BareDecoder&) = delete;

  // Decodes one frame into output (kPictureBytes of ARGB). False when it gives no picture.
  bool decode(const std::vector<uint8_t>& frame, uint8_t* output)
  {
    m_padded.assign(frame.begin(), frame.end());
    m_padded.resize(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    m_packet->data = m_padded.data();
    m_packet->size = static_cast<int>(frame.size());
    if (avcodec_send_packet(m_context, m_packet) < 0 ||
        avcodec_receive_frame(m_context, m_picture) < 0)
      return false;
    SwsContext* scaler = sws_getCachedContext(
        m_scaler, m_picture->width, m_picture->height,
        static_cast<AVPixelFormat>(m_picture->format), kWidth, kHeight, AV_PIX_FMT_RGB32,
        SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler != m_scaler) {
      m_scaler = scaler;
      const int* coefficients = sws_getCoefficients(m_picture->colorspace);
      sws_setColorspaceDetails(scaler, coefficients, m_picture->color_range == AVCOL_RANGE_JPEG,
                               coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    uint8_t* planes[1] = {output};
    int strides[1] = {kWidth * 4};
    sws_scale(m_scaler, m_picture->data, m_picture->linesize, 0, m_picture->height, planes,
              strides);
    av_frame_unref(m_picture);
    return true;
  }

private:
  AVCodecContext* m_context = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_picture = nullptr;
  SwsContext* m_scaler = nullptr;
  std::vector<uint8_t> m_padded;
};

double g_bare_fps = 0;
double g_channel_fps = 0;

void BM_BareDecode(benchmark::State& state)
{
  const auto& frames = captured_frames();
  std::vector<uint8_t> output(kPictureBytes);
  int64_t timed_frames = 0;
  double timed_seconds = 0;
  for (auto _ : state) {
    // A fresh decoder per pass, as a channel starts with one; the clock runs from the first
    // picture to the last, as on the channel.
    BareDecoder decoder;
    int pictures = 0;
    Clock::time_point first, last;
    for (const auto& frame : frames) {
      if (!decoder.decode(frame, output.data()))
        continue;
      benchmark::DoNotOptimize(output.data());
      last = Clock::now();
      if (pictures++ == 0)
        first = last;
    }
    if (pictures != kFrames) {
      state.SkipWithError("frames without a picture");
      return;
    }
    const double seconds = std::chrono::duration<double>(last - first).count();
    state.SetIterationTime(seconds);
    timed_frames += pictures - 1;
    timed_seconds += seconds;
  }
  state.SetItemsProcessed(timed_frames);
  g_bare_fps = timed_frames / timed_seconds;
  state.counters["fps"] = g_bare_fps;
}

// ---- Channel path ----------------------------------------------------------------------------

struct ChannelRun {
  std::mutex mutex;
  std::condition_variable changed;
  int frames = 0;
  int bad_sizes = 0;
  Clock::time_point first, last;
  bool ended = false;
  std::vector<uint64_t>* hashes = nullptr;  // the checking pass keeps each picture's hash

  static void on_format(kyrn_cli*, uint16_t*, uint16_t*, uint8_t* format, void*)
  {
    *format = KYRN_CODEC_FORMAT_ARGB;
  }
  static void on_frame(kyrn_cli*, void* frame, int size, void* user)
  {
    auto* run = static_cast<ChannelRun*>(user);
    benchmark::DoNotOptimize(frame);
    if (run->hashes != nullptr)
      run->hashes->push_back(picture_hash(frame, static_cast<size_t>(size)));
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(run->mutex);
    if (run->frames == 0)
      run->first = now;
    if (size != kPictureBytes)
      ++run->bad_sizes;
    ++run->frames;
    run->last = now;
    run->changed.notify_all();
  }
  static void on_disconnect(kyrn_cli* client)
  {
    auto* run = static_cast<ChannelRun*>(kyrn_cli_get_data(client));
    std::lock_guard lock(run->mutex);
    run->ended = true;
    run->changed.notify_all();
  }
};

// Streams the server's frames through a fresh client; false when frames are missing or wrong.
bool run_channel(ChannelRun& run)
{
  int error = 0;
  kyrn_cli* client = kyrn_cli_init(&error, &run);
  if (kyrn_cli_connect(client, "127.0.0.1", server().port(), nullptr, &ChannelRun::on_disconnect,
                       nullptr) != 0 ||
      kyrn_cli_receive_video(client, &ChannelRun::on_frame, &ChannelRun::on_format, &run) != 0) {
    kyrn_cli_uninit(client);
    return false;
  }
  std::unique_lock lock(run.mutex);
  const bool complete = run.changed.wait_for(lock, 60s, [&] { return run.frames >= kFrames; });
  lock.unlock();
  kyrn_cli_disconnect(client);
  {
    std::unique_lock wait(run.mutex);
    run.changed.wait_for(wait, 10s, [&] { return run.ended; });
  }
  kyrn_cli_uninit(client);
  return complete && run.bad_sizes == 0;
}

void BM_ChannelPath(benchmark::State& state)
{
  int64_t frames = 0;
  double timed_seconds = 0;
  for (auto _ : state) {
    ChannelRun run;
    if (!run_channel(run)) {
      state.SkipWithError("frames missing or of the wrong size");
      return;
    }
    const double seconds = std::chrono::duration<double>(run.last - run.first).count();
    state.SetIterationTime(seconds);
    frames += run.frames - 1;  // the clock starts at the first callback
    timed_seconds += seconds;
  }
  state.SetItemsProcessed(frames);
  g_channel_fps = frames / timed_seconds;
  state.counters["fps"] = g_channel_fps;
}

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ChannelPath)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The checking pass: the stream's sizes, and the pictures of both paths compared.
bool check_same_pictures()
{
  const auto& frames = captured_frames();
  size_t total = 0, largest = 0;
  for (const auto& frame : frames) {
    total += frame.size();
    largest = std::max(largest, frame.size());
  }
  std::printf("stream: %zu frames of %dx%d, %zu bytes (%.0f bytes a frame, largest %zu), "
              "%.2f Mb/s at %d fps\n",
              frames.size(), kWidth, kHeight, total, double(total) / frames.size(), largest,
              total * 8.0 * kStreamFps / frames.size() / 1e6, kStreamFps);

  std::vector<uint64_t> bare;
  std::vector<uint8_t> output(kPictureBytes);
  BareDecoder decoder;
  for (const auto& frame : frames)
    if (decoder.decode(frame, output.data()))
      bare.push_back(picture_hash(output.data(), output.size()));

  std::vector<uint64_t> channel;
  ChannelRun run;
  run.hashes = &channel;
  if (!run_channel(run)) {
    std::printf("check: the channel lost frames\n");
    return false;
  }
  const bool same = bare.size() == size_t(kFrames) && channel == bare;
  std::printf("check: %zu channel pictures, %zu bare pictures, %s\n", channel.size(), bare.size(),
              same ? "identical" : "DIFFERENT");
  return same;
}

}  // namespace

int main(int argc, char** argv)
{
  kyrn_tcp_init();
  benchmark::Initialize(&argc, argv);
  const bool same = check_same_pictures();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_bare_fps > 0 && g_channel_fps > 0)
    std::printf("\n1280x720 H.264 %d kb/s: bare decode %.1f fps, channel path %.1f fps, "
                "channel time / bare time = %.3f (target <= 1.15)%s\n",
                kBitrateKbps, g_bare_fps, g_channel_fps, g_bare_fps / g_channel_fps,
                same ? "" : " -- the pictures differ");
  kyrn_tcp_uninit();
  return same ? 0 : 1;
}
