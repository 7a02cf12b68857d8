#pragma once
// The session's script package, as the server sends it with command 0/145: after the status
// byte, the compressed package (binary) and the text of the script's constants section. The
// package, once decompressed, holds the script name, the script file record, the resource
// tree and the debug byte.
//
// Resource tree: entries, each beginning with a name. "<END>" (any case) ends the current
// list; a name beginning with "\" opens a subfolder whose own list follows at once; any other
// name is a file whose record (uint32 length, then the bytes) follows.
//
// Everything in the package comes from the server: every name must be a single path
// component, the tree is bounded in depth, file count and total size, and every target must
// stay under the session folder. TConnection::DownloadScript (declared in Connectionunit.h,
// defined beside the tree's writer) refuses a bad package whole and removes what it wrote.

#include <QString>
#include <cstdint>

#include <kyrn_blob.h>

namespace velmora {

// What one package may still unpack, and the folder everything must stay under.
struct TPackageBudget {
  static constexpr int kMaxLevels = 16;
  static constexpr int kMaxFiles = 10000;
  static constexpr uint64_t kMaxBytes = 256ull * 1024 * 1024;

  QString Root;                // the session folder (canonical)
  int Levels = kMaxLevels;     // subfolder levels that may still open below the current folder
  int Files = kMaxFiles;       // file records that may still be written
  uint64_t Bytes = kMaxBytes;  // bytes of file content that may still be written
};

// A name of the package that can be used as one entry of a folder: not empty, no "/", "\" or
// NUL, not made of dots only.
bool IsSinglePathComponent(const QString& name);

// Reads a name field of the package: exactly its bytes, which must be valid UTF-8 without NUL.
// False when the field cannot be read or is not such a text.
bool ReadPackageName(kyrn_blob* package, QString& name);

// Writes the file record at the package's position as the file `name` (a single path
// component, no link) of `folder`, a folder that the caller found under budget.Root. The
// record's length is checked against the budget and against the bytes left before anything is
// written. False when the record is refused or cannot be written.
bool WriteFileRecord(kyrn_blob* package, const QString& folder, const QString& name, TPackageBudget& budget);

// Writes the entries of one list of the resource tree into `folder` (which exists and must lie
// under budget.Root), up to and including its end marker. True when the list ended with "<END>"; false for a name that
// cannot be read or is refused, a file that cannot be written, a list nested deeper than the
// budget allows or a package past its budget.
bool ExtractResourceTree(kyrn_blob* package, const QString& folder, TPackageBudget& budget);

// Unpacks a decompressed package into `sessionFolder` (which exists): the script file under
// the package's script name, the resource tree into the resources folder beside it, then the
// debug byte (1: debug mode). Returns the script file's path. Throws TClientError for the
// first part that cannot be read or stored (what was written stays for the caller to remove).
QString UnpackScriptPackage(kyrn_blob* package, const QString& sessionFolder, bool& debug);

// The resources folder beside a script: a trailing ".velscript" (any case) becomes
// ".velscriptresources"; any other name stays as it is.
QString ResourcesFolderOf(const QString& scriptFileName);

// Creates a new folder for one session's package under <appdata>/Scripts, named by the local
// time "yyyyMMddhhmmsszzz" (with "-<n>" behind it when that folder exists already). Empty when
// no folder could be made. The folder is held (see SessionFolders.h) until the session's
// RemoveSessionFolder lets go of it.
QString CreateSessionFolder();

}  // namespace velmora
