// Two clients in one session of the test server, whose shared collaboration state echoes every
// change to both: what one creates through its script (an icon, a content on it, a comment) the
// other sees as notifications and events, and a conference held between the two.
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "ClientFixture.h"
#include "FakePrograms.h"
#include "ScriptHost.h"
#include "connection/Connectionunit.h"
#include "modules/Collaboration.h"
#include "modules/ConferenceContent.h"
#include "project/ProjectUnit.h"

namespace velmora {

namespace {

constexpr int kCollaborationContent = 20;
constexpr int kConferenceContent = 19;

// One client: its connection, its project prepared against the server, its script.
struct TClientSession {
  // ConnectTo returns 0 on success. On failure the project is left unprepared, and the fixture's
  // check of `connected` stops the test before any script runs.
  explicit TClientSession(const QString& address) {
    connected = connection.ConnectTo(address) == 0;
    if (!connected) return;
    // The project is bound to the connection, then to the script host, and only then are the two
    // contents updated, so scripts run later can reach both models through Project.
    project.Init(connection);
    project.Register(*host);
    project.UpdateContent(kCollaborationContent);
    project.UpdateContent(kConferenceContent);
  }
  // A destructor body runs before the members are destroyed, so the project drops its script
  // handlers while `host` still exists.
  ~TClientSession() { project.ClearScriptEvents(); }

  // Runs `statements` as main of a script that keeps the globals of `declarations`.
  ::testing::AssertionResult Run(const std::string& declarations, const std::string& statements) {
    // Declarations come before main, so handlers and helpers declared there are globals the
    // statements can use. On failure the host's log becomes the assertion message.
    if (host.Run(declarations + "\nvoid main() {\n" + statements + "\n}")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << host.Log().toStdString();
  }
  // Returns only the lines printed since the last call. For example, with three lines printed and
  // one already taken, it returns the last two and `m_seen` becomes 3.
  QStringList TakePrinted() {
    QStringList printed = host.Printed().mid(m_seen);
    m_seen += printed.size();
    return printed;
  }

  TConnection connection;
  TProject project;
  TestScriptHost host;
  bool connected = false;

 private:
  // Number of printed lines already handed out by TakePrinted.
  qsizetype m_seen = 0;
};

// What a session's script calls the modules and the model by.
const char* const kNames = R"(
  VelmoraCollaborationContentModule@ Content() { return Project.Actions.Collaboration.Content; }
  VelmoraConferenceModule@ Meeting() { return Project.Actions.Collaboration.Conference; }
  CollaborationGenericContent@ FirstNote() { return Project.Collaboration.GetContent("Notes").CollaborationGenericContent(0); }
)";

class TwoClientSession : public BoundLibraries {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.started()) << m_server.error();
    const QString address = QString("kyrn://127.0.0.1:%1").arg(m_server.port());
    // Both clients connect to the same server, so a change made through one reaches the other as a
    // data update.
    m_ann = std::make_unique<TClientSession>(address);
    m_bob = std::make_unique<TClientSession>(address);
    ASSERT_TRUE(m_ann->connected && m_bob->connected);
  }
  // The second client is ended before the first. reset on an already reset pointer does nothing,
  // so a test that ends a session early still tears down.
  void TearDown() override {
    m_bob.reset();
    m_ann.reset();
  }

  // Both clients handle their data updates until `session` printed `count` further lines.
  QStringList PrintedBy(TClientSession& session, qsizetype count) {
    // Each spin handles data on both clients, because a change by one only takes effect after it
    // is dispatched. Spinning stops once at least `count` lines have come, so extra lines end up
    // in the result and fail the comparison.
    QStringList printed;
    SpinUntil([&] {
      // A client may already have been reset by the test, so null sessions are skipped.
      for (TClientSession* each : {m_ann.get(), m_bob.get()})
        if (each) each->project.DispatchData();
      printed += session.TakePrinted();
      return printed.size() >= count;
    });
    return printed;
  }

  // Both clients handle their data updates until `held(collaboration)` is true for both.
  void UntilBothHold(const std::function<bool(const TCollaboration&)>& held) {
    // There is no null check here, so this is only called while both sessions exist. Each client
    // dispatches even after an earlier one failed `held`, because the `&&` skips only the test and
    // not the dispatch.
    SpinUntil([&] {
      bool all = true;
      for (TClientSession* each : {m_ann.get(), m_bob.get()}) {
        each->project.DispatchData();
        all = all && held(*CollaborationOf(each->project.ContentList.get()));
      }
      return all;
    });
  }
  static int NotesCount(const TCollaboration& collaboration) {
    // Dereferences the category unchecked, so it needs the collaboration content, with its Notes
    // category, to be loaded.
    return collaboration.FindCategory("Notes")->Count();
  }

  velmora::testserver::TestServerProcess m_server{{"--video", "none", "--audio", "none", "--data-interval-ms", "0"}};
  // Held by pointer, so a test can end one session while the other goes on.
  std::unique_ptr<TClientSession> m_ann, m_bob;
};

}  // namespace

TEST_F(TwoClientSession, WhatOneClientCreatesTheOtherSees) {
  // The second client sets its handlers before the first client creates anything. NewIcon prints
  // only for the icon named Tower, so the icon created at the end of the test adds no line.
  ASSERT_TRUE(m_bob->Run(std::string(kNames).append(R"(
    void NewIcon(CollaborationIcon@ icon) {
      if (icon.Name == "Tower") Script.Print("icon " + icon.Name + " by " + icon.Author + " " + (uint(icon.Color) == 0xFF123456));
    }
    void NewContent(CollaborationGenericContent@ c) {
      CollaborationIcon@ icon = Project.Collaboration.Icons.CollaborationIcon(0);
      Script.Print("content " + c.Name + " in " + c.Category + (icon.HasContent(c) ? " on " + icon.Name : ""));
    }
    void NewComment(CollaborationGenericContent@ c, CollaborationComment@ parent, CollaborationComment@ comment) {
      Script.Print("comment " + comment.Name + " on " + c.Name + (parent is null ? " at the top" : " under " + parent.Name) +
                   ": " + comment.Message);
    })"),
                         R"(
    @Project.Collaboration.Icons.OnNew = @NewIcon;
    @Project.Collaboration.OnNewContent = @NewContent;
    @Project.Collaboration.OnNewComment = @NewComment;)"));

  // CreateIcon's result is printed as "true". The colour is checked on the receiving side by the
  // NewIcon handler.
  ASSERT_TRUE(m_ann->Run(kNames, R"(
    Script.Print("" + Content().CreateIcon("Tower", "ann", ARGBToColor(0xFF123456), 9, "icon pw"));)"));
  EXPECT_EQ(m_ann->TakePrinted(), QStringList({"true"}));
  // The sender's count also grows only through the echoed notification, so waiting on both ensures
  // each model holds the icon.
  UntilBothHold([](const TCollaboration& c) { return c.Icons->Count() == 1; });
  EXPECT_EQ(m_bob->TakePrinted(), QStringList({"icon Tower by ann true"}));

  // The sender's own model follows its notifications too: the content goes on its icon.
  ASSERT_TRUE(m_ann->Run(kNames, R"(
    DataBlob@ data = Content().CreateData();
    data.WriteString("the plan");
    Script.Print("" + Content().CreateGenericContent("Notes", Project.Collaboration.Icons.CollaborationIcon(0), "Plan",
                                                     "ann", data, "content pw"));
    Content().DeleteData(data);)"));
  EXPECT_EQ(m_ann->TakePrinted(), QStringList({"true"}));
  UntilBothHold([](const TCollaboration& c) { return NotesCount(c) == 1; });
  // Icon 0 is the Tower icon, so the handler finds the new content on it through HasContent.
  EXPECT_EQ(m_bob->TakePrinted(), QStringList({"content Plan in Notes on Tower"}));

  // A new comment raises its event only where the content's comments were downloaded.
  ASSERT_TRUE(m_bob->Run(kNames, R"(
    Script.Print("" + Content().DownloadComments(FirstNote()).Count);
    DataBlob@ data = Content().DownloadData(FirstNote());
    Script.Print(data.ReadString());
    Content().DeleteData(data);)"));
  // No comment exists yet, so the download returns 0. The data blob reads back the string the
  // first client wrote.
  EXPECT_EQ(m_bob->TakePrinted(), QStringList({"0", "the plan"}));
  // Ann never downloaded the comments: her model takes no comment and raises nothing.
  ASSERT_TRUE(m_ann->Run(std::string(kNames).append(R"(
    void Seen(CollaborationGenericContent@ c, CollaborationComment@ parent, CollaborationComment@ comment) {
      Script.Print("seen " + comment.Name);
    })"),
                         R"(
    @Project.Collaboration.OnNewComment = @Seen;
    Script.Print("" + Content().CreateComment(FirstNote(), null, "Looks good", "ann", "Ship it", "comment pw"));
    Script.Print("" + Content().CanEdit(FirstNote(), "content pw") + " " + Content().CanEdit(FirstNote(), "guess"));)"));
  // CanEdit is true for the password the content was created with and false for any other.
  EXPECT_EQ(m_ann->TakePrinted(), QStringList({"true", "true false"}));
  // The first client never downloaded comments, so its Comments stays null and it holds at once.
  // The second waits for one comment. Content id 2 is the id this test expects the server to have
  // given Plan, and the lookup is not checked.
  UntilBothHold([](const TCollaboration& c) {
    const TCollaborationGenericContent* plan = c.FindCategory("Notes")->FindContent(2);
    return plan->Comments == nullptr || plan->Comments->Count() == 1;
  });
  EXPECT_EQ(m_bob->TakePrinted(), QStringList({"comment Looks good on Plan at the top: Ship it"}));
  // The updates come in order: once Ann holds a later icon, she has handled the comment too.
  ASSERT_TRUE(m_ann->Run(kNames, R"(Content().CreateIcon("Mast", "ann", ARGBToColor(0xFF000000), 1, "");)"));
  // Updates are handled in order, so once the first client holds this second icon it has also
  // handled the comment. An empty print then shows that Seen was never raised.
  UntilBothHold([](const TCollaboration& c) { return c.Icons->Count() == 2; });
  EXPECT_EQ(m_ann->TakePrinted(), QStringList());
}

TEST_F(TwoClientSession, AConferenceBetweenTwoClients) {
  FakePrograms programs;
  // Gives the test an xdg-mime program whose output is fixed by the given command.
  programs.Add("xdg-mime", "echo org.example.Caller.desktop");
  const std::string events = std::string(kNames).append(R"script(
    void Started(VelmoraConferenceModule@ m) { Script.Print("started"); }
    void Joined(VelmoraConferenceModule@ m, ConferenceUserList@ users, ConferenceMessageList@ messages) {
      Script.Print("joined with " + users.Count + " users, self " + Project.Conference.Self.Name + ", lecturer " +
                   Project.Conference.Lecturer.Name);
    }
    void UserJoined(ConferenceUserList@ users, ConferenceUser@ user) { Script.Print("user " + user.Name); }
    void Message(ConferenceMessageList@ messages, ConferenceMessage@ message) {
      string text = "message " + int(message.Type) + " by " + message.Author;
      ConferenceTextMessage@ said = cast<ConferenceTextMessage>(message);
      if (said !is null) text += ": " + said.Text;
      ConferenceShareMessage@ shared = cast<ConferenceShareMessage>(message);
      if (shared !is null) text += ": " + (shared.Content is null ? "nothing" : shared.Content.Name);
      Script.Print(text);
    }
    void Lecturer(Conference@ conference, ConferenceUser@ lecturer) {
      Script.Print("lecturer " + lecturer.Name + (conference.IsSelfLecturer() ? " (me)" : ""));
    }
    void Listen() {
      @Meeting().OnStart = @Started;
      @Meeting().OnJoin = @Joined;
      @Project.Conference.ConferenceUsers.OnJoin = @UserJoined;
      @Project.Conference.ConferenceMessages.OnNew = @Message;
      @Project.Conference.OnNewLecturer = @Lecturer;
    })script");
  // Both clients bind the same handlers before the conference starts, so each one sees the start.
  ASSERT_TRUE(m_ann->Run(events, "Listen();"));
  ASSERT_TRUE(m_bob->Run(events, "Listen();"));

  // The password passed to CanStart is checked both ways, and Start is given the same one.
  ASSERT_TRUE(m_ann->Run(kNames, R"(
    Script.Print("" + Meeting().CanStart("VelmoraAdmin2026") + " " + Meeting().CanStart("guess"));
    Meeting().Start("Ann", "meeting pw", "ann.call", true, "VelmoraAdmin2026");)"));
  EXPECT_EQ(m_ann->TakePrinted(), QStringList({"true false"}));
  EXPECT_EQ(PrintedBy(*m_ann, 2), QStringList({"started", "joined with 1 users, self Ann, lecturer Ann"}));
  // The second client sees only the start, because it has not joined yet.
  EXPECT_EQ(PrintedBy(*m_bob, 1), QStringList({"started"}));

  ASSERT_TRUE(m_bob->Run(kNames, R"(
    Script.Print("" + Meeting().CanJoin("meeting pw"));
    Meeting().Join("Bob", "meeting pw");)"));
  EXPECT_EQ(m_bob->TakePrinted(), QStringList({"true"}));
  // After the join the list holds two users and the lecturer is unchanged. The joiner also
  // receives a message for its own join.
  EXPECT_EQ(PrintedBy(*m_bob, 2), QStringList({"joined with 2 users, self Bob, lecturer Ann", "message 1 by Bob"}));
  // The first client gets that message before the user-joined event.
  EXPECT_EQ(PrintedBy(*m_ann, 2), QStringList({"message 1 by Bob", "user Bob"}));

  ASSERT_TRUE(m_bob->Run(kNames, R"(Meeting().SendMessage("Hello Ann");)"));
  // The sender receives its own text message too, and the cast to a text message exposes its text.
  EXPECT_EQ(PrintedBy(*m_ann, 1), QStringList({"message 0 by Bob: Hello Ann"}));
  EXPECT_EQ(PrintedBy(*m_bob, 1), QStringList({"message 0 by Bob: Hello Ann"}));

  // User 1 is the second user in the list, the one who joined last. It is taken unchecked.
  ASSERT_TRUE(m_ann->Run(kNames, R"(
    Meeting().ChangeLecturer(Project.Conference.ConferenceUsers.ConferenceUser(1));
    Meeting().TakeSnapshot();)"));
  // Both clients print the same three lines in the same order, but only the new lecturer sees
  // "(me)", from IsSelfLecturer.
  EXPECT_EQ(PrintedBy(*m_bob, 3), QStringList({"message 4 by Bob", "lecturer Bob (me)", "message 3 by Ann"}));
  EXPECT_EQ(PrintedBy(*m_ann, 3), QStringList({"message 4 by Bob", "lecturer Bob", "message 3 by Ann"}));

  // Bob shares a content that Ann made; both see it in the share message.
  ASSERT_TRUE(m_ann->Run(kNames, R"(Content().CreateGenericContent("Notes", null, "Agenda", "ann", null, "");)"));
  // The content has no icon and no data. Both models must hold it before it is shared.
  UntilBothHold([](const TCollaboration& c) { return NotesCount(c) == 1; });
  ASSERT_TRUE(m_bob->Run(kNames, R"(
    Meeting().ShareContent(FirstNote());)"));
  // The share message resolves to the shared content on both clients, so each prints its name.
  EXPECT_EQ(PrintedBy(*m_ann, 1), QStringList({"message 5 by Bob: Agenda"}));
  EXPECT_EQ(PrintedBy(*m_bob, 1), QStringList({"message 5 by Bob: Agenda"}));

  // Ann's session ends: Bob sees her leave, and he still leads.
  m_ann.reset();
  // Ending the first session closes its connection. The remaining client receives one message for
  // the leave.
  EXPECT_EQ(PrintedBy(*m_bob, 1), QStringList({"message 2 by Ann"}));
  EXPECT_EQ(ConferenceOf(m_bob->project)->Users().Items().size(), 1);
  // The remaining client is still lecturer, and CanStop is true for it.
  ASSERT_TRUE(m_bob->Run(kNames, R"(Script.Print("" + Project.Conference.IsSelfLecturer() + " " + Meeting().CanStop());)"));
  EXPECT_EQ(m_bob->TakePrinted(), QStringList({"true true"}));
}

}  // namespace velmora
