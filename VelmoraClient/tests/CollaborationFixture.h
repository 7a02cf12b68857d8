/*
 * Builds byte messages in the order the server writes them and feeds them to the collaboration
 * parsers, so tests can seed state and replay notifications. TWire appends fields to a kyrn blob.
 * For each field given a failure text, it records the byte offset where that field starts, so a
 * test can cut the message there and expect that text. The record writers chain TWire calls, and
 * BlobOfBytes copies the bytes, whole or truncated, into a fresh blob for parsing. The
 * Collaboration fixture builds its TCollaboration over its own content list. Notes() and Tree()
 * dereference lookups directly, so they need the category, list and tree that Seed parses in that
 * order.
 */
#pragma once
// What the tests of the shared annotations share: the records and notifications as the server
// writes them (each field may name the failure text of a message cut just before it), a
// collaboration with content 20, the Notes list and a comment tree, and a script host with the
// collaboration types.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <KyrnLiveObjects.h>
#include <KyrnScriptInstance.h>

#include "ClientFixture.h"
#include "ProjectFixture.h"
#include "ScriptHost.h"
#include "modules/Collaboration.h"
#include "modules/CollaborationContents.h"
#include "modules/ContentListRows.h"
#include "contentlist/ProjectContentUnit.h"
#include "project/ProjectUnit.h"

namespace velmora {

// A message under construction. A field may name the failure text expected when the message
// ends just before it (a cut).
class TWire {
 public:
  struct TCut {
    // Byte offset where the field begins. Truncating the message to this size drops the field and
    // everything after it.
    size_t At;
    std::string Failure;
  };

  // The raw blob is handed to m_blob through reset, so it is released with the TWire.
  TWire() {
    kyrn_blob* raw = nullptr;
    kyrn_api.kyrn_blob_create(&raw);
    m_blob.reset(raw);
  }
  // Each writer marks before it writes, so the offset is the size before the field. In IconRecord
  // the id's cut is at 0 and the name's cut is at 4, after the U32.
  TWire& U8(uint8_t value, const char* cut = nullptr) {
    Mark(cut);
    kyrn_api.kyrn_blob_write_uint8(m_blob.get(), value);
    return *this;
  }
  TWire& U32(uint32_t value, const char* cut = nullptr) {
    Mark(cut);
    kyrn_api.kyrn_blob_write_uint32(m_blob.get(), value);
    return *this;
  }
  TWire& Float(float value, const char* cut = nullptr) {
    Mark(cut);
    kyrn_api.kyrn_blob_write_float(m_blob.get(), value);
    return *this;
  }
  TWire& Str(const QString& value, const char* cut = nullptr) {
    Mark(cut);
    WriteBlobString(m_blob.get(), value, "write");
    return *this;
  }
  // Red, green, blue.
  TWire& Rgb(uint8_t red, uint8_t green, uint8_t blue, const char* cut = nullptr) {
    Mark(cut);
    for (uint8_t byte : {red, green, blue}) kyrn_api.kyrn_blob_write_uint8(m_blob.get(), byte);
    return *this;
  }
  // Only the day varies. The rest of the timestamp is fixed, so records written with different
  // days differ in that field alone.
  TWire& Date(int day, const char* cut = nullptr) {
    Mark(cut);
    kyrn_api.kyrn_blob_write_datetime(m_blob.get(), 2026, 12, day, 10, 20, 30);
    return *this;
  }

  // Copies the current contents, with the length taken from the blob's size.
  std::vector<uint8_t> Bytes() const {
    uint8_t* data = nullptr;
    kyrn_api.kyrn_blob_get_pointer(m_blob.get(), &data);
    return std::vector<uint8_t>(data, data + kyrn_api.kyrn_blob_get_size(m_blob.get()));
  }
  const std::vector<TCut>& Cuts() const { return m_cuts; }

 private:
  void Mark(const char* cut) {
    if (cut != nullptr) m_cuts.push_back({size_t(kyrn_api.kyrn_blob_get_size(m_blob.get())), cut});
  }
  TKyrnBlobPtr m_blob;
  std::vector<TCut> m_cuts;
};

// ---- the records, as the server writes them ----------------------------------------------------

inline void IconRecord(TWire& w, uint32_t id, const QString& name, uint8_t red = 0x12, uint8_t green = 0x34,
                uint8_t blue = 0x56) {
  // The colour defaults match the first palette entry that Content20 writes.
  w.U32(id, "Impossible to parse collaboration icon. Impossible to read id.")
      .Str(name, "Impossible to parse collaboration icon. Impossible to read name.")
      .Str("ann", "Impossible to parse collaboration icon. Impossible to read author.")
      .Rgb(red, green, blue, "Impossible to parse collaboration icon. Impossible to read color.")
      .U32(40, "Impossible to parse collaboration icon. Impossible to read diameter.")
      .Float(45.5f, "Impossible to parse collaboration icon. Impossible to read latitude.")
      .Float(6.25f, "Impossible to parse collaboration icon. Impossible to read longitude.")
      .Float(100, "Impossible to parse collaboration icon. Impossible to read 3d position x.")
      .Float(200, "Impossible to parse collaboration icon. Impossible to read 3d position y.")
      .Float(12, "Impossible to parse collaboration icon. Impossible to read altitude.")
      .Date(1, "Impossible to parse collaboration icon. Impossible to read creation date.")
      .Date(2, "Impossible to parse collaboration icon. Impossible to read update date.");
}

inline void WriteContentRecord(TWire& w, uint32_t id, uint32_t iconId, const QString& name) {
  // The icon id comes last. NotesList passes 0 for a content that sits on no icon.
  w.U32(id, "Impossible to parse collaboration icon. Impossible to read id.")
      .Str(name, "Impossible to parse collaboration icon. Impossible to read name.")
      .Str("bob", "Impossible to parse collaboration icon. Impossible to read author.")
      .Date(3, "Impossible to parse collaboration icon. Impossible to read creation date.")
      .Date(4, "Impossible to parse collaboration icon. Impossible to read update date.")
      .U32(iconId, "Impossible to parse collaboration icon. Impossible to read icon id.");
}

// A comment's fields and the count of the replies that follow it.
inline void WriteCommentRecord(TWire& w, uint32_t id, const QString& title, uint32_t replies) {
  // The reply count comes last, and the replies themselves are written right after their parent,
  // as NotesTree does.
  w.U32(id, "Impossible to parse collaboration comment. Impossible to read id.")
      .Str(title, "Impossible to parse collaboration comment. Impossible to read title.")
      .Str("cy", "Impossible to parse collaboration comment. Impossible to read author.")
      .Str(title + " text", "Impossible to parse collaboration comment. Impossible to read message.")
      .Date(5, "Impossible to parse collaboration comment. Impossible to read creation date.")
      .Date(6, "Impossible to parse collaboration comment. Impossible to read update date.")
      .U32(replies, "Impossible to parse content comments. Impossible to read number of comments.");
}

// Palette {0x123456, 0xABCDEF}; icons 5, 3, 7, 9; surroundings 5; categories Notes, Photos.
inline void Content20(TWire& w) {
  // Both colours carry the same failure text, so two cuts expect the same message.
  w.U32(2, "Impossible to parse icon colors. Impossible to get number of colors.")
      .Rgb(0x12, 0x34, 0x56, "Impossible to parse icon colors. Impossible to read color")
      .Rgb(0xAB, 0xCD, 0xEF, "Impossible to parse icon colors. Impossible to read color");
  w.U32(4, "Impossible to parse icon list. Impossible to get number of icons.");
  for (uint32_t id : {5, 3, 7, 9}) IconRecord(w, id, "Icon" + QString::number(id));
  // After the icon records comes a second list holding one id, 5.
  w.U32(1, "Enter icons notify error. Impossible to read number of icons.")
      .U32(5, "Enter icons notify error. Impossible to read icon ID.");
  w.U32(2, "Parse Collaboration content error. Impossible to read number of content types.")
      .Str("Notes", "Parse Collaboration content error. Impossible to read content type name.")
      .Str("Photos", "Parse Collaboration content error. Impossible to read content type name.");
}

// Notes: content 11 on icon 7, content 12 on no icon.
inline void NotesList(TWire& w) {
  w.U32(2, "Impossible to parse content list. Impossible to read number of contents.");
  WriteContentRecord(w, 11, 7, "Eleven");
  WriteContentRecord(w, 12, 0, "Twelve");
}

// The tree of content 11: 1 {2}, 3.
inline void NotesTree(TWire& w) {
  // The count covers only the top-level comments, 1 and 3. Reply 2 is counted by comment 1's own
  // reply count and written directly after it.
  w.U32(2, "Impossible to parse content comments. Impossible to read number of comments.");
  WriteCommentRecord(w, 1, "One", 1);
  WriteCommentRecord(w, 2, "Two", 0);
  WriteCommentRecord(w, 3, "Three", 0);
}

// The header of a notification; the category for commands 4 to 9.
inline void NotifyHeader(TWire& w, uint8_t command, const QString& category = {}) {
  w.U8(command, "Collaboration content notify error. Impossible to read command.")
      .U8(1, "Collaboration content notify error. Impossible to read command version.");
  // The category is written only for commands 4 through 9 inclusive. Command 3 gives a two-byte
  // header, while command 4 adds the string.
  if (command >= 4 && command <= 9) {
    w.Str(category, "Collaboration content notify error. Impossible to read content category.");
  }
}

// Whole bytes, or the first `size` of them, as a blob at position 0.
inline TKyrnBlobPtr BlobOfBytes(std::vector<uint8_t> bytes, size_t size = SIZE_MAX) {
  // The default SIZE_MAX keeps every byte. Passing a TCut::At drops that field, so size 4 on an
  // IconRecord keeps only the id.
  if (size < bytes.size()) bytes.resize(size);
  kyrn_blob* raw = nullptr;
  kyrn_api.kyrn_blob_create(&raw);
  TKyrnBlobPtr blob(raw);
  // An empty message, such as a cut at 0, writes nothing and leaves an empty blob.
  if (!bytes.empty()) kyrn_api.kyrn_blob_write_direct(raw, bytes.data(), bytes.size());
  // Rewinds so the parser starts at the first byte rather than where writing stopped.
  kyrn_api.kyrn_blob_seek(raw, 0, 1);
  return blob;
}

template <class List>
std::vector<uint32_t> IdsOf(const List& list) {
  std::vector<uint32_t> ids;
  // The ids come back in the order All() yields the items.
  for (auto* item : list.All()) ids.push_back(item->id);
  return ids;
}

class Collaboration : public BoundLibraries {
 public:
  void SetUp() override { m_collab = std::make_unique<TCollaboration>(m_contents); }

  // The blob is a temporary destroyed when this full expression ends, so parse must not keep the
  // pointer.
  void Apply(const std::function<void(TWire&)>& write, const std::function<void(kyrn_blob*)>& parse) {
    TWire w;
    write(w);
    parse(BlobOfBytes(w.Bytes()).get());
  }
  void Notify(const std::function<void(TWire&)>& write) {
    Apply(write, [&](kyrn_blob* blob) { m_collab->ParseNotify(blob); });
  }
  // Content 20, the Notes list and the tree of content 11.
  void Seed() {
    // The categories must exist first, because Notes() looks up "Notes" among the names this
    // message carries.
    Apply(&Content20, [&](kyrn_blob* blob) { m_collab->Parse(blob, 1); });
    Apply(&NotesList, [&](kyrn_blob* blob) { Notes().Parse(blob); });
    // The tree loads into content 11, which exists only after NotesList has been parsed.
    Apply(&NotesTree, [&](kyrn_blob* blob) { Notes().FindContent(11)->LoadComments(blob); });
  }
  TCollaborationGenericContentList& Notes() { return *m_collab->FindCategory("Notes"); }
  TCollaborationCommentList& Tree() { return *Notes().FindContent(11)->Comments; }

  // Members initialise in declaration order, and m_contents is built from m_commands, so this
  // order must hold. m_collab is created later, in SetUp.
  TCommandHandler m_commands{nullptr};
  TContentList m_contents{m_commands, ContentListRows()};
  std::unique_ptr<TCollaboration> m_collab;
};

// A script host with the collaboration types and events, the container as global Collab.
class CollaborationScript : public Collaboration {
 protected:
  void SetUp() override {
    // The base SetUp runs first so that m_collab exists before anything registers it with the
    // host.
    Collaboration::SetUp();
    TProjectContent::Register(*m_host);
    TCollaboration::RegisterTypes(*m_host);
    m_collab->Register(*m_host);
    // The container is upcast to TKyrnObject for the global property.
    m_host->RegisterGlobalProperty("Collaboration Collab", static_cast<TKyrnObject*>(m_collab.get()));
  }
  // Derived members are destroyed before base members, so m_host would otherwise go before
  // m_collab. Resetting here destroys the collaboration while the host still exists.
  void TearDown() override { m_collab.reset(); }

  TestScriptHost m_host;
};

}  // namespace velmora
