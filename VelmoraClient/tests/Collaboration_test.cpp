// The shared annotations: the records of icons, contents and comments, the palette and the
// collaboration content (each also cut at every field), and the caps and the budget of the lists.
#include "CollaborationFixture.h"

namespace velmora {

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

}  // namespace velmora
