/*
 * Keeps one user list on two threads. The UI thread holds the entries in a shared vector, plus an
 * index by id built from rising stamps, and answers every query from them. A writer thread owns
 * the kyrn_playlist document: the constructor starts it, it loads the file and fulfils a promise,
 * and the first query waits on that promise in WaitLoaded. Each change edits the entries and the
 * index at once, then posts a TChange. The writer takes the whole queue, applies it in order and
 * saves once per batch. Save failures reach the UI thread queued through TListReports; Flush waits
 * for the writer to go idle and then shows them.
 */
#include "userlists/LocaleKyrnList.h"

#include <QDir>
#include <QLoggingCategory>
#include <QObject>
#include <QRegularExpression>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "messages/StartScreenMessages.h"

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcUserLists, "velmora.userlists")

QString ItemFieldText(const kyrn_char* field) { return QString::fromUtf16(field); }

// The pointer stays valid only while `text` lives unchanged; AddEntryTo's entry outlives the call,
// so that holds there.
const kyrn_char* Text16(const QString& text) { return reinterpret_cast<const kyrn_char*>(text.utf16()); }

void AddEntryTo(kyrn_playlist* list, const TPlaylistEntry& entry) {
  kyrn_playlist_api.kyrn_playlist_add_item2(list, Text16(entry.Id), Text16(entry.Title), Text16(entry.Image),
                                            Text16(entry.Description), Text16(entry.Copyright), Text16(entry.Date));
}

// A text as a list file gives it back: the XML reader keeps an element's text as its words, so
// runs of blanks and line breaks come back as one space.
QString AsWords(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n]+"));
  // For example "  a\n\tb " becomes "a b"; a text of blanks only becomes empty.
  return text.split(blanks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// An id as the index keeps it: each character folded to one letter case, as a comparison
// that ignores letter case folds them.
QString FoldedId(const QString& id) {
  QString folded;
  folded.reserve(id.size());
  // Folding each UCS-4 code point keeps characters outside the BMP whole; for example "ÄBc" folds
  // to "äbc".
  for (const char32_t c : id.toUcs4()) {
    const char32_t f = QChar::toCaseFolded(c);
    folded.append(QString::fromUcs4(&f, 1));
  }
  return folded;
}

}  // namespace

TPlaylistEntry EntryOf(const kyrn_playlist_item& item) {
  return {ItemFieldText(item.id),          ItemFieldText(item.Title),     ItemFieldText(item.Image),
          ItemFieldText(item.Description), ItemFieldText(item.Copyright), ItemFieldText(item.Date)};
}

std::vector<TPlaylistEntry> EntriesOf(kyrn_playlist* list) {
  std::vector<TPlaylistEntry> entries;
  if (list == nullptr) return entries;
  const int count = kyrn_playlist_api.kyrn_playlist_item_count(list);
  // The count only sizes the reservation; max guards against a negative count.
  entries.reserve(size_t(std::max(0, count)));
  kyrn_playlist_api.kyrn_playlist_read_items(
      list,
      [](void* context, int, const kyrn_playlist_item* item) {
        // The context is the vector passed as the last argument.
        static_cast<std::vector<TPlaylistEntry>*>(context)->push_back(EntryOf(*item));
        return 0;
      },
      &entries);
  return entries;
}

TKyrnBuffer<kyrn_playlist_item> RecordOf(const TPlaylistEntry& entry) {
  kyrn_playlist* list = nullptr;
  // A throwaway list with no file path exists only to let the library cut the texts; it is
  // destroyed once item 0 is taken.
  kyrn_playlist_api.kyrn_playlist_create_list(&list, "", "", "", nullptr);
  if (list == nullptr) return nullptr;
  AddEntryTo(list, entry);
  TKyrnBuffer<kyrn_playlist_item> record(kyrn_playlist_api.kyrn_playlist_get_item(list, 0));
  kyrn_playlist_api.kyrn_playlist_destroy_list(list);
  return record;
}

// ---- the writer ------------------------------------------------------------------------------

enum class TLocaleKyrnList::TChange { Ensure, Add, Remove, Clear, Save };

// The thread that owns the document: it loads the file, makes the changes in the order they
// were posted and writes the file after each run of them.
class TLocaleKyrnList::TWriter {
 public:
  struct TLoaded {
    bool HasList = false;
    std::vector<TPlaylistEntry> Entries;
  };
  using TReport = std::function<void(const QString& key)>;

  // m_thread is declared last, so the thread starts only after the path, report and sync members
  // are constructed.
  TWriter(const QString& fileName, const QString& thumbnailFolder, TReport report)
      : m_path(QDir::toNativeSeparators(fileName).toUtf8()),
        m_thumbnailPath(thumbnailFolder.toUtf8()),
        m_report(std::move(report)),
        m_thread([this] { Run(); }) {}

  ~TWriter() {
    {
      // m_ending is set under the lock so Run's wait predicate cannot miss it. Run empties the
      // queue before it breaks, so join waits for the last write.
      const std::lock_guard<std::mutex> lock(m_lock);
      m_ending = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // The document is destroyed only after the thread has ended, because the thread uses it until
    // then.
    if (m_list != nullptr) kyrn_playlist_api.kyrn_playlist_destroy_list(m_list);
  }

  // A second call would throw, because a promise hands out one future; WaitLoaded calls this once.
  TLoaded TakeLoaded() { return m_loaded.get_future().get(); }

  void Post(TChange change, int index, const TPlaylistEntry& entry) {
    {
      const std::lock_guard<std::mutex> lock(m_lock);
      m_changes.push_back({change, index, entry});
    }
    m_wake.notify_all();
  }

  // Until every change posted so far is made and written.
  void Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    // m_busy covers the batch Run has swapped out but not yet saved; an empty queue alone would
    // return too early.
    m_idle.wait(lock, [this] { return m_changes.empty() && !m_busy; });
  }

 private:
  struct TPosted {
    TChange Change;
    int Index;
    TPlaylistEntry Entry;
  };

  void Load() {
    kyrn_playlist* list = nullptr;
    // When the load fails, m_list stays null: HasList is false and the entries are empty.
    kyrn_playlist_api.kyrn_playlist_load_list(&list, m_path.constData(), 1);
    m_list = list;
    TLoaded loaded;
    if (m_list != nullptr) {
      kyrn_playlist_api.kyrn_playlist_set_thumbnail_folder(m_list, m_thumbnailPath.constData());
      loaded.HasList = true;
      loaded.Entries = EntriesOf(m_list);
    }
    // This is set before Run first takes the lock, so TakeLoaded never waits behind posted
    // changes.
    m_loaded.set_value(std::move(loaded));
  }

  void Make(const TPosted& posted) {
    // Without a document, the first change creates one bound to m_path; that path must outlive the
    // list.
    if (m_list == nullptr) {
      kyrn_playlist* list = nullptr;
      kyrn_playlist_api.kyrn_playlist_create_list(&list, "", "", "", m_path.constData());
      m_list = list;
      if (m_list == nullptr) return;
      kyrn_playlist_api.kyrn_playlist_set_thumbnail_folder(m_list, m_thumbnailPath.constData());
    }
    switch (posted.Change) {
      case TChange::Add:  // the library replaces the first entry of the same id itself
        AddEntryTo(m_list, posted.Entry);
        break;
      case TChange::Remove:
        // The index was taken on the UI thread before the erase. Changes run in posting order, so
        // it names the same entry in the document.
        kyrn_playlist_api.kyrn_playlist_remove_item(m_list, posted.Index);
        break;
      case TChange::Clear:
        kyrn_playlist_api.kyrn_playlist_clear(m_list);
        break;
      case TChange::Ensure:
      case TChange::Save:
        break;
    }
  }

  void Run() {
    Load();
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      m_wake.wait(lock, [this] { return m_ending || !m_changes.empty(); });
      // The queue is empty only when m_ending woke the wait.
      if (m_changes.empty()) break;  // ending, and everything written
      std::deque<TPosted> changes;
      // Swapping out the queue lets Post keep adding while this batch is made and written with the
      // lock released.
      changes.swap(m_changes);
      m_busy = true;
      lock.unlock();
      bool save = false;
      for (const TPosted& posted : changes) {
        Make(posted);
        // Save stays false only if every change in the batch was Ensure. For example, Add, Add,
        // Remove posted during one write leads to a single save.
        save = save || posted.Change != TChange::Ensure;
      }
      if (save && kyrn_playlist_api.kyrn_playlist_save_list(m_list, m_path.constData()) != 0) {
        qCWarning(lcUserLists) << "Cannot write" << QString::fromUtf8(m_path);
        // m_report runs on the writer thread; TListReports hands the key over to the UI thread.
        m_report("PlayListSaveError");
      }
      lock.lock();
      m_busy = false;
      // If a change arrived during the write, the next pass serves it before Wait is released.
      if (m_changes.empty()) m_idle.notify_all();
    }
  }

  const QByteArray m_path;  // the library keeps a pointer to the path of a created list
  const QByteArray m_thumbnailPath;
  const TReport m_report;
  kyrn_playlist* m_list = nullptr;  // the writer thread's, until it has ended
  std::promise<TLoaded> m_loaded;
  std::mutex m_lock;  // guards the four below
  std::condition_variable m_wake, m_idle;
  std::deque<TPosted> m_changes;
  bool m_busy = false;
  bool m_ending = false;
  // Started last, once everything it uses exists.
  std::thread m_thread;
};

// ---- the list ----------------------------------------------------------------------------------

namespace {

// The failures the writer met, waiting for the UI thread.
class TListReports : public QObject {
 public:
  void Add(const QString& key) {
    {
      const std::lock_guard<std::mutex> lock(m_lock);
      // Called on the writer thread, hence the lock.
      m_keys << key;
    }
    // Queued to this object's thread, the one that made it in TLocaleKyrnList's constructor. Later
    // queued Shows may find no keys and do nothing.
    QMetaObject::invokeMethod(this, [this] { Show(); }, Qt::QueuedConnection);
  }
  void Show() {
    QStringList keys;
    {
      const std::lock_guard<std::mutex> lock(m_lock);
      // Swapping out the keys lets messages be shown without holding the lock.
      keys.swap(m_keys);
    }
    for (const QString& key : keys) ShowLocalizedMessage(key);
  }

 private:
  std::mutex m_lock;
  QStringList m_keys;
};

}  // namespace

TLocaleKyrnList::TLocaleKyrnList(const QString& fileName, const QString& thumbnailFolder)
    : m_fileName(fileName),
      m_thumbnailFolder(thumbnailFolder),
      m_reports(std::make_unique<TListReports>()) {
  // m_reports is made before the writer, and ~TLocaleKyrnList resets it after the writer. The raw
  // pointer in the lambda therefore outlives every report.
  auto* reports = static_cast<TListReports*>(m_reports.get());
  m_writer = std::make_unique<TWriter>(fileName, thumbnailFolder, [reports](const QString& key) { reports->Add(key); });
}

TLocaleKyrnList::~TLocaleKyrnList() {
  m_writer.reset();  // the last write ends first
  m_reports.reset();
}

void TLocaleKyrnList::WaitLoaded() const {
  // The members are mutable so const queries can fill this cache once.
  if (m_loaded) return;
  TWriter::TLoaded loaded = m_writer->TakeLoaded();
  m_loaded = true;
  m_hasList = loaded.HasList;
  m_entries = std::make_shared<std::vector<TPlaylistEntry>>(std::move(loaded.Entries));
  IndexEntries();
}

void TLocaleKyrnList::IndexEntries() const {
  m_stamps.clear();
  m_byId.clear();
  m_stamps.reserve(m_entries->size());
  for (const TPlaylistEntry& entry : *m_entries) {
    // m_nextStamp is never reset, so m_stamps stays sorted. For example, ids "A","b","a" get
    // stamps 0,1,2, giving m_byId "a"→{0,2} and "b"→{1}.
    m_stamps.push_back(m_nextStamp);
    m_byId[FoldedId(entry.Id)].push_back(m_nextStamp++);
  }
}

int TLocaleKyrnList::FindEntry(const QString& id, Qt::CaseSensitivity cs) const {
  const auto found = m_byId.find(FoldedId(id));
  if (found == m_byId.end()) return -1;
  for (const uint64_t stamp : *found) {
    // Every stamp in a bucket is in m_stamps, so lower_bound lands on it exactly. Continuing the
    // example, FindEntry("a", CaseSensitive) maps stamp 0 to "A" (no match), then stamp 2 to index
    // 2.
    const auto at = std::lower_bound(m_stamps.begin(), m_stamps.end(), stamp);
    const int index = int(at - m_stamps.begin());
    if ((*m_entries)[size_t(index)].Id.compare(id, cs) == 0) return index;
  }
  return -1;
}

void TLocaleKyrnList::EraseEntry(int index) {
  // This runs before the lookup so any copy-on-write happens first; the copy keeps positions, so
  // the stamps still fit. `index` must be valid.
  std::vector<TPlaylistEntry>& entries = EditEntries();
  const auto found = m_byId.find(FoldedId(entries[size_t(index)].Id));
  std::erase(*found, m_stamps[size_t(index)]);
  // Empty buckets are dropped so FindEntry's missing-id branch stays quick.
  if (found->empty()) m_byId.erase(found);
  entries.erase(entries.begin() + index);
  m_stamps.erase(m_stamps.begin() + index);
}

void TLocaleKyrnList::AppendEntry(const TPlaylistEntry& entry) {
  EditEntries().push_back(entry);
  // The new stamp exceeds all others, so appending keeps m_stamps sorted.
  m_stamps.push_back(m_nextStamp);
  m_byId[FoldedId(entry.Id)].push_back(m_nextStamp++);
}

std::vector<TPlaylistEntry>& TLocaleKyrnList::EditEntries() {
  WaitLoaded();
  // A use count above one means a caller of Entries() still holds this vector, which must not
  // change under it.
  if (m_entries.use_count() > 1) m_entries = std::make_shared<std::vector<TPlaylistEntry>>(*m_entries);
  return *m_entries;
}

void TLocaleKyrnList::Post(TChange change, int index, const TPlaylistEntry& entry) {
  m_writer->Post(change, index, entry);
}

void TLocaleKyrnList::ShowReports() { static_cast<TListReports*>(m_reports.get())->Show(); }

void TLocaleKyrnList::Flush() {
  m_writer->Wait();
  ShowReports();
}

bool TLocaleKyrnList::EnsureList() {
  WaitLoaded();
  if (m_hasList) return true;
  // The posted Ensure makes the writer create the document without saving it; saving is left to
  // the change that follows.
  m_hasList = true;
  Post(TChange::Ensure);
  return false;
}

int TLocaleKyrnList::Count() const {
  WaitLoaded();
  return m_hasList ? int(m_entries->size()) : -1;
}

TKyrnBuffer<kyrn_playlist_item> TLocaleKyrnList::GetItem(int index) const {
  WaitLoaded();
  // A new record is built on each call, through RecordOf.
  if (!m_hasList || index < 0 || size_t(index) >= m_entries->size()) return nullptr;
  return RecordOf((*m_entries)[size_t(index)]);
}

TPlaylistEntries TLocaleKyrnList::Entries() const {
  WaitLoaded();
  return m_entries;
}

int TLocaleKyrnList::SaveAndReload() {
  // The document is written even when unchanged; the result is always 0.
  Post(TChange::Save);
  return 0;
}

void TLocaleKyrnList::RemoveById(const QString& id) {
  if (!EnsureList()) {
    // The Save posted after Ensure writes the new, empty list.
    ShowLocalizedMessage("PlayListRemoveError");
    SaveAndReload();
    return;
  }
  const int index = FindEntry(id, Qt::CaseInsensitive);
  if (index < 0) return;
  EraseEntry(index);
  // `index` is the entry's position before the erase, which is where the document still holds it.
  Post(TChange::Remove, index);
}

void TLocaleKyrnList::Clear() {
  // The result is ignored: Clear is posted either way, so an empty list is written even without a
  // document.
  EnsureList();
  if (!m_entries->empty()) {
    // Handed-out entries stay as they are; this list simply starts a new, empty vector.
    m_entries = std::make_shared<std::vector<TPlaylistEntry>>();
    // This resets the stamps and buckets; m_nextStamp keeps rising.
    IndexEntries();
  }
  Post(TChange::Clear);
}

void TLocaleKyrnList::Add(const TPlaylistEntry& entry) {
  EnsureList();
  // What the list will hand out for the entry: its texts as the library cuts them.
  const TKyrnBuffer<kyrn_playlist_item> record = RecordOf(entry);
  // When the library cannot make the record, nothing is changed or posted.
  if (!record) return;
  TPlaylistEntry stored = EntryOf(*record);
  for (QString* text : {&stored.Title, &stored.Image, &stored.Description, &stored.Copyright, &stored.Date})
    *text = AsWords(*text);
  // The first entry of the same id goes, as the library does it in the document (an empty id
  // is an id too).
  const int same = FindEntry(stored.Id, Qt::CaseSensitive);
  if (same >= 0) EraseEntry(same);
  AppendEntry(stored);
  Post(TChange::Add, -1, stored);
}

}  // namespace velmora
