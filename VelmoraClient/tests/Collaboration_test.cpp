// The shared annotations: the records of icons, contents and comments, the palette, the
// collaboration content and every collaboration notification (each also cut at every field),
// the comment tree's walks and depth cap, the script types and events, and the path from the
// server's content reply and data message to the script.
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

namespace {

// A message under construction. A field may name the failure text expected when the message
// ends just before it (a cut).
class TWire {
 public:
  struct TCut {
    size_t At;
    std::string Failure;
  };

  TWire() {
    kyrn_blob* raw = nullptr;
    kyrn_api.kyrn_blob_create(&raw);
    m_blob.reset(raw);
  }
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
  TWire& Date(int day, const char* cut = nullptr) {
    Mark(cut);
    kyrn_api.kyrn_blob_write_datetime(m_blob.get(), 2026, 12, day, 10, 20, 30);
    return *this;
  }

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

void IconRecord(TWire& w, uint32_t id, const QString& name, uint8_t red = 0x12, uint8_t green = 0x34,
                uint8_t blue = 0x56) {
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

void WriteContentRecord(TWire& w, uint32_t id, uint32_t iconId, const QString& name) {
  w.U32(id, "Impossible to parse collaboration icon. Impossible to read id.")
      .Str(name, "Impossible to parse collaboration icon. Impossible to read name.")
      .Str("bob", "Impossible to parse collaboration icon. Impossible to read author.")
      .Date(3, "Impossible to parse collaboration icon. Impossible to read creation date.")
      .Date(4, "Impossible to parse collaboration icon. Impossible to read update date.")
      .U32(iconId, "Impossible to parse collaboration icon. Impossible to read icon id.");
}

// A comment's fields and the count of the replies that follow it.
void WriteCommentRecord(TWire& w, uint32_t id, const QString& title, uint32_t replies) {
  w.U32(id, "Impossible to parse collaboration comment. Impossible to read id.")
      .Str(title, "Impossible to parse collaboration comment. Impossible to read title.")
      .Str("cy", "Impossible to parse collaboration comment. Impossible to read author.")
      .Str(title + " text", "Impossible to parse collaboration comment. Impossible to read message.")
      .Date(5, "Impossible to parse collaboration comment. Impossible to read creation date.")
      .Date(6, "Impossible to parse collaboration comment. Impossible to read update date.")
      .U32(replies, "Impossible to parse content comments. Impossible to read number of comments.");
}

// Palette {0x123456, 0xABCDEF}; icons 5, 3, 7, 9; surroundings 5; categories Notes, Photos.
void Content20(TWire& w) {
  w.U32(2, "Impossible to parse icon colors. Impossible to get number of colors.")
      .Rgb(0x12, 0x34, 0x56, "Impossible to parse icon colors. Impossible to read color")
      .Rgb(0xAB, 0xCD, 0xEF, "Impossible to parse icon colors. Impossible to read color");
  w.U32(4, "Impossible to parse icon list. Impossible to get number of icons.");
  for (uint32_t id : {5, 3, 7, 9}) IconRecord(w, id, "Icon" + QString::number(id));
  w.U32(1, "Enter icons notify error. Impossible to read number of icons.")
      .U32(5, "Enter icons notify error. Impossible to read icon ID.");
  w.U32(2, "Parse Collaboration content error. Impossible to read number of content types.")
      .Str("Notes", "Parse Collaboration content error. Impossible to read content type name.")
      .Str("Photos", "Parse Collaboration content error. Impossible to read content type name.");
}

// Notes: content 11 on icon 7, content 12 on no icon.
void NotesList(TWire& w) {
  w.U32(2, "Impossible to parse content list. Impossible to read number of contents.");
  WriteContentRecord(w, 11, 7, "Eleven");
  WriteContentRecord(w, 12, 0, "Twelve");
}

// The tree of content 11: 1 {2}, 3.
void NotesTree(TWire& w) {
  w.U32(2, "Impossible to parse content comments. Impossible to read number of comments.");
  WriteCommentRecord(w, 1, "One", 1);
  WriteCommentRecord(w, 2, "Two", 0);
  WriteCommentRecord(w, 3, "Three", 0);
}

// The header of a notification; the category for commands 4 to 9.
void NotifyHeader(TWire& w, uint8_t command, const QString& category = {}) {
  w.U8(command, "Collaboration content notify error. Impossible to read command.")
      .U8(1, "Collaboration content notify error. Impossible to read command version.");
  if (command >= 4 && command <= 9) {
    w.Str(category, "Collaboration content notify error. Impossible to read content category.");
  }
}

// Whole bytes, or the first `size` of them, as a blob at position 0.
TKyrnBlobPtr BlobOfBytes(std::vector<uint8_t> bytes, size_t size = SIZE_MAX) {
  if (size < bytes.size()) bytes.resize(size);
  kyrn_blob* raw = nullptr;
  kyrn_api.kyrn_blob_create(&raw);
  TKyrnBlobPtr blob(raw);
  if (!bytes.empty()) kyrn_api.kyrn_blob_write_direct(raw, bytes.data(), bytes.size());
  kyrn_api.kyrn_blob_seek(raw, 0, 1);
  return blob;
}

template <class List>
std::vector<uint32_t> IdsOf(const List& list) {
  std::vector<uint32_t> ids;
  for (auto* item : list.All()) ids.push_back(item->id);
  return ids;
}

class Collaboration : public BoundLibraries {
 public:
  void SetUp() override { m_collab = std::make_unique<TCollaboration>(m_contents); }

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
    Apply(&Content20, [&](kyrn_blob* blob) { m_collab->Parse(blob, 1); });
    Apply(&NotesList, [&](kyrn_blob* blob) { Notes().Parse(blob); });
    Apply(&NotesTree, [&](kyrn_blob* blob) { Notes().FindContent(11)->LoadComments(blob); });
  }
  TCollaborationGenericContentList& Notes() { return *m_collab->FindCategory("Notes"); }
  TCollaborationCommentList& Tree() { return *Notes().FindContent(11)->Comments; }

  TCommandHandler m_commands{nullptr};
  TContentList m_contents{m_commands, ContentListRows()};
  std::unique_ptr<TCollaboration> m_collab;
};

// A script host with the collaboration types and events, the container as global Collab.
class CollaborationScript : public Collaboration {
 protected:
  void SetUp() override {
    Collaboration::SetUp();
    TProjectContent::Register(*m_host);
    TCollaboration::RegisterTypes(*m_host);
    m_collab->Register(*m_host);
    m_host->RegisterGlobalProperty("Collaboration Collab", static_cast<TKyrnObject*>(m_collab.get()));
  }
  void TearDown() override { m_collab.reset(); }

  TestScriptHost m_host;
};

}  // namespace

// ---- records and lists ---------------------------------------------------------------------------

TEST_F(Collaboration, Content20FillsThePaletteIconsSurroundingsAndEmptyCategories) {
  Seed();
  const TCollaborationIconList& icons = *m_collab->Icons;
  EXPECT_EQ(icons.Palette, std::vector<TAlphaColor>({0xFF123456u, 0xFFABCDEFu}));
  EXPECT_EQ(IdsOf(icons), std::vector<uint32_t>({5, 3, 7, 9}));
  EXPECT_EQ(IdsOf(*m_collab->Surroundings), std::vector<uint32_t>({5}));
  const TCollaborationIconContent& five = *icons.FindIcon(5);
  EXPECT_EQ(five.Name, "Icon5");
  EXPECT_EQ(five.Author, "ann");
  EXPECT_EQ(five.Color, 0xFF123456u);
  EXPECT_EQ(five.Diameter, 40u);
  EXPECT_FLOAT_EQ(five.Place.Latitude, 45.5f);
  EXPECT_FLOAT_EQ(five.Place.Longitude, 6.25f);
  EXPECT_FLOAT_EQ(five.Place.X, 100);
  EXPECT_FLOAT_EQ(five.Place.Y, 200);
  EXPECT_FLOAT_EQ(five.Place.Altitude, 12);
  EXPECT_EQ(five.CreationDate->Day(), 1);
  EXPECT_EQ(five.ModificationDate->Day(), 2);
  ASSERT_EQ(m_collab->Categories().size(), 2u);
  EXPECT_TRUE(m_collab->HasCategory("Photos"));
  EXPECT_FALSE(m_collab->HasCategory("notes"));

  // Contents attach to their icon; a content with icon 0 to none.
  EXPECT_EQ(IdsOf(*icons.FindIcon(7)->Contents), std::vector<uint32_t>({11}));
  EXPECT_EQ(Notes().FindContent(12)->IconId, 0u);
  EXPECT_EQ(Notes().FindContent(11)->Category, "Notes");

  // A second content 20 leaves every category empty, and frees what the first one held.
  TCollaborationGenericContent* eleven = Notes().FindContent(11);
  Apply(&Content20, [&](kyrn_blob* blob) { m_collab->Parse(blob, 1); });
  EXPECT_EQ(Notes().Count(), 0);
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(eleven));
}

// A category is found by its exact name through the index; of two of one name the first wins,
// and a new content 20 leaves only its own names.
TEST_F(Collaboration, ACategoryIsTheFirstOfItsExactNameUntilTheNextContent20) {
  m_collab->ClearCategories();
  TCollaborationGenericContentList& first = m_collab->AddCategory("Notes");
  m_collab->AddCategory("Photos");
  m_collab->AddCategory("Notes");
  EXPECT_EQ(m_collab->FindCategory("Notes"), &first);
  EXPECT_EQ(m_collab->FindCategory("notes"), nullptr);
  m_collab->ClearCategories();
  EXPECT_EQ(m_collab->FindCategory("Notes"), nullptr);
  m_collab->AddCategory("Other");
  Apply(&Content20, [&](kyrn_blob* blob) { m_collab->Parse(blob, 1); });
  EXPECT_EQ(m_collab->FindCategory("Notes"), m_collab->Categories().front().get());
  EXPECT_EQ(m_collab->FindCategory("Other"), nullptr);
}

TEST_F(Collaboration, EveryRecordAndNotificationFailsWithItsTextAtEveryCut) {
  struct TCase {
    const char* Name;
    std::function<void(TWire&)> Write;
    // Runs on the seeded container.
    std::function<void(Collaboration&, kyrn_blob*)> Parse;
    bool KeepsNothing;  // a failed parse leaves no item behind
  };
  auto notify = [](Collaboration& t, kyrn_blob* blob) { t.m_collab->ParseNotify(blob); };
  const std::vector<TCase> cases = {
      {"icon record", [](TWire& w) { IconRecord(w, 1, "x"); },
       [](Collaboration&, kyrn_blob* b) { ReadIconRecord(b); }, true},
      {"content record", [](TWire& w) { WriteContentRecord(w, 1, 5, "x"); },
       [](Collaboration& t, kyrn_blob* b) { ReadGenericContentRecord(b, "Notes", t.m_collab->Icons.get()); }, true},
      {"comment record with replies",
       [](TWire& w) {
         WriteCommentRecord(w, 1, "a", 2);
         WriteCommentRecord(w, 2, "b", 1);
         WriteCommentRecord(w, 3, "c", 0);
         WriteCommentRecord(w, 4, "d", 0);
       },
       [](Collaboration& t, kyrn_blob* b) { ReadCommentRecord(b, *t.Notes().FindContent(12)); }, true},
      {"content 20", &Content20, [](Collaboration& t, kyrn_blob* b) { t.m_collab->Parse(b, 1); }, false},
      {"content list", &NotesList, [](Collaboration& t, kyrn_blob* b) { t.Notes().Parse(b); }, false},
      {"comment tree", &NotesTree,
       [](Collaboration& t, kyrn_blob* b) { t.Notes().FindContent(12)->LoadComments(b); }, false},
      {"new icon",
       [](TWire& w) {
         NotifyHeader(w, 0);
         IconRecord(w, 42, "new");
       },
       notify, true},
      {"edit icon, every flag",
       [](TWire& w) {
         NotifyHeader(w, 1);
         w.U32(5, "Impossible to parse edit icon notify. Impossible to read icon id.")
             .U32(0xFF, "Impossible to parse edit icon notify. Impossible to read flags.")
             .Str("n", "Impossible to parse edit icon notify. Impossible to read name.")
             .Str("a", "Impossible to parse edit icon notify. Impossible to read author.")
             .Rgb(1, 2, 3, "Impossible to parse edit icon notify. Impossible to read color.")
             .U32(9, "Impossible to parse edit icon notify. Impossible to read diameter.")
             .Date(9, "Impossible to parse edit icon notify. Impossible to read modification date.");
       },
       notify, true},
      {"delete icon",
       [](TWire& w) {
         NotifyHeader(w, 2);
         w.U32(5, "Delete icon notify error. Impossible to read ID");
       },
       notify, true},
      {"enter icons",
       [](TWire& w) {
         NotifyHeader(w, 3);
         w.U32(2, "Enter icons notify error. Impossible to read number of icons.")
             .U32(3, "Enter icons notify error. Impossible to read icon ID.")
             .U32(9, "Enter icons notify error. Impossible to read icon ID.");
       },
       notify, true},
      {"new content",
       [](TWire& w) {
         NotifyHeader(w, 4, "Notes");
         WriteContentRecord(w, 42, 5, "new");
       },
       notify, true},
      {"new comment",
       [](TWire& w) {
         NotifyHeader(w, 5, "Notes");
         w.U32(11, "Collaboration generic content notify error. Impossible to read content ID.")
             .U32(1, "Impossible to parse new comment. Impossible to read parent id.");
         WriteCommentRecord(w, 42, "new", 1);
         WriteCommentRecord(w, 43, "reply", 0);
       },
       notify, true},
      {"delete comment",
       [](TWire& w) {
         NotifyHeader(w, 6, "Notes");
         w.U32(11, "Collaboration generic content notify error. Impossible to read content ID.")
             .U32(2, "Impossible to parse delete comment. Impossible to read comment id.");
       },
       notify, true},
      {"edit comment, every flag",
       [](TWire& w) {
         NotifyHeader(w, 7, "Notes");
         w.U32(11, "Collaboration generic content notify error. Impossible to read content ID.")
             .U32(2, "Impossible to parse edit comment notify. Impossible to read comment id.")
             .U32(0xFF, "Impossible to parse edit comment notify. Impossible to read flags.")
             .Str("t", "Impossible to parse edit comment notify. Impossible to read name.")
             .Str("a", "Impossible to parse edit comment notify. Impossible to read author.")
             .Str("m", "Impossible to parse edit comment notify. Impossible to read message.")
             .Date(9, "Impossible to parse edit comment notify. Impossible to read modification date.");
       },
       notify, true},
      {"update content, every flag",
       [](TWire& w) {
         NotifyHeader(w, 8, "Notes");
         w.U32(11, "Collaboration generic content notify error. Impossible to read content ID.")
             .U32(0xFF, "Collaboration generic content notify error. Impossible to read flags.")
             .U32(9, "Collaboration generic content notify error. Impossible to read icon id.")
             .Str("n", "Impossible to parse edit icon notify. Impossible to read name.")
             .Str("a", "Impossible to parse edit icon notify. Impossible to read author.")
             .Date(9, "Impossible to parse edit content notify. Impossible to read modification date.");
       },
       notify, true},
      {"delete content",
       [](TWire& w) {
         NotifyHeader(w, 9, "Notes");
         w.U32(12, "Collaboration generic content notify error. Impossible to read content ID.");
       },
       notify, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWire w;
    c.Write(w);
    ASSERT_FALSE(w.Cuts().empty());
    {
      m_collab = std::make_unique<TCollaboration>(m_contents);
      Seed();
      EXPECT_EQ(ErrorOf([&] { c.Parse(*this, BlobOfBytes(w.Bytes()).get()); }), "");
    }
    for (const TWire::TCut& cut : w.Cuts()) {
      SCOPED_TRACE(cut.At);
      m_collab = std::make_unique<TCollaboration>(m_contents);
      Seed();
      const size_t live = TKyrnLiveObjects::Count();
      EXPECT_EQ(ErrorOf([&] { c.Parse(*this, BlobOfBytes(w.Bytes(), cut.At).get()); }), cut.Failure);
      if (c.KeepsNothing) {
        EXPECT_EQ(TKyrnLiveObjects::Count(), live);
      }
    }
  }
}

TEST_F(Collaboration, APaletteWithAHugeCountAndFewColorsFailsAndKeepsThePreviousPalette) {
  Seed();
  TWire w;
  w.U32(uint32_t(TContentList::kMaxReplyItems)).Rgb(1, 2, 3).Rgb(4, 5, 6);
  EXPECT_EQ(ErrorOf([&] { m_collab->Icons->ParseColors(BlobOfBytes(w.Bytes()).get()); }),
            "Impossible to parse icon colors. Impossible to read color");
  EXPECT_EQ(m_collab->Icons->Palette, std::vector<TAlphaColor>({0xFF123456u, 0xFFABCDEFu}));
}

TEST_F(Collaboration, CountsOfIconsAndContentsAtTheCapFailAtTheFirstMissingItem) {
  Seed();
  // The icons' and the contents' counts are held to a cap; at the cap they are taken.
  auto atTheCap = [](TWire& w) { w.U32(uint32_t(TContentList::kMaxReplyItems)); };
  EXPECT_EQ(ErrorOf([&] { Apply(atTheCap, [&](kyrn_blob* b) { Notes().Parse(b); }); }),
            "Impossible to parse collaboration icon. Impossible to read id.");
  EXPECT_EQ(ErrorOf([&] { Apply(atTheCap, [&](kyrn_blob* b) { m_collab->Icons->Parse(b); }); }),
            "Impossible to parse collaboration icon. Impossible to read id.");
}

// Content 20's counts (palette, icons, surroundings, categories), the enter-icons
// notification's, a category's Update reply's and a comment tree's are held to what one content
// reply may bring: a count over it is refused as a count that does not read, before anything
// is made from it; the cap itself is taken. A full session icon list takes no new icon, a full
// category no new content.
TEST_F(Collaboration, CountsOverTheCapAreRefusedLikeACountThatDoesNotRead) {
  const uint32_t cap = uint32_t(TContentList::kMaxReplyItems);
  Seed();
  const std::vector<TAlphaColor> palette = m_collab->Icons->Palette;
  const struct {
    const char* Name;
    std::function<void(TWire&, uint32_t count)> Write;
    std::function<void(kyrn_blob*)> Parse;
    std::string CountFailure;
    std::string ItemFailure;  // at the cap, where the first missing item fails
  } cases[] = {
      {"palette", [](TWire& w, uint32_t count) { w.U32(count).Rgb(1, 2, 3); },
       [&](kyrn_blob* b) { m_collab->Icons->ParseColors(b); },
       "Impossible to parse icon colors. Impossible to get number of colors.",
       "Impossible to parse icon colors. Impossible to read color"},
      {"icons", [](TWire& w, uint32_t count) { w.U32(count); },
       [&](kyrn_blob* b) { m_collab->Icons->Parse(b); },
       "Impossible to parse icon list. Impossible to get number of icons.",
       "Impossible to parse collaboration icon. Impossible to read id."},
      {"surroundings", [](TWire& w, uint32_t count) { NotifyHeader(w, 3); w.U32(count).U32(5); },
       [&](kyrn_blob* b) { m_collab->ParseNotify(b); },
       "Enter icons notify error. Impossible to read number of icons.",
       "Enter icons notify error. Impossible to read icon ID."},
      {"categories", [](TWire& w, uint32_t count) { w.U32(0).U32(0).U32(0).U32(count).Str("Notes"); },
       [&](kyrn_blob* b) { m_collab->Parse(b, 1); },
       "Parse Collaboration content error. Impossible to read number of content types.",
       "Parse Collaboration content error. Impossible to read content type name."},
      {"contents", [](TWire& w, uint32_t count) { w.U32(count).U32(42); },
       [&](kyrn_blob* b) { Notes().Parse(b); },
       "Impossible to parse content list. Impossible to read number of contents.",
       "Impossible to parse collaboration icon. Impossible to read name."},
      {"comments", [](TWire& w, uint32_t count) { w.U32(count); }, [&](kyrn_blob* b) { Tree().Parse(b); },
       "Impossible to parse content comments. Impossible to read number of comments.",
       "Impossible to parse collaboration comment. Impossible to read id."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const uint32_t count : {cap + 1, 0xFFFFFFFFu}) {
      Seed();
      const size_t liveBefore = TKyrnLiveObjects::Count();
      EXPECT_EQ(ErrorOf([&] { Apply([&](TWire& w) { c.Write(w, count); }, c.Parse); }), c.CountFailure);
      EXPECT_LE(TKyrnLiveObjects::Count(), liveBefore) << "nothing made from the count";
    }
    EXPECT_EQ(ErrorOf([&] { Apply([&](TWire& w) { c.Write(w, cap); }, c.Parse); }), c.ItemFailure);
  }
  // A count refused before the surroundings, the palette or a category change leaves them as
  // they were.
  Seed();
  ErrorOf([&] { Notify([&](TWire& w) { NotifyHeader(w, 3); w.U32(cap + 1).U32(5); }); });
  EXPECT_EQ(IdsOf(*m_collab->Surroundings), std::vector<uint32_t>({5}));
  ErrorOf([&] { Apply([&](TWire& w) { w.U32(cap + 1).Rgb(1, 2, 3); }, [&](kyrn_blob* b) { m_collab->Icons->ParseColors(b); }); });
  EXPECT_EQ(m_collab->Icons->Palette, palette);
  ErrorOf([&] { Apply([&](TWire& w) { w.U32(cap + 1).U32(42); }, [&](kyrn_blob* b) { Notes().Parse(b); }); });
  EXPECT_EQ(IdsOf(Notes()), std::vector<uint32_t>({11, 12}));
}

// A session icon list or a category that holds as many items as the cap takes no new item
// from a notification, and takes one again once an item went.
TEST_F(Collaboration, AFullListRefusesANewItemUntilOneGoes) {
  const uint32_t cap = uint32_t(TContentList::kMaxReplyItems);
  constexpr uint32_t kNewId = 0x7FFFFFFF;
  const struct {
    const char* Name;
    // Fills the list natively up to the cap (faster than a reply of that many items).
    std::function<void(Collaboration&)> Fill;
    std::function<int(Collaboration&)> Count;
    std::function<void(TWire&)> WriteNew;
    std::function<void(TWire&)> WriteDelete;  // of an item filled in
    std::function<bool(Collaboration&)> HasNew;
    std::string Full;
  } cases[] = {
      {"icons",
       [=](Collaboration& t) {
         for (uint32_t id = 10; t.m_collab->Icons->Count() < int(cap); ++id) {
           t.m_collab->Icons->Append(new TCollaborationIconContent(id, "i", "ann", 0, 40, {}, nullptr, nullptr));
         }
       },
       [](Collaboration& t) { return t.m_collab->Icons->Count(); },
       [](TWire& w) {
         NotifyHeader(w, 0);
         IconRecord(w, kNewId, "new");
       },
       [](TWire& w) { NotifyHeader(w, 2); w.U32(10); },
       [](Collaboration& t) { return t.m_collab->Icons->FindIcon(kNewId) != nullptr; },
       "Impossible to add an icon. The icon list is full."},
      {"contents",
       [=](Collaboration& t) {
         for (uint32_t id = 100; t.Notes().Count() < int(cap); ++id) {
           t.Notes().Append(new TCollaborationGenericContent(id, "c", "bob", nullptr, nullptr, 0, "Notes", nullptr));
         }
       },
       [](Collaboration& t) { return t.Notes().Count(); },
       [](TWire& w) {
         NotifyHeader(w, 4, "Notes");
         WriteContentRecord(w, kNewId, 7, "new");
       },
       [](TWire& w) { NotifyHeader(w, 9, "Notes"); w.U32(100); },
       [](Collaboration& t) { return t.Notes().FindContent(kNewId) != nullptr; },
       "Impossible to add a content. The content list is full."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    m_collab = std::make_unique<TCollaboration>(m_contents);
    Seed();
    c.Fill(*this);
    ASSERT_EQ(c.Count(*this), int(cap));
    const size_t live = TKyrnLiveObjects::Count();
    EXPECT_EQ(ErrorOf([&] { Notify(c.WriteNew); }), c.Full);
    EXPECT_FALSE(c.HasNew(*this));
    EXPECT_EQ(TKyrnLiveObjects::Count(), live) << "the refused item is freed";
    EXPECT_EQ(m_collab->Icons->FindIcon(7)->Contents->Count(), 1) << "and detached from its icon";
    Notify(c.WriteDelete);
    EXPECT_EQ(ErrorOf([&] { Notify(c.WriteNew); }), "");
    EXPECT_TRUE(c.HasNew(*this));
    EXPECT_EQ(c.Count(*this), int(cap));
  }
}

// The icons, the contents of every category and the comments of every tree count against one
// budget of the collaboration (a small one here): once it is spent, a new item is refused on
// every list as on a full list, and a reply whose count would go past it is refused as a count
// over the cap, before the list changes; what leaves gives its share back.
TEST_F(Collaboration, OneBudgetHoldsTheIconsContentsAndCommentsOfEveryList) {
  constexpr uint64_t kLimit = 32;
  m_collab = std::make_unique<TCollaboration>(m_contents, kLimit);
  const TCollaborationBudget& budget = m_collab->Budget();
  Seed();  // icons 5, 3, 7, 9; Notes 11, 12; the tree of 11: 1 {2}, 3
  ASSERT_EQ(budget.Held, 9u);
  TCollaborationGenericContentList& photos = *m_collab->FindCategory("Photos");
  auto contentsReply = [](uint32_t count, uint32_t firstId, uint32_t records) {
    return [=](TWire& w) {
      w.U32(count);
      for (uint32_t id = firstId; id < firstId + records; ++id) WriteContentRecord(w, id, 0, "p");
    };
  };
  auto newIcon = [](uint32_t id) { return [=](TWire& w) { NotifyHeader(w, 0); IconRecord(w, id, "n"); }; };
  auto newContent = [](const QString& category, uint32_t id) {
    return [=](TWire& w) { NotifyHeader(w, 4, category); WriteContentRecord(w, id, 0, "n"); };
  };
  auto newComment = [](const QString& category, uint32_t content, uint32_t parent, uint32_t id) {
    return [=](TWire& w) {
      NotifyHeader(w, 5, category);
      w.U32(content).U32(parent);
      WriteCommentRecord(w, id, "n", 0);
    };
  };
  // Spread over every kind of list: 10 contents of Photos, the tree of 200 (1 {2}), 7 icons,
  // 2 contents of Notes and 2 comments of the tree of 11.
  Apply(contentsReply(10, 200, 10), [&](kyrn_blob* b) { photos.Parse(b); });
  Apply([](TWire& w) { w.U32(1); WriteCommentRecord(w, 1, "a", 1); WriteCommentRecord(w, 2, "b", 0); },
        [&](kyrn_blob* b) { photos.FindContent(200)->LoadComments(b); });
  for (uint32_t id = 20; id <= 26; ++id) Notify(newIcon(id));
  Notify(newContent("Notes", 13));
  Notify(newContent("Notes", 14));
  Notify(newComment("Notes", 11, 0, 4));
  Notify(newComment("Notes", 11, 1, 5));
  ASSERT_EQ(budget.Held, kLimit);

  const std::string iconsFull = "Impossible to add an icon. The icon list is full.";
  const std::string contentsFull = "Impossible to add a content. The content list is full.";
  const std::string commentsFull = "Impossible to add a comment. The comment list is full.";
  const struct {
    const char* Name;
    std::function<void(TWire&)> Write;
    std::string Full;
  } refused[] = {
      {"icon", newIcon(30), iconsFull},
      {"content of Notes", newContent("Notes", 30), contentsFull},
      {"content of Photos", newContent("Photos", 30), contentsFull},
      {"reply in the tree of 11", newComment("Notes", 11, 1, 30), commentsFull},
      {"top-level comment in the tree of 200", newComment("Photos", 200, 0, 30), commentsFull},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Name);
    const size_t live = TKyrnLiveObjects::Count();
    EXPECT_EQ(ErrorOf([&] { Notify(c.Write); }), c.Full);
    EXPECT_EQ(TKyrnLiveObjects::Count(), live) << "the refused item is freed";
    EXPECT_EQ(budget.Held, kLimit);
  }
  EXPECT_EQ(m_collab->Icons->FindIcon(30), nullptr);
  EXPECT_EQ(Notes().FindContent(30), nullptr);
  EXPECT_EQ(Tree().FindComment(30), nullptr);

  // A reply may take what the items it replaces give back (Photos: 10 contents and the 2
  // comments of 200; Notes: 4 contents and the 5 comments of 11), not one more.
  const std::string contentsCount = "Impossible to parse content list. Impossible to read number of contents.";
  const std::string commentsCount = "Impossible to parse content comments. Impossible to read number of comments.";
  const std::vector<uint32_t> photoIds = IdsOf(photos);
  const std::vector<uint32_t> noteIds = IdsOf(Notes());
  EXPECT_EQ(ErrorOf([&] { Apply(contentsReply(13, 300, 13), [&](kyrn_blob* b) { photos.Parse(b); }); }), contentsCount);
  EXPECT_EQ(ErrorOf([&] { Apply(contentsReply(10, 300, 10), [&](kyrn_blob* b) { Notes().Parse(b); }); }), contentsCount);
  EXPECT_EQ(IdsOf(photos), photoIds) << "a refused reply leaves the list as it was";
  EXPECT_EQ(IdsOf(Notes()), noteIds);
  EXPECT_EQ(Tree().TreeCount(), 5u);
  EXPECT_EQ(ErrorOf([&] {
              Apply([](TWire& w) { w.U32(1); WriteCommentRecord(w, 1, "a", 0); },
                    [&](kyrn_blob* b) { Notes().FindContent(12)->LoadComments(b); });
            }),
            commentsCount);
  EXPECT_EQ(budget.Held, kLimit);
  EXPECT_EQ(ErrorOf([&] { Apply(contentsReply(12, 300, 12), [&](kyrn_blob* b) { photos.Parse(b); }); }), "");
  EXPECT_EQ(photos.Count(), 12);
  EXPECT_EQ(budget.Held, kLimit);

  // What leaves gives its share back, and new items are taken again.
  Notify([](TWire& w) { NotifyHeader(w, 2); w.U32(26); });
  Notify([](TWire& w) { NotifyHeader(w, 9, "Notes"); w.U32(13); });
  Notify([](TWire& w) { NotifyHeader(w, 6, "Notes"); w.U32(11).U32(1); });  // with its replies 2 and 5
  EXPECT_EQ(budget.Held, kLimit - 5);
  for (const auto& c : refused) {
    if (c.Full == commentsFull) continue;
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ErrorOf([&] { Notify(c.Write); }), "");
  }
  EXPECT_EQ(ErrorOf([&] { Notify(newComment("Notes", 11, 3, 30)); }), "");
  EXPECT_EQ(ErrorOf([&] { Notify(newComment("Notes", 11, 0, 31)); }), "");
  EXPECT_EQ(budget.Held, kLimit);
  EXPECT_EQ(ErrorOf([&] { Notify(newComment("Notes", 11, 0, 32)); }), commentsFull);

  // A content that goes gives back its tree with it; an icon list reply is held to what is left.
  Notify([](TWire& w) { NotifyHeader(w, 9, "Notes"); w.U32(11); });  // with 3, 4, 30, 31
  EXPECT_EQ(budget.Held, kLimit - 5);
  const uint32_t iconRoom = uint32_t(kLimit - (budget.Held - uint64_t(m_collab->Icons->Count())));
  EXPECT_EQ(ErrorOf([&] { Apply([&](TWire& w) { w.U32(iconRoom + 1); }, [&](kyrn_blob* b) { m_collab->Icons->Parse(b); }); }),
            "Impossible to parse icon list. Impossible to get number of icons.");
  EXPECT_EQ(ErrorOf([&] { Apply([&](TWire& w) { w.U32(iconRoom); }, [&](kyrn_blob* b) { m_collab->Icons->Parse(b); }); }),
            "Impossible to parse collaboration icon. Impossible to read id.");

  // A content reply without icons or categories empties the collaboration: nothing is held.
  Apply([](TWire& w) { w.U32(0).U32(0).U32(0).U32(0); }, [&](kyrn_blob* b) { m_collab->Parse(b, 1); });
  EXPECT_EQ(budget.Held, 0u);
  Seed();
  EXPECT_EQ(budget.Held, 9u);
}

// A comment tree holds at most as many comments as one content reply may bring, its replies at
// every level included: the counts of a tree record are taken from that room as they come, so
// that counts which fit one by one but not together are refused as a count that does not read,
// before anything is made from them. A comment that would not fit in a full tree is refused
// as a full icon list refuses an icon, until a comment went.
TEST_F(Collaboration, ACommentTreeHoldsAtMostTheCapWithItsRepliesAtEveryLevel) {
  const uint32_t cap = kMaxTreeComments;
  const std::string countFailure = "Impossible to parse content comments. Impossible to read number of comments.";
  const std::string itemFailure = "Impossible to parse collaboration comment. Impossible to read id.";
  // `over` 0: the counts fill the room exactly, and the read fails at the first missing
  // comment; 1: they go one over.
  const struct {
    const char* Name;
    std::function<void(TWire&, uint32_t over)> Write;
    std::function<void(kyrn_blob*)> Parse;
  } cases[] = {
      {"replies of a top-level comment",
       [&](TWire& w, uint32_t over) {
         w.U32(2);
         WriteCommentRecord(w, 1, "a", cap - 2 + over);
       },
       [&](kyrn_blob* b) { Tree().Parse(b); }},
      {"replies two levels down",
       [&](TWire& w, uint32_t over) {
         w.U32(1);
         WriteCommentRecord(w, 1, "a", 1);
         WriteCommentRecord(w, 2, "b", cap - 2 + over);
       },
       [&](kyrn_blob* b) { Tree().Parse(b); }},
      {"replies of the second top-level comment",
       [&](TWire& w, uint32_t over) {
         w.U32(2);
         WriteCommentRecord(w, 1, "a", 1);
         WriteCommentRecord(w, 2, "b", 0);
         WriteCommentRecord(w, 3, "c", cap - 3 + over);
       },
       [&](kyrn_blob* b) { Tree().Parse(b); }},
      {"replies of a new comment",
       [&](TWire& w, uint32_t over) {
         NotifyHeader(w, 5, "Notes");
         w.U32(11).U32(0);
         WriteCommentRecord(w, 50, "n", cap - 1 + over);
       },
       [&](kyrn_blob* b) { m_collab->ParseNotify(b); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const uint32_t over : {0u, 1u}) {
      Seed();
      const size_t live = TKyrnLiveObjects::Count();
      EXPECT_EQ(ErrorOf([&] { Apply([&](TWire& w) { c.Write(w, over); }, c.Parse); }),
                over == 0 ? itemFailure : countFailure);
      EXPECT_LE(TKyrnLiveObjects::Count(), live) << "nothing made from the counts";
    }
  }

  // A tree filled to the cap takes no new comment, neither a leaf under a known comment nor at
  // the top level; once a comment went it takes a leaf, but not a comment with a reply.
  // Filled natively: a reply of that many records is slow under the sanitizers.
  Seed();
  Apply(
      [&](TWire& w) {
        w.U32(1);
        WriteCommentRecord(w, 1, "root", 0);
      },
      [&](kyrn_blob* b) { Tree().Parse(b); });
  TCollaborationGenericContent& eleven = *Notes().FindContent(11);
  for (uint32_t id = 2; id <= cap; ++id) {
    auto reply = std::make_unique<TCollaborationCommentContent>(id, "r", "a", "m", nullptr, nullptr, eleven);
    ASSERT_TRUE(Tree().InsertComment(1, reply));
  }
  ASSERT_EQ(Tree().TreeCount(), cap);
  auto newComment = [&](uint32_t parent, uint32_t id, uint32_t replies) {
    return ErrorOf([&] {
      Notify([&](TWire& w) {
        NotifyHeader(w, 5, "Notes");
        w.U32(11).U32(parent);
        WriteCommentRecord(w, id, "new", replies);
        for (uint32_t reply = 1; reply <= replies; ++reply) WriteCommentRecord(w, id + reply, "r", 0);
      });
    });
  };
  const std::string full = "Impossible to add a comment. The comment list is full.";
  EXPECT_EQ(newComment(7, cap + 1, 0), full);
  EXPECT_EQ(newComment(0, cap + 1, 0), full);
  EXPECT_EQ(Tree().FindComment(cap + 1), nullptr);
  EXPECT_EQ(Tree().TreeCount(), cap);
  Notify([](TWire& w) {
    NotifyHeader(w, 6, "Notes");
    w.U32(11).U32(2);
  });
  EXPECT_EQ(Tree().TreeCount(), cap - 1);
  EXPECT_EQ(newComment(7, cap + 1, 1), full);
  EXPECT_EQ(Tree().FindComment(cap + 1), nullptr);
  EXPECT_EQ(newComment(7, cap + 1, 0), "");
  EXPECT_EQ(Tree().FindComment(cap + 1)->Parent, Tree().FindComment(7));
  EXPECT_EQ(Tree().TreeCount(), cap);
}

// Every update that brings many items leaves each script view it changes listing the native
// items, also after a script emptied the view (that each view is rebuilt once per update, not
// once per item, shows in the cost per item of Collaboration_bench).
TEST_F(Collaboration, ManyItemsInOneUpdateLeaveEachScriptViewListingTheNativeItems) {
  constexpr uint32_t kItems = 2000;
  Seed();
  TCollaborationIconList& icons = *m_collab->Icons;
  TCollaborationIconList& around = *m_collab->Surroundings;
  auto manyIcons = [](TWire& w) {
    w.U32(0).U32(kItems);
    for (uint32_t i = 1; i <= kItems; ++i) IconRecord(w, i, "i");
    w.U32(kItems);
    for (uint32_t i = 1; i <= kItems; ++i) w.U32(i);
    w.U32(1).Str("Notes");
  };
  auto enterAll = [](TWire& w) {
    NotifyHeader(w, 3);
    w.U32(kItems);
    for (uint32_t i = kItems; i >= 1; --i) w.U32(i);
  };
  auto contentsOnIcon7 = [](TWire& w) {
    w.U32(kItems);
    for (uint32_t i = 1; i <= kItems; ++i) WriteContentRecord(w, 100 + i, 7, "c");
  };
  auto wideTree = [](TWire& w) {
    w.U32(1);
    WriteCommentRecord(w, 1, "root", kItems);
    for (uint32_t i = 1; i <= kItems; ++i) WriteCommentRecord(w, 10 + i, "r", 0);
  };
  auto wideNewComment = [](TWire& w) {
    NotifyHeader(w, 5, "Notes");
    w.U32(101).U32(0);
    WriteCommentRecord(w, 5000, "new", kItems);
    for (uint32_t i = 1; i <= kItems; ++i) WriteCommentRecord(w, 6000 + i, "r", 0);
  };
  TCollaborationGenericContent* content = nullptr;
  const struct {
    const char* Name;
    std::function<void(TWire&)> Write;
    std::function<void(kyrn_blob*)> Parse;
    // The views the update fills, with their item count.
    std::function<std::vector<std::pair<const TCollaborationView*, int>>()> Views;
  } cases[] = {
      {"content 20", manyIcons, [&](kyrn_blob* b) { m_collab->Parse(b, 1); },
       [&]() -> std::vector<std::pair<const TCollaborationView*, int>> { return {{&icons, int(kItems)}}; }},
      {"enter icons", enterAll, [&](kyrn_blob* b) { m_collab->ParseNotify(b); },
       [&]() -> std::vector<std::pair<const TCollaborationView*, int>> { return {{&around, int(kItems)}}; }},
      {"update reply", contentsOnIcon7, [&](kyrn_blob* b) { Notes().Parse(b); },
       [&]() -> std::vector<std::pair<const TCollaborationView*, int>> {
         return {{&Notes(), int(kItems)}, {icons.FindIcon(7)->Contents.get(), int(kItems)}};
       }},
      {"download comments", wideTree,
       [&](kyrn_blob* b) {
         content = Notes().FindContent(101);
         content->LoadComments(b);
       },
       [&]() -> std::vector<std::pair<const TCollaborationView*, int>> {
         return {{content->Comments.get(), 1}, {content->Comments->At(0)->Replies.get(), int(kItems)}};
       }},
      {"new comment", wideNewComment, [&](kyrn_blob* b) { m_collab->ParseNotify(b); },
       [&]() -> std::vector<std::pair<const TCollaborationView*, int>> {
         return {{content->Comments->FindComment(5000)->Replies.get(), int(kItems)}};
       }},
  };
  for (const auto& c : cases) {
    // A script emptied the views that exist before the update.
    std::vector<TCollaborationView*> known = {&icons, &around, &Notes()};
    if (TCollaborationIconContent* seven = icons.FindIcon(7)) known.push_back(seven->Contents.get());
    for (TCollaborationView* view : known) view->ScriptClear();
    Apply(c.Write, c.Parse);
    for (const auto& [view, count] : c.Views()) EXPECT_EQ(view->Items().size(), count) << c.Name;
  }
  // The view lists the native items in their order.
  Notify(enterAll);
  ASSERT_EQ(around.Items().size(), qsizetype(around.Count()));
  for (int i = 0; i < around.Count(); ++i) EXPECT_EQ(around.Items().at(i), around.At(i));
  EXPECT_EQ(around.At(0)->id, kItems) << "in the notification's order";
}

// After a notification that appends one item or takes one out, the script's view lists the
// native items in their order, whether or not a script changed the view before (that an
// untouched view changes by that entry alone shows in the cost per notification of
// Collaboration_bench).
TEST_F(Collaboration, OneNewOrRemovedItemLeavesAnUntouchedOrAChangedViewListingTheNativeItems) {
  Seed();
  // More items of each kind, so that the removals take entries out of the middle.
  for (uint32_t id = 20; id < 26; ++id) {
    Notify([&](TWire& w) {
      NotifyHeader(w, 0);
      IconRecord(w, id, "more");
    });
    Notify([&](TWire& w) {
      NotifyHeader(w, 4, "Notes");
      WriteContentRecord(w, id, 0, "more");
    });
    Notify([&](TWire& w) {
      NotifyHeader(w, 5, "Notes");
      w.U32(11).U32(0);
      WriteCommentRecord(w, id, "more", 0);
    });
  }
  // The view's entries, and whether they are the list's own items in their order.
  auto entries = [](TCollaborationView& view) {
    return std::vector<TKyrnObject*>(view.Items().begin(), view.Items().end());
  };
  auto listed = [](const auto& list) { return std::vector<TKyrnObject*>(list.All().begin(), list.All().end()); };
  // Step 0, 1, 2: a new item of its own id each time, or an item of the list.
  const uint32_t kept[] = {21, 23, 20};
  const struct {
    const char* Name;
    std::function<TCollaborationView&()> View;
    std::function<std::vector<TKyrnObject*>()> Native;
    std::function<void(TWire&, int step)> Write;
  } cases[] = {
      {"new icon", [&]() -> TCollaborationView& { return *m_collab->Icons; }, [&] { return listed(*m_collab->Icons); },
       [](TWire& w, int step) {
         NotifyHeader(w, 0);
         IconRecord(w, uint32_t(100 + step), "new");
       }},
      {"new content", [&]() -> TCollaborationView& { return Notes(); }, [&] { return listed(Notes()); },
       [](TWire& w, int step) {
         NotifyHeader(w, 4, "Notes");
         WriteContentRecord(w, uint32_t(100 + step), 0, "new");
       }},
      {"new comment", [&]() -> TCollaborationView& { return *Tree().FindComment(1)->Replies; },
       [&] { return listed(*Tree().FindComment(1)->Replies); },
       [](TWire& w, int step) {
         NotifyHeader(w, 5, "Notes");
         w.U32(11).U32(1);
         WriteCommentRecord(w, uint32_t(100 + step), "new", 0);
       }},
      {"delete icon", [&]() -> TCollaborationView& { return *m_collab->Icons; }, [&] { return listed(*m_collab->Icons); },
       [&](TWire& w, int step) {
         NotifyHeader(w, 2);
         w.U32(kept[step]);
       }},
      {"delete content", [&]() -> TCollaborationView& { return Notes(); }, [&] { return listed(Notes()); },
       [&](TWire& w, int step) {
         NotifyHeader(w, 9, "Notes");
         w.U32(kept[step]);
       }},
      {"delete comment", [&]() -> TCollaborationView& { return Tree(); }, [&] { return listed(Tree()); },
       [&](TWire& w, int step) {
         NotifyHeader(w, 6, "Notes");
         w.U32(11).U32(kept[step]);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Notify([&](TWire& w) { c.Write(w, 0); });
    Notify([&](TWire& w) { c.Write(w, 1); });
    EXPECT_EQ(entries(c.View()), c.Native());
    // A script takes an entry out and puts it back at the end: the count is as before.
    TKyrnObject* first = c.View().ScriptGetItem(0);
    c.View().ScriptDelete(0);
    c.View().ScriptAdd(first);
    Notify([&](TWire& w) { c.Write(w, 2); });
    EXPECT_EQ(entries(c.View()), c.Native());
  }
}

// Notifications that take one item out each, many times over (past the squeezing of the holes
// they leave), keep every view listing the native items in their order, and so does the next
// one after a script changed the views.
TEST_F(Collaboration, RemovalsLeaveEveryViewInTheNativeOrder) {
  constexpr uint32_t kItems = 300;
  Seed();
  // Icons 1 to kItems, all around; contents 1 to kItems of Notes, all on icon 1.
  Apply(
      [](TWire& w) {
        w.U32(0).U32(kItems);
        for (uint32_t id = 1; id <= kItems; ++id) IconRecord(w, id, "i");
        w.U32(kItems);
        for (uint32_t id = 1; id <= kItems; ++id) w.U32(id);
        w.U32(1).Str("Notes");
      },
      [&](kyrn_blob* b) { m_collab->Parse(b, 1); });
  Apply(
      [](TWire& w) {
        w.U32(kItems);
        for (uint32_t id = 1; id <= kItems; ++id) WriteContentRecord(w, id, 1, "c");
      },
      [&](kyrn_blob* b) { Notes().Parse(b); });
  TCollaborationIconList& icons = *m_collab->Icons;
  const std::vector<TCollaborationView*> views = {&icons, m_collab->Surroundings.get(), &Notes(),
                                                  icons.FindIcon(1)->Contents.get()};
  auto entries = [](TCollaborationView& view) {
    return std::vector<TKyrnObject*>(view.Items().begin(), view.Items().end());
  };
  auto listed = [](const auto& list) { return std::vector<TKyrnObject*>(list.All().begin(), list.All().end()); };
  auto natives = [&] {
    return std::vector<std::vector<TKyrnObject*>>{listed(icons), listed(*m_collab->Surroundings), listed(Notes()),
                                                  listed(*icons.FindIcon(1)->Contents)};
  };
  auto deleteIcon = [&](uint32_t id) { Notify([&](TWire& w) { NotifyHeader(w, 2); w.U32(id); }); };
  auto deleteContent = [&](uint32_t id) { Notify([&](TWire& w) { NotifyHeader(w, 9, "Notes"); w.U32(id); }); };

  // Two of three ids, spread; never icon 1, which holds the contents.
  std::vector<uint32_t> left;
  for (uint32_t id = 1; id <= kItems; ++id) {
    if (id == 1 || id % 3 == 0) {
      left.push_back(id);
      continue;
    }
    deleteIcon(id);
    deleteContent(id);
  }
  for (size_t v = 0; v < views.size(); ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(entries(*views[v]), natives()[v]);
  }
  EXPECT_EQ(IdsOf(icons), left);
  EXPECT_EQ(IdsOf(*m_collab->Surroundings), left);
  EXPECT_EQ(IdsOf(Notes()), left);
  EXPECT_EQ(IdsOf(*icons.FindIcon(1)->Contents), left);
  EXPECT_EQ(icons.FindIcon(2), nullptr);
  EXPECT_EQ(icons.FindIcon(3)->id, 3u);
  EXPECT_EQ(Notes().FindContent(299), nullptr);
  EXPECT_EQ(Notes().FindContent(300)->id, 300u);

  // A script takes an entry out and puts it back at the end.
  for (TCollaborationView* view : views) {
    TKyrnObject* first = view->ScriptGetItem(0);
    view->ScriptDelete(0);
    view->ScriptAdd(first);
  }
  deleteIcon(3);
  deleteContent(3);
  left.erase(left.begin() + 1);
  for (size_t v = 0; v < views.size(); ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(entries(*views[v]), natives()[v]);
  }
  EXPECT_EQ(IdsOf(icons), left);
  EXPECT_EQ(IdsOf(*icons.FindIcon(1)->Contents), left);
}

// The server's faults: an icon that stands twice in the surroundings leaves them with both
// entries, and of the icons that share an id the first goes and the next is found.
TEST_F(Collaboration, RemovalsOfRepeatedItemsAndIdsKeepTheOrder) {
  Seed();
  TCollaborationIconList& icons = *m_collab->Icons;
  TCollaborationIconList& around = *m_collab->Surroundings;
  auto entries = [](TCollaborationView& view) {
    return std::vector<TKyrnObject*>(view.Items().begin(), view.Items().end());
  };
  auto listed = [](const auto& list) { return std::vector<TKyrnObject*>(list.All().begin(), list.All().end()); };
  Notify([](TWire& w) {
    NotifyHeader(w, 3);
    w.U32(5).U32(5).U32(3).U32(5).U32(9).U32(3);
  });
  EXPECT_EQ(IdsOf(around), std::vector<uint32_t>({5, 3, 5, 9, 3}));
  Notify([](TWire& w) { NotifyHeader(w, 2); w.U32(5); });
  EXPECT_EQ(IdsOf(around), std::vector<uint32_t>({3, 9, 3}));
  EXPECT_EQ(entries(around), listed(around));
  Notify([](TWire& w) { NotifyHeader(w, 2); w.U32(3); });
  EXPECT_EQ(IdsOf(around), std::vector<uint32_t>({9}));
  EXPECT_EQ(entries(around), listed(around));

  // Icons 4, 6, 4, 8, 4 (names a, b, c, d, e).
  Apply(
      [](TWire& w) {
        w.U32(0).U32(5);
        IconRecord(w, 4, "a");
        IconRecord(w, 6, "b");
        IconRecord(w, 4, "c");
        IconRecord(w, 8, "d");
        IconRecord(w, 4, "e");
        w.U32(0).U32(0);
      },
      [&](kyrn_blob* b) { m_collab->Parse(b, 1); });
  for (const char* next : {"c", "e"}) {
    Notify([](TWire& w) { NotifyHeader(w, 2); w.U32(4); });
    EXPECT_EQ(icons.FindIcon(4)->Name, next);
    EXPECT_EQ(entries(icons), listed(icons));
  }
  Notify([](TWire& w) { NotifyHeader(w, 2); w.U32(4); });
  EXPECT_EQ(icons.FindIcon(4), nullptr);
  EXPECT_EQ(IdsOf(icons), std::vector<uint32_t>({6, 8}));
  EXPECT_EQ(entries(icons), listed(icons));
}

// Items taken out one by one, from anywhere, interleaved with new ones, some sharing an id and
// one entered twice: the list keeps the order of what is left, finds the first item of each id
// and its view lists the same entries, through the holes the removals leave and their squeeze.
TEST_F(Collaboration, TakingItemsOutKeepsTheOrderTheFirstOfEachIdAndTheView) {
  std::vector<std::unique_ptr<TCollaborationIconContent>> icons;
  TCollaborationIconEvents events;
  TCollaborationIconList list(events, false);
  for (uint32_t i = 0; i < 600; ++i) {
    // Every tenth icon shares its id with the one before it, and every seventh has id 7.
    const uint32_t id = i % 7 == 0 ? 7 : i % 10 == 9 ? i - 1 : i;
    icons.push_back(std::make_unique<TCollaborationIconContent>(id, "i", "a", 0, 1, TIconPlace{}, nullptr, nullptr));
  }
  std::vector<TCollaborationIconContent*> model;
  uint32_t state = 12345;
  auto next = [&](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  };
  // Reading the list by position squeezes its holes out, so it is read only now and then: the
  // look-ups in between go through the holes.
  int checks = 0;
  auto check = [&](const char* step, uint32_t id) {
    SCOPED_TRACE(step);
    ASSERT_EQ(list.Count(), int(model.size()));
    const auto first = std::find_if(model.begin(), model.end(), [&](auto* icon) { return icon->id == id; });
    EXPECT_EQ(list.FindById(id), first != model.end() ? *first : nullptr);
    ASSERT_EQ(std::vector<TKyrnObject*>(list.Items().begin(), list.Items().end()),
              std::vector<TKyrnObject*>(model.begin(), model.end()));
    if (++checks % 97 == 0) {
      ASSERT_EQ(list.All(), model);
    }
  };
  for (int round = 0; round < 4000; ++round) {
    TCollaborationIconContent* icon = icons[next(uint32_t(icons.size()))].get();
    const bool held = std::find(model.begin(), model.end(), icon) != model.end();
    const uint32_t what = next(10);
    if (!held || what < 3) {
      // New, or entered once more now and then.
      if (held && what != 0) continue;
      list.Append(icon);
      model.push_back(icon);
      check("append", icon->id);
    } else if (what < 9) {
      EXPECT_TRUE(list.Take(icon));
      model.erase(std::prev(std::find(model.rbegin(), model.rend(), icon).base()));
      check("take", icon->id);
    } else {
      list.TakeAll(icon);
      std::erase(model, icon);
      check("take all", icon->id);
    }
  }
  while (!model.empty()) {
    EXPECT_TRUE(list.Take(model.front()));
    model.erase(std::prev(std::find(model.rbegin(), model.rend(), model.front()).base()));
  }
  check("emptied", 0);
  EXPECT_FALSE(list.Take(icons.front().get()));
}

// Of the items that share an id, the first is taken out again and again, other items between
// them: each time the next of the id is found through the holes the earlier ones left, before
// any squeeze, and the view keeps the native order.
TEST_F(Collaboration, TakingTheFirstOfASharedIdAgainAndAgainFindsTheNextThroughTheHoles) {
  TCollaborationIconEvents events;
  TCollaborationIconList list(events, false);
  std::vector<std::unique_ptr<TCollaborationIconContent>> icons;
  std::vector<TCollaborationIconContent*> sevens, others;
  for (uint32_t i = 0; i < 300; ++i) {
    auto& icon = icons.emplace_back(
        std::make_unique<TCollaborationIconContent>(i % 3 == 0 ? 7 : 1000 + i, "i", "a", 0, 1, TIconPlace{}, nullptr, nullptr));
    (icon->id == 7 ? sevens : others).push_back(icon.get());
    list.Append(icon.get());
  }
  for (size_t k = 0; k < sevens.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(list.FindById(7), sevens[k]);
    ASSERT_TRUE(list.Take(sevens[k]));
    if (k % 3 == 0) {
      ASSERT_TRUE(list.Take(others[k]));
    }
  }
  EXPECT_EQ(list.FindById(7), nullptr);
  std::vector<TKyrnObject*> left;
  for (size_t k = 0; k < others.size(); ++k) {
    if (k % 3 != 0 || k >= sevens.size()) left.push_back(others[k]);
  }
  EXPECT_EQ(std::vector<TKyrnObject*>(list.Items().begin(), list.Items().end()), left);
  EXPECT_EQ(list.Count(), int(left.size()));
}

TEST_F(Collaboration, CommentTreesNestUpToTheDepthCapWithoutRecursion) {
  Seed();
  auto chain = [](int depth) {
    return [depth](TWire& w) {
      for (int level = 1; level <= depth; ++level) WriteCommentRecord(w, uint32_t(100 + level), "c", level < depth ? 1 : 0);
    };
  };
  TCollaborationGenericContent& twelve = *Notes().FindContent(12);
  std::unique_ptr<TCollaborationCommentContent> deepest;
  Apply(chain(kMaxCommentDepth), [&](kyrn_blob* b) { deepest = ReadCommentRecord(b, twelve); });
  ASSERT_TRUE(deepest);
  const size_t live = TKyrnLiveObjects::Count();
  EXPECT_EQ(ErrorOf([&] { Apply(chain(kMaxCommentDepth + 1), [&](kyrn_blob* b) { ReadCommentRecord(b, twelve); }); }),
            "Impossible to parse content comments. Too many levels of replies.");
  EXPECT_EQ(TKyrnLiveObjects::Count(), live);

  // A full-depth tree takes no comment below its deepest one, nor a full-depth comment
  // below a top-level one.
  twelve.Comments = std::make_unique<TCollaborationCommentList>(twelve);
  ASSERT_TRUE(twelve.Comments->InsertComment(0, deepest));
  auto leaf = [&](uint32_t id) {
    return std::make_unique<TCollaborationCommentContent>(id, "l", "a", "m", nullptr, nullptr, twelve);
  };
  auto tooDeep = leaf(900);
  EXPECT_FALSE(twelve.Comments->InsertComment(100 + kMaxCommentDepth, tooDeep));
  ASSERT_TRUE(tooDeep);
  auto fits = leaf(901);
  EXPECT_TRUE(twelve.Comments->InsertComment(100 + kMaxCommentDepth - 1, fits));
  EXPECT_NE(twelve.Comments->FindComment(901), nullptr);
  EXPECT_NE(twelve.Comments->RemoveComment(100 + kMaxCommentDepth), nullptr);
}

TEST_F(Collaboration, FindLooksAtEachLevelFirstWhileInsertAndRemoveWalkInPreOrder) {
  Seed();
  TCollaborationGenericContent& twelve = *Notes().FindContent(12);
  // Top level 1 and 2; comment 1 holds a reply 2 of its own.
  Apply(
      [](TWire& w) {
        w.U32(2);
        WriteCommentRecord(w, 1, "top one", 1);
        WriteCommentRecord(w, 2, "reply two", 0);
        WriteCommentRecord(w, 2, "top two", 0);
      },
      [&](kyrn_blob* b) { twelve.LoadComments(b); });
  TCollaborationCommentList& tree = *twelve.Comments;
  EXPECT_EQ(tree.FindComment(2)->Name, "top two");

  auto leaf = std::make_unique<TCollaborationCommentContent>(7, "leaf", "a", "m", nullptr, nullptr, twelve);
  TCollaborationCommentContent* placed = leaf.get();
  ASSERT_TRUE(tree.InsertComment(2, leaf));
  EXPECT_EQ(placed->Parent->Name, "reply two");

  std::unique_ptr<TCollaborationCommentContent> removed = tree.RemoveComment(2);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->Name, "reply two");
  EXPECT_EQ(tree.FindComment(7), nullptr);  // went with its parent
  EXPECT_EQ(tree.FindComment(2)->Name, "top two");

  auto orphan = std::make_unique<TCollaborationCommentContent>(8, "o", "a", "m", nullptr, nullptr, twelve);
  EXPECT_FALSE(tree.InsertComment(99, orphan));
  EXPECT_EQ(tree.RemoveComment(99), nullptr);
}

TEST_F(Collaboration, IconNotificationsChangeOnlyWhatTheyName) {
  Seed();
  TCollaborationIconList& icons = *m_collab->Icons;
  // A new icon of a known id changes nothing.
  Notify([](TWire& w) {
    NotifyHeader(w, 0);
    IconRecord(w, 5, "again");
  });
  EXPECT_EQ(icons.FindIcon(5)->Name, "Icon5");
  EXPECT_EQ(icons.Count(), 4);

  // Flags 0: only the date; other bits bring no field.
  Notify([](TWire& w) {
    NotifyHeader(w, 1);
    w.U32(5).U32(NewPassword | NewData | NewIcon).Date(20);
  });
  EXPECT_EQ(icons.FindIcon(5)->ModificationDate->Day(), 20);
  EXPECT_EQ(icons.FindIcon(5)->Name, "Icon5");
  // Every field; the colour reads red, green, blue; the place stays.
  Notify([](TWire& w) {
    NotifyHeader(w, 1);
    w.U32(5).U32(NewName | NewAuthor | NewColor | NewDiameter).Str("Five").Str("zed").Rgb(0xAA, 0xBB, 0xCC).U32(77).Date(21);
  });
  const TCollaborationIconContent& five = *icons.FindIcon(5);
  EXPECT_EQ(five.Name, "Five");
  EXPECT_EQ(five.Author, "zed");
  EXPECT_EQ(five.Color, 0xFFAABBCCu);
  EXPECT_EQ(five.Diameter, 77u);
  EXPECT_FLOAT_EQ(five.Place.Latitude, 45.5f);
  EXPECT_EQ(five.CreationDate->Day(), 1);
  // An unknown id reads only the id: the rest may be anything.
  Notify([](TWire& w) {
    NotifyHeader(w, 1);
    w.U32(99);
  });

  // Enter icons: unknown ids skipped, order kept.
  Notify([](TWire& w) {
    NotifyHeader(w, 3);
    w.U32(3).U32(5).U32(99).U32(3);
  });
  EXPECT_EQ(IdsOf(*m_collab->Surroundings), std::vector<uint32_t>({5, 3}));

  // Delete: out of both lists and freed; its contents stay in their category.
  TCollaborationIconContent* seven = icons.FindIcon(7);
  Notify([](TWire& w) {
    NotifyHeader(w, 2);
    w.U32(5);
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 2);
    w.U32(7);
  });
  EXPECT_EQ(IdsOf(icons), std::vector<uint32_t>({3, 9}));
  EXPECT_EQ(IdsOf(*m_collab->Surroundings), std::vector<uint32_t>({3}));
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(seven));
  EXPECT_EQ(Notes().FindContent(11)->IconId, 7u);
}

TEST_F(Collaboration, ContentNotificationsMoveContentsBetweenIcons) {
  Seed();
  auto update = [&](uint32_t flags, uint32_t iconId) {
    Notify([&](TWire& w) {
      NotifyHeader(w, 8, "Notes");
      w.U32(11).U32(flags);
      if (flags & NewIcon) w.U32(iconId);
      w.Date(22);
    });
  };
  update(NewIcon, 9);
  EXPECT_EQ(IdsOf(*m_collab->Icons->FindIcon(7)->Contents), std::vector<uint32_t>());
  EXPECT_EQ(IdsOf(*m_collab->Icons->FindIcon(9)->Contents), std::vector<uint32_t>({11}));
  update(NewIcon, 9);  // the same icon: stays once
  EXPECT_EQ(IdsOf(*m_collab->Icons->FindIcon(9)->Contents), std::vector<uint32_t>({11}));
  update(0, 0);  // no icon flag: the icon stays
  EXPECT_EQ(Notes().FindContent(11)->IconId, 9u);
  update(NewIcon, 0);
  EXPECT_EQ(m_collab->Icons->FindIcon(9)->Contents->Count(), 0);

  // A new content of a known id changes nothing; a new one attaches to its icon.
  Notify([](TWire& w) {
    NotifyHeader(w, 4, "Notes");
    WriteContentRecord(w, 12, 3, "again");
  });
  EXPECT_EQ(Notes().FindContent(12)->Name, "Twelve");
  EXPECT_EQ(m_collab->Icons->FindIcon(3)->Contents->Count(), 0);
  Notify([](TWire& w) {
    NotifyHeader(w, 4, "Notes");
    WriteContentRecord(w, 13, 3, "Thirteen");
  });
  TCollaborationGenericContent* thirteen = Notes().FindContent(13);
  EXPECT_EQ(IdsOf(*m_collab->Icons->FindIcon(3)->Contents), std::vector<uint32_t>({13}));

  Notify([](TWire& w) {
    NotifyHeader(w, 9, "Notes");
    w.U32(13);
  });
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(thirteen));
  EXPECT_EQ(m_collab->Icons->FindIcon(3)->Contents->Count(), 0);
  EXPECT_EQ(IdsOf(Notes()), std::vector<uint32_t>({11, 12}));
}

TEST_F(Collaboration, UnknownCategoriesAndCommandsChangeNothing) {
  Seed();
  const size_t live = TKyrnLiveObjects::Count();
  // Names compare exactly; before any content 20 there is no category at all.
  for (const char* category : {"notes", "Unknown"}) {
    Notify([&](TWire& w) {
      NotifyHeader(w, 9, category);
      w.U32(11);
    });
  }
  EXPECT_EQ(TKyrnLiveObjects::Count(), live);
  EXPECT_EQ(ErrorOf([&] { Notify([](TWire& w) { w.U8(10).U8(1).U32(11); }); }),
            "Collaboration content notify error. Unknown command.");
  EXPECT_EQ(TKyrnLiveObjects::Count(), live);

  TCollaboration fresh(m_contents);
  TWire w;
  NotifyHeader(w, 4, "Notes");
  WriteContentRecord(w, 1, 0, "x");
  EXPECT_EQ(ErrorOf([&] { fresh.ParseNotify(BlobOfBytes(w.Bytes()).get()); }), "");
}

TEST_F(Collaboration, CommentNotificationsKeepTheDownloadedTreeCurrent) {
  Seed();
  auto newComment = [&](uint32_t contentId, uint32_t parentId, uint32_t id) {
    Notify([&](TWire& w) {
      NotifyHeader(w, 5, "Notes");
      w.U32(contentId).U32(parentId);
      WriteCommentRecord(w, id, "N" + QString::number(id), 0);
    });
  };
  newComment(11, 0, 20);   // top level
  newComment(11, 2, 21);   // under the reply 2
  newComment(11, 99, 22);  // no such parent: dropped
  newComment(11, 0, 3);    // id already in the tree: dropped
  newComment(12, 0, 23);   // comments never downloaded: nothing
  EXPECT_EQ(IdsOf(Tree()), std::vector<uint32_t>({1, 3, 20}));
  EXPECT_EQ(Tree().FindComment(21)->Parent, Tree().FindComment(2));
  EXPECT_EQ(Tree().FindComment(20)->Parent, nullptr);
  EXPECT_EQ(Tree().FindComment(22), nullptr);
  EXPECT_FALSE(Notes().FindContent(12)->Comments);

  // An edit replaces the modification date object: a handle to the previous one is stale.
  const TKyrnDateTime* previousDate = Tree().FindComment(21)->ModificationDate.get();
  Notify([](TWire& w) {
    NotifyHeader(w, 7, "Notes");
    w.U32(11).U32(21).U32(NewMessage).Str("changed").Date(23);
  });
  EXPECT_EQ(Tree().FindComment(21)->Message, "changed");
  EXPECT_EQ(Tree().FindComment(21)->Name, "N21");
  EXPECT_EQ(Tree().FindComment(21)->ModificationDate->Day(), 23);
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(previousDate));

  TCollaborationCommentContent* two = Tree().FindComment(2);
  TCollaborationCommentContent* below = Tree().FindComment(21);
  Notify([](TWire& w) {
    NotifyHeader(w, 6, "Notes");
    w.U32(11).U32(1);
  });
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(two));
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(below));
  EXPECT_EQ(IdsOf(Tree()), std::vector<uint32_t>({3, 20}));
}

// ---- script ----------------------------------------------------------------------------------------

TEST_F(CollaborationScript, ScriptsReadTheItemsAndListsThroughTheirTypes) {
  Seed();
  ASSERT_TRUE(m_host.Run(R"(
    void main() {
      CollaborationIconList@ icons = Collab.Icons;
      CollaborationIcon@ five = icons.CollaborationIcon(0);
      Script.Print(five.Name + " " + five.Author + " " + five.Diameter + " " + five.Latitude + " " + five.ThreeDPositionY);
      Script.Print("" + (uint(five.Color) == 0xFF123456) + " " + icons.ColorsCount + " " + (uint(icons.IconColor(1)) == 0xFFABCDEF) + " " + uint(icons.IconColor(2)));
      Script.Print("" + five.CreationDate.Day + " " + five.ModificationDate.Day);
      CollaborationIconList@ around = icons.Surroundings;
      Script.Print("" + around.Count + " " + (around.Surroundings is around) + " " + around.ColorsCount);
      CollaborationGenericContentList@ notes = Collab.GetContent("Notes");
      Script.Print("" + (Collab.GetContent("notes") is null) + " " + notes.Count);
      CollaborationGenericContent@ eleven = notes.CollaborationGenericContent(0);
      CollaborationIcon@ seven = icons.CollaborationIcon(2);
      Script.Print(eleven.Category + " " + seven.Content.Count + " " + seven.HasContent(eleven) + " " + seven.HasContent(null));
      CollaborationContent@ asContent = eleven;
      Script.Print(asContent.Author + " " + (cast<CollaborationGenericContent>(asContent) is eleven) + " " + (cast<CollaborationIcon>(asContent) is null));
    })"))
      << m_host.Log().toStdString();
  EXPECT_EQ(m_host.Printed(), QStringList({"Icon5 ann 40 45.5 200", "true 2 true 0", "1 2", "1 true 0", "true 2",
                                           "Notes 1 true false", "bob true true"}));
}

TEST_F(CollaborationScript, NotificationsRaiseTheirEventsWithTheirArguments) {
  Seed();
  ASSERT_TRUE(m_host.Run(R"(
    CollaborationIcon@ Deleted;
    CollaborationGenericContent@ Gone;
    void NewIcon(CollaborationIcon@ icon) {
      Script.Print("new icon " + icon.Name);
      if (Gone !is null) Script.Print(Gone.Name);
    }
    void UpdatedIcon(CollaborationIcon@ icon) { Script.Print("update icon " + icon.Name); }
    void DeletedIcon(CollaborationIcon@ icon) { Script.Print("delete icon " + icon.Name + " " + Collab.Icons.Contains(icon)); @Deleted = icon; }
    void Entered(CollaborationIconList@ icons) { Script.Print("enter " + icons.Count); }
    void NewContent(CollaborationGenericContent@ c) { Script.Print("new content " + c.Name); }
    void UpdatedContent(CollaborationGenericContent@ c) {
      Script.Print("update content " + c.Name);
      if (Deleted !is null) Script.Print(Deleted.Name);
    }
    void DeletedContent(CollaborationGenericContent@ c) { Script.Print("delete content " + c.Name + " " + c.Category); @Gone = c; }
    void NewComment(CollaborationGenericContent@ c, CollaborationComment@ parent, CollaborationComment@ comment) {
      Script.Print("new comment " + c.Name + " " + (parent is null ? "top" : parent.Name) + " " + comment.Name);
    }
    void UpdatedComment(CollaborationGenericContent@ c, CollaborationComment@ comment) { Script.Print("update comment " + c.Name + " " + comment.Message); }
    void DeletedComment(CollaborationGenericContent@ c, CollaborationComment@ comment) { Script.Print("delete comment " + c.Name + " " + comment.Name + " " + comment.Comments.Count); }
    void main() {
      @Collab.Icons.OnNew = @NewIcon;
      @Collab.Icons.Surroundings.OnUpdate = @UpdatedIcon;
      @Collab.Icons.OnDelete = @DeletedIcon;
      @Collab.Icons.OnEnter = @Entered;
      @Collab.OnNewContent = @NewContent;
      @Collab.OnUpdateContent = @UpdatedContent;
      @Collab.OnDeleteContent = @DeletedContent;
      @Collab.OnNewComment = @NewComment;
      @Collab.OnUpdateComment = @UpdatedComment;
      @Collab.OnDeleteComment = @DeletedComment;
    })"))
      << m_host.Log().toStdString();
  Notify([](TWire& w) {
    NotifyHeader(w, 0);
    IconRecord(w, 42, "Fresh");
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 1);
    w.U32(42).U32(NewName).Str("Renamed").Date(9);
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 3);
    w.U32(2).U32(42).U32(3);
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 2);
    w.U32(42);
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 4, "Notes");
    WriteContentRecord(w, 13, 0, "Thirteen");
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 8, "Notes");
    w.U32(13).U32(NewName).Str("Renamed13").Date(9);
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 5, "Notes");
    w.U32(11).U32(0);
    WriteCommentRecord(w, 30, "Top", 0);
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 5, "Notes");
    w.U32(11).U32(1);
    WriteCommentRecord(w, 31, "Under", 0);
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 7, "Notes");
    w.U32(11).U32(31).U32(NewMessage).Str("edited").Date(9);
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 6, "Notes");
    w.U32(11).U32(1);
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 9, "Notes");
    w.U32(13);
  });
  Notify([](TWire& w) {
    NotifyHeader(w, 0);
    IconRecord(w, 43, "Second");
  });
  // The handles kept past the delete handlers name freed items: using them is a script
  // exception (twice), never a crash.
  EXPECT_EQ(m_host.Log().count("Access to a destroyed object"), 2) << m_host.Log().toStdString();
  QStringList printed = m_host.Printed();
  printed.erase(std::remove_if(printed.begin(), printed.end(),
                               [](const QString& line) { return line.contains("destroyed"); }),
                printed.end());
  EXPECT_EQ(printed,
            QStringList({"new icon Fresh", "update icon Renamed", "enter 2", "delete icon Renamed false",
                         "new content Thirteen", "update content Renamed13", "new comment Eleven top Top",
                         "new comment Eleven One Under", "update comment Eleven edited",
                         "delete comment Eleven One 2", "delete content Renamed13 Notes", "new icon Second"}));

  // Once the holders are forgotten nothing is raised.
  m_collab->ClearScriptEvents();
  const int lines = int(m_host.Printed().size());
  Notify([](TWire& w) {
    NotifyHeader(w, 0);
    IconRecord(w, 44, "Quiet");
  });
  EXPECT_EQ(m_host.Printed().size(), lines);
  EXPECT_NE(m_collab->Icons->FindIcon(44), nullptr);
}

// ---- through the session -------------------------------------------------------------------------

class CollaborationSession : public ServerTest {};

TEST_F(CollaborationSession, TheContentReplyAndTheDataMessagesReachTheScript) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TProject project;
  project.Init(*m_connection);
  TWire content;
  Content20(content);
  SetContent(20, 1, content.Bytes());
  TestScriptHost host;
  project.Register(*host);
  ASSERT_TRUE(host.Run(R"(
    void Entered(CollaborationIconList@ icons) { Script.Print("enter " + icons.Count); }
    void NewIcon(CollaborationIcon@ icon) { Script.Print("new icon " + icon.Name + " " + Project.Collaboration.Icons.Count); }
    void main() {
      @Project.Collaboration.Icons.OnEnter = @Entered;
      @Project.Collaboration.Icons.OnNew = @NewIcon;
      Project.Update(ProjectInfo::CollaborationContent);
      Script.Print("" + Project.Collaboration.Icons.Count + " " + (Project.Collaboration.GetContent("Photos") !is null));
    })"))
      << host.Log().toStdString();

  TWire notification;
  NotifyHeader(notification, 0);
  IconRecord(notification, 42, "Pushed");
  PushData("velmora", 41, notification.Bytes());
  SpinUntil([&] {
    project.DispatchData();
    return host.Printed().size() >= 3;
  });
  EXPECT_EQ(host.Printed(), QStringList({"enter 1", "4 true", "new icon Pushed 5"}));
  project.ClearScriptEvents();
}

}  // namespace velmora
