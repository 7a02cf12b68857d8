#pragma once
// The start of the sound output, on a thread of its own. It can take a tenth of a second or
// more (the library opens a device to try it, and a machine without a sound card probes every
// driver first), which the program's start, its first connect and the session's script need
// not wait for. A player is started only once it has ended (before, the library would refuse
// it as not started), and the library's end waits for it.

#include <functional>

namespace velmora {

// Begins the sound library's start (kyrn_audio_initialize, or `start` when given) on a thread
// of its own; nothing while one is under way. The library must stay bound until
// WaitForAudioStart has returned.
void BeginAudioStart();
void BeginAudioStart(std::function<void()> start);
// Whether no start is under way (none was begun, or the last one has ended). Any thread,
// without waiting.
bool AudioStartEnded();
// Returns once the start begun last has ended; at once without one. Any thread.
void WaitForAudioStart();

}  // namespace velmora
