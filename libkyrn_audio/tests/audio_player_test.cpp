// The exported functions: start-up without a sound card, several players at once, delivery
// that never waits, the order of stop, start and terminate, and handles that are not players.

#include <dlfcn.h>
#include <unistd.h>
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_system.h"
#include "kyrn_audio.h"

namespace {

using kyrn::audio::AudioPlayer;
using kyrn::audio::AudioSystem;
using namespace std::chrono_literals;

constexpr int k_blockBytes = KYRN_AUDIO_BUFFER_BYTES / 50; // 20 ms, as the decoder delivers

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name))
      m_old = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnvironment() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// Polls until the condition holds; false after a minute (a guard against a hang, not a bound
// on the speed).
template <typename Condition> bool eventually(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool signalsUntouched() {
  for (int signal_number : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler != SIG_DFL)
      return false;
  }
  return true;
}

class AudioLibrary : public ::testing::Test {
protected:
  void TearDown() override { kyrn_audio_terminate(); }

  kyrn_audio_player* startPlayer() {
    kyrn_audio_player* player = nullptr;
    EXPECT_EQ(kyrn_audio_play_start(&player), KYRN_AUDIO_OK);
    EXPECT_NE(player, nullptr);
    return player;
  }

  std::vector<uint8_t> m_block = std::vector<uint8_t>(k_blockBytes, 0x10);
};

TEST_F(AudioLibrary, StartsWithoutASoundCardWhateverTheDriverSetting) {
  struct Case {
    const char* driver; // SDL_AUDIODRIVER, null for unset
    const char* expected; // the driver that must run, null for whichever SDL picks
  };
  const Case cases[] = {{nullptr, nullptr}, {"dummy", "dummy"}, {"no_such_driver", "dummy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver ? c.driver : "unset");
    ScopedEnvironment driver("SDL_AUDIODRIVER", c.driver);
    ASSERT_EQ(kyrn_audio_initialize(), KYRN_AUDIO_OK);
    ASSERT_NE(SDL_GetCurrentAudioDriver(), nullptr);
    // Audio brings SDL's event queue along; nothing else starts, and no signal is taken over.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING) & ~Uint32{SDL_INIT_AUDIO | SDL_INIT_EVENTS}, 0u);
    EXPECT_TRUE(signalsUntouched());
    if (c.expected) {
      EXPECT_STREQ(SDL_GetCurrentAudioDriver(), c.expected);
    }
    kyrn_audio_player* player = startPlayer();
    EXPECT_TRUE(AudioSystem::instance().find(player)->onDevice());
    EXPECT_EQ(kyrn_audio_play_add_data(player, m_block.data(), k_blockBytes), KYRN_AUDIO_OK);
    EXPECT_EQ(kyrn_audio_play_stop(player), KYRN_AUDIO_OK);
    kyrn_audio_terminate();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
  }
}

// What the process writes on stderr while it lives: fd 2 goes to a file meanwhile.
class CapturedStderr {
public:
  CapturedStderr() : m_file(std::tmpfile()) {
    std::fflush(stderr);
    m_saved = dup(2);
    dup2(fileno(m_file), 2);
  }
  ~CapturedStderr() {
    restore();
    std::fclose(m_file);
  }
  std::vector<std::string> lines() {
    restore();
    std::vector<std::string> result;
    std::rewind(m_file);
    char line[4096];
    while (std::fgets(line, sizeof line, m_file))
      result.emplace_back(line);
    return result;
  }

private:
  void restore() {
    if (m_saved < 0)
      return;
    std::fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    m_saved = -1;
  }
  std::FILE* m_file;
  int m_saved = -1;
};

// ALSA without a device (its configuration missing here, as good as no sound card) fills
// stderr with its own errors while SDL probes it; the fallback to silence says one line.
TEST_F(AudioLibrary, AlsaWithoutADeviceFallsBackSilentlyWithOneLine) {
  if (!dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD) && !dlopen("libasound.so.2", RTLD_NOW))
    GTEST_SKIP() << "no ALSA library";
  ScopedEnvironment driver("SDL_AUDIODRIVER", "alsa");
  ScopedEnvironment configuration("ALSA_CONFIG_PATH", "/nonexistent/velmora/alsa.conf");
  CapturedStderr captured;
  ASSERT_EQ(kyrn_audio_initialize(), KYRN_AUDIO_OK);
  EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
  kyrn_audio_terminate();
  const std::vector<std::string> lines = captured.lines();
  ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? std::string() : lines[0] + lines.back());
  EXPECT_NE(lines[0].find("played silently"), std::string::npos) << lines[0];
}

// Every function may be called from a thread of the caller's that ends right after: SDL's data
// for that thread (the text of the error it sets while it tries a driver that does not exist)
// does not outlive the thread, which the leak checker of the sanitizer build would report.
TEST_F(AudioLibrary, ACallersThreadThatEndsLeavesNothingOfSdlBehind) {
  ScopedEnvironment driver("SDL_AUDIODRIVER", "no_such_driver");
  kyrn_audio_player* player = nullptr;
  const auto onAThreadOfItsOwn = [](const auto& call) { std::thread(call).join(); };
  onAThreadOfItsOwn([] { kyrn_audio_initialize(); });
  onAThreadOfItsOwn([&] { kyrn_audio_play_start(&player); });
  ASSERT_NE(player, nullptr);
  onAThreadOfItsOwn([&] { kyrn_audio_play_add_data(player, m_block.data(), k_blockBytes); });
  onAThreadOfItsOwn([&] { kyrn_audio_play_stop(player); });
  onAThreadOfItsOwn([] { kyrn_audio_terminate(); });
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

TEST_F(AudioLibrary, SeveralPlayersPlayAtOnce) {
  ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(kyrn_audio_initialize(), KYRN_AUDIO_OK);
  std::vector<kyrn_audio_player*> players;
  for (int i = 0; i < 3; ++i)
    players.push_back(startPlayer());
  EXPECT_NE(players[0], players[1]);
  EXPECT_NE(players[1], players[2]);
  for (kyrn_audio_player* player : players)
    EXPECT_EQ(kyrn_audio_play_add_data(player, m_block.data(), k_blockBytes), KYRN_AUDIO_OK);
  // Each device consumes its own player's sound.
  for (kyrn_audio_player* player : players) {
    auto state = AudioSystem::instance().find(player);
    EXPECT_TRUE(eventually([&] { return state->ring().queuedBytes() == 0; }));
  }
  for (kyrn_audio_player* player : players)
    EXPECT_EQ(kyrn_audio_play_stop(player), KYRN_AUDIO_OK);
}

TEST_F(AudioLibrary, DeliveryNeverWaitsForAFullBuffer) {
  ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(kyrn_audio_initialize(), KYRN_AUDIO_OK);
  kyrn_audio_player* player = startPlayer();
  // Five seconds of sound at once: a player that waited for room would take four seconds
  // and drop nothing; this one keeps about a second and drops what does not fit.
  uint64_t dropped = 0;
  for (int i = 0; i < 250; ++i) {
    int result = kyrn_audio_play_add_data(player, m_block.data(), k_blockBytes);
    ASSERT_TRUE(result == KYRN_AUDIO_OK || result == KYRN_AUDIO_DROPPED) << result;
    dropped += result == KYRN_AUDIO_DROPPED ? k_blockBytes : 0;
  }
  auto state = AudioSystem::instance().find(player);
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(state->ring().droppedBytes(), dropped);
  EXPECT_LE(state->ring().queuedBytes(), size_t{KYRN_AUDIO_BUFFER_BYTES});
}

TEST_F(AudioLibrary, StopStartAndTerminateInAnyOrder) {
  kyrn_audio_player* player = nullptr;
  EXPECT_EQ(kyrn_audio_play_start(&player), KYRN_AUDIO_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(player, nullptr);
  kyrn_audio_terminate(); // not started: nothing happens

  ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(kyrn_audio_initialize(), KYRN_AUDIO_OK);
  ASSERT_EQ(kyrn_audio_initialize(), KYRN_AUDIO_OK); // again: still one start
  kyrn_audio_player* first = startPlayer();
  EXPECT_EQ(kyrn_audio_play_stop(first), KYRN_AUDIO_OK);
  EXPECT_EQ(kyrn_audio_play_stop(first), KYRN_AUDIO_ERROR_HANDLE);
  EXPECT_EQ(kyrn_audio_play_add_data(first, m_block.data(), k_blockBytes),
            KYRN_AUDIO_ERROR_HANDLE);

  kyrn_audio_player* running = startPlayer();
  EXPECT_NE(running, first) << "handles are never reused";
  kyrn_audio_terminate(); // stops the running player
  EXPECT_EQ(kyrn_audio_play_add_data(running, m_block.data(), k_blockBytes),
            KYRN_AUDIO_ERROR_HANDLE);
  EXPECT_EQ(kyrn_audio_play_start(&player), KYRN_AUDIO_ERROR_NOT_INITIALIZED);

  ASSERT_EQ(kyrn_audio_initialize(), KYRN_AUDIO_OK); // a second session works as the first
  kyrn_audio_player* again = startPlayer();
  EXPECT_EQ(kyrn_audio_play_add_data(again, m_block.data(), k_blockBytes), KYRN_AUDIO_OK);
  EXPECT_EQ(kyrn_audio_play_stop(again), KYRN_AUDIO_OK);
}

TEST_F(AudioLibrary, NullAndForeignHandlesAndBadBlocksAreRefused) {
  ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(kyrn_audio_initialize(), KYRN_AUDIO_OK);
  auto* foreign = reinterpret_cast<kyrn_audio_player*>(m_block.data());
  EXPECT_EQ(kyrn_audio_play_start(nullptr), KYRN_AUDIO_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_audio_play_stop(nullptr), KYRN_AUDIO_ERROR_HANDLE);
  EXPECT_EQ(kyrn_audio_play_stop(foreign), KYRN_AUDIO_ERROR_HANDLE);
  EXPECT_EQ(kyrn_audio_play_add_data(nullptr, m_block.data(), 4), KYRN_AUDIO_ERROR_HANDLE);
  EXPECT_EQ(kyrn_audio_play_add_data(foreign, m_block.data(), 4), KYRN_AUDIO_ERROR_HANDLE);

  kyrn_audio_player* player = startPlayer();
  EXPECT_EQ(kyrn_audio_play_add_data(player, nullptr, 4), KYRN_AUDIO_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_audio_play_add_data(player, m_block.data(), -4), KYRN_AUDIO_ERROR_ARGUMENT);
  EXPECT_EQ(kyrn_audio_play_add_data(player, m_block.data(), 6), KYRN_AUDIO_ERROR_ARGUMENT)
      << "half a frame would shift every later sample";
  EXPECT_EQ(kyrn_audio_play_add_data(player, nullptr, 0), KYRN_AUDIO_OK);
  EXPECT_EQ(AudioSystem::instance().find(player)->ring().queuedBytes(), 0u);
}

TEST_F(AudioLibrary, StoppingAPlayerWhileItIsFedIsSafe) {
  ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(kyrn_audio_initialize(), KYRN_AUDIO_OK);
  for (int round = 0; round < 10; ++round) {
    kyrn_audio_player* player = startPlayer();
    std::atomic<bool> refused{false};
    std::thread feeder([&] {
      while (kyrn_audio_play_add_data(player, m_block.data(), k_blockBytes) >= 0) {
      }
      refused = true;
    });
    std::this_thread::sleep_for(1ms);
    EXPECT_EQ(kyrn_audio_play_stop(player), KYRN_AUDIO_OK);
    feeder.join();
    EXPECT_TRUE(refused);
  }
}

TEST(AudioSilentOutput, ConsumesSoundInRealTimeWithoutADevice) {
  AudioPlayer player(false);
  EXPECT_FALSE(player.onDevice());
  std::vector<uint8_t> block(k_blockBytes * 5);
  ASSERT_EQ(player.addData(block.data(), static_cast<int>(block.size())), KYRN_AUDIO_OK);
  EXPECT_TRUE(eventually([&] { return player.ring().queuedBytes() == 0; }));
}

TEST(AudioBinding, TheClientFindsEveryName) {
  // Beside the test program: under the sanitizers dlopen does not see the program's RUNPATH.
  auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libkyrn_audio.so";
  void* library = dlopen(path.c_str(), RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"kyrn_audio_initialize", "kyrn_audio_terminate",
                           "kyrn_audio_play_start", "kyrn_audio_play_stop",
                           "kyrn_audio_play_add_data"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

} // namespace
