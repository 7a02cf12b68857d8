// The video, audio and data channels: frames as the callbacks receive them, opening failures,
// and the end of a session from either side while channels run.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "cli_test_support.h"
#include "kyrn_codec.h"
#include "kyrn_string.h"
#include "CasePrinting.h"

namespace clitest {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

// The test server's picture for one frame: a gradient that drifts with the frame index, a white
// square that moves, a black box holding the frame number in white digits, and the index's 32
// bits (most significant first, white = 1) in the first pixels of the top row.
class PictureModel {
public:
  PictureModel(int width, int height, uint32_t frame) : m_w(width), m_h(height), m_frame(frame)
  {
    m_side = std::max(8, std::min(width, height) / 6);
    const int travel_x = std::max(1, width - m_side);
    const int travel_y = std::max(1, height - m_side);
    m_sx = static_cast<int>((frame * 4) % (2 * travel_x));
    m_sy = static_cast<int>((frame * 3) % (2 * travel_y));
    if (m_sx >= travel_x)
      m_sx = 2 * travel_x - m_sx;
    if (m_sy >= travel_y)
      m_sy = 2 * travel_y - m_sy;
    const int scale = std::max(1, height / 48);
    m_box_w = 4 * scale * 6 + 4;
    m_box_h = 5 * scale + 4;
  }

  bool in_index_bits(int x, int y) const { return y == 0 && x < 32; }
  bool in_number_box(int x, int y) const
  {
    return x >= 4 && x < 4 + m_box_w && y >= 4 && y < 4 + m_box_h;
  }
  // The exact pixel outside the number box.
  uint32_t pixel(int x, int y) const
  {
    if (in_index_bits(x, y))
      return ((m_frame >> (31 - x)) & 1u) ? kWhite : kBlack;
    if (x >= m_sx && x < m_sx + m_side && y >= m_sy && y < m_sy + m_side)
      return kWhite;
    const uint32_t r = (x * 255 / m_w + m_frame * 2) & 0xFF;
    const uint32_t g = (y * 255 / m_h) & 0xFF;
    const uint32_t b = (255 - x * 255 / m_w + m_frame) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
  }

private:
  int m_w, m_h;
  uint32_t m_frame;
  int m_side, m_sx = 0, m_sy = 0, m_box_w, m_box_h;
};

// The frame index as the top row's first 32 pixels carry it (bright = 1).
uint32_t read_index_bits(const std::vector<uint32_t>& pixels)
{
  uint32_t index = 0;
  for (int bit = 0; bit < 32; ++bit) {
    const uint32_t green = (pixels[bit] >> 8) & 0xFF;
    index = (index << 1) | (green > 127 ? 1u : 0u);
  }
  return index;
}

// Collects decoded video frames on the video thread.
struct VideoSink {
  std::mutex mutex;
  std::vector<std::vector<uint32_t>> frames;
  std::vector<int> sizes;
  size_t keep = 8;
  uint16_t announced_width = 0, announced_height = 0;
  uint8_t output_format = 0;  // 0: leave the default

  static void on_format(kyrn_cli*, uint16_t* width, uint16_t* height, uint8_t* format, void* user)
  {
    auto* sink = static_cast<VideoSink*>(user);
    sink->announced_width = *width;
    sink->announced_height = *height;
    if (sink->output_format != 0)
      *format = sink->output_format;
  }
  static void on_frame(kyrn_cli*, void* frame, int size, void* user)
  {
    auto* sink = static_cast<VideoSink*>(user);
    std::lock_guard lock(sink->mutex);
    sink->sizes.push_back(size);
    if (sink->frames.size() < sink->keep) {
      const auto* pixels = static_cast<const uint32_t*>(frame);
      sink->frames.emplace_back(pixels, pixels + size / 4);
    }
  }
  size_t count()
  {
    std::lock_guard lock(mutex);
    return sizes.size();
  }
};

struct AudioSink {
  std::mutex mutex;
  std::vector<std::vector<int16_t>> frames;
  static void on_frame(kyrn_cli*, void* samples, int size, void* user)
  {
    auto* sink = static_cast<AudioSink*>(user);
    std::lock_guard lock(sink->mutex);
    const auto* first = static_cast<const int16_t*>(samples);
    sink->frames.emplace_back(first, first + size / 2);
  }
  size_t count()
  {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

// One data update of a message: origin string, code, a uint32 size and that many bytes.
struct DataUpdate {
  std::string origin;
  uint8_t code = 0;
  std::vector<uint8_t> payload;
};

// Splits a data message into its updates as the client program does: every count is checked
// against the bytes left. False for a malformed message.
bool parse_updates(kyrn_blob* message, std::vector<DataUpdate>& updates)
{
  while (kyrn_blob_get_remaining(message) > 0) {
    DataUpdate update;
    char* origin = nullptr;
    uint32_t size = 0;
    if (kyrn_blob_read_ansistring(message, &origin) != 0)
      return false;
    update.origin = origin;
    kyrn_free(origin);
    if (kyrn_blob_read_uint8(message, &update.code) != 0 ||
        kyrn_blob_read_uint32(message, &size) != 0 ||
        size > static_cast<uint64_t>(kyrn_blob_get_remaining(message)))
      return false;
    update.payload.resize(size);
    if (size > 0 && kyrn_blob_read_direct(message, update.payload.data(), size) != 0)
      return false;
    updates.push_back(std::move(update));
  }
  return true;
}

struct DataSink {
  std::mutex mutex;
  std::vector<DataUpdate> updates;
  int malformed = 0;
  static void on_message(kyrn_cli*, kyrn_blob* message, void* user)
  {
    auto* sink = static_cast<DataSink*>(user);
    std::vector<DataUpdate> parsed;
    bool ok = parse_updates(message, parsed);
    std::lock_guard lock(sink->mutex);
    if (!ok)
      ++sink->malformed;
    for (auto& update : parsed)
      sink->updates.push_back(std::move(update));
  }
  size_t count()
  {
    std::lock_guard lock(mutex);
    return updates.size();
  }
  int malformed_count()
  {
    std::lock_guard lock(mutex);
    return malformed;
  }
};

class CliChannel : public ::testing::Test {
protected:
  void start(std::vector<std::string> args)
  {
    server = start_server(std::move(args));
    ASSERT_EQ(client.connect(*server), 0);
  }
  int open_video(VideoSink& sink, bool with_format_cb = true)
  {
    return kyrn_cli_receive_video(client, &VideoSink::on_frame,
                                  with_format_cb ? &VideoSink::on_format : nullptr, &sink);
  }
  int open_audio(AudioSink& sink)
  {
    return kyrn_cli_receive_audio(client, &AudioSink::on_frame, nullptr, &sink);
  }
  int open_data(DataSink& sink) { return kyrn_cli_receive_data(client, &DataSink::on_message, &sink); }

  // Leaves and checks that the session ended exactly once and every connection closed.
  void leave_and_check()
  {
    kyrn_cli_disconnect(client);
    EXPECT_TRUE(client.probe.wait_disconnect());
    check_ended_once();
  }
  // After the first disconnect callback: every connection of the session is closed, and no
  // second callback comes. The count is read once the client is freed, which waits for every
  // channel thread: a second callback, from whatever thread, would have come before that.
  void check_ended_once()
  {
    EXPECT_TRUE(eventually([] { return kyrn_tcp_internal_registered_count() == 0; }));
    client.uninit();
    EXPECT_EQ(client.probe.disconnects(), 1);
  }

  std::unique_ptr<TestServerProcess> server;
  Client client;
};

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct RawVideoCase {
  const char* name;
  std::vector<std::string> extra_args;
};

class CliRawVideo : public CliChannel, public ::testing::WithParamInterface<RawVideoCase> {};

// Raw frames decoded to ARGB match the server's picture pixel by pixel, frame after frame.
TEST_P(CliRawVideo, FramesMatchThePicturePixelByPixel)
{
  std::vector<std::string> args = {"--video", "raw", "--width", "96", "--height", "64",
                                   "--fps", "100"};
  args.insert(args.end(), GetParam().extra_args.begin(), GetParam().extra_args.end());
  ASSERT_NO_FATAL_FAILURE(start(args));
  VideoSink sink;
  sink.output_format = KYRN_CODEC_FORMAT_ARGB;
  ASSERT_EQ(open_video(sink), 0);
  EXPECT_EQ(sink.announced_width, 96);
  EXPECT_EQ(sink.announced_height, 64);
  ASSERT_TRUE(eventually([&] { return sink.count() >= sink.keep; }));
  leave_and_check();

  std::lock_guard lock(sink.mutex);
  for (int size : sink.sizes)
    EXPECT_EQ(size, 96 * 64 * 4);
  uint32_t expected_index = 0;  // every frame arrives, the first is frame 0
  for (const auto& frame : sink.frames) {
    ASSERT_EQ(frame.size(), 96u * 64u);
    const uint32_t index = read_index_bits(frame);
    EXPECT_EQ(index, expected_index++);
    PictureModel model(96, 64, index);
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        const uint32_t got = frame[size_t(y) * 96 + x];
        const bool ok = model.in_number_box(x, y) ? (got == kWhite || got == kBlack)
                                                  : got == model.pixel(x, y);
        if (!ok && ++wrong <= 3)
          ADD_FAILURE() << "frame " << index << " pixel " << x << "," << y << ": " << std::hex
                        << got << " instead of " << model.pixel(x, y);
      }
    EXPECT_EQ(wrong, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CliRawVideo,
    ::testing::Values(RawVideoCase{"Plain", {}},
                      // Empty frames between the pictures are keep-alives and skipped.
                      RawVideoCase{"KeepAlivesBetweenFrames", {"--fault", "keepalive:3"}},
                      // Frames longer than the announced maximum grow the buffer.
                      RawVideoCase{"AnnouncedMaximumTooSmall", {"--max-frame-size", "16"}}),
    kyrn_testing::CaseName());

TEST_F(CliChannel, DefaultVideoOutputIsI420)
{
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--width", "96", "--height", "64", "--fps",
      "100"}));
  VideoSink sink;
  sink.keep = 0;
  ASSERT_EQ(open_video(sink, false), 0);
  ASSERT_TRUE(eventually([&] { return sink.count() >= 3; }));
  leave_and_check();
  std::lock_guard lock(sink.mutex);
  for (int size : sink.sizes)
    EXPECT_EQ(size, 96 * 64 * 3 / 2);
}

// Video frames handed over with their size, which follows what the client asks the decoder for.
struct SizedVideoSink {
  struct Frame {
    int size, width, height;
  };
  std::mutex mutex;
  std::vector<Frame> frames;

  static void on_format(kyrn_cli*, uint16_t*, uint16_t*, uint8_t* format, void*)
  {
    *format = KYRN_CODEC_FORMAT_ARGB;
  }
  static void on_frame(kyrn_cli*, void*, int size, int width, int height, void* user)
  {
    auto* sink = static_cast<SizedVideoSink*>(user);
    std::lock_guard lock(sink->mutex);
    sink->frames.push_back({size, width, height});
  }
  // True once a frame of width x height has come since `from` frames.
  bool has_after(size_t from, int width, int height)
  {
    std::lock_guard lock(mutex);
    for (size_t i = from; i < frames.size(); ++i)
      if (frames[i].width == width && frames[i].height == height)
        return true;
    return false;
  }
  size_t count()
  {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

TEST_F(CliChannel, SizedFramesFollowTheOutputSizeAskedFor)
{
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--width", "96", "--height", "64", "--fps",
      "100"}));
  SizedVideoSink sink;
  ASSERT_EQ(kyrn_cli_receive_video_sized(client, &SizedVideoSink::on_frame,
                                         &SizedVideoSink::on_format, &sink),
            0);
  ASSERT_TRUE(eventually([&] { return sink.has_after(0, 96, 64); }));

  // Smaller, larger than the buffer so far, and back to the format's size (0, 0).
  const struct {
    int width, height;
    int shown_width, shown_height;
  } asked[] = {{48, 30, 48, 30}, {300, 200, 300, 200}, {0, 0, 96, 64}, {7, 3, 7, 3}};
  for (const auto& size : asked) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const size_t before = sink.count();
    ASSERT_EQ(kyrn_cli_set_video_output_size(client, size.width, size.height), 0);
    EXPECT_TRUE(eventually([&] { return sink.has_after(before, size.shown_width, size.shown_height); }));
  }
  // Sizes out of range are refused and change nothing.
  for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 3},
                                      std::pair{KYRN_CODEC_MAX_DIMENSION + 1, 3}}) {
    EXPECT_EQ(kyrn_cli_set_video_output_size(client, width, height), KYRN_CLI_FAILED);
  }
  EXPECT_EQ(kyrn_cli_set_video_output_size(nullptr, 10, 10), KYRN_CLI_FAILED);
  const size_t later = sink.count();
  ASSERT_TRUE(eventually([&] { return sink.count() >= later + 3; }));
  leave_and_check();

  std::lock_guard lock(sink.mutex);
  for (size_t i = 0; i < sink.frames.size(); ++i)
    EXPECT_EQ(sink.frames[i].size, sink.frames[i].width * sink.frames[i].height * 4) << "frame " << i;
  for (size_t i = later; i < sink.frames.size(); ++i)
    EXPECT_EQ(sink.frames[i].width, 7) << "frame " << i;
}

// H.264 frames come close to the picture: the mean difference per colour channel stays small.
TEST_F(CliChannel, H264FramesApproximateThePicture)
{
  constexpr int kW = 320, kH = 240;
  ASSERT_NO_FATAL_FAILURE(start({"--video", "h264", "--width", std::to_string(kW), "--height",
      std::to_string(kH), "--fps", "100"}));
  VideoSink sink;
  sink.output_format = KYRN_CODEC_FORMAT_ARGB;
  ASSERT_EQ(open_video(sink), 0);
  ASSERT_TRUE(eventually([&] { return sink.count() >= sink.keep; }));
  leave_and_check();

  std::lock_guard lock(sink.mutex);
  uint32_t previous = 0;
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    const auto& frame = sink.frames[i];
    ASSERT_EQ(frame.size(), size_t(kW) * kH);
    const uint32_t index = read_index_bits(frame);
    if (i > 0) {
      EXPECT_EQ(index, previous + 1);
    }
    previous = index;
    PictureModel model(kW, kH, index);
    double total = 0;
    long counted = 0;
    for (int y = 1; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        if (model.in_number_box(x, y))
          continue;
        const uint32_t got = frame[size_t(y) * kW + x];
        const uint32_t want = model.pixel(x, y);
        for (int shift : {0, 8, 16})
          total += std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF));
        counted += 3;
      }
    EXPECT_LT(total / counted, 6.0) << "frame " << index;
  }
}

TEST_F(CliChannel, PcmAudioDropsTheFirstSixFramesAndKeepsTheSamples)
{
  ASSERT_NO_FATAL_FAILURE(start({"--audio", "pcm", "--sample-rate", "48000", "--audio-channels",
      "2"}));
  AudioSink sink;
  ASSERT_EQ(open_audio(sink), 0);
  ASSERT_TRUE(eventually([&] { return sink.count() >= 3; }));
  leave_and_check();
  std::lock_guard lock(sink.mutex);
  // 20 ms frames of 960 stereo samples; the first callback carries frame 7, whose first sample
  // is the tone's sample 6 * 960.
  const auto& first = sink.frames.front();
  ASSERT_GE(first.size(), 2u);
  const double expected = 0.2 * std::sin(6.283185307179586 * 440.0 * (6 * 960) / 48000.0) * 32767;
  EXPECT_NEAR(first[0], expected, 2.0);
  EXPECT_EQ(first[0], first[1]);  // both channels carry the tone
  for (const auto& frame : sink.frames)
    EXPECT_EQ(frame.size() % 2, 0u);
}

// A server that closes the audio channel after exactly six frames causes no callback.
TEST_F(CliChannel, SixAudioFramesGiveNoCallback)
{
  ASSERT_NO_FATAL_FAILURE(start({"--audio", "pcm", "--fault", "channels:2,drop-after:6"}));
  AudioSink sink;
  ASSERT_EQ(open_audio(sink), 0);
  EXPECT_TRUE(client.probe.wait_disconnect());
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_EQ(client.probe.disconnects(), 1);
}

TEST_F(CliChannel, AacAudioDecodes)
{
  ASSERT_NO_FATAL_FAILURE(start({"--audio", "aac"}));
  AudioSink sink;
  ASSERT_EQ(open_audio(sink), 0);
  ASSERT_TRUE(eventually([&] { return sink.count() >= 3; }));
  leave_and_check();
  std::lock_guard lock(sink.mutex);
  int16_t peak = 0;
  for (const auto& frame : sink.frames)
    for (int16_t sample : frame)
      peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(sample)));
  EXPECT_GT(peak, 1000);  // the tone, not silence
}

TEST_F(CliChannel, DataMessagesArriveAsUpdates)
{
  ASSERT_NO_FATAL_FAILURE(start({"--data-interval-ms", "20", "--fault", "channels:4,keepalive:2"}));
  DataSink sink;
  ASSERT_EQ(open_data(sink), 0);
  // A message pushed through a command arrives on the data channel.
  BlobPtr push = make_test_command(client, kPushData);
  kyrn_blob_write_ansistring(push.get(), "velmora");
  kyrn_blob_write_uint8(push.get(), 42);
  const uint8_t payload[3] = {7, 8, 9};
  kyrn_blob_write_binary(push.get(), payload, sizeof payload);
  ASSERT_EQ(execute(client, push.get()), 0);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(sink.mutex);
    return sink.updates.size() >= 4 &&
           std::any_of(sink.updates.begin(), sink.updates.end(),
                       [](const DataUpdate& u) { return u.origin == "velmora"; });
  }));
  leave_and_check();
  std::lock_guard lock(sink.mutex);
  EXPECT_EQ(sink.malformed, 0);
  uint32_t last_counter = 0;
  bool first = true;
  for (const DataUpdate& update : sink.updates) {
    if (update.origin == "velmora") {
      EXPECT_EQ(update.code, 42);
      EXPECT_EQ(update.payload, std::vector<uint8_t>({7, 8, 9}));
      continue;
    }
    EXPECT_EQ(update.origin, "testserver");
    ASSERT_EQ(update.payload.size(), 12u);
    const uint32_t counter = (uint32_t(update.payload[0]) << 24) | (uint32_t(update.payload[1]) << 16) |
                             (uint32_t(update.payload[2]) << 8) | update.payload[3];
    if (!first) {
      EXPECT_EQ(counter, last_counter + 1);
    }
    first = false;
    last_counter = counter;
  }
}

// A message whose update announces more bytes than the message holds is refused by the parser
// reading through the blob; the channel goes on.
TEST_F(CliChannel, TruncatedDataMessageIsDetectedAndTheChannelGoesOn)
{
  ASSERT_NO_FATAL_FAILURE(start({"--data-interval-ms", "20", "--fault", "truncated-data:2"}));
  DataSink sink;
  ASSERT_EQ(open_data(sink), 0);
  ASSERT_TRUE(eventually([&] { return sink.malformed_count() == 1 && sink.count() >= 4; }));
  EXPECT_EQ(client.probe.disconnects(), 0);
  leave_and_check();
}

struct StatusCase {
  int status;
  int video, audio, data;  // expected results per channel
};

class CliChannelStatus : public CliChannel, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(CliChannelStatus, FailedOpenLeavesTheSessionUp)
{
  const StatusCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--fault",
      "channel-status:" + std::to_string(c.status)}));
  VideoSink video;
  AudioSink audio;
  DataSink data;
  EXPECT_EQ(open_video(video), c.video);
  EXPECT_EQ(open_audio(audio), c.audio);
  EXPECT_EQ(open_data(data), c.data);
  BlobPtr echo = make_test_command(client, kEcho);
  EXPECT_EQ(execute(client, echo.get()), 0);
  EXPECT_EQ(client.probe.disconnects(), 0);
  leave_and_check();
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CliChannelStatus,
    ::testing::Values(StatusCase{0x80, -2, -2, -2}, StatusCase{0x81, -4, -4, -4},
                      StatusCase{0x82, -12, -12, -12}, StatusCase{0x83, -14, -14, -14},
                      StatusCase{0x84, -20, -20, -20}, StatusCase{0x85, -20, -20, -20},
                      StatusCase{0x86, -15, -16, -17}, StatusCase{0x87, -9, -9, -9},
                      StatusCase{0x50, -4, -4, -4}, StatusCase{0x88, -4, -4, -4}),
    [](const auto& info) { return "Status" + std::to_string(info.param.status); });

TEST_F(CliChannel, OpeningRefusals)
{
  ASSERT_NO_FATAL_FAILURE(start({"--video", "none", "--audio", "pcm", "--fault", "audio-flag:0"}));
  EXPECT_EQ(kyrn_cli_receive_video(client, nullptr, nullptr, nullptr), KYRN_CLI_NO_CALLBACK);
  EXPECT_EQ(kyrn_cli_receive_audio(client, nullptr, nullptr, nullptr), KYRN_CLI_NO_CALLBACK);
  EXPECT_EQ(kyrn_cli_receive_data(client, nullptr, nullptr), KYRN_CLI_NO_CALLBACK);
  VideoSink video;
  AudioSink audio;
  EXPECT_EQ(open_video(video), KYRN_CLI_NO_VIDEO_STREAM);
  EXPECT_EQ(open_audio(audio), KYRN_CLI_BAD_STREAM_PARAMS);
  EXPECT_EQ(client.probe.disconnects(), 0);
  leave_and_check();
}

// An output format the decoder library does not offer makes the decoder fail to open.
TEST_F(CliChannel, DecoderThatCannotBeMadeRefusesTheChannel)
{
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--width", "64", "--height", "48", "--audio",
      "pcm"}));
  VideoSink video;
  video.output_format = 0x77;
  EXPECT_EQ(open_video(video), KYRN_CLI_VIDEO_DECODER_FAILED);
  AudioSink audio;
  auto bad_audio_format = [](kyrn_cli*, uint32_t*, uint8_t*, uint8_t* format, void*) {
    *format = 0x77;
  };
  EXPECT_EQ(kyrn_cli_receive_audio(client, &AudioSink::on_frame, bad_audio_format, &audio),
            KYRN_CLI_AUDIO_DECODER_FAILED);
  BlobPtr echo = make_test_command(client, kEcho);
  EXPECT_EQ(execute(client, echo.get()), 0);
  EXPECT_EQ(client.probe.disconnects(), 0);
  leave_and_check();
}

TEST_F(CliChannel, UnauthenticatedChannelIsRefused)
{
  ASSERT_NO_FATAL_FAILURE(start({"--auth", "password"}));
  DataSink data;
  EXPECT_EQ(open_data(data), KYRN_CLI_NOT_CONNECTED);
  leave_and_check();
}

TEST_F(CliChannel, SecondChannelOfOneKindIsRefused)
{
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--width", "64", "--height", "48"}));
  DataSink first, second;
  ASSERT_EQ(open_data(first), 0);
  EXPECT_EQ(open_data(second), KYRN_CLI_FAILED);
  leave_and_check();
}

// A channel that fails makes the whole session end: the disconnect callback runs once, the
// command connection is closed, and nothing hangs or crashes.
struct ChannelFaultCase {
  const char* name;
  std::string fault;
  bool video, audio, data;  // channels to open
};

class CliChannelFault : public CliChannel, public ::testing::WithParamInterface<ChannelFaultCase> {};

TEST_P(CliChannelFault, EndsTheSessionOnce)
{
  const ChannelFaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--width", "64", "--height", "48", "--fps",
      "100", "--data-interval-ms", "10", "--fault", c.fault}));
  VideoSink video;
  AudioSink audio;
  DataSink data;
  if (c.video) {
    ASSERT_EQ(open_video(video), 0);
  }
  if (c.audio) {
    ASSERT_EQ(open_audio(audio), 0);
  }
  if (c.data) {
    ASSERT_EQ(open_data(data), 0);
  }
  ASSERT_TRUE(client.probe.wait_disconnect());
  BlobPtr echo = make_test_command(client, kEcho);
  EXPECT_EQ(execute(client, echo.get()), KYRN_CLI_NOT_CONNECTED);
  echo.reset();
  check_ended_once();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliChannelFault,
    ::testing::Values(
        // Faults on a channel opened before others come late enough (0.2 s and more) that the
        // later channels are open before the first one fails, on a slow or instrumented build too.
        ChannelFaultCase{"VideoClosedMidFrame", "channels:1,close-mid-frame:20", true, true, true},
        ChannelFaultCase{"AudioClosedMidFrame", "channels:2,close-mid-frame:8", true, true, true},
        ChannelFaultCase{"DataClosedMidFrame", "channels:4,close-mid-frame:1", true, true, true},
        ChannelFaultCase{"VideoHugeLength", "channels:1,huge-length:20", true, true, true},
        ChannelFaultCase{"DataHugeLength", "channels:4,huge-length:0", false, false, true},
        ChannelFaultCase{"VideoDropped", "channels:1,drop-after:20", true, false, true},
        ChannelFaultCase{"DataDropped", "channels:4,drop-after:2", true, true, true},
        ChannelFaultCase{"AllDropped", "drop-after:20", true, true, true}),
    kyrn_testing::CaseName());

// The command connection closing (an execute without answer) ends idle and streaming channels.
TEST_F(CliChannel, UnansweredExecuteEndsTheChannelsToo)
{
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--width", "64", "--height", "48", "--frames",
      "2", "--data-interval-ms", "0", "--fault", "no-answer"}));
  VideoSink video;
  AudioSink audio;
  DataSink data;
  ASSERT_EQ(open_video(video), 0);
  ASSERT_EQ(open_audio(audio), 0);
  ASSERT_EQ(open_data(data), 0);
  BlobPtr echo = make_test_command(client, kEcho);
  {
    const TimeoutScope timeout(kShortTimeoutMs);
    EXPECT_EQ(execute(client, echo.get()), KYRN_CLI_NO_RESPONSE);
  }
  ASSERT_TRUE(client.probe.wait_disconnect());
  check_ended_once();
}

// Leave with three channels open, one idle (video after its last frame, data with nothing to
// send) and one streaming (audio).
TEST_F(CliChannel, LeaveWithIdleAndStreamingChannels)
{
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--width", "64", "--height", "48", "--frames",
      "2", "--data-interval-ms", "0"}));
  VideoSink video;
  AudioSink audio;
  DataSink data;
  ASSERT_EQ(open_video(video), 0);
  ASSERT_EQ(open_audio(audio), 0);
  ASSERT_EQ(open_data(data), 0);
  ASSERT_TRUE(eventually([&] { return video.count() == 2 && audio.count() > 0; }));
  leave_and_check();
}

// The server going away ends the session from its side.
TEST_F(CliChannel, ServerStopEndsTheSession)
{
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--width", "64", "--height", "48", "--fps",
      "50"}));
  VideoSink video;
  AudioSink audio;
  DataSink data;
  ASSERT_EQ(open_video(video), 0);
  ASSERT_EQ(open_audio(audio), 0);
  ASSERT_EQ(open_data(data), 0);
  ASSERT_TRUE(eventually([&] { return video.count() > 2; }));
  server->stop();
  ASSERT_TRUE(client.probe.wait_disconnect());
  check_ended_once();
}

// A channel still opening while the session ends (here: its format callback leaves) gives up,
// and the disconnect callback still runs exactly once, with or without other channels.
struct OpeningRace {
  Client* client;
  static void leave_in_format(kyrn_cli*, uint16_t*, uint16_t*, uint8_t*, void* user)
  {
    kyrn_cli_disconnect(static_cast<OpeningRace*>(user)->client->get());
  }
  static void on_frame(kyrn_cli*, void*, int, void*) {}
};

TEST_F(CliChannel, ChannelOpeningWhileTheSessionEndsWithoutOtherChannels)
{
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--width", "64", "--height", "48"}));
  OpeningRace race{&client};
  EXPECT_EQ(kyrn_cli_receive_video(client, &OpeningRace::on_frame, &OpeningRace::leave_in_format,
                                   &race),
            KYRN_CLI_NOT_CONNECTED);
  check_ended_once();
}

TEST_F(CliChannel, ChannelOpeningWhileTheSessionEndsWithAnotherChannel)
{
  ASSERT_NO_FATAL_FAILURE(start({"--video", "raw", "--width", "64", "--height", "48",
      "--data-interval-ms", "0"}));
  DataSink data;
  ASSERT_EQ(open_data(data), 0);
  OpeningRace race{&client};
  EXPECT_EQ(kyrn_cli_receive_video(client, &OpeningRace::on_frame, &OpeningRace::leave_in_format,
                                   &race),
            KYRN_CLI_NOT_CONNECTED);
  ASSERT_TRUE(client.probe.wait_disconnect());
  check_ended_once();
}

// Uninit right after the disconnect callback waits for the channel threads (the sanitizer
// build catches any use of the freed record).
TEST_F(CliChannel, UninitRightAfterTheSessionEnded)
{
  auto local_server = start_server({"--video", "raw", "--width", "64", "--height", "48",
                                    "--fps", "100", "--data-interval-ms", "5"});
  for (int round = 0; round < 5; ++round) {
    SessionProbe probe;
    int error = 0;
    kyrn_cli* raw = kyrn_cli_init(&error, &probe);
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(kyrn_cli_connect(raw, local_server->host(), local_server->port(), nullptr,
                               &SessionProbe::on_disconnect, nullptr),
              0);
    VideoSink video;
    AudioSink audio;
    DataSink data;
    ASSERT_EQ(kyrn_cli_receive_video(raw, &VideoSink::on_frame, nullptr, &video), 0);
    ASSERT_EQ(kyrn_cli_receive_audio(raw, &AudioSink::on_frame, nullptr, &audio), 0);
    ASSERT_EQ(kyrn_cli_receive_data(raw, &DataSink::on_message, &data), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
    kyrn_cli_disconnect(raw);
    ASSERT_TRUE(probe.wait_disconnect());
    kyrn_cli_uninit(raw);
    EXPECT_EQ(probe.disconnects(), 1);
  }
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), 0);
}

}  // namespace
}  // namespace clitest
