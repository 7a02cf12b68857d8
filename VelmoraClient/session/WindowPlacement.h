#pragma once
// The main window's size and place on the screen: the smallest size in which every screen
// and a session's controls still fit, and the geometry the window had at the end of the last
// run, kept in user.conf.

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

namespace velmora {

class TVelmoraSettings;

// The main window's smallest client size.
inline constexpr QSize kMainWindowMinimumSize{640, 420};

// Whether a window at `geometry` (its frame's top left, its client size; the size taken at
// least `minimum`) lies wholly inside one of `screens` (their available areas).
bool WindowGeometryFits(const QRect& geometry, const QList<QRect>& screens, QSize minimum);

// Gives `window` the settings' geometry (and maximises it when it was) when that geometry fits
// one of the current screens; false, and nothing changed, otherwise.
bool RestoreWindowGeometry(QWidget& window, const TVelmoraSettings& settings);

// Puts the geometry of `window` into the settings: its frame's top left and client size, the
// normal ones when it is maximised. A window that was never shown, or one on the offscreen
// platform, leaves the settings as they are.
void StoreWindowGeometry(const QWidget& window, TVelmoraSettings& settings);

}  // namespace velmora
