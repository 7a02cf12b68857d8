// The lists the server fills, at their bounds and through their indexes: a content reply of
// more items than the cap is refused like any malformed reply, the model list takes no model
// past the cap, and the lookups by id (models), by name (conference users) and in a comment
// tree stay right whatever a script or the server does to the lists.
#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "ConferenceWire.h"
#include "ModelFixture.h"
#include "ProjectFixture.h"
#include "modules/CollaborationContents.h"
#include "modules/ConferenceContent.h"
#include "contentlist/ContentListUnit.h"
#include "modules/ModelContents.h"
#include "project/ProjectUnit.h"

namespace velmora {

namespace {

class ServerLists : public BoundLibraries {
 protected:
  void SetUp() override { GiveSessionObjects(m_project); }

  // The project takes the content reply `body` (behind the status and version bytes) of `type`;
  // the error it ended with, empty without one.
  std::string Content(int type, const std::function<void(Wire&)>& body, uint8_t version = 1) {
    Wire reply;
    reply.U8(0).U8(version);
    body(reply);
    TKyrnBlobPtr blob = BlobOf(reply);
    return ErrorOf([&] {
      TProject::CheckContentStatus(blob.get());
      m_project.ParseContent(type, blob.get());
    });
  }
  std::string Data(uint8_t code, const std::vector<uint8_t>& payload) {
    return ErrorOf([&] {
      m_project.HandleUpdate(*TKyrnDataStreamChunk::Create("velmora", code, payload.data(), payload.size()));
    });
  }
  TModelList& Models() { return *TModelList::Of(m_project.ContentList.get()); }
  // The name of the model the list finds for `id`, "none" without one.
  QString Found(uint32_t id) {
    const TModelContent* model = TModelContent::GetModelFromModelID(Models(), id);
    return model != nullptr ? model->Name : "none";
  }

  TProject m_project;
};

// A list of `count` models, ids 1 on.
void ModelsOfCount(Wire& w, int32_t count) {
  w.I32(count);
  for (int32_t id = 1; id <= count; ++id) w.Model(1, 2, uint32_t(id), "m");
}

}  // namespace

// Every content list refuses a reply that announces more items than one reply may bring, with
// its count's text and before it makes any item; the cap itself is taken.
TEST_F(ServerLists, AReplyOverTheItemCapIsRefusedLikeAMalformedOne) {
  const int32_t cap = TContentList::kMaxReplyItems;
  for (const int type : {7, 8, 9, 10, 11, 12, 13, 14, 21}) {
    SCOPED_TRACE(type);
    const std::string countError = Content(type, [](Wire&) {});  // no count at all
    ASSERT_NE(countError, "");
    EXPECT_EQ(Content(type, [&](Wire& w) { w.I32(cap + 1); }), countError);
    EXPECT_EQ(Content(type, [&](Wire& w) { w.I32(INT32_MAX); }), countError);
    // At the cap the items are read: the first missing one fails with the item's text.
    EXPECT_NE(Content(type, [&](Wire& w) { w.I32(cap); }), countError);
  }
  EXPECT_EQ(Content(21, [&](Wire& w) { ModelsOfCount(w, cap + 1); }), "Impossible to read the number of models.");
  EXPECT_EQ(Models().ScriptGetCount(), 0);
  // Animations in version 2 bring a second list into the same list: both count.
  auto names = [](Wire& w, int32_t count, bool indexed) {
    w.I32(count);
    for (int32_t i = 0; i < count; ++i) {
      w.Str("a");
      if (indexed) w.I32(i);
    }
  };
  EXPECT_EQ(Content(11, [&](Wire& w) {
    names(w, cap - 1, false);
    names(w, 1, true);
  }, 2), "");
  EXPECT_EQ(Content(11, [&](Wire& w) {
    names(w, cap - 1, false);
    names(w, 2, true);
  }, 2),
            "Impossible to add an item. The content list is full.");
}

// The models added by data code 57 count with the reply's: a full list takes no more, and the
// next reply makes room again.
TEST_F(ServerLists, AFullModelListTakesNoAddedModel) {
  const int32_t cap = TContentList::kMaxReplyItems;
  ASSERT_EQ(Content(21, [&](Wire& w) { ModelsOfCount(w, cap - 1); }), "");
  EXPECT_EQ(Data(57, Wire().Model(1, 2, 900000, "last")), "");
  EXPECT_EQ(Data(57, Wire().Model(1, 2, 900001, "one too many")), "Impossible to add an item. The content list is full.");
  EXPECT_EQ(Models().ScriptGetCount(), cap);
  EXPECT_EQ(Found(900001), "none");
  ASSERT_EQ(Content(21, [&](Wire& w) { ModelsOfCount(w, 1); }), "");
  EXPECT_EQ(Data(57, Wire().Model(1, 2, 900001, "fits")), "");
  EXPECT_EQ(Found(900001), "fits");
}

// The lookups by id, and the updates of data code 60, see the list as the script left it
// through List (remove, delete, add, replace, clear), in list order; models that a later reply
// freed are never handed out.
TEST_F(ServerLists, TheModelLookupFollowsEveryEditOfTheList) {
  ASSERT_EQ(Content(21, [](Wire& w) { w.I32(2).Model(1, 7, 11, "Office").Model(1, 14, 12, "Oak"); }), "");
  ASSERT_EQ(Data(57, Wire().Model(1, 14, 12, "Second oak")), "");
  TModelList& list = Models();
  TModelContent* office = TModelContent::GetModelFromModelID(list, 11);
  TModelContent* oak = TModelContent::GetModelFromModelID(list, 12);
  ASSERT_TRUE(office && oak);
  TModelContent* secondOak = static_cast<TModelContent*>(list.Items().at(2));
  struct Step {
    const char* name;
    std::function<void()> edit;
    const char* found11;
    const char* found12;
  };
  const Step steps[] = {
      {"as received", [] {}, "Office", "Oak"},
      {"first oak removed", [&] { list.ScriptRemove(oak); }, "Office", "Second oak"},
      {"office deleted", [&] { list.ScriptDelete(0); }, "none", "Second oak"},
      {"both put back",
       [&] {
         list.ScriptAdd(oak);
         list.ScriptAdd(office);
       },
       "Office", "Second oak"},
      {"second oak replaced by the office", [&] { list.ScriptSetItem(0, office); }, "Office", "Oak"},
      {"cleared", [&] { list.ScriptClear(); }, "none", "none"},
      {"the first oak alone", [&] { list.ScriptAdd(oak); }, "none", "Oak"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit();
    EXPECT_EQ(Found(11), step.found11);
    EXPECT_EQ(Found(12), step.found12);
  }
  // Data code 60 reaches every model of the id that the list holds, and no other.
  list.ScriptAdd(secondOak);
  ASSERT_EQ(Data(60, Wire().Model(1, 3, 12, "Oak renamed")), "");
  EXPECT_EQ(oak->Name, "Oak renamed");
  EXPECT_EQ(secondOak->Name, "Oak renamed");
  ASSERT_EQ(Data(60, Wire().Model(1, 3, 11, "Office renamed")), "");
  EXPECT_EQ(office->Name, "Office") << "no longer in the list";

  // Two replies later the models of the first are freed: none is found.
  list.ScriptAdd(office);
  EXPECT_EQ(Found(11), "Office");
  ASSERT_EQ(Content(21, [](Wire& w) { w.I32(1).Model(1, 1, 20, "Later"); }), "");
  list.ScriptAdd(office);
  ASSERT_EQ(Content(21, [](Wire& w) { w.I32(1).Model(1, 1, 21, "Latest"); }), "");
  EXPECT_EQ(Found(11), "none");
  EXPECT_EQ(Found(12), "none");
  EXPECT_EQ(Found(21), "Latest");
}

// Many models over few ids, the ids spread over the whole range, find the same models in the
// same order as a walk of the list would, as the index grows and after a script's edit.
TEST_F(ServerLists, TheModelsOfAnIdAreThoseOfAWalkInListOrder) {
  constexpr int32_t kModels = 3000;
  auto idOf = [](int32_t i) { return uint32_t(i % 3 == 0 ? 0xFFFFFFFFu - uint32_t(i % 97) : uint32_t(i % 701) << 20); };
  ASSERT_EQ(Content(21, [&](Wire& w) {
              w.I32(kModels);
              for (int32_t i = 0; i < kModels; ++i) w.Model(1, 2, idOf(i), QString::number(i));
            }),
            "");
  TModelList& list = Models();
  auto checkAgainstWalk = [&] {
    for (int32_t i = 0; i < 800; ++i) {
      const uint32_t id = idOf(i);
      QStringList walked, visited;
      for (TKyrnObject* entry : list.Items()) {
        if (auto* model = dynamic_cast<TModelContent*>(entry); model != nullptr && model->id == id) walked << model->Name;
      }
      list.VisitModels(id, [&](TModelContent& model) {
        visited << model.Name;
        return false;
      });
      ASSERT_EQ(visited, walked) << "id " << id;
    }
    EXPECT_EQ(Found(0x12345678), "none");
  };
  checkAgainstWalk();
  list.ScriptDelete(5);
  checkAgainstWalk();
}

// Users are found by their names under the system locale, the first of equal names in list
// order, through joins, leaves and new join replies.
TEST_F(ServerLists, ConferenceUsersAreFoundByNameThroughJoinsAndLeaves) {
  using namespace conference_wire;
  TConferenceContent& conference = *ConferenceOf(m_project);
  TConferenceUserList& users = conference.Users();
  auto join = [&](const std::vector<QString>& names) {
    TKyrnBlobPtr blob = BlobOf(Bytes(Record{Str("ann"), Str("bob")} + UserList(names) + MessageList(0, {})));
    conference.ParseJoin(blob.get());
  };
  auto message = [&](TConferenceMessageType type, const QString& name) {
    TKyrnBlobPtr blob = BlobOf(Bytes(BaseRecord(name)));
    conference.ParseDataMessage(type, blob.get());
  };
  join({"ann", "bob", "ann", "carl"});
  ASSERT_EQ(users.Count(), 4);
  EXPECT_EQ(users.FindUser("ann"), users.At(0));
  EXPECT_EQ(users.FindUser("carl"), users.At(3));
  EXPECT_EQ(users.FindUser("Carl"), nullptr) << "letter case counts";
  EXPECT_EQ(conference.Self(), users.At(0));
  EXPECT_EQ(conference.Lecturer(), users.At(1));

  TConferenceUser* secondAnn = users.At(2);
  message(TConferenceMessageType::UserLeave, "ann");
  EXPECT_EQ(users.FindUser("ann"), secondAnn) << "the next of that name";
  EXPECT_EQ(conference.Self(), nullptr);
  message(TConferenceMessageType::UserLeave, "ann");
  EXPECT_EQ(users.FindUser("ann"), nullptr);
  message(TConferenceMessageType::UserJoin, "ann");
  message(TConferenceMessageType::UserJoin, "ann");  // already there: nobody new
  EXPECT_EQ(users.Count(), 3);
  message(TConferenceMessageType::NewLecturer, "ann");
  EXPECT_EQ(conference.Lecturer(), users.FindUser("ann"));

  join({"dora"});
  EXPECT_EQ(users.FindUser("ann"), nullptr) << "gone with the replaced list";
  EXPECT_EQ(users.FindUser("dora"), users.At(0));

  // Guests come and go under new names: the names of those who left are forgotten once they
  // outnumber the users, and a name that returns is found again.
  for (int guest = 0; guest < 5000; ++guest) {
    message(TConferenceMessageType::UserJoin, "guest" + QString::number(guest));
    message(TConferenceMessageType::UserLeave, "guest" + QString::number(guest));
  }
  EXPECT_EQ(users.Count(), 1);
  EXPECT_LE(users.KnownNames(), users.Count() + 65);
  message(TConferenceMessageType::UserJoin, "guest4999");
  ASSERT_EQ(users.Count(), 2);
  EXPECT_EQ(users.FindUser("guest4999"), users.At(1));
  EXPECT_EQ(users.FindUser("guest4998"), nullptr);

  // Two spellings that the locale's comparison finds equal are one user, whichever came and
  // went under which spelling.
  const QString composed = QString::fromUtf8("Andr\xC3\xA9");
  const QString decomposed = QString::fromUtf8("Andre\xCC\x81");
  QCollator collator{QLocale::system()};
  collator.setCaseSensitivity(Qt::CaseSensitive);
  if (collator.compare(composed, decomposed) == 0) {
    message(TConferenceMessageType::UserJoin, composed);
    EXPECT_EQ(users.FindUser(decomposed), users.FindUser(composed));
    message(TConferenceMessageType::UserJoin, decomposed);
    EXPECT_EQ(users.Count(), 3) << "already there";
    message(TConferenceMessageType::UserLeave, decomposed);
    EXPECT_EQ(users.FindUser(composed), nullptr);
    message(TConferenceMessageType::UserJoin, decomposed);
    ASSERT_NE(users.FindUser(composed), nullptr);
    EXPECT_EQ(users.FindUser(composed)->Name, decomposed);
  }
}

// The comments of a tree are found by id at any depth while the server adds and removes
// comments and whole branches.
TEST_F(ServerLists, CommentsAreFoundAtAnyDepthThroughInsertsAndRemovals) {
  TCollaborationGenericContent content(7, "Plan", "ann", nullptr, nullptr, 0, "Notes", nullptr);
  content.Comments = std::make_unique<TCollaborationCommentList>(content);
  TCollaborationCommentList& tree = *content.Comments;
  auto comment = [&](uint32_t id) {
    return std::make_unique<TCollaborationCommentContent>(id, "c" + QString::number(id), "a", "m", nullptr, nullptr,
                                                          content);
  };
  auto insert = [&](uint32_t parent, uint32_t id) {
    auto placed = comment(id);
    return tree.InsertComment(parent, placed);
  };
  // 1 > 2 > 3 > 4, and 5 at the top.
  ASSERT_TRUE(insert(0, 1) && insert(1, 2) && insert(2, 3) && insert(3, 4) && insert(0, 5));
  for (const uint32_t id : {1u, 2u, 3u, 4u, 5u}) EXPECT_EQ(tree.FindComment(id)->id, id);
  EXPECT_EQ(tree.FindComment(4)->Parent, tree.FindComment(3));

  // A branch with replies of its own under 4.
  auto branch = comment(10);
  branch->Replies->Append(comment(11).release());
  ASSERT_TRUE(tree.InsertComment(4, branch));
  EXPECT_EQ(tree.FindComment(11)->Name, "c11");

  std::unique_ptr<TCollaborationCommentContent> removed = tree.RemoveComment(2);
  ASSERT_TRUE(removed);
  for (const uint32_t id : {2u, 3u, 4u, 10u, 11u}) EXPECT_EQ(tree.FindComment(id), nullptr) << id;
  EXPECT_EQ(tree.FindComment(1)->Replies->Count(), 0);
  EXPECT_FALSE(insert(11, 12)) << "its parent went with the branch";
  ASSERT_TRUE(insert(5, 12));
  EXPECT_EQ(tree.FindComment(12)->Parent, tree.FindComment(5));
}

}  // namespace velmora
