#pragma once
// What the client's fuzz targets share: the application the units expect (offscreen) and the
// eight libraries bound from the program's folder, once per process; a session's project of its
// own for each input; the input as a blob.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "ProjectFixture.h"
#include "binding/KyrnLibraries.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

// The client's data folder (XDG_DATA_HOME) while fuzzing: a folder of this process's own under
// TMPDIR (else /tmp), removed when the process ends, so that nothing an input makes the client
// store reaches the user's folders.
inline const QString& FuzzDataHome() {
  static const struct TDataHome {
    TDataHome() {
      const QByteArray temp = qgetenv("TMPDIR");
      Path = QString::fromLocal8Bit(temp.isEmpty() ? QByteArray("/tmp") : temp) + "/velmora_fuzz_home_" +
             QString::number(QCoreApplication::applicationPid());
      if (!QDir().mkpath(Path)) std::abort();
      qputenv("XDG_DATA_HOME", Path.toLocal8Bit());
    }
    ~TDataHome() { QDir(Path).removeRecursively(); }
    QString Path;
  } home;
  return home.Path;
}

inline void StartClientForFuzzing() {
  static int argc = 1;
  static char name[] = "velmora-fuzz";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  FuzzDataHome();
  static QApplication application(argc, argv);
  static const bool bound = (LoadKyrnLibraries(), true);
  (void)bound;
  // The font database, which the first text laid out loads, once and for the process: made
  // during an input, its caches would count as what that input leaves behind.
  QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("Velmora"));
}

// The session's project as the client has it before the script runs (its command helper,
// content list and modules), made for one input and destroyed after it: nothing an input
// leaves behind reaches the next, so a saved input reproduces alone, and what the project
// keeps past its end shows as a leak of that input.
struct TFuzzSession {
  // `connection`: the one the project's commands go through (none: every command fails).
  explicit TFuzzSession(TConnection* connection = nullptr) { GiveSessionObjects(Project, connection); }

  TProject Project;
};

// A blob holding a copy of the bytes, positioned at its start.
inline TKyrnBlobPtr FuzzBlob(const uint8_t* data, size_t size) {
  kyrn_blob* blob = nullptr;
  if (kyrn_api.kyrn_blob_create(&blob) != 0) std::abort();
  TKyrnBlobPtr owned(blob);
  if (size > 0 && kyrn_api.kyrn_blob_write_direct(blob, data, size) != 0) std::abort();
  kyrn_api.kyrn_blob_seek(blob, 0, KYRN_BLOB_SEEK_START);
  return owned;
}

}  // namespace velmora
