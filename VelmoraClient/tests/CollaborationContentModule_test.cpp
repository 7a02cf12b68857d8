// The collaboration commands: the bytes of every command per flag combination (administrator
// variants and dispatchers included), yes only for an answer of 1, the failure texts of every
// step that the wire can make fail, null handles, the administrator password setting, the
// category refill, the data downloads with their DataBlobs and the comment tree download.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <KyrnLiveObjects.h>
#include <KyrnScriptDataBlob.h>

#include "ClientFixture.h"
#include "ConferenceWire.h"
#include "ProjectScriptFixture.h"
#include "ScriptHost.h"
#include "connection/Commandsunit.h"
#include "modules/Collaboration.h"
#include "modules/CollaborationContentModule.h"
#include "modules/CollaborationContents.h"
#include "modules/ContentListRows.h"
#include "contentlist/ContentListUnit.h"
#include "contentlist/ProjectContentUnit.h"
#include "project/ActionUnit.h"
#include "project/ProjectUnit.h"
#include "settings/SettingsUnit.h"

namespace velmora {

namespace {

using namespace conference_wire;

// The administrator password that the Admin commands send while no settings object is installed;
// each Admin case expects it as the command's last string field.
const std::string kAdmin = "VelmoraAdmin2026";

// The expected bytes come from kyrn_blob_write_binary itself, so they match whatever layout the
// library gives a binary field.
Field Binary(const std::vector<uint8_t>& bytes) {
  return {Written([&](kyrn_blob* b) { kyrn_api.kyrn_blob_write_binary(b, bytes.data(), bytes.size()); }), {}};
}
// A command colour: blue, green, red.
Field Bgr(TAlphaColor color) { return {{uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)}, {}}; }

// The collaboration content with no palette, no icons and the categories Notes and Photos.
Record Categories() { return {U32(0), U32(0), U32(0), U32(2), Str("Notes"), Str("Photos")}; }

// A content record in category-list order: id, name, author, two timestamps and the icon id, where
// 0 is the id commands send when no icon is given.
Record ContentRecord(uint32_t id, const QString& name, uint32_t iconId = 0) {
  return {U32(id), Str(name), Str("bob"), Date(2026, 12, 1, 10, 0, 0), Date(2026, 12, 2, 10, 0, 0), U32(iconId)};
}

// A comment record: id, title, author, a text built from the title, two timestamps and the reply
// count; that many replies follow it in the stream, depth first.
Record CommentRecord(uint32_t id, const QString& title, uint32_t replies) {
  return {U32(id), Str(title), Str("cy"), Str(title + " text"), Date(2026, 12, 3, 10, 0, 0),
          Date(2026, 12, 4, 10, 0, 0), U32(replies)};
}

// The blob is owned by the pointer right after creation and rewound to the start, because the
// parsers read from the current position; an empty record leaves an empty blob.
TKyrnBlobPtr BlobOfRecord(const Record& record) {
  const std::vector<uint8_t> bytes = Bytes(record);
  kyrn_blob* blob = nullptr;
  kyrn_api.kyrn_blob_create(&blob);
  TKyrnBlobPtr owned(blob);
  if (!bytes.empty()) kyrn_api.kyrn_blob_write_direct(blob, bytes.data(), bytes.size());
  kyrn_api.kyrn_blob_seek(blob, 0, KYRN_BLOB_SEEK_START);
  return owned;
}

// A module over the session's command helper and a content list whose collaboration holds the
// categories Notes and Photos; standalone items to name in the commands (icon 3, content 7 of
// Notes, comment 9 of content 7).
class Items {
 public:
  // The members are built in declaration order, so Commands exists before Contents and Module take
  // it; a null connection gives a helper whose every command fails before anything is sent.
  explicit Items(TConnection* connection)
      : Commands(connection), Contents(Commands, ContentListRows()), Module(Commands, Contents) {
    // Gives the collaboration the Notes and Photos categories, so Update, CategoryEnabled and
    // Notes() have something to find.
    CollaborationOf(&Contents)->Parse(BlobOfRecord(Categories()).get(), 1);
  }

  // Dereferenced without a check: valid only while a category named Notes exists.
  TCollaborationGenericContentList& Notes() { return *CollaborationOf(&Contents)->FindCategory("Notes"); }

  TCommandHandler Commands;
  TContentList Contents;
  TCollaborationContentModule Module;
  // The items are not inside the collaboration's lists; the commands read only their ids, the
  // content's category and the comment's owner, so Content's "Notes" and 7 lead every content
  // command, and Comment adds its 9 after them.
  TCollaborationIconContent Icon{3, "Icon", "ann", 0xFF102030, 5, {}, nullptr, nullptr};
  TCollaborationIconContent OtherIcon{4, "Other", "ann", 0xFF000000, 1, {}, nullptr, nullptr};
  TCollaborationGenericContent Content{7, "Plan", "ann", nullptr, nullptr, 0, "Notes", nullptr};
  TCollaborationCommentContent Comment{9, "Hi", "cy", "text", nullptr, nullptr, Content};
};

// One call of the module with the fields its command must carry after the version byte.
struct TCall {
  std::string Name;
  uint8_t Command;
  // A download case counts as true when it returns a non-null result.
  std::function<bool(TCollaborationContentModule&, Items&)> Send;  // the result (a download: not null)
  // Everything after the version byte, which Sent puts in front.
  Record Fields;
};

// Each case pairs a call with its command number and its expected fields; the flag cases cover
// none, all, each single flag, a combination and bits that belong to other commands, which travel
// in the flags word but add no field (NewMessage|NewData|NewIcon = 8+64+128 = 200 sends 200 and
// only the current password).
std::vector<TCall> EveryCall() {
  using M = TCollaborationContentModule;
  const TAlphaColor color = 0xFF102030;
  const Record iconId = {U32(3)};
  const Record content = {Str("Notes"), U32(7)};
  const Record comment = content + Record{U32(9)};
  // The outer lambda copies the colour and the flags into the one it returns, since that one runs
  // after EveryCall has returned.
  auto editIcon = [=](uint32_t flags) {
    return [=](M& m, Items& i) { return m.EditIcon(&i.Icon, flags, "name", "auth", color, 40, "new", "cur"); };
  };
  // Each call writes two bytes into a new module-made DataBlob; icon=false passes a null icon,
  // which the NewIcon case sends as id 0.
  auto editContent = [](uint32_t flags, bool icon = true) {
    return [flags, icon](M& m, Items& i) {
      TKyrnScriptDataBlob* data = m.CreateData();  // the module frees it at its end
      kyrn_api.kyrn_blob_write_direct(data->GetBlob(), "\x01\x02", 2);
      return m.EditGenericContent(&i.Content, flags, icon ? &i.OtherIcon : nullptr, "name", "auth", data, "new",
                                  "cur");
    };
  };
  auto editComment = [](uint32_t flags) {
    return [flags](M& m, Items& i) { return m.EditComment(&i.Comment, flags, "title", "auth", "msg", "new", "cur"); };
  };
  // With every flag set the optional icon fields follow in this order, not in bit order: name,
  // author, colour, diameter, new password; the current password always ends the command, so flags
  // 20 (NewColor 16 | NewPassword 4) send the colour, then "new", then "cur".
  const Record iconAll = {Str("name"), Str("auth"), Bgr(color), U32(40), Str("new")};
  return {
      {"CreateIcon", 0, [=](M& m, Items&) { return m.CreateIcon("name", "auth", color, 40, "pw"); },
       {Str("name"), Str("auth"), Bgr(color), U32(40), Str("pw")}},
      {"EditIcon 0", 1, editIcon(0), iconId + Record{U32(0), Str("cur")}},
      {"EditIcon all", 1, editIcon(0xFF), iconId + Record{U32(0xFF)} + iconAll + Record{Str("cur")}},
      {"EditIcon name", 1, editIcon(NewName), iconId + Record{U32(1), Str("name"), Str("cur")}},
      {"EditIcon author", 1, editIcon(NewAuthor), iconId + Record{U32(2), Str("auth"), Str("cur")}},
      {"EditIcon colour", 1, editIcon(NewColor), iconId + Record{U32(16), Bgr(color), Str("cur")}},
      {"EditIcon diameter", 1, editIcon(NewDiameter), iconId + Record{U32(32), U32(40), Str("cur")}},
      {"EditIcon new password", 1, editIcon(NewPassword), iconId + Record{U32(4), Str("new"), Str("cur")}},
      {"EditIcon colour and new password", 1, editIcon(NewColor | NewPassword),
       iconId + Record{U32(20), Bgr(color), Str("new"), Str("cur")}},
      {"EditIcon bits of other commands", 1, editIcon(NewMessage | NewData | NewIcon),
       iconId + Record{U32(200), Str("cur")}},
      {"AdminEditIcon", 1, [=](M& m, Items& i) { return m.AdminEditIcon(&i.Icon, 0xFF, "name", "auth", color, 40, "new"); },
       iconId + Record{U32(0xFF)} + iconAll + Record{Str(kAdmin.c_str())}},
      {"DeleteIcon", 2, [](M& m, Items& i) { return m.DeleteIcon(&i.Icon, "pw"); }, iconId + Record{Str("pw")}},
      {"AdminDeleteIcon", 2, [](M& m, Items& i) { return m.AdminDeleteIcon(&i.Icon); },
       iconId + Record{Str(kAdmin.c_str())}},
      {"CanEditIcon", 3, [](M& m, Items& i) { return m.CanEditIcon(&i.Icon, "pw"); }, iconId + Record{Str("pw")}},
      {"CanEdit icon", 3, [](M& m, Items& i) { return m.CanEdit(&i.Icon, "pw"); }, iconId + Record{Str("pw")}},
      {"CanDeleteIcon", 4, [](M& m, Items& i) { return m.CanDeleteIcon(&i.Icon, "pw"); }, iconId + Record{Str("pw")}},
      {"CanDelete icon", 4, [](M& m, Items& i) { return m.CanDelete(&i.Icon, "pw"); }, iconId + Record{Str("pw")}},
      {"Update", 6, [](M& m, Items&) { return m.Update("Notes"); }, {Str("Notes")}},
      {"CreateGenericContent", 7,
       [](M& m, Items& i) {
         // The three bytes written here are expected back as the command's binary field.
         TKyrnScriptDataBlob* data = m.CreateData();
         kyrn_api.kyrn_blob_write_direct(data->GetBlob(), "\x05\x06\x07", 3);
         // Unlike Update, CreateGenericContent checks no category: the next case sends the unknown
         // "Elsewhere", with a null icon as id 0 and null data as empty binary.
         return m.CreateGenericContent("Photos", &i.Icon, "name", "auth", data, "pw");
       },
       {Str("Photos"), U32(3), Str("name"), Str("auth"), Binary({5, 6, 7}), Str("pw")}},
      {"CreateGenericContent without icon, data or known category", 7,
       [](M& m, Items&) { return m.CreateGenericContent("Elsewhere", nullptr, "", "", nullptr, ""); },
       {Str("Elsewhere"), U32(0), Str(""), Str(""), Binary({}), Str("")}},
      {"DownloadData", 8, [](M& m, Items& i) { return m.DownloadData(&i.Content) != nullptr; }, content},
      {"CreateComment", 9, [](M& m, Items& i) { return m.CreateComment(&i.Content, &i.Comment, "t", "a", "m", "pw"); },
       content + Record{U32(9), Str("t"), Str("a"), Str("m"), Str("pw")}},
      {"CreateComment at the top", 9,
       [](M& m, Items& i) { return m.CreateComment(&i.Content, nullptr, "t", "a", "m", "pw"); },
       content + Record{U32(0), Str("t"), Str("a"), Str("m"), Str("pw")}},
      {"DownloadComments", 10, [](M& m, Items& i) { return m.DownloadComments(&i.Content) != nullptr; }, content},
      {"DeleteComment", 11, [](M& m, Items& i) { return m.DeleteComment(&i.Comment, "pw"); }, comment + Record{Str("pw")}},
      {"AdminDeleteComment", 11, [](M& m, Items& i) { return m.AdminDeleteComment(&i.Comment); },
       comment + Record{Str(kAdmin.c_str())}},
      {"CanDeleteComment", 12, [](M& m, Items& i) { return m.CanDeleteComment(&i.Comment, "pw"); },
       {U32(9), Str("pw")}},
      {"CanDelete comment", 12, [](M& m, Items& i) { return m.CanDelete(&i.Comment, "pw"); }, {U32(9), Str("pw")}},
      {"CanEditComment", 13, [](M& m, Items& i) { return m.CanEditComment(&i.Comment, "pw"); }, {U32(9), Str("pw")}},
      {"CanEdit comment", 13, [](M& m, Items& i) { return m.CanEdit(&i.Comment, "pw"); }, {U32(9), Str("pw")}},
      {"EditComment 0", 14, editComment(0), comment + Record{U32(0), Str("cur")}},
      {"EditComment 15", 14, editComment(15),
       comment + Record{U32(15), Str("title"), Str("auth"), Str("msg"), Str("new"), Str("cur")}},
      {"EditComment title", 14, editComment(NewName), comment + Record{U32(1), Str("title"), Str("cur")}},
      {"EditComment author", 14, editComment(NewAuthor), comment + Record{U32(2), Str("auth"), Str("cur")}},
      {"EditComment message", 14, editComment(NewMessage), comment + Record{U32(8), Str("msg"), Str("cur")}},
      {"EditComment new password", 14, editComment(NewPassword), comment + Record{U32(4), Str("new"), Str("cur")}},
      {"EditComment bits of other commands", 14, editComment(NewColor | NewDiameter | NewData | NewIcon),
       comment + Record{U32(240), Str("cur")}},
      {"AdminEditComment", 14,
       [](M& m, Items& i) { return m.AdminEditComment(&i.Comment, 12, "title", "auth", "msg", "new"); },
       comment + Record{U32(12), Str("msg"), Str("new"), Str(kAdmin.c_str())}},
      {"EditGenericContent 0", 15, editContent(0), content + Record{U32(0), Str("cur")}},
      {"EditGenericContent 255", 15, editContent(0xFF),
       content + Record{U32(0xFF), U32(4), Str("name"), Str("auth"), Binary({1, 2}), Str("new"), Str("cur")}},
      {"EditGenericContent icon", 15, editContent(NewIcon), content + Record{U32(128), U32(4), Str("cur")}},
      {"EditGenericContent null icon", 15, editContent(NewIcon, false), content + Record{U32(128), U32(0), Str("cur")}},
      {"EditGenericContent name", 15, editContent(NewName), content + Record{U32(1), Str("name"), Str("cur")}},
      {"EditGenericContent author", 15, editContent(NewAuthor), content + Record{U32(2), Str("auth"), Str("cur")}},
      {"EditGenericContent data", 15, editContent(NewData), content + Record{U32(64), Binary({1, 2}), Str("cur")}},
      {"EditGenericContent new password", 15, editContent(NewPassword),
       content + Record{U32(4), Str("new"), Str("cur")}},
      {"EditGenericContent bits of other commands", 15, editContent(NewMessage | NewColor | NewDiameter),
       content + Record{U32(56), Str("cur")}},
      {"AdminEditGenericContent", 15,
       [](M& m, Items& i) {
         // Only NewName is set, so only the name follows the flags, and the administrator password
         // takes the place of the current one; "new" is not sent because its bit is off.
         return m.AdminEditGenericContent(&i.Content, NewName, nullptr, "name", "auth", nullptr, "new");
       },
       content + Record{U32(1), Str("name"), Str(kAdmin.c_str())}},
      {"CanEditGenericContent", 16, [](M& m, Items& i) { return m.CanEditGenericContent(&i.Content, "pw"); },
       {U32(7), Str("pw")}},
      {"CanEdit content", 16, [](M& m, Items& i) { return m.CanEdit(&i.Content, "pw"); }, {U32(7), Str("pw")}},
      {"CanDeleteGenericContent", 17, [](M& m, Items& i) { return m.CanDeleteGenericContent(&i.Content, "pw"); },
       {U32(7), Str("pw")}},
      {"CanDelete content", 17, [](M& m, Items& i) { return m.CanDelete(&i.Content, "pw"); }, {U32(7), Str("pw")}},
      {"DeleteGenericContent", 18, [](M& m, Items& i) { return m.DeleteGenericContent(&i.Content, "pw"); },
       content + Record{Str("pw")}},
      {"AdminDeleteGenericContent", 18, [](M& m, Items& i) { return m.AdminDeleteGenericContent(&i.Content); },
       content + Record{Str(kAdmin.c_str())}},
  };
}

// The sentence that names each command in its failures, by command number.
const char* const kOperations[] = {
    "Impossible to create icon. ",
    "Impossible to edit icon. ",
    "Impossible to delete icon. ",
    "Impossible to check icon edition availability. ",
    "Impossible to check icon deletion availability. ",
    "Impossible to jump to icon. ",
    "Impossible to update content. ",
    "Impossible to create content. ",
    "Impossible to download content data. ",
    "Impossible to comment content. ",
    "Impossible to download content comments. ",
    "Impossible to delete comment. ",
    "Impossible to check if can delete comment. ",
    "Impossible to check if can delete comment. ",
    "Impossible to edit comment. ",
    "Impossible to edit content. ",
    "Impossible to check if can edit content. ",
    "Impossible to check if can delete content. ",
    "Impossible to delete content. ",
};

class CollaborationCommands : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_items = std::make_unique<Items>(m_connection.get());
    // Drops from the log whatever connecting and building the items sent, so each test's log
    // starts empty.
    CommandLog();
  }
  void TearDown() override {
    // The items go before the connection their command helper points to.
    m_items.reset();
    ServerTest::TearDown();
  }

  TCollaborationContentModule& Module() { return m_items->Module; }
  // Every command of category 8 is answered with `status` and `fields`.
  void AnswerAll(uint8_t status, const std::vector<uint8_t>& fields) {
    // Commands 0 to 18 are every number the module uses, so each call gets the canned answer.
    for (uint8_t command = 0; command <= 18; ++command) SetAnswer("velmora", 8, command, status, fields);
  }
  // Every module command begins with version byte 1, so the expected entry puts U8(1) before the
  // call's fields.
  static TLoggedCommand Sent(uint8_t command, const Record& fields) {
    return {"velmora", 8, command, Bytes(Record{U8(1)} + fields)};
  }

  std::unique_ptr<Items> m_items;
};

}  // namespace

// The module starts disabled: none of this looks at Enabled.
TEST_F(CollaborationCommands, EveryCommandSendsItsVersionAndFieldsInWireOrder) {
  ASSERT_FALSE(Module().GetEnabled());
  // The leading 1 is the yes; the zero count that follows lets Update and DownloadComments parse
  // an empty list.
  AnswerAll(0, Bytes({U8(1), U32(0)}));  // a yes; Update and the comments read an empty list
  // DownloadData needs binary data after the yes to return a non-null DataBlob, so command 8 gets
  // its own answer.
  SetAnswer("velmora", 8, 8, 0, Bytes({U8(1), Binary({9})}));
  for (const TCall& call : EveryCall()) {
    // DownloadComments sends nothing once a tree is attached, so the tree is reset before each
    // case to keep one command per case.
    m_items->Content.Comments.reset();
    EXPECT_TRUE(call.Send(Module(), *m_items)) << call.Name;
    EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>{Sent(call.Command, call.Fields)}) << call.Name;
  }
  // JumpToIcon returns nothing, so it is checked outside the table: command 5 carrying only the
  // icon id.
  Module().JumpToIcon(&m_items->Icon);
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>{Sent(5, {U32(3)})});
}

TEST_F(CollaborationCommands, OnlyAnAnswerOfOneIsAYes) {
  // Answers 0, 2 and 255 must all read as no, while each call still sends exactly one command.
  for (const uint8_t answer : {0, 2, 255}) {
    AnswerAll(0, Bytes({U8(answer), U32(0)}));
    for (const TCall& call : EveryCall()) {
      EXPECT_FALSE(call.Send(Module(), *m_items)) << call.Name << " answer " << int(answer);
      EXPECT_EQ(CommandLog().size(), 1u) << call.Name;
    }
  }
  // A refused DownloadComments attaches no tree.
  EXPECT_EQ(m_items->Content.Comments, nullptr);
}

TEST_F(CollaborationCommands, EachStepTheWireCanFailThrowsTheOperationsText) {
  // No command blob at all: nothing is sent.
  Items offline(nullptr);
  for (const TCall& call : EveryCall()) {
    EXPECT_EQ(ErrorOf([&] { call.Send(offline.Module, offline); }),
              std::string(kOperations[call.Command]) + "Impossible to write command version.")
        << call.Name;
  }
  EXPECT_EQ(ErrorOf([&] { offline.Module.JumpToIcon(&offline.Icon); }),
            "Impossible to jump to icon. Impossible to write command version.");

  const struct {
    uint8_t Status;
    std::vector<uint8_t> Fields;
    std::string Step;
  } failures[] = {
      {7, {}, "Impossible to get response from server."},  // an error status: no answer
      {0, {}, "Impossible to read result."},               // an answer without its result byte
  };
  for (const auto& failure : failures) {
    AnswerAll(failure.Status, failure.Fields);
    for (const TCall& call : EveryCall()) {
      // Update (command 6) reads its result in its own step, so an answer with no result byte
      // gives it a different text from the other commands.
      const std::string step = call.Command == 6 && failure.Status == 0 ? "Impossible to read command result from server."
                                                                        : failure.Step;
      EXPECT_EQ(ErrorOf([&] { call.Send(Module(), *m_items); }), kOperations[call.Command] + step) << call.Name;
      // Each failure still sent exactly one command, so the failure comes from reading the answer,
      // not from sending.
      EXPECT_EQ(CommandLog().size(), 1u) << call.Name;
    }
  }
}

TEST_F(CollaborationCommands, NullItemsAndContentsOfOtherKindsSendNothing) {
  using M = TCollaborationContentModule;
  // A plain collaboration content is neither icon, generic content nor comment, so CanEdit and
  // CanDelete treat it like null.
  const TCollaborationContent plain(1, "plain", "ann", nullptr, nullptr);
  const std::function<bool(M&)> calls[] = {
      [](M& m) { return m.CanEdit(nullptr, "pw"); },
      [](M& m) { return m.CanDelete(nullptr, "pw"); },
      [&](M& m) { return m.CanEdit(&plain, "pw"); },
      [&](M& m) { return m.CanDelete(&plain, "pw"); },
      [](M& m) { return m.CanEditIcon(nullptr, "pw"); },
      [](M& m) { return m.EditIcon(nullptr, 0xFF, "n", "a", 0, 1, "new", "cur"); },
      [](M& m) { return m.AdminEditIcon(nullptr, 0, "n", "a", 0, 1, "new"); },
      [](M& m) { return m.CanDeleteIcon(nullptr, "pw"); },
      [](M& m) { return m.DeleteIcon(nullptr, "pw"); },
      [](M& m) { return m.AdminDeleteIcon(nullptr); },
      [](M& m) { m.JumpToIcon(nullptr); return false; },
      [](M& m) { return m.CanEditGenericContent(nullptr, "pw"); },
      [](M& m) { return m.EditGenericContent(nullptr, 0xFF, nullptr, "n", "a", nullptr, "new", "cur"); },
      [](M& m) { return m.AdminEditGenericContent(nullptr, 0, nullptr, "n", "a", nullptr, "new"); },
      [](M& m) { return m.CanDeleteGenericContent(nullptr, "pw"); },
      [](M& m) { return m.DeleteGenericContent(nullptr, "pw"); },
      [](M& m) { return m.AdminDeleteGenericContent(nullptr); },
      [](M& m) { return m.DownloadData(nullptr) != nullptr; },
      [](M& m) { return m.DownloadComments(nullptr) != nullptr; },
      [](M& m) { return m.CreateComment(nullptr, nullptr, "t", "a", "m", "pw"); },
      [](M& m) { return m.CanEditComment(nullptr, "pw"); },
      [](M& m) { return m.EditComment(nullptr, 0xFF, "t", "a", "m", "new", "pw"); },
      [](M& m) { return m.AdminEditComment(nullptr, 0, "t", "a", "m", "new"); },
      [](M& m) { return m.CanDeleteComment(nullptr, "pw"); },
      [](M& m) { return m.DeleteComment(nullptr, "pw"); },
      [](M& m) { return m.AdminDeleteComment(nullptr); },
  };
  // Every answer is a yes, so a false here can only mean that the call refused before sending.
  AnswerAll(0, {1});
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_FALSE(calls[i](Module())) << "call " << i;
  EXPECT_TRUE(CommandLog().empty());
}

TEST_F(CollaborationCommands, TheAdministratorPasswordIsTheSettingsWhenThereAreSettings) {
  QTemporaryDir folder;
  TVelmoraSettings settings(folder.filePath("user.conf"));
  // A global settings object replaces the built-in administrator password; the previous pointer is
  // restored before the local settings go out of scope.
  TVelmoraSettings* const previous = std::exchange(VelmoraSettings, &settings);
  settings.AdminPassword.Set("site admin");
  AnswerAll(0, {1});
  EXPECT_TRUE(Module().AdminDeleteIcon(&m_items->Icon));
  // AdminDeleteComment sends the content's category and id, then the comment id, then the password
  // taken from the settings.
  EXPECT_TRUE(Module().AdminDeleteComment(&m_items->Comment));
  VelmoraSettings = previous;
  EXPECT_EQ(CommandLog(), (std::vector<TLoggedCommand>{Sent(2, {U32(3), Str("site admin")}),
                                                        Sent(11, {Str("Notes"), U32(7), U32(9), Str("site admin")})}));
}

TEST_F(CollaborationCommands, UpdateRefillsTheCategoryWithWhatTheReplyHolds) {
  TCollaborationGenericContentList& notes = m_items->Notes();
  // Each parsed content takes the category it was read into, as the check on Category shows.
  const Record two = Record{U8(1), U32(2)} + ContentRecord(11, "Eleven") + ContentRecord(12, "Twelve");
  SetAnswer("velmora", 8, 6, 0, Bytes(two));
  EXPECT_TRUE(Module().Update("Notes"));
  ASSERT_EQ(notes.Count(), 2);
  EXPECT_EQ(notes.At(0)->Name, "Eleven");
  EXPECT_EQ(notes.At(1)->id, 12u);
  EXPECT_EQ(notes.At(1)->Category, "Notes");

  // A cut after the count: the contents read before stay.
  const Record cut = Record{U8(1), U32(3)} + ContentRecord(13, "Thirteen") + Record{U32(14)};
  // The count promises 3 but only one full record follows; the list is emptied first and filled up
  // to the cut, so content 13 alone stays and the error is the parser's own text.
  SetAnswer("velmora", 8, 6, 0, Bytes(cut));
  EXPECT_EQ(ErrorOf([&] { Module().Update("Notes"); }),
            "Impossible to parse collaboration icon. Impossible to read name.");
  ASSERT_EQ(notes.Count(), 1);
  EXPECT_EQ(notes.At(0)->id, 13u);

  // No count: the list stays as it was.
  SetAnswer("velmora", 8, 6, 0, {1});
  // With no count the list keeps its one content, so it is emptied only after the count has been
  // read.
  EXPECT_EQ(ErrorOf([&] { Module().Update("Notes"); }),
            "Impossible to parse content list. Impossible to read number of contents.");
  EXPECT_EQ(notes.Count(), 1);

  SetAnswer("velmora", 8, 6, 0, Bytes({U8(1), U32(0)}));
  // A zero count empties the category.
  EXPECT_TRUE(Module().Update("Notes"));
  EXPECT_EQ(notes.Count(), 0);
  // Drops the successful updates from the log before checking that unknown names send nothing.
  CommandLog();

  // Only a category of exactly that name; nothing is sent otherwise.
  for (const char* unknown : {"notes", "Note", "", "Elsewhere"}) {
    // The name check is exact and case-sensitive, and it happens before any command is written.
    EXPECT_EQ(ErrorOf([&] { Module().Update(unknown); }),
              "Impossible to update content. This category is not enabled for this project.")
        << unknown;
  }
  EXPECT_TRUE(CommandLog().empty());
}

TEST_F(CollaborationCommands, CategoryEnabledComparesWholeNamesExactly) {
  // CategoryEnabled is answered locally from the parsed categories, as the empty log at the end
  // shows; after ClearCategories no name matches.
  EXPECT_TRUE(Module().CategoryEnabled("Notes"));
  EXPECT_TRUE(Module().CategoryEnabled("Photos"));
  for (const char* other : {"notes", "PHOTOS", "Note", "Notes ", ""}) EXPECT_FALSE(Module().CategoryEnabled(other)) << other;
  CollaborationOf(&m_items->Contents)->ClearCategories();
  EXPECT_FALSE(Module().CategoryEnabled("Notes"));
  EXPECT_TRUE(CommandLog().empty());
}

TEST_F(CollaborationCommands, EachDownloadOfDataIsANewDataBlobOfTheScript) {
  const std::vector<uint8_t> bytes = {0, 1, 2, 250};
  SetAnswer("velmora", 8, 8, 0, Bytes({U8(1), Binary(bytes)}));
  // Each download is a new DataBlob, rewound to position 0, that holds the reply's bytes and is
  // counted by the module.
  TKyrnScriptDataBlob* first = Module().DownloadData(&m_items->Content);
  TKyrnScriptDataBlob* second = Module().DownloadData(&m_items->Content);
  EXPECT_EQ(CommandLog().size(), 2u);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  for (TKyrnScriptDataBlob* data : {first, second}) {
    EXPECT_EQ(kyrn_api.kyrn_blob_get_position(data->GetBlob()), 0);
    EXPECT_EQ(BytesOf(data->GetBlob()), bytes);
  }
  EXPECT_EQ(Module().DataBlobCount(), 2u);
  Module().DeleteData(first);
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(first));
  // DeleteData ignores a DataBlob it no longer holds, so deleting twice leaves the count at 1.
  Module().DeleteData(first);  // already gone
  EXPECT_EQ(Module().DataBlobCount(), 1u);

  // Empty data is an empty DataBlob.
  SetAnswer("velmora", 8, 8, 0, Bytes({U8(1), Binary({})}));
  // Empty data still gives a DataBlob, with size 0, which brings the count back to 2.
  TKyrnScriptDataBlob* empty = Module().DownloadData(&m_items->Content);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(kyrn_api.kyrn_blob_get_size(empty->GetBlob()), 0);

  SetAnswer("velmora", 8, 8, 0, {1});
  // The answer holds the yes but no binary, so the download throws and adds no DataBlob: the count
  // stays 2.
  EXPECT_EQ(ErrorOf([&] { Module().DownloadData(&m_items->Content); }),
            "Impossible to download content data. Impossible to read data.");
  EXPECT_EQ(Module().DataBlobCount(), 2u);
}

TEST_F(CollaborationCommands, DataBlobsOfTheModuleAreMadeAndFreedOnlyByIt) {
  // CreateData gives an empty DataBlob that the module counts.
  TKyrnScriptDataBlob* made = Module().CreateData();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(kyrn_api.kyrn_blob_get_size(made->GetBlob()), 0);
  TKyrnScriptDataBlob foreign;
  Module().DeleteData(nullptr);
  // DeleteData ignores null and DataBlobs the module did not make; the foreign one stays live.
  Module().DeleteData(&foreign);
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(&foreign));
  EXPECT_EQ(Module().DataBlobCount(), 1u);
  Module().DeleteData(made);
  EXPECT_EQ(Module().DataBlobCount(), 0u);
  // This one is left to be freed when the module goes.
  Module().CreateData();  // left to the module's end
  EXPECT_TRUE(CommandLog().empty());
}

// A DataBlob the module hands out belongs to the script: it goes with the script's last
// handle (as the engine counts them), and the module forgets it; one the script keeps as an
// Object goes with the module.
TEST_F(CollaborationCommands, DataBlobsTheScriptDropsAreGivenBack) {
  TKyrnScriptDataBlob* dropped = Module().CreateData();
  TKyrnScriptDataBlob* kept = Module().CreateData();
  ASSERT_NE(dropped, nullptr);
  ASSERT_NE(kept, nullptr);
  // Two script references, then one release: the object lives; the second release frees it and the
  // module forgets it, so the count drops from 2 to 1.
  EXPECT_TRUE(dropped->IsScriptOwned());
  dropped->ScriptAddRef();
  dropped->ScriptAddRef();
  dropped->ScriptRelease();
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(dropped));
  dropped->ScriptRelease();
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(dropped));
  EXPECT_EQ(Module().DataBlobCount(), 1u);
  Module().DeleteData(dropped);  // gone already: nothing happens
  EXPECT_EQ(Module().DataBlobCount(), 1u);

  kept->ScriptAddRef();
  // Kept for the script as an Object before the release, so the DataBlob survives the script's
  // last handle and stays with the module.
  kept->KeepForScript();
  kept->ScriptRelease();
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(kept));
  EXPECT_EQ(Module().DataBlobCount(), 1u);
}

TEST_F(CollaborationCommands, DownloadCommentsAttachesTheTreeOnceAndAsksAgainAfterARefusal) {
  TCollaborationGenericContent& content = m_items->Content;
  // A refusal returns null and attaches nothing, so the next call asks the server again.
  SetAnswer("velmora", 8, 10, 0, {0});
  EXPECT_EQ(Module().DownloadComments(&content), nullptr);
  EXPECT_EQ(content.Comments, nullptr);
  EXPECT_EQ(CommandLog().size(), 1u);

  // Two top-level comments: One has one reply, which is the next record, Two; Three is the second
  // top-level comment, so replies are read depth first.
  const Record tree = Record{U8(1), U32(2)} + CommentRecord(1, "One", 1) + CommentRecord(2, "Two", 0) +
                      CommentRecord(3, "Three", 0);
  SetAnswer("velmora", 8, 10, 0, Bytes(tree));
  TCollaborationCommentList* list = Module().DownloadComments(&content);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list, content.Comments.get());
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->At(0)->Replies->At(0)->id, 2u);
  // Once a tree is attached the same list comes back without a command.
  EXPECT_EQ(Module().DownloadComments(&content), list);
  EXPECT_EQ(CommandLog().size(), 1u);  // the second call sent nothing

  // A cut tree stays attached with what was read; later calls return it.
  TCollaborationGenericContent other(8, "Other", "ann", nullptr, nullptr, 0, "Notes", nullptr);
  // The count promises 2, but after One only an id follows; the tree stays attached with One, and
  // later calls return it without sending.
  SetAnswer("velmora", 8, 10, 0, Bytes(Record{U8(1), U32(2)} + CommentRecord(1, "One", 0) + Record{U32(2)}));
  EXPECT_EQ(ErrorOf([&] { Module().DownloadComments(&other); }),
            "Impossible to parse collaboration comment. Impossible to read title.");
  ASSERT_NE(other.Comments, nullptr);
  EXPECT_EQ(other.Comments->Count(), 1);
  CommandLog();
  EXPECT_EQ(Module().DownloadComments(&other), other.Comments.get());
  EXPECT_TRUE(CommandLog().empty());
}

// ---- script ----------------------------------------------------------------------------------------

namespace {

// The float is written by the library, so the expected bytes match its float layout.
Field Float(float value) { return {Written([&](kyrn_blob* b) { kyrn_api.kyrn_blob_write_float(b, value); }), {}}; }

// Icon 5, the category Notes with content 11 on that icon, and the content's comment 1.
void SeedIconAndNotes(TCollaboration& collab) {
  // An icon record: id, name, author, three colour bytes, diameter, five floats and two
  // timestamps.
  const Record icon = {U32(5),   Str("Five"), Str("ann"), U8(1),    U8(2),    U8(3),
                       U32(40),  Float(1),    Float(2),   Float(3), Float(4), Float(5),
                       Date(2026, 12, 1, 0, 0, 0), Date(2026, 12, 1, 0, 0, 0)};
  // The Categories() layout with one icon in place of none and the single category Notes.
  collab.Parse(BlobOfRecord(Record{U32(0), U32(1)} + icon + Record{U32(0), U32(1), Str("Notes")}).get(), 1);
  // Content 11 names icon 5, so scripts can reach both from the container.
  collab.FindCategory("Notes")->Parse(BlobOfRecord(Record{U32(1)} + ContentRecord(11, "Eleven", 5)).get());
  // Content 11 already holds its comment tree, so a later DownloadComments on it sends no command.
  collab.FindCategory("Notes")->FindContent(11)->LoadComments(
      BlobOfRecord(Record{U32(1)} + CommentRecord(1, "One", 0)).get());
}

// A script host with the collaboration types and the module (global Content), the container
// seeded by SeedIconAndNotes as global Collab.
class CollaborationCommandsScript : public CollaborationCommands {
 protected:
  void SetUp() override {
    // The types are registered in dependency order before the two globals that use their names are
    // added.
    CollaborationCommands::SetUp();
    TCollaboration& collab = *CollaborationOf(&m_items->Contents);
    SeedIconAndNotes(collab);
    TProjectContent::Register(*m_host);
    TCollaboration::RegisterTypes(*m_host);
    collab.Register(*m_host);
    TCollaborationContentModule::Register(*m_host);
    m_host->RegisterGlobalProperty("Collaboration Collab", static_cast<TKyrnObject*>(&collab));
    m_host->RegisterGlobalProperty("VelmoraCollaborationContentModule Content",
                                   static_cast<TKyrnObject*>(&m_items->Module));
  }
  void TearDown() override {
    // The container's script events are cleared before the host and the items go.
    CollaborationOf(&m_items->Contents)->ClearScriptEvents();
    CollaborationCommands::TearDown();
  }

  TestScriptHost m_host;
};

}  // namespace

TEST_F(CollaborationCommandsScript, ScriptsSendThroughTheModuleAndOwnTheirDataBlobs) {
  // Every command is answered with a yes alone; DownloadData gets binary data as well.
  AnswerAll(0, {1});
  SetAnswer("velmora", 8, 8, 0, Bytes({U8(1), Binary({4, 5, 6})}));
  ASSERT_TRUE(m_host.Run(R"(
    void main() {
      Script.Print("" + Content.Enabled + " " + int(NewName) + " " + int(NewMessage) + " " + int(CollaborationFlag::NewIcon));
      Script.Print("" + Content.CategoryEnabled("Notes") + " " + Content.CategoryEnabled("notes"));
      CollaborationIcon@ icon = Collab.Icons.CollaborationIcon(0);
      CollaborationGenericContent@ eleven = Collab.GetContent("Notes").CollaborationGenericContent(0);
      DataBlob@ data = Content.CreateData();
      data.WriteUInt8(7);
      Script.Print("" + Content.CreateGenericContent("Notes", icon, "n", "a", data, "pw"));
      Script.Print("" + Content.EditIcon(icon, NewColor | NewPassword, "n", "a", ARGBToColor(0xFF102030), 4, "new", "cur"));
      DataBlob@ got = Content.DownloadData(eleven);
      Script.Print("" + got.Size + " " + got.Position);
      Content.DeleteData(got);
      Content.DeleteData(data);
      Content.DeleteData(null);
      CollaborationCommentList@ comments = Content.DownloadComments(eleven);
      Script.Print("" + Content.CanEdit(comments.CollaborationComment(0), "pw") + " " + Content.CanDelete(icon, "pw") + " " + Content.CanEdit(null, "pw"));
      Script.Print("" + Content.AdminDeleteGenericContent(eleven));
    })"))
      << m_host.Log().toStdString();
  // Enabled is false, the flag constants print as 1, 8 and 128, CategoryEnabled is case-sensitive,
  // the download has size 3 at position 0, and CanEdit(null) is false without a command.
  EXPECT_EQ(m_host.Printed(), QStringList({"false 1 8 128", "true false", "true", "true", "3 0", "true true false", "true"}));
  // No command 10 is logged because the comments were seeded; CanEdit on a comment sends 13,
  // CanDelete on an icon sends 4, and NewColor|NewPassword sends flags 20.
  EXPECT_EQ(CommandLog(), (std::vector<TLoggedCommand>{
                              Sent(7, {Str("Notes"), U32(5), Str("n"), Str("a"), Binary({7}), Str("pw")}),
                              Sent(1, {U32(5), U32(20), Bgr(0xFF102030), Str("new"), Str("cur")}),
                              Sent(8, {Str("Notes"), U32(11)}),
                              Sent(13, {U32(1), Str("pw")}),
                              Sent(4, {U32(5), Str("pw")}),
                              Sent(18, {Str("Notes"), U32(11), Str(kAdmin.c_str())}),
                          }));
  // The script deleted both of its DataBlobs, so the module holds none.
  EXPECT_EQ(Module().DataBlobCount(), 0u);
}

// A failed command ends the script call; the client's own text stays out of the script.
TEST_F(CollaborationCommandsScript, AFailureEndsTheScriptCall) {
  // Status 7 answers CanEditIcon (command 3) with an error, so the call throws.
  SetAnswer("velmora", 8, 3, 7, {});
  EXPECT_FALSE(m_host.Run(R"(
    void main() {
      Content.CanEditIcon(Collab.Icons.CollaborationIcon(0), "pw");
      Script.Print("not reached");
    })"));
  // The thrown error turns into a script exception with the host's generic message, so the print
  // after it never runs.
  EXPECT_FALSE(m_host.Printed().contains("not reached"));
  EXPECT_TRUE(m_host.Log().contains("Caught an exception from the application")) << m_host.Log().toStdString();
  EXPECT_EQ(CommandLog().size(), 1u);
}

// The session's path: the project's actions hold the module, whatever the permission word says.
class CollaborationCommandsInProject : public ProjectScriptTest {};

TEST_F(CollaborationCommandsInProject, ScriptsReachTheModuleThroughTheProjectsActions) {
  // The project's own collaboration is seeded, and the module is reached through Project.Actions;
  // permission word 0 stops no command.
  SeedIconAndNotes(*CollaborationOf(m_project->ContentList.get()));
  m_project->Actions->SetPermissions(0);
  // Yes answers for CreateIcon (0) and DeleteIcon (2).
  for (const uint8_t command : {0, 2}) SetAnswer("velmora", 8, command, 0, {1});
  ASSERT_TRUE(RunMain(R"(
    VelmoraCollaborationContentModule@ content = Project.Actions.Collaboration.Content;
    CollaborationIcon@ five = Project.Collaboration.Icons.CollaborationIcon(0);
    Script.Print("" + content.Enabled + " " + content.CategoryEnabled("Notes"));
    Script.Print("" + content.CreateIcon("Six", "bob", ARGBToColor(0xFFABCDEF), 7, "pw") + " " + content.DeleteIcon(five, "pw"));
  )"));
  // Enabled prints false, yet both commands are sent and answered yes.
  EXPECT_EQ(m_host.Printed(), QStringList({"false true", "true true"}));
  EXPECT_EQ(SentCommands(), (std::vector<TLoggedCommand>{
                                {"velmora", 8, 0, Bytes({U8(1), Str("Six"), Str("bob"), Bgr(0xFFABCDEF), U32(7), Str("pw")})},
                                {"velmora", 8, 2, Bytes({U8(1), U32(5), Str("pw")})},
                            }));
}

}  // namespace velmora

namespace velmora {

namespace {

// A script that holds an icon, a content, its comment tree, a comment and a DataBlob, lets a new
// collaboration content free every one of them, then hands the stale handles to each command:
// each call is a script exception, nothing goes to the server, and the client stays whole.
TEST_F(CollaborationCommandsInProject, StaleHandlesAfterTheContentsWereReplacedAreScriptExceptions) {
  SeedIconAndNotes(*CollaborationOf(m_project->ContentList.get()));
  // Answers content request 20 with a collaboration holding only an empty Notes category, so
  // Project.Update frees the old icon, content, comment tree and comment.
  SetContent(20, 1, Bytes({U32(0), U32(0), U32(0), U32(1), Str("Notes")}));
  // The DataBlob is deleted twice, and the second delete is ignored; every handle the steps use is
  // stale by the time Try runs.
  ASSERT_TRUE(Run(R"(
    VelmoraCollaborationContentModule@ module;
    CollaborationIcon@ icon;
    CollaborationGenericContent@ content;
    CollaborationCommentList@ comments;
    CollaborationComment@ comment;
    DataBlob@ data;
    void Try(const string &in name, int step) {
      try {
        switch (step) {
          case 0: module.EditIcon(icon, 0xFF, "n", "a", ARGBToColor(0xFF000000), 1, "new", "pw"); break;
          case 1: module.CanDelete(content, "pw"); break;
          case 2: module.DownloadData(content); break;
          case 3: module.DownloadComments(content); break;
          case 4: module.CreateComment(content, comment, "t", "a", "m", "pw"); break;
          case 5: module.AdminDeleteComment(comment); break;
          case 6: module.EditGenericContent(content, 0xFF, icon, "n", "a", data, "new", "pw"); break;
          case 7: comments.Count; break;
        }
        Script.Print(name + " ran");
      } catch {
        Script.Print(name + " refused");
      }
    }
    void main() {
      @module = Project.Actions.Collaboration.Content;
      @icon = Project.Collaboration.Icons.CollaborationIcon(0);
      @content = Project.Collaboration.GetContent("Notes").CollaborationGenericContent(0);
      @comments = module.DownloadComments(content);
      @comment = comments.CollaborationComment(0);
      @data = module.CreateData();
      module.DeleteData(data);
      module.DeleteData(data);
      Project.Update(ProjectInfo(20));
      Script.Print("notes " + Project.Collaboration.GetContent("Notes").Count);
      for (int step = 0; step < 8; ++step) Try("step " + step, step);
    })"));
  // Notes is empty after the update, and each step is refused, reading the stale comment list's
  // Count included.
  EXPECT_EQ(m_host.Printed(), QStringList({"notes 0", "step 0 refused", "step 1 refused", "step 2 refused",
                                           "step 3 refused", "step 4 refused", "step 5 refused", "step 6 refused",
                                           "step 7 refused"}));
  // No step reached the server.
  EXPECT_TRUE(SentCommands().empty());
}

}  // namespace

}  // namespace velmora
