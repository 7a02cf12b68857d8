#pragma once
// The thumbnail folder of a playlist: the one place where removing an item may delete the
// image file its Image element names.

#include <string>

namespace kyrn_playlist_detail {

// Sets the list's thumbnail folder (a copy of folder); null or "" clears it.
void set_thumbnail_folder(const void* list, const char* folder);

// Forgets the list's folder; called when the list is freed.
void forget_thumbnail_folder(const void* list);

// Deletes the file path names when it is a regular file (never a folder or a link) whose folder,
// resolved with realpath, is the list's thumbnail folder or one below it. Nothing is deleted
// when the list has no thumbnail folder, the path is relative or the folders cannot be resolved.
void delete_thumbnail(const void* list, const std::string& path);

}  // namespace kyrn_playlist_detail
