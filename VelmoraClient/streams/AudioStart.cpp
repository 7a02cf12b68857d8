#include "AudioStart.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "binding/Kyrn_audio.h"

namespace velmora {

namespace {

struct TAudioStart {
  std::mutex Lock;
  std::thread Starting;              // joinable from its begin until someone waited for it
  std::atomic<bool> Running{false};  // from the begin until the library's start returned

  // A program that ends through exit(), without its window's end that waits for the start
  // (the display's connection lost), waits for it here: a thread still joinable would abort it.
  ~TAudioStart() {
    if (Starting.joinable()) Starting.join();
  }
};

TAudioStart& AudioStartState() {
  static TAudioStart state;
  return state;
}

}  // namespace

void BeginAudioStart() {
  BeginAudioStart([] { kyrn_audio_api.kyrn_audio_initialize(); });
}

void BeginAudioStart(std::function<void()> start) {
  TAudioStart& state = AudioStartState();
  std::lock_guard guard(state.Lock);
  if (state.Running) return;
  if (state.Starting.joinable()) state.Starting.join();  // an ended one
  state.Running = true;
  state.Starting = std::thread([&state, start = std::move(start)] {
    start();
    state.Running = false;
  });
}

bool AudioStartEnded() { return !AudioStartState().Running; }

void WaitForAudioStart() {
  TAudioStart& start = AudioStartState();
  std::lock_guard guard(start.Lock);
  if (start.Starting.joinable()) start.Starting.join();
}

}  // namespace velmora
