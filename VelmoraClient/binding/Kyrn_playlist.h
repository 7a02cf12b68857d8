#pragma once
// Loader unit of libkyrn_playlist: the table of its 19 entry points (the seventeenth confines
// the deletion of a list's image files to the list's thumbnail folder; the last two read every
// entry of a contents list and every server of a server list in one pass).

#include <kyrn_playlist.h>

#include <KyrnLibraryTable.h>

#define KYRN_PLAYLIST_API_FUNCTIONS(X)                                                          \
  X(kyrn_playlist_create_list) X(kyrn_playlist_destroy_list) X(kyrn_playlist_save_list)         \
  X(kyrn_playlist_load_list) X(kyrn_playlist_get_list_title) X(kyrn_playlist_set_list_title)    \
  X(kyrn_playlist_get_item) X(kyrn_playlist_add_item) X(kyrn_playlist_add_item2)                \
  X(kyrn_playlist_remove_item) X(kyrn_playlist_clear) X(kyrn_playlist_item_count)               \
  X(kyrn_serverlist_load) X(kyrn_serverlist_destroy) X(kyrn_serverlist_item_count)              \
  X(kyrn_serverlist_get_item) X(kyrn_playlist_set_thumbnail_folder)   \
  X(kyrn_playlist_read_items) X(kyrn_serverlist_read_items)

namespace velmora {

struct TKyrnPlaylistApi {
  KYRN_LIBRARY_TABLE_BODY(KYRN_PLAYLIST_API_FUNCTIONS)
};
extern TKyrnPlaylistApi kyrn_playlist_api;

// Loads "libkyrn_playlist.so"; throws "Impossible to load the kyrn_playlist library." or
// "Function <name> not found in libkyrn_playlist.so".
void LoadKyrnPlaylistLibrary();
void UnloadKyrnPlaylistLibrary();

}  // namespace velmora
