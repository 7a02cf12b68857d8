#pragma once
// One of the user's own lists (the history or the favourites): a playlist file in <appdata>.
//
// The UI thread holds the list's entries and answers from them at once; a writer thread of the
// list owns the document of libkyrn_playlist and the file. Every change is made to the entries
// at once and handed to the writer, which makes it to the document in the same order and then
// writes the file (to a temporary file renamed over it: the file holds the old or the new list,
// whole, at every moment). Changes that pile up while the disk is busy are written once. The
// file is never read back: the entries are what the writer writes. The file is loaded on the
// writer too, when the list is made; the first question about the entries waits for that.
// Destroying the list waits for the last write.
//
// Each entry's Image field names its stored thumbnail. Removing, replacing or clearing entries
// deletes those files (on the writer), but only inside the list's thumbnail folder
// (Thumbnails/User/History or Thumbnails/User/Favorites): a path the file names elsewhere is
// never deleted.
//
// UI thread only (the writer is the list's own). Failures are told to the user by localised
// message keys ("PlayListSaveError", "PlayListRemoveError"), a failed write as soon as the UI
// thread serves its events after it.

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "binding/Kyrn_playlist.h"
#include "utils/KyrnBuffers.h"

class QObject;

namespace velmora {

// The six texts of one entry.
struct TPlaylistEntry {
  QString Id, Title, Image, Description, Copyright, Date;
};
// Entries shared by whoever shows them: a change makes a new vector, never alters one handed out.
using TPlaylistEntries = std::shared_ptr<const std::vector<TPlaylistEntry>>;

// The texts of a library record.
TPlaylistEntry EntryOf(const kyrn_playlist_item& item);
// Every entry of a list, read in one pass (empty for a null list).
std::vector<TPlaylistEntry> EntriesOf(kyrn_playlist* list);
// The record the library makes of an entry's texts (each cut to its field): what a list that
// holds the entry hands out for it.
TKyrnBuffer<kyrn_playlist_item> RecordOf(const TPlaylistEntry& entry);

class TLocaleKyrnList {
 public:
  // Loads `fileName` (on the writer), creating an empty list when it is missing. A failure
  // leaves no document and is not reported.
  TLocaleKyrnList(const QString& fileName, const QString& thumbnailFolder);
  // Waits for the writer to write every change made.
  ~TLocaleKyrnList();

  TLocaleKyrnList(const TLocaleKyrnList&) = delete;
  TLocaleKyrnList& operator=(const TLocaleKyrnList&) = delete;

  // True when a document is loaded; otherwise makes an empty one and returns false.
  bool EnsureList();
  // The number of entries; -1 without a document.
  int Count() const;
  // A copy of entry `index`; null when there is none.
  TKyrnBuffer<kyrn_playlist_item> GetItem(int index) const;
  // Every entry (never null; empty without a document). Shared, not copied.
  TPlaylistEntries Entries() const;
  // Has the writer write the document; 0. A failed write shows "PlayListSaveError" later.
  int SaveAndReload();
  // Removes the first entry whose id equals `id` ignoring letter case, then saves. Nothing is
  // written when there is no such entry.
  void RemoveById(const QString& id);
  // Removes every entry, then saves (also without a document: an empty list is written).
  void Clear();
  // Adds an entry, replacing the first one with the same id, then saves.
  void Add(const TPlaylistEntry& entry);
  // Waits until the writer has written every change made so far and shows the failures it met.
  void Flush();

  const QString& FileName() const { return m_fileName; }
  const QString& ThumbnailFolder() const { return m_thumbnailFolder; }

 private:
  class TWriter;
  enum class TChange;
  // Waits for the loading of the file, once.
  void WaitLoaded() const;
  // The entries, to be changed: copied first when they have been handed out.
  std::vector<TPlaylistEntry>& EditEntries();
  // The position of the first entry whose id is `id` (ignoring letter case or exactly), or -1;
  // through the index.
  int FindEntry(const QString& id, Qt::CaseSensitivity cs) const;
  // Takes the entry at `index` out of the entries and the index / appends one to both.
  void EraseEntry(int index);
  void AppendEntry(const TPlaylistEntry& entry);
  void IndexEntries() const;
  void Post(TChange change, int index = -1, const TPlaylistEntry& entry = {});
  void ShowReports();

  const QString m_fileName;
  const QString m_thumbnailFolder;
  std::unique_ptr<QObject> m_reports;  // the writer's failures reach the UI thread through it
  std::unique_ptr<TWriter> m_writer;
  mutable bool m_loaded = false;
  mutable bool m_hasList = false;
  mutable std::shared_ptr<std::vector<TPlaylistEntry>> m_entries;
  // The index by id: each entry has a stamp, rising in list order (m_stamps, beside the
  // entries), and the stamps of the entries of one id folded to a letter case, in list order.
  mutable std::vector<uint64_t> m_stamps;
  mutable QHash<QString, std::vector<uint64_t>> m_byId;
  mutable uint64_t m_nextStamp = 0;
};

}  // namespace velmora
