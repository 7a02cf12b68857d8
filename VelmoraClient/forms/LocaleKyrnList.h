#pragma once
// One of the user's own lists (the history or the favourites): a playlist file in <appdata>
// kept open as a document of libkyrn_playlist. Every change is written to the file at once and
// the file read back, so the document always reflects the file.
//
// Each entry's Image field names its stored thumbnail. Removing, replacing or clearing entries
// deletes those files, but only inside the list's thumbnail folder (Thumbnails/User/History or
// Thumbnails/User/Favorites): a path the file names elsewhere is never deleted.
//
// UI thread only. Failures are told to the user by localised message keys ("PlayListSaveError",
// "PlayListLoadError", "PlayListRemoveError").

#include <QString>
#include <vector>

#include "binding/Kyrn_playlist.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

// The six texts of one entry.
struct TPlaylistEntry {
  QString Id, Title, Image, Description, Copyright, Date;
};

// The texts of a library record.
TPlaylistEntry EntryOf(const kyrn_playlist_item& item);
// Every entry of a list, read in one pass (empty for a null list).
std::vector<TPlaylistEntry> EntriesOf(kyrn_playlist* list);

class TLocaleKyrnList {
 public:
  // Loads `fileName`, creating an empty list when it is missing. A failure leaves no document
  // and is not reported.
  TLocaleKyrnList(const QString& fileName, const QString& thumbnailFolder);
  ~TLocaleKyrnList();

  TLocaleKyrnList(const TLocaleKyrnList&) = delete;
  TLocaleKyrnList& operator=(const TLocaleKyrnList&) = delete;

  // True when a document is loaded; otherwise makes an empty one in memory and returns false.
  bool EnsureList();
  // The number of entries; -1 without a document.
  int Count() const;
  // A copy of entry `index`; null when there is none.
  TKyrnBuffer<kyrn_playlist_item> GetItem(int index) const;
  // Every entry, read in one pass; empty without a document.
  std::vector<TPlaylistEntry> Entries() const { return EntriesOf(m_list); }
  // Writes the document and loads the file again; 0, or the library's code of a failed save.
  int SaveAndReload();
  // Removes the first entry whose id equals `id` ignoring letter case, then saves. Nothing is
  // written when there is no such entry.
  void RemoveById(const QString& id);
  // Removes every entry, then saves (also without a document: an empty list is written).
  void Clear();
  // Adds an entry, replacing the one with the same id, then saves.
  void Add(const TPlaylistEntry& entry);

  const QString& FileName() const { return m_fileName; }
  const QString& ThumbnailFolder() const { return m_thumbnailFolder; }

 private:
  // Loads the file (created when missing) and confines image deletion to the thumbnail folder.
  void Load();
  void Unload();
  static void ShowMessage(const QString& key);

  const QString m_fileName;
  const QByteArray m_path;  // the library keeps a pointer to the path of a created list
  const QString m_thumbnailFolder;
  const QByteArray m_thumbnailPath;
  kyrn_playlist* m_list = nullptr;
};

}  // namespace velmora
