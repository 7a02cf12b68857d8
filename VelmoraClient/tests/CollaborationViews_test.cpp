// The shared annotations as scripts see them: the views of the lists in the native order
// through updates, removals and takings, the comment tree's walks and depth cap, every
// notification, the script types and events, and the path from the server's content reply and
// data message to the script.
#include "CollaborationFixture.h"

namespace velmora {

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
