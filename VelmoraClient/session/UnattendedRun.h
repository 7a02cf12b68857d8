#pragma once
// A run without anyone at the screen, set up from the environment:
//   VELMORA_EXIT_AFTER_SECONDS=N   the main window is closed N seconds (1 to 86400) after start
//                                  (a session running then is ended first, as a user's close does)
//   VELMORA_SCREENSHOT=file.png    with the above: a PNG of the main window is written just
//                                  before it is closed

#include <QString>
#include <functional>
#include <memory>

namespace kyrn::ui {
class Window;
}

namespace velmora {

struct TUnattendedRun {
  int ExitAfterSeconds = 0;  // 0: the program runs until the user closes it
  QString ScreenshotPath;    // empty: no picture
};

// Watches that the window takes its timed close (see ArmUnattendedRun); ends the watch when it goes.
class TUnattendedCloseWatch;
struct TUnattendedCloseWatchEnd {
  void operator()(TUnattendedCloseWatch* watch) const;
};
using TUnattendedCloseWatchPtr = std::unique_ptr<TUnattendedCloseWatch, TUnattendedCloseWatchEnd>;

TUnattendedRun ReadUnattendedRun();
// Arms the timer of `run` on `window` (nothing when ExitAfterSeconds is 0). The close is made
// on the window's thread; when that thread has not come to it kUnattendedCloseGraceMs after its
// time (a script call holds the thread, waiting for the server for instance), `abortWaits` is
// called on a thread of the watch's own to end those waits, so that the close can follow. It
// must be safe on any thread. The watch lasts as long as the returned object, which must go
// before what `abortWaits` reaches. kUnattendedQuitGraceMs after the close the program quits
// whatever holds the window (`quit`, the application's quit unless given), and says so.
inline constexpr int kUnattendedCloseGraceMs = 1000;
inline constexpr int kUnattendedQuitGraceMs = 10000;
TUnattendedCloseWatchPtr ArmUnattendedRun(kyrn::ui::Window& window, const TUnattendedRun& run,
                                          std::function<void()> abortWaits = {}, std::function<void()> quit = {});
// Writes what the window shows now as a PNG; false when it could not.
bool SaveWindowPicture(const kyrn::ui::Window& window, const QString& path);

}  // namespace velmora
