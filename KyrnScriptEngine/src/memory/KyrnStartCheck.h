#pragma once
// What a start check of the engine's private layout says when it fails: a critical line on the
// log (shown at every log level), "AngelScript <version> <what goes wrong>", and the program
// runs on.

#include <QLoggingCategory>

#include <angelscript.h>

Q_DECLARE_LOGGING_CATEGORY(lcKyrnScript)

// Logs `failure` after the engine's version unless `holds`; returns `holds`, so that a check
// runs once as the initialiser of a static.
inline bool KyrnReportStartCheck(bool holds, const char* failure) {
  if (!holds) qCCritical(lcKyrnScript, "AngelScript %s %s", AngelScript::asGetLibraryVersion(), failure);
  return holds;
}
