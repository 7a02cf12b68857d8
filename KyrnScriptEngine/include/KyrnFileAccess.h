#pragma once
// What local files a running script may read and write: the files inside its own package
// folder (the folder of the script file) and the files the user picked in a file dialog of
// this session. Every native that opens a local path for a script asks here first.
//
// Paths are resolved as the file system will resolve them: relative to the working folder,
// "." and ".." removed, symbolic links followed (for a path that does not exist yet, its
// deepest existing folder). A path inside the package folder whose links lead out of it is
// refused; a picked path is allowed as picked.
//
// One policy belongs to each host (it lives with the host's engine). Natives called by the
// client itself, outside any script call, are not restricted.

#include <QString>
#include <QStringList>

#include "KyrnScriptExport.h"

class KYRN_SCRIPT_EXPORT TKyrnFileAccess {
 public:
  // The text of the script exception that a refused path raises.
  static const char* const kRefusedText;

  // The policy of the host that owns the engine (made on first use).
  static TKyrnFileAccess& Of(asIScriptEngine* engine);
  // The policy of the script running on this thread, or null outside a script call.
  static TKyrnFileAccess* Active();
  // Throws TKyrnScriptException(kRefusedText) when a script is running and the path is not
  // allowed for it; does nothing outside a script call.
  static void CheckForActiveScript(const QString& path);

  explicit TKyrnFileAccess(asIScriptEngine* engine) : m_engine(engine) {}

  // The folder of the host's script file; empty before a script file was added.
  QString PackageFolder() const;
  // A path the user chose in a file dialog of this session.
  void AddPickedPath(const QString& path);
  QStringList PickedPaths() const { return m_picked; }
  bool IsAllowed(const QString& path) const;

  // The path with links resolved; a path that does not exist yet keeps its missing tail.
  static QString Resolve(const QString& path);
  static bool IsInside(const QString& path, const QString& folder);

 private:
  asIScriptEngine* m_engine;
  QStringList m_picked;  // resolved
};
