/*
 * Keeps a libkyrn_playlist document in step with its file. Load opens the file and sets the
 * thumbnail folder. Each change (RemoveById, Clear, Add) first goes through EnsureList, then edits
 * the document and calls SaveAndReload, which writes the file and loads it again. EntryOf and
 * EntriesOf copy library records into QString entries.
 */
#include "forms/LocaleKyrnList.h"

#include <QDir>
#include <algorithm>

#include "forms/StartScreenMessages.h"

namespace velmora {

namespace {

QString ItemFieldText(const kyrn_char* field) { return QString::fromUtf16(field); }

// The pointer points into the buffer of `text`, so it holds only while that string lives; Add
// passes fields of `entry`, which outlives the call.
const kyrn_char* Text16(const QString& text) { return reinterpret_cast<const kyrn_char*>(text.utf16()); }

}  // namespace

TPlaylistEntry EntryOf(const kyrn_playlist_item& item) {
  return {ItemFieldText(item.id),          ItemFieldText(item.Title),     ItemFieldText(item.Image),
          ItemFieldText(item.Description), ItemFieldText(item.Copyright), ItemFieldText(item.Date)};
}

std::vector<TPlaylistEntry> EntriesOf(kyrn_playlist* list) {
  std::vector<TPlaylistEntry> entries;
  if (list == nullptr) return entries;
  const int count = kyrn_playlist_api.kyrn_playlist_item_count(list);
  // A negative count from the library is held at 0 for the reservation.
  entries.reserve(size_t(std::max(0, count)));
  kyrn_playlist_api.kyrn_playlist_read_items(
      list,
      [](void* context, int, const kyrn_playlist_item* item) {
        static_cast<std::vector<TPlaylistEntry>*>(context)->push_back(EntryOf(*item));
        return 0;
      },
      &entries);
  return entries;
}

TLocaleKyrnList::TLocaleKyrnList(const QString& fileName, const QString& thumbnailFolder)
    : m_fileName(fileName),
      m_path(QDir::toNativeSeparators(fileName).toUtf8()),
      m_thumbnailFolder(thumbnailFolder),
      m_thumbnailPath(thumbnailFolder.toUtf8()) {
  Load();
}

TLocaleKyrnList::~TLocaleKyrnList() { Unload(); }

void TLocaleKyrnList::Load() {
  kyrn_playlist* list = nullptr;
  kyrn_playlist_api.kyrn_playlist_load_list(&list, m_path.constData(), 1);
  m_list = list;
  if (m_list != nullptr) kyrn_playlist_api.kyrn_playlist_set_thumbnail_folder(m_list, m_thumbnailPath.constData());
}

void TLocaleKyrnList::Unload() {
  if (m_list != nullptr) kyrn_playlist_api.kyrn_playlist_destroy_list(m_list);
  m_list = nullptr;
}

void TLocaleKyrnList::ShowMessage(const QString& key) { ShowLocalizedMessage(key); }

bool TLocaleKyrnList::EnsureList() {
  if (m_list != nullptr) return true;
  kyrn_playlist* list = nullptr;
  kyrn_playlist_api.kyrn_playlist_create_list(&list, "", "", "", m_path.constData());
  m_list = list;
  if (m_list != nullptr) kyrn_playlist_api.kyrn_playlist_set_thumbnail_folder(m_list, m_thumbnailPath.constData());
  // Returns false also when it has just made an empty list, or failed to, so callers can tell that
  // no loaded file stood behind the document.
  return false;
}

int TLocaleKyrnList::Count() const {
  return m_list != nullptr ? kyrn_playlist_api.kyrn_playlist_item_count(m_list) : -1;
}

TKyrnBuffer<kyrn_playlist_item> TLocaleKyrnList::GetItem(int index) const {
  if (m_list == nullptr) return nullptr;
  return TKyrnBuffer<kyrn_playlist_item>(kyrn_playlist_api.kyrn_playlist_get_item(m_list, index));
}

int TLocaleKyrnList::SaveAndReload() {
  const int saved = kyrn_playlist_api.kyrn_playlist_save_list(m_list, m_path.constData());
  // A failed save keeps the edited document as it is, without reloading, and returns the library's
  // code.
  if (saved != 0) {
    ShowMessage("PlayListSaveError");
    return saved;
  }
  Unload();
  Load();
  // A failed reload leaves no document, yet 0 is still returned because the save itself succeeded.
  if (m_list == nullptr) ShowMessage("PlayListLoadError");
  return 0;
}

void TLocaleKyrnList::RemoveById(const QString& id) {
  // Without a loaded document there is nothing to remove, so the empty list just made is written
  // to the file.
  if (!EnsureList()) {
    ShowMessage("PlayListRemoveError");
    SaveAndReload();
    return;
  }
  // One pass to find the entry, then one removal.
  struct Search {
    const QString& id;
    int found = -1;
  } search{id};
  kyrn_playlist_api.kyrn_playlist_read_items(
      m_list,
      [](void* context, int index, const kyrn_playlist_item* item) {
        auto* wanted = static_cast<Search*>(context);
        // Letter case is ignored, so an id "AB1" matches a stored "ab1"; a match keeps its index
        // and returns 1.
        if (ItemFieldText(item->id).compare(wanted->id, Qt::CaseInsensitive) != 0) return 0;
        wanted->found = index;
        return 1;
      },
      &search);
  if (search.found < 0) return;
  kyrn_playlist_api.kyrn_playlist_remove_item(m_list, search.found);
  SaveAndReload();
}

void TLocaleKyrnList::Clear() {
  if (EnsureList()) kyrn_playlist_api.kyrn_playlist_clear(m_list);
  SaveAndReload();
}

void TLocaleKyrnList::Add(const TPlaylistEntry& entry) {
  // Its result is not needed: either way, m_list is the document to add to.
  EnsureList();
  kyrn_playlist_api.kyrn_playlist_add_item2(m_list, Text16(entry.Id), Text16(entry.Title), Text16(entry.Image),
                                            Text16(entry.Description), Text16(entry.Copyright), Text16(entry.Date));
  SaveAndReload();
}

}  // namespace velmora
