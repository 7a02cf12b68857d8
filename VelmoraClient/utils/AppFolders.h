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

// The desktop's handler of "callto:" addresses as `xdg-mime query default
// x-scheme-handler/callto` names it, without folder and without ".desktop" (org.example.Caller);
// empty when there is none, when xdg-mime is missing or fails, or after a short time-out.
QString GetCallToHandlerPath();

}  // namespace velmora
