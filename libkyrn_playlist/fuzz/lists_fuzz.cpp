// Fuzz target of the contents lists and server lists a content site sends (and of the user's
// own lists, which are contents lists on the disk): the input is the file, read as either kind
// (the first byte's low bit picks), every item read back by index and in one pass; a contents
// list is also saved again.
//
// Seeds (corpus/lists): the test server's content site (contents lists "demo", "hostile",
// "empty", "invalid" and the server list of "harbour") and the history list velmora-client
// wrote in the recorded session.
#include <cstdint>

#include "fuzz_input_file.h"
#include "kyrn_common.h"
#include "kyrn_string.h"
#include "kyrn_playlist.h"

namespace {

int VisitPlaylistItem(void* context, int, const kyrn_playlist_item* item) {
  *static_cast<int*>(context) += item->id[0] != 0;
  return 0;
}

int VisitServer(void* context, int, const kyrn_serverlist_item* item) {
  *static_cast<int*>(context) += item->globalport;
  return 0;
}

void ReadContentsList(const char* path, const char* savedPath) {
  kyrn_playlist* list = nullptr;
  if (kyrn_playlist_load_list(&list, path, 0) != 0 || list == nullptr) return;
  kyrn_char* title = nullptr;
  kyrn_playlist_get_list_title(list, &title);
  kyrn_free(title);
  const int count = kyrn_playlist_item_count(list);
  for (int i = 0; i < count && i < 64; ++i) kyrn_free(kyrn_playlist_get_item(list, i));
  int seen = 0;
  kyrn_playlist_read_items(list, VisitPlaylistItem, &seen);
  kyrn_playlist_save_list(list, savedPath);
  kyrn_playlist_destroy_list(list);
}

void ReadServerList(const char* path) {
  kyrn_serverlist* list = nullptr;
  if (kyrn_serverlist_load(&list, path) != 0 || list == nullptr) return;
  const int count = kyrn_serverlist_item_count(list);
  for (int i = 0; i < count && i < 64; ++i) kyrn_free(kyrn_serverlist_get_item(list, i));
  int sum = 0;
  kyrn_serverlist_read_items(list, VisitServer, &sum);
  kyrn_serverlist_destroy(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kyrn_fuzz::InputFile file(".xml");
  static kyrn_fuzz::InputFile saved(".saved.xml");
  if (size == 0) return 0;
  const char* path = file.Write(data + 1, size - 1);
  if (data[0] & 1)
    ReadServerList(path);
  else
    ReadContentsList(path, saved.Path());
  return 0;
}
