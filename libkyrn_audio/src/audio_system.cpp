/*
 * Keeps the process-wide audio state. Lifecycle calls start and stop SDL audio under the lifecycle
 * lock; players live in a handle table as shared pointers. start files a new player under a fresh
 * number, stop and terminate take players out under the registry lock and destroy them after
 * releasing it, and addData works on a shared copy, so a concurrent stop cannot free a player in
 * the middle of a push.
 */
#include "audio_system.h"

#include <new>
#include <system_error>
#include <vector>

#include "sdl_audio.h"

namespace kyrn::audio {

namespace {

uintptr_t handleNumber(kyrn_audio_player* player) { return reinterpret_cast<uintptr_t>(player); }

} // namespace

AudioSystem& AudioSystem::instance() {
  // Never destroyed: players left running at exit are not torn down after SDL is gone.
  static AudioSystem* const k_system = new AudioSystem;
  return *k_system;
}

int AudioSystem::initialize() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycleLock);
  if (!m_started) {
    m_sdlRunning = startSdlAudio();
    m_started = true;
  }
  return KYRN_AUDIO_OK;
}

void AudioSystem::terminate() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycleLock);
  if (!m_started)
    return;
  std::map<uintptr_t, std::shared_ptr<AudioPlayer>> players;
  {
    std::lock_guard<std::mutex> registry(m_registryLock);
    players.swap(m_players);
  }
  players.clear(); // closes their devices while SDL still runs
  if (m_sdlRunning)
    stopSdlAudio();
  m_sdlRunning = false;
  m_started = false;
}

int AudioSystem::start(kyrn_audio_player** player_out) {
  if (!player_out)
    return KYRN_AUDIO_ERROR_ARGUMENT;
  *player_out = nullptr;
  std::lock_guard<std::mutex> lifecycle(m_lifecycleLock);
  if (!m_started)
    return KYRN_AUDIO_ERROR_NOT_INITIALIZED;
  uintptr_t handle = 0;
  try {
    // Built before the registry lock is taken, so opening a device never holds up addData.
    auto player = std::make_shared<AudioPlayer>(m_sdlRunning);
    std::lock_guard<std::mutex> registry(m_registryLock);
    handle = m_nextHandle++;
    m_players.emplace(handle, std::move(player));
  } catch (const std::bad_alloc&) {
    return KYRN_AUDIO_ERROR_MEMORY;
  } catch (const std::system_error&) {
    return KYRN_AUDIO_ERROR_OUTPUT; // the silent output's thread did not start
  }
  *player_out = reinterpret_cast<kyrn_audio_player*>(handle);
  return KYRN_AUDIO_OK;
}

int AudioSystem::stop(kyrn_audio_player* player) {
  std::lock_guard<std::mutex> lifecycle(m_lifecycleLock);
  std::shared_ptr<AudioPlayer> stopped;
  {
    std::lock_guard<std::mutex> registry(m_registryLock);
    auto found = m_players.find(handleNumber(player));
    if (found == m_players.end())
      return KYRN_AUDIO_ERROR_HANDLE;
    // Moving the player out and letting it go after the inner scope keeps its output shutdown,
    // which may wait for SDL's callback, off the registry lock.
    stopped = std::move(found->second);
    m_players.erase(found);
  }
  return KYRN_AUDIO_OK; // the player stops here, outside the registry lock
}

int AudioSystem::addData(kyrn_audio_player* player, const void* samples, int size) {
  std::shared_ptr<AudioPlayer> target = find(player);
  return target ? target->addData(samples, size) : KYRN_AUDIO_ERROR_HANDLE;
}

std::shared_ptr<AudioPlayer> AudioSystem::find(kyrn_audio_player* player) {
  std::lock_guard<std::mutex> registry(m_registryLock);
  auto found = m_players.find(handleNumber(player));
  return found == m_players.end() ? nullptr : found->second;
}

} // namespace kyrn::audio
