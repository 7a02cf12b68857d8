#pragma once
// The moments a session start passes, for measuring where its time goes: each step keeps the
// first time it was reached since the last Restart (later passes leave it). Any thread; one
// atomic load when a step is already marked, so the per-frame step costs nothing after its
// first frame.

#include <chrono>
#include <optional>

namespace velmora {

enum class TStartupStep {
  ServerListDownloaded,  // the content's server list arrived
  Connected,             // a server answered the greeting (and authentication, if none is asked)
  ContentsReceived,      // the project's contents were read
  PackageReady,          // the script package was downloaded and extracted
  ScriptRegistered,      // the script host was made and the client's interface registered in it
  ScriptBuilt,           // the script was compiled
  MainStarted,           // the UI thread took the prepared session: the script's main() starts
  MainReturned,          // the script's main() returned on the UI thread
  VideoChannelOpened,    // the video channel opened: the server answered, the decoder is made (in main())
  FirstFrameDecoded,     // the first decoded video frame reached a display
  Count
};

namespace StartupMarks {

using Clock = std::chrono::steady_clock;

// Forgets every mark: the next pass of each step is marked.
void Restart();
void Mark(TStartupStep step);
std::optional<Clock::time_point> At(TStartupStep step);

}  // namespace StartupMarks

}  // namespace velmora
