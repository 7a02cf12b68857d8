/*
 * Saves and restores the main window's place between runs. StoreWindowGeometry records the frame's
 * top left and the client size into the settings. RestoreWindowGeometry puts them back only when
 * WindowGeometryFits finds them wholly inside one screen's available area.
 */
#include "session/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "settings/SettingsUnit.h"

namespace velmora {

bool WindowGeometryFits(const QRect& geometry, const QList<QRect>& screens, QSize minimum) {
  if (!geometry.isValid()) return false;
  // The size is checked at no less than the minimum: a stored 500x300 with a 640x420 minimum is
  // tested as 640x420, so a window that straddles two screens or is cut by an edge is refused.
  const QRect wanted(geometry.topLeft(), geometry.size().expandedTo(minimum));
  for (const QRect& screen : screens)
    if (screen.contains(wanted)) return true;
  return false;
}

bool RestoreWindowGeometry(QWidget& window, const TVelmoraSettings& settings) {
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
  if (!WindowGeometryFits(settings.WindowGeometry, screens, window.minimumSize())) return false;
  window.move(settings.WindowGeometry.topLeft());
  window.resize(settings.WindowGeometry.size());
  if (settings.WindowMaximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
  return true;
}

void StoreWindowGeometry(const QWidget& window, TVelmoraSettings& settings) {
  if (!window.testAttribute(Qt::WA_WState_ExplicitShowHide) ||
      QGuiApplication::platformName() == QLatin1String("offscreen"))
    return;
  settings.WindowMaximized = window.isMaximized();
  // The frame's top left, as move() takes it: the normal client area moved by the frame's
  // offset, when the window is maximised.
  const QPoint frameOffset = window.pos() - window.geometry().topLeft();
  const QRect client = settings.WindowMaximized ? window.normalGeometry() : window.geometry();
  if (client.isValid()) settings.WindowGeometry = QRect(client.topLeft() + frameOffset, client.size());
}

}  // namespace velmora
