// Video channel throughput: 1280x720 H.264 from the test server through kyrn_cli_receive_video
// to the frame callback (32-bit ARGB), against a bare libavcodec + swscale decode of the same
// frames in the same run.
//
// The server encodes while it streams, so its encoder must not set the pace: the channel's
// first frame callback holds the video thread until the server has sent every frame (they wait
// in the socket buffers), and the clock runs from that callback to the last one. The frames of
// the bare decode are captured from the server over a protocol exchange of their own; the
// server's picture and encoder settings are the same for every connection.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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
constexpr int kFrames = 240;
constexpr int kFps = 240;

velmora::testserver::TestServerProcess& server()
{
  static velmora::testserver::TestServerProcess process(
      {"--video", "h264", "--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
       "--fps", std::to_string(kFps), "--frames", std::to_string(kFrames), "--audio", "none",
       "--data", "off"});
  if (!process.started())
    throw std::runtime_error("test server: " + process.error());
  return process;
}

// ---- Capture of the encoded frames ---------------------------------------------------------

struct Blob {
  kyrn_blob* blob = nullptr;
  Blob() { kyrn_blob_create(&blob); }
  explicit Blob(kyrn_blob* b) : blob(b) {}
  ~Blob() { kyrn_blob_destroy(blob); }
};

kyrn_socket* connect_socket(kyrn_tcpclient* connection)
{
  if (kyrn_tcpclient_connect(connection, "127.0.0.1", server().port(), 10000, 10000) != 0)
    throw std::runtime_error("cannot connect to the test server");
  kyrn_socket* socket = nullptr;
  kyrn_tcpclient_get_socket(connection, &socket);
  return socket;
}

Blob read_non_empty(kyrn_socket* socket)
{
  for (;;) {
    kyrn_blob* frame = nullptr;
    if (kyrn_socket_read_blob(socket, &frame) != 0)
      throw std::runtime_error("frame read failed");
    if (kyrn_blob_get_size(frame) > 0)
      return Blob(frame);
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
  Blob answer = read_non_empty(command_socket);
  uint8_t status = 0xFF;
  char* id = nullptr;
  kyrn_blob_read_uint8(answer.blob, &status);
  if (status != 0 || kyrn_blob_read_ansistring(answer.blob, &id) != 0)
    throw std::runtime_error("greeting refused");

  kyrn_socket* video_socket = connect_socket(video);
  Blob request;
  kyrn_blob_write_uint8(request.blob, KYRN_REQUEST_VIDEO);
  kyrn_blob_write_ansistring(request.blob, id);
  kyrn_socket_write_blob(video_socket, request.blob);
  Blob parameters = read_non_empty(video_socket);
  kyrn_blob_read_uint8(parameters.blob, &status);
  if (status != 0)
    throw std::runtime_error("video refused");

  std::vector<std::vector<uint8_t>> frames;
  while (frames.size() < static_cast<size_t>(kFrames)) {
    Blob frame = read_non_empty(video_socket);
    uint8_t* data = nullptr;
    kyrn_blob_get_pointer(frame.blob, &data);
    frames.emplace_back(data, data + kyrn_blob_get_size(frame.blob));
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

double g_bare_fps = 0;
double g_channel_fps = 0;

void BM_BareDecode(benchmark::State& state)
{
  const auto& frames = captured_frames();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  std::vector<uint8_t> output(size_t(kWidth) * kHeight * 4);
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  std::vector<uint8_t> padded;
  int64_t decoded = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    // A fresh decoder per pass, as a channel starts with one.
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 0;
    avcodec_open2(context, codec, nullptr);
    SwsContext* scaler = nullptr;
    for (const auto& frame : frames) {
      padded.assign(frame.begin(), frame.end());
      padded.resize(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      packet->data = padded.data();
      packet->size = static_cast<int>(frame.size());
      if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, picture) < 0)
        continue;
      scaler = sws_getCachedContext(scaler, picture->width, picture->height,
                                    static_cast<AVPixelFormat>(picture->format), kWidth, kHeight,
                                    AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* planes[1] = {output.data()};
      int strides[1] = {kWidth * 4};
      sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, planes, strides);
      benchmark::DoNotOptimize(output.data());
      av_frame_unref(picture);
      ++decoded;
    }
    sws_freeContext(scaler);
    avcodec_free_context(&context);
  }
  av_frame_free(&picture);
  av_packet_free(&packet);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetItemsProcessed(decoded);
  state.counters["fps"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
  g_bare_fps = decoded / seconds;
}

// ---- Channel path ----------------------------------------------------------------------------

struct ChannelRun {
  std::mutex mutex;
  std::condition_variable changed;
  bool gate_open = false;
  int frames = 0;
  int bad_sizes = 0;
  Clock::time_point first, last;
  bool ended = false;

  static void on_format(kyrn_cli*, uint16_t*, uint16_t*, uint8_t* format, void*)
  {
    *format = KYRN_CODEC_FORMAT_ARGB;
  }
  static void on_frame(kyrn_cli*, void* frame, int size, void* user)
  {
    auto* run = static_cast<ChannelRun*>(user);
    benchmark::DoNotOptimize(frame);
    std::unique_lock lock(run->mutex);
    if (run->frames == 0) {
      // Hold the thread until the server has sent every frame.
      run->changed.wait(lock, [&] { return run->gate_open; });
      run->first = Clock::now();
    }
    if (size != kWidth * kHeight * 4)
      ++run->bad_sizes;
    ++run->frames;
    run->last = Clock::now();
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

void BM_ChannelPath(benchmark::State& state)
{
  int64_t frames = 0;
  double timed_seconds = 0;
  for (auto _ : state) {
    ChannelRun run;
    int error = 0;
    kyrn_cli* client = kyrn_cli_init(&error, &run);
    if (kyrn_cli_connect(client, "127.0.0.1", server().port(), nullptr,
                         &ChannelRun::on_disconnect, nullptr) != 0 ||
        kyrn_cli_receive_video(client, &ChannelRun::on_frame, &ChannelRun::on_format, &run) != 0) {
      state.SkipWithError("cannot open the video channel");
      kyrn_cli_uninit(client);
      return;
    }
    // Long enough for the server to encode and send every frame at its pace.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 * kFrames / kFps) + 2s);
    std::unique_lock lock(run.mutex);
    run.gate_open = true;
    run.changed.notify_all();
    bool complete = run.changed.wait_for(lock, 30s, [&] { return run.frames >= kFrames; });
    const double seconds = std::chrono::duration<double>(run.last - run.first).count();
    const int timed_frames = run.frames - 1;  // the clock starts at the first callback
    const int bad_sizes = run.bad_sizes;
    lock.unlock();
    kyrn_cli_disconnect(client);
    {
      std::unique_lock wait(run.mutex);
      run.changed.wait_for(wait, 10s, [&] { return run.ended; });
    }
    kyrn_cli_uninit(client);
    if (!complete || bad_sizes != 0) {
      state.SkipWithError("frames missing or of the wrong size");
      return;
    }
    state.SetIterationTime(seconds);
    frames += timed_frames;
    timed_seconds += seconds;
  }
  state.SetItemsProcessed(frames);
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  if (timed_seconds > 0)
    g_channel_fps = frames / timed_seconds;
}

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChannelPath)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
  kyrn_tcp_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_bare_fps > 0 && g_channel_fps > 0)
    std::printf("\n1280x720 H.264: bare decode %.1f fps, channel path %.1f fps, "
                "channel time / bare time = %.3f (target <= 1.15)\n",
                g_bare_fps, g_channel_fps, g_bare_fps / g_channel_fps);
  kyrn_tcp_uninit();
  return 0;
}
