#include "UnattendedRun.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <kyrn_toolkit/Window.h>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcUnattended, "velmora.unattended")

constexpr int kMaxSeconds = 86400;
// After the close was asked for, the program ends at the latest this much later.
constexpr int kQuitGraceMs = 10000;

}  // namespace

TUnattendedRun ReadUnattendedRun() {
  TUnattendedRun run;
  bool ok = false;
  const int seconds = qEnvironmentVariableIntValue("VELMORA_EXIT_AFTER_SECONDS", &ok);
  if (ok && seconds > 0 && seconds <= kMaxSeconds) run.ExitAfterSeconds = seconds;
  run.ScreenshotPath = qEnvironmentVariable("VELMORA_SCREENSHOT");
  return run;
}

bool SaveWindowPicture(const kyrn::ui::Window& window, const QString& path) {
  return window.widget()->grab().save(path, "PNG");
}

void ArmUnattendedRun(kyrn::ui::Window& window, const TUnattendedRun& run) {
  if (run.ExitAfterSeconds <= 0) return;
  QPointer<kyrn::ui::Window> target(&window);
  QTimer::singleShot(run.ExitAfterSeconds * 1000, &window, [target, run] {
    if (!target) return;
    if (!run.ScreenshotPath.isEmpty()) {
      if (SaveWindowPicture(*target, run.ScreenshotPath)) {
        qCInfo(lcUnattended).noquote() << "Picture of the main window written to" << run.ScreenshotPath;
      } else {
        qCWarning(lcUnattended).noquote() << "Impossible to write the picture" << run.ScreenshotPath;
      }
    }
    QTimer::singleShot(kQuitGraceMs, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    target->close();
  });
}

}  // namespace velmora
