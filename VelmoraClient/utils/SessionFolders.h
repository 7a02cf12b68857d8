#pragma once
// The session folders under <appdata>/Scripts, one per session's script package. A running
// client holds its session folder with an exclusive flock on the folder itself for the life
// of the session; a folder nobody holds is left over from a client that ended without
// removing it (killed, crashed) and is removed at the next start. Several clients of the same
// user may run at once: none removes a folder another one holds.

#include <QString>

namespace velmora {

// Makes the folder `path` (its parent must exist) and holds it; false when it exists already,
// cannot be made or cannot be held (another client removing a stale folder of that name).
bool CreateHeldFolder(const QString& path);
// Lets go of a folder CreateHeldFolder made; nothing for a folder not held.
void ReleaseHeldFolder(const QString& path);

// Removes, with everything in them, the folders directly inside `parent` that no client holds
// (this one's own held folders included in the sparing). Links and files are left alone.
// Returns how many were removed.
int RemoveStaleSessionFolders(const QString& parent);

}  // namespace velmora
