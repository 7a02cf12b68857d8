#pragma once
// A run without anyone at the screen, set up from the environment:
//   VELMORA_EXIT_AFTER_SECONDS=N   the main window is closed N seconds (1 to 86400) after start
//                                  (a session running then is ended first, as a user's close does)
//   VELMORA_SCREENSHOT=file.png    with the above: a PNG of the main window is written just
//                                  before it is closed

#include <QString>

namespace kyrn::ui {
class Window;
}

namespace velmora {

struct TUnattendedRun {
  int ExitAfterSeconds = 0;  // 0: the program runs until the user closes it
  QString ScreenshotPath;    // empty: no picture
};

TUnattendedRun ReadUnattendedRun();
// Arms the timer of `run` on `window` (nothing when ExitAfterSeconds is 0).
void ArmUnattendedRun(kyrn::ui::Window& window, const TUnattendedRun& run);
// Writes what the window shows now as a PNG; false when it could not.
bool SaveWindowPicture(const kyrn::ui::Window& window, const QString& path);

}  // namespace velmora
