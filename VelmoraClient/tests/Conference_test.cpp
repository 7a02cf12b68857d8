// The conference model: the join reply's users and messages, the conference data messages and
// what each does to the users and the lecturer, every record cut before each field, counts
// that promise more than the bytes hold, and the script's view with its events and its stale
// handles.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <KyrnLiveObjects.h>

#include "ClientFixture.h"
#include "ConferenceWire.h"
#include "KyrnEngineTestHooks.h"
#include "ProjectFixture.h"
#include "ScriptHost.h"
#include "modules/Collaboration.h"
#include "modules/ConferenceContent.h"
#include "modules/ConferenceModule.h"
#include "project/ProjectUnit.h"
#include "streams/DataUpdates.h"

namespace velmora {

namespace {

using namespace conference_wire;

// What the model's events report, as the script prints it.
const char* const kEventScript = R"(
  void Joined(ConferenceUserList@ users, ConferenceUser@ user) { Script.Print("join " + user.Name); }
  void Left(ConferenceUserList@ users, ConferenceUser@ user) { Script.Print("leave " + user.Name + " of " + users.Count); }
  void Added(ConferenceMessageList@ messages, ConferenceMessage@ message) {
    Script.Print("new " + int(message.Type) + " " + message.Author);
  }
  void Lecturer(Conference@ conference, ConferenceUser@ lecturer) {
    Script.Print("lecturer " + lecturer.Name + (conference.IsLecturer(lecturer) ? " leads" : ""));
  }
  void ModuleJoined(VelmoraConferenceModule@ module, ConferenceUserList@ users, ConferenceMessageList@ messages) {
    Script.Print("joined " + users.Count + " " + messages.Count);
  }
  void main() {
    @ConferenceModule.OnJoin = @ModuleJoined;
    Conference@ c = Project.Conference;
    @c.ConferenceUsers.OnJoin = @Joined;
    @c.ConferenceUsers.OnLeave = @Left;
    @c.ConferenceMessages.OnNew = @Added;
    @c.OnNewLecturer = @Lecturer;
  })";

class ConferenceModel : public BoundLibraries {
 protected:
  void SetUp() override {
    GiveSessionObjects(m_project);
    RegisterWithConferenceModule(m_project, *m_host);
  }
  void TearDown() override { m_project.ClearScriptEvents(); }

  void Handle(uint8_t code, const std::vector<uint8_t>& payload) {
    m_project.HandleUpdate(*TKyrnDataStreamChunk::Create("velmora", code, payload.data(), payload.size()));
  }
  void Join(const JoinReply& reply) { Handle(43, Bytes(JoinRecord(reply))); }
  void ListenToEvents() { ASSERT_TRUE(m_host.Run(kEventScript)) << m_host.Log().toStdString(); }

  TConferenceContent& Conference() { return *ConferenceOf(m_project); }
  QStringList UserNames() {
    QStringList names;
    for (TKyrnObject* user : Conference().Users().Items()) names << static_cast<TConferenceUser*>(user)->Name;
    return names;
  }

  TProject m_project;
  TestScriptHost m_host;
};

}  // namespace

TEST_F(ConferenceModel, DataMessagesAppendTheirKindThenApplyIt) {
  Join({.UserName = "ann", .AdminName = "ann", .Users = {"ann"}});
  ListenToEvents();
  const struct {
    uint8_t Code;
    Record Payload;
  } messages[] = {
      {50, BaseRecord("carl")},          // a new user joins
      {50, BaseRecord("carl")},          // known already: only the message
      {50, BaseRecord("Carl")},          // letter case makes another user
      {48, BaseRecord("carl")},          // the new lecturer
      {48, BaseRecord("nobody")},        // not a user: the lecturer stays
      {47, TextRecord("ann", "hello")},
      {49, BaseRecord("ann")},
      {52, ShareRecord("ann", "Notes", 7)},
      {51, BaseRecord("carl")},          // the lecturer leaves
      {51, BaseRecord("nobody")},        // nobody to remove
  };
  for (const auto& m : messages) Handle(m.Code, Bytes(m.Payload));
  EXPECT_EQ(m_host.Printed(),
            QStringList({"new 1 carl", "join carl", "new 1 carl", "new 1 Carl", "join Carl", "new 4 carl",
                         "lecturer carl leads", "new 4 nobody", "new 0 ann", "new 3 ann", "new 5 ann", "new 2 carl",
                         "leave carl of 3", "new 2 nobody"}));
  EXPECT_EQ(UserNames(), QStringList({"ann", "Carl"}));
  EXPECT_EQ(Conference().Lecturer(), nullptr) << "the lecturer left";
  ASSERT_NE(Conference().Self(), nullptr);
  EXPECT_EQ(Conference().Self()->Name, "ann");
  ASSERT_EQ(Conference().Messages().Count(), 10);
  const auto* text = dynamic_cast<TConferenceTextMessage*>(Conference().Messages().At(5));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text, "hello");
  EXPECT_EQ(text->Date->Year(), 2026);
  EXPECT_EQ(text->Date->Second(), 53);
  const auto* share = dynamic_cast<TConferenceShareMessage*>(Conference().Messages().At(7));
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->Category, "Notes");
  EXPECT_EQ(share->ContentId, 7u);
}

// A handler of OnNew may let any number of messages in before it returns (here the script's
// print does it, as a nested dispatch could): the message it was raised for is then dropped as
// the oldest and freed, and neither the list nor the data dispatch that appended it may touch
// it afterwards (the sanitizer build reports any read); the handler's own handle of it goes
// stale, which the script sees as an exception.
TEST_F(ConferenceModel, AMessageFreedWhileItsHandlerRunsIsNotTouchedAfterwards) {
  // The handler lets 65,536 messages in within one call: minutes in the sanitizer build on a
  // busy machine.
  const TKyrnScriptCallLimitScope callLimit(std::chrono::minutes(15));
  Join({.UserName = "ann", .AdminName = "ann", .Users = {"ann"}});
  ASSERT_TRUE(m_host.Run(R"(
    void Added(ConferenceMessageList@ messages, ConferenceMessage@ message) {
      if (message.Author != "flood") return;
      Script.Print("let the others in");
      Script.Print("still " + message.Author);
    }
    void main() { @Project.Conference.ConferenceMessages.OnNew = @Added; })"))
      << m_host.Log().toStdString();
  QStringList log;
  bool flooded = false;
  TKyrnScriptLogHandler handler;
  handler.Handler = [&](const QString& line) {
    log << line;
    if (line != "let the others in" || flooded) return;
    flooded = true;
    // The others raise no event of their own: 65,536 nested handler calls would only spend the
    // running call's time, which a slow (sanitizer) build can use up.
    TKyrnScriptFunctionInstance* onNew = std::exchange(Conference().Messages().OnNew, nullptr);
    for (int i = 0; i < kMaxConferenceItems; ++i) Handle(49, Bytes(BaseRecord("m")));
    Conference().Messages().OnNew = onNew;
  };
  m_host->SetLogHandler(handler);
  TConferenceMessageList& messages = Conference().Messages();
  for (uint8_t code : {50, 48}) {  // a join and a new lecturer: both apply the message after appending it
    SCOPED_TRACE(int(code));
    flooded = false;
    log.clear();
    Handle(code, Bytes(BaseRecord("flood")));
    ASSERT_TRUE(flooded);
    EXPECT_EQ(messages.Count(), kMaxConferenceItems);
    EXPECT_TRUE(std::all_of(messages.Items().begin(), messages.Items().end(), [](TKyrnObject* item) {
      return static_cast<TConferenceMessage*>(item)->Author == "m";
    }));
    EXPECT_EQ(log, QStringList({"let the others in",
                                R"(A "Access to a destroyed object" exception has occured in Added (script, line 5).)"}));
  }
  EXPECT_EQ(UserNames(), QStringList({"ann", "flood"}));
  ASSERT_NE(Conference().Lecturer(), nullptr);
  EXPECT_EQ(Conference().Lecturer()->Name, "flood");
}

TEST_F(ConferenceModel, AShareMessageFindsItsContentWhileTheCategoryHoldsIt) {
  TCollaboration& collaboration = *CollaborationOf(m_project.ContentList.get());
  for (const char* name : {"notes", "Notes"}) {
    collaboration.AddCategory(name);
  }
  TCollaborationGenericContentList& notes = *collaboration.Categories().back();
  auto* seven = new TCollaborationGenericContent(7, "Seven", "ann", nullptr, nullptr, 0, "Notes",
                                                 collaboration.Icons.get());
  notes.Append(seven);
  Join({.UserName = "ann", .AdminName = "ann", .Users = {"ann"}});
  Handle(52, Bytes(ShareRecord("ann", "Notes", 7)));
  Handle(52, Bytes(ShareRecord("ann", "Notes", 8)));
  const int count = Conference().Messages().Count();
  const auto* shared = dynamic_cast<TConferenceShareMessage*>(Conference().Messages().At(count - 2));
  const auto* missing = dynamic_cast<TConferenceShareMessage*>(Conference().Messages().At(count - 1));
  ASSERT_TRUE(shared && missing);
  EXPECT_EQ(shared->Content(), seven);
  EXPECT_EQ(missing->Content(), nullptr);
  notes.Clear();  // the content is gone: the message gives null
  EXPECT_EQ(shared->Content(), nullptr);
}

TEST_F(ConferenceModel, SelfAndLecturerAreClearedWhenTheirUserLeavesAndTheUserIsFreed) {
  Join({.UserName = "ann", .AdminName = "ann", .Users = {"ann", "bob"}});
  TConferenceUser* ann = Conference().Self();
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(Conference().Lecturer(), ann);
  EXPECT_TRUE(Conference().IsSelfLecturer());
  Handle(51, Bytes(BaseRecord("ann")));
  EXPECT_EQ(Conference().Self(), nullptr);
  EXPECT_EQ(Conference().Lecturer(), nullptr);
  EXPECT_FALSE(Conference().IsSelfLecturer());
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(ann)) << "the user who left is freed";
  EXPECT_EQ(UserNames(), QStringList({"bob"}));
}

TEST_F(ConferenceModel, AJoinReplyReplacesUsersAndMessagesAndFiresOnNewBeforeOnJoin) {
  Join({.Users = {"ann", "bob"}, .Messages = MessageList(1, Record{U8(0)} + TextRecord("old", "x"))});
  TConferenceUser* oldAnn = Conference().Self();
  TConferenceMessage* oldMessage = Conference().Messages().At(0);
  ListenToEvents();
  // Codes 0, 1, 5 and 9 (no kind: nothing read), then a text entry cut in its text.
  const Record entries = Record{U8(0)} + TextRecord("ann", "hi") + Record{U8(1)} + ShareRecord("bob", "Notes", 3) +
                         Record{U8(5)} + BaseRecord("ann") + Record{U8(9)} + Record{U8(0)} + BaseRecord("cut");
  Join({.UserName = "carl", .AdminName = "bob", .Users = {"bob", "carl", "dora"}, .Messages = MessageList(5, entries)});
  EXPECT_EQ(m_host.Printed(), QStringList({"new 0 ann", "new 5 bob", "new 3 ann", "joined 3 3"}));
  EXPECT_EQ(UserNames(), QStringList({"bob", "carl", "dora"}));
  EXPECT_EQ(Conference().Self()->Name, "carl");
  EXPECT_EQ(Conference().Lecturer()->Name, "bob");
  // The users of the previous reply are freed; the allocator may hand a freed address to any
  // new object, so only an object that is still a user named ann would tell otherwise.
  const bool stillAnn = TKyrnLiveObjects::IsLive(oldAnn) &&
                        dynamic_cast<TConferenceUser*>(static_cast<TKyrnObject*>(static_cast<void*>(oldAnn))) != nullptr &&
                        oldAnn->Name == "ann";
  EXPECT_FALSE(stillAnn) << "users of the previous reply are freed";
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(oldMessage)) << "messages of the previous reply are freed";
}

TEST_F(ConferenceModel, NamesMissingFromTheUserListLeaveSelfAndLecturerAbsent) {
  Join({.UserName = "zoe", .AdminName = "Bob", .Users = {"ann", "bob"}});
  EXPECT_EQ(Conference().Self(), nullptr);
  EXPECT_EQ(Conference().Lecturer(), nullptr) << "names differing in letter case are other users";
  ASSERT_TRUE(m_host.Run(R"(
    void main() {
      Conference@ c = Project.Conference;
      ConferenceUser@ ann = c.ConferenceUsers.ConferenceUser(0);
      Script.Print((c.Self is null ? "no self" : "self") + " " + (c.IsSelf(ann) ? "is" : "isnt") + " " +
                   (c.IsSelfLecturer() ? "leads" : "follows") + " " + (c.IsLecturer(null) ? "null" : "-") + " " +
                   (ann.Is(c.ConferenceUsers.ConferenceUser(0)) ? "same" : "other") + " " +
                   (ann.Is(c.ConferenceUsers.ConferenceUser(1)) ? "same" : "other") + " " + (ann.Is(null) ? "null" : "-"));
    })"))
      << m_host.Log().toStdString();
  EXPECT_EQ(m_host.Printed().last(), "no self isnt follows - same other -");
}

TEST_F(ConferenceModel, ScriptsReadMessagesThroughTheirTypesAndCasts) {
  const Record entries = Record{U8(0)} + TextRecord("ann", "hello") + Record{U8(2)} + BaseRecord("bob") +
                         Record{U8(3)} + BaseRecord("bob") + Record{U8(4)} + BaseRecord("bob") + Record{U8(5)} +
                         BaseRecord("ann") + Record{U8(1)} + ShareRecord("ann", "Notes", 3);
  Join({.Messages = MessageList(6, entries)});
  ASSERT_TRUE(m_host.Run(R"(
    void main() {
      ConferenceMessageList@ list = Project.Conference.ConferenceMessages;
      string types;
      for (int i = 0; i < list.Count; i++) types = types + int(list.ConferenceMessage(i).Type);
      ConferenceMessage@ first = list.ConferenceMessage(0);
      ConferenceTextMessage@ text = cast<ConferenceTextMessage>(first);
      ConferenceShareMessage@ share = cast<ConferenceShareMessage>(list.ConferenceMessage(5));
      Script.Print(types + " " + text.Text + " " + text.Author + " " + first.Date.Year + " " +
                   (cast<ConferenceSnapshotMessage>(first) is null ? "null" : "snapshot") + " " +
                   (cast<ConferenceUserJoinMessage>(list.ConferenceMessage(1)) is null ? "null" : "join") + " " +
                   (cast<ConferenceUserLeaveMessage>(list.ConferenceMessage(2)) is null ? "null" : "leave") + " " +
                   (share is null ? "null" : "share"));
      Object@ user = Project.Conference.ConferenceUsers.ConferenceUser(0);
      ConferenceUser@ back = cast<ConferenceUser>(user);
      Script.Print(back.Name + " " + (cast<ConferenceUser>(cast<Object>(Project.Conference.ConferenceUsers)) is null ? "null" : "user"));
    })"))
      << m_host.Log().toStdString();
  EXPECT_EQ(m_host.Printed(), QStringList({"012435 hello ann 2026 null join leave share", "ann null"}));
}

TEST_F(ConferenceModel, HandlesToUsersAndMessagesThatWentAreStale) {
  Join({.UserName = "ann", .AdminName = "ann", .Users = {"ann", "bob"}, .Messages = MessageList(1, Record{U8(5)} + BaseRecord("ann"))});
  ASSERT_TRUE(m_host.Run(R"(
    ConferenceUser@ keptUser;
    ConferenceMessage@ keptMessage;
    void Left(ConferenceUserList@ users, ConferenceUser@ user) { @keptUser = user; }
    void Added(ConferenceMessageList@ messages, ConferenceMessage@ message) {
      if (message.Author == "probe user") Script.Print("user " + keptUser.Name);
      if (message.Author == "probe message") Script.Print("message " + keptMessage.Author);
    }
    void main() {
      @keptMessage = Project.Conference.ConferenceMessages.ConferenceMessage(0);
      @Project.Conference.ConferenceUsers.OnLeave = @Left;
      @Project.Conference.ConferenceMessages.OnNew = @Added;
    })"))
      << m_host.Log().toStdString();
  Handle(51, Bytes(BaseRecord("ann")));
  Handle(49, Bytes(BaseRecord("probe user")));
  // A new join reply frees the messages of the last one.
  Join({.Users = {"bob"}, .Messages = MessageList(0, {})});
  Handle(49, Bytes(BaseRecord("probe message")));
  EXPECT_TRUE(m_host.Printed().filter("user ").isEmpty()) << m_host.Log().toStdString();
  EXPECT_TRUE(m_host.Printed().filter("message ").isEmpty()) << m_host.Log().toStdString();
  // The registry refuses both (a freed address taken again by an object of another class is
  // refused as such).
  EXPECT_EQ(m_host.Log().count(QRegularExpression("\"Access to (a destroyed object|an object of another type)\" exception")), 2)
      << m_host.Log().toStdString();
}

TEST_F(ConferenceModel, AShareMessageGivesItsContentOnlyWhileTheContentIsHeld) {
  TCollaboration& collaboration = *CollaborationOf(m_project.ContentList.get());
  TCollaborationGenericContentList& notes = collaboration.AddCategory("Notes");
  notes.Append(new TCollaborationGenericContent(7, "Plan", "ann", nullptr, nullptr, 0, "Notes", collaboration.Icons.get()));
  const std::pair<std::string, uint32_t> shares[] = {{"Notes", 7}, {"notes", 7}, {"Notes", 8}, {"Other", 7}};
  for (const auto& [category, id] : shares) Handle(52, Bytes(ShareRecord("ann", category, id)));
  const auto shared = [&](int index) {
    return static_cast<TConferenceShareMessage*>(Conference().Messages().At(index))->Content();
  };
  EXPECT_EQ(shared(0), notes.FindContent(7));
  for (int index : {1, 2, 3}) EXPECT_EQ(shared(index), nullptr) << "category names and ids are matched exactly";
  const std::string script = R"(
    void main() {
      ConferenceMessageList@ list = Project.Conference.ConferenceMessages;
      string names;
      for (int i = 0; i < list.Count; i++) {
        CollaborationGenericContent@ content = cast<ConferenceShareMessage>(list.ConferenceMessage(i)).Content;
        names = names + (content is null ? "null" : content.Name) + " ";
      }
      Script.Print(names);
    })";
  ASSERT_TRUE(m_host.Run(script)) << m_host.Log().toStdString();
  // The category is refilled: the content that was shared is gone, a new one has its id.
  notes.Clear();
  EXPECT_EQ(shared(0), nullptr);
  ASSERT_TRUE(m_host.Run(script)) << m_host.Log().toStdString();
  notes.Append(new TCollaborationGenericContent(7, "Plan 2", "bob", nullptr, nullptr, 0, "Notes", collaboration.Icons.get()));
  ASSERT_TRUE(m_host.Run(script)) << m_host.Log().toStdString();
  EXPECT_EQ(m_host.Printed(), QStringList({"Plan null null null ", "null null null null ", "Plan 2 null null null "}));
}

// Each record cut before each of its fields fails with that field's text, appends nothing,
// changes no user and leaks nothing.
TEST_F(ConferenceModel, EveryDataMessageCutBeforeAnyFieldFailsWithItsText) {
  Join({.UserName = "ann", .AdminName = "bob", .Users = {"ann", "bob"}});
  const struct {
    uint8_t Code;
    Record Payload;
  } records[] = {
      {47, TextRecord("ann", "hello")}, {48, BaseRecord("ann")}, {49, BaseRecord("ann")},
      {50, BaseRecord("carl")},         {51, BaseRecord("ann")}, {52, ShareRecord("ann", "Notes", 9)},
  };
  for (const auto& record : records) {
    for (size_t cut = 0; cut < record.Payload.size(); ++cut) {
      const size_t liveBefore = TKyrnLiveObjects::Count();
      EXPECT_EQ(ErrorOf([&] { Handle(record.Code, Bytes(record.Payload, cut)); }), record.Payload[cut].Failure)
          << "code " << int(record.Code) << " cut before field " << cut;
      EXPECT_EQ(TKyrnLiveObjects::Count(), liveBefore) << "code " << int(record.Code) << " field " << cut;
    }
  }
  EXPECT_EQ(Conference().Messages().Count(), 0);
  EXPECT_EQ(UserNames(), QStringList({"ann", "bob"}));
  EXPECT_EQ(Conference().Lecturer()->Name, "bob");
}

TEST_F(ConferenceModel, ADateOfNoCalendarFailsWithTheDateText) {
  // Month 15 and hour 31 fit the packed fields but name no date.
  Record record = TextRecord("ann", "x");
  record[0] = Date(2026, 15, 3, 31, 0, 0);
  EXPECT_EQ(ErrorOf([&] { Handle(47, Bytes(record)); }),
            "Impossible to construct new conference message. Impossible to read date of message.");
  EXPECT_EQ(Conference().Messages().Count(), 0);
}

TEST_F(ConferenceModel, CountsBeyondTheBytesReadOnlyWhatIsThere) {
  const uint32_t cap = uint32_t(kMaxConferenceItems);
  // A message count at the cap with two entries: both are read, then the loop ends.
  Join({.Messages = MessageList(cap, Record{U8(5)} + BaseRecord("ann") + Record{U8(0)} + TextRecord("bob", "x"))});
  EXPECT_EQ(Conference().Messages().Count(), 2);
  EXPECT_TRUE(ConferenceModuleOf(m_project)->IsStarted);

  // A user count at the cap followed by bytes that read as empty names without being
  // consumed: no more names than bytes.
  Record reply = JoinRecord({});
  reply.resize(7);
  reply.push_back(U32(cap));
  reply.push_back(Field{std::vector<uint8_t>(16, 0x00), ""});
  EXPECT_EQ(ErrorOf([&] { Handle(43, Bytes(reply)); }),
            "Impossible to parse conference users list. Impossible to user name.");
  EXPECT_LE(Conference().Users().Count(), 20);
  EXPECT_EQ(Conference().Self(), nullptr);
  EXPECT_EQ(Conference().Lecturer(), nullptr);
}

// A user or message count over the cap is refused as a count that does not read: nothing is
// made from it, and the lists stay empty. The cap itself is taken.
TEST_F(ConferenceModel, CountsOverTheCapAreRefusedLikeACountThatDoesNotRead) {
  const uint32_t cap = uint32_t(kMaxConferenceItems);
  const std::string usersCount = "Impossible to parse conference users list. Impossible to read number of users.";
  const std::string messagesCount =
      "Impossible to parse conference messages list. Impossible to read number of messages.";
  auto usersOf = [](uint32_t count) {
    Record reply = JoinRecord({.UserName = "ann", .AdminName = "ann"});
    reply.resize(7);
    return reply + Record{U32(count), Str("ann"), Str("bob")};
  };
  const struct {
    const char* Name;
    Record Reply;
    std::string Failure;
    int Users;
    int Messages;
  } cases[] = {
      // The message list of the join before stays: the reply failed before it.
      {"users over the cap", usersOf(cap + 1), usersCount, 0, 1},
      {"users of the largest count", usersOf(0xFFFFFFFFu), usersCount, 0, 1},
      {"users at the cap", usersOf(cap), "Impossible to parse conference users list. Impossible to user name.", 2, 1},
      {"messages over the cap",
       JoinRecord({.Messages = MessageList(cap + 1, Record{U8(5)} + BaseRecord("ann"))}), messagesCount, 2, 0},
      {"messages at the cap", JoinRecord({.Messages = MessageList(cap, Record{U8(5)} + BaseRecord("ann"))}), "", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Join({.Messages = MessageList(1, Record{U8(5)} + BaseRecord("before"))});
    const size_t liveBefore = TKyrnLiveObjects::Count();
    EXPECT_EQ(ErrorOf([&] { Handle(43, Bytes(c.Reply)); }), c.Failure);
    EXPECT_EQ(Conference().Users().Count(), c.Users);
    EXPECT_EQ(Conference().Users().ScriptGetCount(), c.Users);
    EXPECT_EQ(Conference().Messages().Count(), c.Messages);
    EXPECT_EQ(Conference().Messages().ScriptGetCount(), c.Messages);
    EXPECT_LE(TKyrnLiveObjects::Count(), liveBefore + 4) << "nothing made from the count";
  }
}

// A list that holds as many users as the cap takes nobody new: the join is refused whole (no
// message, no user) until someone leaves.
TEST_F(ConferenceModel, AFullUserListTakesNobodyNewUntilSomeoneLeaves) {
  std::vector<QString> names;
  for (int i = 0; i < kMaxConferenceItems; ++i) names.push_back("user" + QString::number(i));
  Join({.UserName = "user0", .AdminName = "user1", .Users = names});
  ASSERT_EQ(Conference().Users().Count(), kMaxConferenceItems);
  EXPECT_EQ(ErrorOf([&] { Handle(50, Bytes(BaseRecord("newcomer"))); }),
            "Impossible to add a conference user. The user list is full.");
  EXPECT_EQ(Conference().Messages().Count(), 0);
  EXPECT_EQ(Conference().Users().FindUser("newcomer"), nullptr);
  // One already there joins again: only the message.
  EXPECT_EQ(ErrorOf([&] { Handle(50, Bytes(BaseRecord("user7"))); }), "");
  EXPECT_EQ(Conference().Messages().Count(), 1);
  EXPECT_EQ(Conference().Users().Count(), kMaxConferenceItems);
  // Someone leaves: the newcomer gets the place, at the end of the list.
  Handle(51, Bytes(BaseRecord("user7")));
  EXPECT_EQ(ErrorOf([&] { Handle(50, Bytes(BaseRecord("newcomer"))); }), "");
  TConferenceUserList& users = Conference().Users();
  ASSERT_EQ(users.ScriptGetCount(), kMaxConferenceItems);
  EXPECT_EQ(static_cast<TConferenceUser*>(users.ScriptGetItem(kMaxConferenceItems - 1))->Name, "newcomer");
  EXPECT_EQ(static_cast<TConferenceUser*>(users.ScriptGetItem(7))->Name, "user8");
  EXPECT_EQ(users.ScriptIndexOf(users.FindUser("user9")), 8);
}

// The message list keeps the newest messages, as a chat window's history does: past the cap
// each new message takes the oldest one's place, and texts over the character budget push the
// oldest out; a single text over the budget is still kept. The dropped messages are freed.
TEST_F(ConferenceModel, AFullMessageListDropsTheOldestForEachNewMessage) {
  Record entries;
  for (int i = 0; i < kMaxConferenceItems; ++i) {
    entries.push_back(U8(5));
    for (Field& field : BaseRecord("m" + QString::number(i))) entries.push_back(std::move(field));
  }
  Join({.Messages = MessageList(uint32_t(kMaxConferenceItems), entries)});
  ListenToEvents();
  TConferenceMessageList& messages = Conference().Messages();
  ASSERT_EQ(messages.Count(), kMaxConferenceItems);
  std::vector<TConferenceMessage*> oldest;
  for (int i = 0; i < 3; ++i) oldest.push_back(messages.At(i));
  for (const char* author : {"ann", "bob", "cy"}) Handle(47, Bytes(TextRecord(author, "hello")));
  EXPECT_EQ(m_host.Printed(), QStringList({"new 0 ann", "new 0 bob", "new 0 cy"}));
  EXPECT_EQ(messages.Count(), kMaxConferenceItems);
  EXPECT_EQ(messages.ScriptGetCount(), kMaxConferenceItems);
  EXPECT_EQ(messages.At(0)->Author, "m3");
  EXPECT_EQ(static_cast<TConferenceMessage*>(messages.ScriptGetItem(0))->Author, "m3");
  EXPECT_EQ(static_cast<TConferenceMessage*>(messages.ScriptGetItem(kMaxConferenceItems - 1))->Author, "cy");
  for (TConferenceMessage* gone : oldest) EXPECT_FALSE(TKyrnLiveObjects::IsLive(gone));

  // Two such texts with their authors fit the budget, three do not.
  const qsizetype half = TConferenceMessageList::kMaxTextChars / 2 - 10;
  Join({.Messages = MessageList(0, {})});
  for (const char* author : {"a", "b", "c"}) Handle(47, Bytes(TextRecord(author, QString(half, 'x'))));
  ASSERT_EQ(messages.Count(), 2);
  EXPECT_EQ(messages.At(0)->Author, "b");
  EXPECT_LE(messages.TextChars(), TConferenceMessageList::kMaxTextChars);
  Handle(47, Bytes(TextRecord("d", QString(TConferenceMessageList::kMaxTextChars + 1, 'x'))));
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(messages.At(0)->Author, "d");
}

}  // namespace velmora
