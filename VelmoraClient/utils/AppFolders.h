#pragma once
// The client's folders and small shared helpers.
//
// <appdata> is the user's XDG data folder (QStandardPaths::GenericDataLocation, ~/.local/share
// by default) followed by the maker's and the product's folders, "BRIVEL/Velmora61". Every
// file the client keeps lives under it:
//   user.conf, locale/, history_list.xml, favorite_list.xml, data_list.xml,
//   Thumbnails/Cache/, Thumbnails/User/History/, Thumbnails/User/Favorites/,
//   Scripts/ (one folder per session), Manager/Contents/ (downloaded server lists).

#include <QString>

namespace velmora {

// <appdata> followed by `relative` unchanged; callers pass paths that begin with "/", such as
// "/user.conf" or "/Scripts". Creates nothing.
QString GetAppDataPath(const QString& relative);

// Deletes every file directly inside `folder` (subfolders and their content stay); creates the
// folder with its missing parents when it does not exist.
void ClearFolder(const QString& folder);

// `count` characters drawn from the 62 digits and letters, from the system's random source.
QString GenerateRandomString(int count);

// The program of the desktop's handler of "callto:" addresses, without folder (caller for
// "Exec=/opt/phone/bin/caller %u"): `xdg-mime query default x-scheme-handler/callto` names the
// handler's desktop file, found in the applications folders of $XDG_DATA_HOME and
// $XDG_DATA_DIRS. Empty when there is none, when xdg-mime is missing or fails, when the file
// names no program, or after a short time-out. Runs a program: not for the UI thread.
QString GetCallToHandlerPath();

// The program of the Exec key of a desktop file's [Desktop Entry] group, without folder; an
// "env" before it with its variable settings is skipped. Empty without one.
QString DesktopEntryProgram(const QByteArray& desktopFile);

}  // namespace velmora
