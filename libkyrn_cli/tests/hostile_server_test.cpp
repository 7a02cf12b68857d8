// A hostile server: a raw-socket peer on 127.0.0.1 answers the client's greeting, commands and
// channel requests with damaged and random answers, then sends damaged frames on the channels.
// Every answer must end in a result code or a clean end of the session, never a crash or a
// read past a buffer (run under the address sanitizer to see the latter). Bounded in count.

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "cli_test_support.h"
#include "kyrn_codec.h"
#include "kyrn_string.h"
#include "raw_server.h"

namespace {

using clitest::Bytes;
using clitest::Listener;
using clitest::RawConnection;

void put8(Bytes& out, uint8_t v) { out.push_back(v); }
void put16(Bytes& out, uint16_t v)
{
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& out, uint32_t v)
{
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v));
}
void put_short_bytes(Bytes& out, const std::string& text)  // 1-byte length prefix
{
  out.push_back(static_cast<uint8_t>(0x80 | text.size()));
  for (char c : text)
    out.push_back(static_cast<uint8_t>(c));
}

// Mutations of a well-formed answer, in the style of a fuzzer: cut it, flip bytes, replace a
// stretch with extreme values, append junk, or replace it all with random bytes.
class Mutator {
public:
  explicit Mutator(uint32_t seed) : m_random(seed) {}

  Bytes mutate(Bytes bytes)
  {
    switch (pick(6)) {
    case 0:  // cut short (never empty: an empty frame is a keep-alive)
      bytes.resize(1 + pick(bytes.size()));
      break;
    case 1:  // flip a few bytes (never the status byte, to reach the parameters)
      for (int n = 1 + pick(3); n > 0 && bytes.size() > 1; --n)
        bytes[1 + pick(bytes.size() - 1)] ^= static_cast<uint8_t>(1 + pick(255));
      break;
    case 2: {  // extreme values over a stretch
      static const uint8_t extremes[] = {0x00, 0xFF, 0x7F, 0x80, 0x10, 0x1F, 0x20, 0x3F};
      size_t at = bytes.size() > 1 ? 1 + pick(bytes.size() - 1) : 0;
      for (size_t i = at; i < bytes.size() && i < at + 4; ++i)
        bytes[i] = extremes[pick(std::size(extremes))];
      break;
    }
    case 3:  // junk behind
      for (int n = pick(64); n > 0; --n)
        bytes.push_back(static_cast<uint8_t>(pick(256)));
      break;
    case 4:  // random bytes after the status byte
      bytes.resize(1 + pick(40));
      for (size_t i = 1; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(pick(256));
      break;
    default:  // random status byte as well
      for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(pick(256));
      break;
    }
    return bytes;
  }

  Bytes random_payload(size_t max)
  {
    Bytes out(1 + pick(max));
    for (uint8_t& b : out)
      b = static_cast<uint8_t>(pick(256));
    return out;
  }

  size_t pick(size_t n) { return n == 0 ? 0 : m_random() % n; }

private:
  std::mt19937 m_random;
};

Bytes valid_greeting()
{
  Bytes out;
  put8(out, 0);
  put_short_bytes(out, "fuzz-client");
  put8(out, KYRN_AUTH_NONE);
  return out;
}

// What the callbacks saw; every byte they are handed is read, so a short buffer shows.
std::atomic<uint64_t> g_touched{0};
std::atomic<int> g_callbacks{0};
std::atomic<bool> g_session_ended{false};

void on_disconnect(kyrn_cli*) { g_session_ended = true; }

void touch(const void* data, int size)
{
  if (data == nullptr || size <= 0)
    return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t sum = 0;
  for (int i = 0; i < size; ++i)
    sum += bytes[i];
  g_touched += sum;
}

void on_video(kyrn_cli*, void* frame, int size, void*)
{
  ++g_callbacks;
  touch(frame, size);
}
void on_audio(kyrn_cli*, void* samples, int size, void*)
{
  ++g_callbacks;
  touch(samples, size);
}

// A data message is read as a script would: every kind of value, until a read fails.
void on_data(kyrn_cli*, kyrn_blob* message, void*)
{
  ++g_callbacks;
  for (int step = 0; step < 64; ++step) {
    int rc = 0;
    switch (step % 5) {
    case 0: {
      kyrn_char* text = nullptr;
      rc = kyrn_blob_read_string(message, &text);
      kyrn_free(text);
      break;
    }
    case 1: {
      uint8_t* data = nullptr;
      uint64_t length = 0;
      rc = kyrn_blob_read_binary(message, &data, &length);
      touch(data, static_cast<int>(std::min<uint64_t>(length, INT32_MAX)));
      kyrn_free(data);
      break;
    }
    case 2: {
      kyrn_blob* nested = nullptr;
      rc = kyrn_blob_read_blob(message, &nested);
      kyrn_blob_destroy(nested);
      break;
    }
    case 3: {
      char* text = nullptr;
      rc = kyrn_blob_read_ansistring(message, &text);
      kyrn_free(text);
      break;
    }
    default: {
      uint32_t value = 0;
      rc = kyrn_blob_read_uint32(message, &value);
      break;
    }
    }
    if (rc != 0)
      return;
  }
}

class CliHostileServer : public ::testing::Test {
protected:
  // Serves one session: the greeting answer, then what serve_rest does with the connections.
  void run_session(const Bytes& greeting,
                   const std::function<void(RawConnection& command)>& serve_rest,
                   const std::function<void(kyrn_cli* client)>& drive)
  {
    std::thread peer([&] {
      std::unique_ptr<RawConnection> command = listener.accept();
      if (!command || !command->read_frame())
        return;
      command->send_frame(greeting);
      serve_rest(*command);
    });
    int auth_type = -1;
    int rc = client.connect_to(listener.port(), &auth_type);
    if (rc == KYRN_CLI_OK)
      drive(client.get());
    peer.join();
    kyrn_cli_disconnect(client.get());
  }

  struct FuzzClient {
    FuzzClient()
    {
      int error = 0;
      handle = kyrn_cli_init(&error, nullptr);
    }
    ~FuzzClient() { kyrn_cli_uninit(handle); }
    kyrn_cli* get() const { return handle; }
    int connect_to(int port, int* auth_type)
    {
      kyrn_blob* properties = nullptr;
      kyrn_blob_create(&properties);
      g_session_ended = false;
      int rc = kyrn_cli_connect(handle, "127.0.0.1", port, auth_type, &on_disconnect,
                                properties);
      kyrn_blob_destroy(properties);
      return rc;
    }
    kyrn_cli* handle = nullptr;
  };

  // A channel session: valid greeting, then the channel's connection gets answer and frames.
  void run_channel(const Bytes& answer, const std::vector<Bytes>& frames,
                   const std::function<int(kyrn_cli*)>& open)
  {
    run_session(
        valid_greeting(),
        [&](RawConnection& command) {
          std::unique_ptr<RawConnection> channel = listener.accept();
          if (!channel || !channel->read_frame())
            return;
          channel->send_frame(answer);
          for (const Bytes& frame : frames)
            if (!channel->send_raw(frame))
              break;
          channel->close();
          command.close();
        },
        [&](kyrn_cli* client) {
          int rc = open(client);
          EXPECT_LE(rc, 0);
          // An opened channel reads until the peer closes it, which ends the session.
          if (rc == KYRN_CLI_OK) {
            EXPECT_TRUE(clitest::eventually([] { return g_session_ended.load(); }));
          }
        });
  }

  Listener listener;
  FuzzClient client;
  Mutator mutator{20261214};
};

TEST_F(CliHostileServer, DamagedGreetingAndCommandAnswers)
{
  Bytes execute_ok{KYRN_STATUS_OK, 0x83, 'a', 'b', 'c'};
  Bytes progress{KYRN_STATUS_PROGRESS, 0x70, 0x00, 0x00, 0x00};
  for (int round = 0; round < 400; ++round) {
    Bytes greeting = mutator.mutate(valid_greeting());
    Bytes answer = mutator.mutate(round % 2 ? execute_ok : progress);
    run_session(
        greeting,
        [&](RawConnection& command) {
          if (command.read_frame())
            command.send_frame(answer);
          command.close();
        },
        [&](kyrn_cli* client) {
          kyrn_blob* request = nullptr;
          if (kyrn_cli_create_command(client, &request) != 0)
            return;
          kyrn_blob_write_ansistring(request, "test");
          kyrn_blob* result = nullptr;
          int rc = kyrn_cli_send_command_execute(client, request, &result, 0);
          EXPECT_LE(rc, 0);
          if (result != nullptr) {
            char* text = nullptr;
            kyrn_blob_read_ansistring(result, &text);
            kyrn_free(text);
          }
          kyrn_blob_destroy(result);
          kyrn_blob_destroy(request);
        });
  }
}

// Frames behind a channel answer: well-formed sizes with random bytes, random sizes, an
// announced length far beyond the bytes sent, and one over the channel limit.
std::vector<Bytes> damaged_frames(Mutator& mutator, size_t exact_size)
{
  std::vector<Bytes> frames;
  for (int i = 0; i < 10; ++i) {
    switch (mutator.pick(4)) {
    case 0: {
      Bytes payload(exact_size);
      for (uint8_t& b : payload)
        b = static_cast<uint8_t>(mutator.pick(256));
      frames.push_back(RawConnection::frame(payload));
      break;
    }
    case 1:
      frames.push_back(RawConnection::frame(mutator.random_payload(600)));
      break;
    case 2:
      frames.push_back({0x00, 0x10, 0x00, 0x00, 0x01, 0x02});  // 1 MiB announced, 2 bytes sent
      break;
    default:
      frames.push_back({0x7F, 0xFF, 0xFF, 0xFF, 0x01});  // over the limit
      break;
    }
  }
  return frames;
}

TEST_F(CliHostileServer, DamagedVideoAnswersAndFrames)
{
  g_callbacks = 0;
  constexpr uint16_t width = 16, height = 8;
  const uint8_t formats[] = {KYRN_CODEC_FORMAT_ARGB, KYRN_CODEC_FORMAT_H264,
                             KYRN_CODEC_FORMAT_MJPEG, KYRN_CODEC_FORMAT_MPEG4};
  for (int round = 0; round < 120; ++round) {
    Bytes answer;
    put8(answer, 0);
    put16(answer, width);
    put16(answer, height);
    put8(answer, formats[round % std::size(formats)]);
    put32(answer, width * height * 4);
    put8(answer, 0x80);  // no extra data
    if (round % 3 != 0)
      answer = mutator.mutate(answer);
    run_channel(answer, damaged_frames(mutator, width * height * 4), [](kyrn_cli* client) {
      return kyrn_cli_receive_video(client, &on_video, nullptr, nullptr);
    });
  }
  EXPECT_GT(g_callbacks.load(), 0);  // the well-formed rounds reach the callback
}

TEST_F(CliHostileServer, DamagedAudioAnswersAndFrames)
{
  g_callbacks = 0;
  const uint8_t formats[] = {KYRN_CODEC_FORMAT_PCM, KYRN_CODEC_FORMAT_AAC,
                             KYRN_CODEC_FORMAT_OPUS};
  for (int round = 0; round < 120; ++round) {
    Bytes answer;
    put8(answer, 0);
    put8(answer, 1);
    put32(answer, 48000);
    put8(answer, 2);
    put8(answer, formats[round % std::size(formats)]);
    put32(answer, 4096);
    put8(answer, 0x80);
    if (round % 3 != 0)
      answer = mutator.mutate(answer);
    // The first six frames of an audio channel are dropped unseen: seven plain ones lead.
    std::vector<Bytes> frames(7, RawConnection::frame(Bytes(960 * 4, 0x11)));
    std::vector<Bytes> damaged = damaged_frames(mutator, 960 * 4);
    frames.insert(frames.end(), damaged.begin(), damaged.end());
    run_channel(answer, frames, [](kyrn_cli* client) {
      return kyrn_cli_receive_audio(client, &on_audio, nullptr, nullptr);
    });
  }
  EXPECT_GT(g_callbacks.load(), 0);  // the well-formed rounds reach the callback
}

TEST_F(CliHostileServer, DamagedDataMessages)
{
  g_callbacks = 0;
  for (int round = 0; round < 120; ++round) {
    Bytes answer{0};
    if (round % 3 != 0)
      answer = mutator.mutate(answer);
    std::vector<Bytes> frames = damaged_frames(mutator, 64);
    // Messages built of well-formed values with damaged lengths.
    Bytes message{0x83, 'a', 'b', 'c', 0x20, 0x00, 0x10, 0x00, 'x'};
    frames.insert(frames.begin(), RawConnection::frame(mutator.mutate(message)));
    run_channel(answer, frames, [](kyrn_cli* client) {
      return kyrn_cli_receive_data(client, &on_data, nullptr);
    });
  }
  EXPECT_GT(g_callbacks.load(), 0);  // the well-formed rounds reach the callback
}

}  // namespace
