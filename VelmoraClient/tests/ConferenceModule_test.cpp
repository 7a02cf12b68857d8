// The conference module: the bytes of every conference command, the failures without a
// connection, null handles, the state machine of the started, stopped and join notifications
// with its events, the control it allows, and the call of the lecturer through the desktop's
// callto handler (stand-ins for xdg-mime and xdg-open on PATH).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "ConferenceWire.h"
#include "FakePrograms.h"
#include "ProjectFixture.h"
#include "ScriptHost.h"
#include "modules/CollaborationContents.h"
#include "modules/ConferenceContent.h"
#include "modules/ConferenceModule.h"
#include "project/ProjectUnit.h"
#include "streams/DataUpdates.h"

namespace velmora {

namespace {

using namespace conference_wire;

// Wraps the payload in a data stream chunk under the "velmora" extension and passes it to the
// project as a server notification. The empty default makes the bare notifications, such as 44 and
// 45 in the state tests.
void HandleData(TProject& project, uint8_t code, const std::vector<uint8_t>& payload = {}) {
  project.HandleUpdate(*TKyrnDataStreamChunk::Create("velmora", code, payload.data(), payload.size()));
}

// This machine's callto handler: a stand-in xdg-mime names org.example.Caller.desktop, whose
// program is "caller"; each question to xdg-mime adds a line to the file "asked".
class FakeCallToHandler {
 public:
  // Builds an XDG data home holding one desktop entry and adds an xdg-mime script to the
  // FakePrograms directory. That script records each run in "asked" and prints the entry's path.
  FakeCallToHandler() {
    QDir().mkpath(m_data.filePath("applications"));
    QFile desktop(m_data.filePath("applications/org.example.Caller.desktop"));
    // The Exec command's program, "caller", is the handler name the module derives. Start sends
    // it, and CanCallLecturer compares against it.
    if (desktop.open(QIODevice::WriteOnly)) desktop.write("[Desktop Entry]\nName=Caller\nExec=/opt/example/bin/caller --call %u\n");
    m_programs.Add("xdg-mime",
                   "echo x >> \"$(dirname \"$0\")/asked\"; echo /usr/share/applications/org.example.Caller.desktop");
    TCallToHandlerLookup::Process().Forget();  // this desktop is asked anew
  }
  // Forgetting again on destruction keeps this fixture's cached handler from carrying over into
  // later tests in the same process.
  ~FakeCallToHandler() { TCallToHandlerLookup::Process().Forget(); }
  // Counts the lines in "asked", one per run of xdg-mime. A missing file means xdg-mime never ran,
  // so the count is 0.
  int Asked() const {
    QFile file(m_programs.FilePath("asked"));
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
  }
  FakePrograms& Programs() { return m_programs; }

 private:
  QTemporaryDir m_data;
  // Declared after m_data because its initializer reads m_data's path, and members are initialized
  // in declaration order.
  ScopedEnvironment m_dataHome{"XDG_DATA_HOME", m_data.path().toUtf8()};
  FakePrograms m_programs;
};

// ---- commands ------------------------------------------------------------------------------------

class ConferenceCommands : public ServerTest {
 protected:
  // Connects, then gives the project its session objects over the live connection. A join listing
  // ann and bob makes User(0) and User(1) exist. CommandLog() then drains whatever setup sent, so
  // each case sees only its own commands.
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_project = std::make_unique<TProject>();
    GiveSessionObjects(*m_project, m_connection.get());
    HandleData(*m_project, 43, Bytes(JoinRecord({.Users = {"ann", "bob"}})));
    CommandLog();
  }
  // The project was handed the connection's pointer, so it is destroyed first, before anything
  // ServerTest::TearDown releases.
  void TearDown() override {
    m_project.reset();
    ServerTest::TearDown();
  }
  TConferenceModule& Module() { return *ConferenceModuleOf(*m_project); }
  // Only indices 0 (ann) and 1 (bob) exist after SetUp's join.
  TConferenceUser* User(int index) {
    return static_cast<TConferenceUser*>(ConferenceOf(*m_project)->Users().Items().at(index));
  }

  // Declared before m_project so it is built first and destroyed last. The join in SetUp already
  // runs the handler lookup, which must find this data home and script.
  FakeCallToHandler m_callTo;  // before the join, which asks for it
  std::unique_ptr<TProject> m_project;
};

}  // namespace

TEST_F(ConferenceCommands, EveryCommandSendsItsFieldsInWireOrder) {
  // Start sends the handler name found on the desktop ("caller" in the expected fields), not this
  // stored value. Setting a different value here shows the difference.
  Module().CallApplicationName = "stored.from.the.join";  // Start asks the desktop again
  // Both check commands answer byte 1, the only byte that means yes.
  SetAnswer("velmora", 5, 0, 0, {1});
  SetAnswer("velmora", 5, 1, 0, {1});
  // A generic content with id 7 and kind "Notes". ShareContent sends the kind first, then the id
  // as a 32-bit value.
  TCollaborationGenericContent shared(7, "Plan", "ann", nullptr, nullptr, 0, "Notes", nullptr);
  const struct {
    const char* Name;
    std::function<void()> Send;
    uint8_t Command;
    Record Fields;
  } cases[] = {
      {"CanStart", [&] { EXPECT_TRUE(Module().CanStart("start pw")); }, 0, {Str("start pw")}},
      {"CanJoin", [&] { EXPECT_TRUE(Module().CanJoin("join pw")); }, 1, {Str("join pw")}},
      {"Start", [&] { Module().Start("ann", "conf pw", "ann.call", true, "admin pw"); }, 2,
       {Str("ann"), Str("conf pw"), Str("ann.call"), Str("caller"), Bool(true), Str("127.0.0.1"),
        U32(uint32_t(m_server->port())), Str("admin pw")}},
      {"Stop", [&] { Module().Stop(); }, 3, {}},
      {"Join", [&] { Module().Join("carl", "conf pw"); }, 4, {Str("carl"), Str("conf pw")}},
      {"SendMessage", [&] { Module().SendMessage("héllo"); }, 5, {Str("héllo")}},
      {"ChangeLecturer", [&] { Module().ChangeLecturer(User(1)); }, 7, {Str("bob")}},
      {"BlockUser", [&] { Module().BlockUser(User(0)); }, 8, {Str("ann")}},
      {"GiveControlToUser", [&] { Module().GiveControlToUser(User(1)); }, 9, {Str("bob")}},
      {"ShareContent", [&] { Module().ShareContent(&shared); }, 6, {Str("Notes"), U32(7)}},
      {"TakeSnapshot", [&] { Module().TakeSnapshot(); }, 10, {}},
  };
  // Each case drains the log. A command that sends nothing, or sends extra commands, fails the
  // comparison. Every conference command uses category 5.
  for (const auto& c : cases) {
    c.Send();
    const TLoggedCommand expected{"velmora", 5, c.Command, Bytes(c.Fields)};
    EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>{expected}) << c.Name;
  }
}

TEST_F(ConferenceCommands, TheCheckCommandsSayYesOnlyForOne) {
  // Bytes 0, 2 and 255 all read as no, so only the exact value 1 is yes.
  for (const auto& [answer, yes] : {std::pair<uint8_t, bool>{1, true}, {0, false}, {2, false}, {255, false}}) {
    SetAnswer("velmora", 5, 0, 0, {answer});
    SetAnswer("velmora", 5, 1, 0, {answer});
    EXPECT_EQ(Module().CanStart("pw"), yes) << int(answer);
    EXPECT_EQ(Module().CanJoin("pw"), yes) << int(answer);
  }
  // An empty answer has no byte to read. CanStart throws the operation's text followed by the read
  // step's text.
  SetAnswer("velmora", 5, 0, 0, {});
  EXPECT_EQ(ErrorOf([&] { Module().CanStart("pw"); }),
            "Impossible to check password to start conference. Impossible to read result.");
}

TEST_F(ConferenceCommands, NullHandlesAndContentsOfOtherKindsSendNothing) {
  Module().ChangeLecturer(nullptr);
  Module().BlockUser(nullptr);
  Module().GiveControlToUser(nullptr);
  Module().ShareContent(nullptr);
  // An icon content is not a generic content, and ShareContent sends nothing for it.
  const TCollaborationIconContent icon(3, "Icon", "ann", 0xFF102030, 5, {}, nullptr, nullptr);
  Module().ShareContent(&icon);
  TestScriptHost host;
  RegisterWithConferenceModule(*m_project, *host);
  ASSERT_TRUE(host.Run(R"(
    void main() {
      ConferenceModule.ChangeLecturer(null);
      ConferenceModule.BlockUser(null);
      ConferenceModule.GiveControlToUser(null);
      ConferenceModule.ShareContent(null);
      ConferenceModule.BlockUser(Project.Conference.ConferenceUsers.ConferenceUser(0));
    })"))
      << host.Log().toStdString();
  // Of everything above, only the script's BlockUser of user 0 reaches the server, carrying "ann".
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({{"velmora", 5, 8, Bytes({Str("ann")})}}));
  // Drops whatever the script registered with the project before host, a local, goes out of scope.
  m_project->ClearScriptEvents();
}

// Without a connection each command fails at its first field (Stop and TakeSnapshot at their
// creation) and sends nothing.
TEST(ConferenceCommandsOffline, EachCommandFailsWithItsFirstStep) {
  // No connection is given, so each command's builder fails on its first write and throws that
  // step's text.
  TProject project;
  GiveSessionObjects(project);
  TConferenceModule& module = *ConferenceModuleOf(project);
  TConferenceUser user("ann");
  TCollaborationGenericContent shared(7, "Plan", "ann", nullptr, nullptr, 0, "Notes", nullptr);
  const struct {
    std::function<void()> Send;
    std::string Failure;
  } cases[] = {
      {[&] { module.CanStart("pw"); }, "Impossible to check password to start conference. Impossible to write the password."},
      {[&] { module.CanJoin("pw"); }, "Impossible to check password to join conference. Impossible to write the password."},
      {[&] { module.Start("a", "b", "c", false, "d"); }, "Impossible to start conference. Impossible to write the username."},
      {[&] { module.Stop(); }, "Impossible to create the command to send to the server."},
      {[&] { module.Join("a", "b"); }, "Impossible to join conference. Impossible to write the username."},
      {[&] { module.SendMessage("m"); }, "Impossible to send conference message. Impossible to write the message."},
      {[&] { module.ChangeLecturer(&user); },
       "Impossible to change conference lecturer. Impossible to write the user name."},
      {[&] { module.BlockUser(&user); }, "Impossible to block user. Impossible to write the user name."},
      {[&] { module.GiveControlToUser(&user); }, "Impossible to give control to user. Impossible to write the user name."},
      {[&] { module.TakeSnapshot(); }, "Impossible to create the command to send to the server."},
      {[&] { module.ShareContent(&shared); }, "Impossible to share content. Impossible to write content type."},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.Send), c.Failure);
}

// ---- state -------------------------------------------------------------------------------------------

namespace {

class ConferenceState : public BoundLibraries {
 protected:
  // Each of the four script handlers prints one line. Started prints the module's Started flag as
  // it stands when the event fires.
  void SetUp() override {
    GiveSessionObjects(m_project);
    RegisterWithConferenceModule(m_project, *m_host);
    ASSERT_TRUE(m_host.Run(R"(
      void Started(VelmoraConferenceModule@ c) { Script.Print("start " + (c.Started ? "on" : "off")); }
      void Stopped(VelmoraConferenceModule@ c) { Script.Print("stop"); }
      void Joined(VelmoraConferenceModule@ c, ConferenceUserList@ users, ConferenceMessageList@ messages) {
        Script.Print("join " + users.Count);
      }
      void Refused(VelmoraConferenceModule@ c, ConferenceJoinErrorType error) { Script.Print("error " + int(error)); }
      void main() {
        @ConferenceModule.OnStart = @Started;
        @ConferenceModule.OnStop = @Stopped;
        @ConferenceModule.OnJoin = @Joined;
        @ConferenceModule.OnJoinError = @Refused;
      })"))
        << m_host.Log().toStdString();
  }
  // m_host is declared after m_project, so it is destroyed first. Clearing here keeps the project
  // from holding handlers of a host that is already gone.
  void TearDown() override { m_project.ClearScriptEvents(); }

  void Handle(uint8_t code, const std::vector<uint8_t>& payload = {}) { HandleData(m_project, code, payload); }
  // Content 19: the version byte, then the started flag.
  void ConferenceContent(bool started) {
    const std::vector<uint8_t> body = Bytes({U8(1), Bool(started)});
    TKyrnBlobPtr reply = BlobOf(body);
    m_project.ParseContent(19, reply.get());
  }
  TConferenceModule& Module() { return *ConferenceModuleOf(m_project); }

  TProject m_project;
  TestScriptHost m_host;
};

}  // namespace

// The steps run in order on one module. A stop fires its event even when idle. OnStart fires only
// on a change to started, whether from 44 or content 19. A join sets started without OnStart. A
// refusal keeps the state and reports only the low byte.
TEST_F(ConferenceState, NotificationsMoveTheStateAndFireTheirEvents) {
  const std::vector<uint8_t> join = Bytes(JoinRecord({.CallId = "bob.call", .Snapshot = true, .Users = {"ann", "bob"}}));
  const std::vector<uint8_t> joinOther = Bytes(JoinRecord({.CallId = "carl.call", .Users = {"carl"}}));
  const struct {
    const char* What;
    std::function<void()> Do;
    bool Started;
    QStringList Events;
  } steps[] = {
      {"stopped while idle", [&] { Handle(45); }, false, {"stop"}},
      {"content 19 says no", [&] { ConferenceContent(false); }, false, {}},
      {"started", [&] { Handle(44); }, true, {"start on"}},
      {"started again", [&] { Handle(44); }, true, {}},
      {"content 19 says yes while started", [&] { ConferenceContent(true); }, true, {}},
      {"stopped", [&] { Handle(45); }, false, {"stop"}},
      {"content 19 says yes", [&] { ConferenceContent(true); }, true, {"start on"}},
      {"stopped again", [&] { Handle(45); }, false, {"stop"}},
      {"joined: no OnStart", [&] { Handle(43, join); }, true, {"join 2"}},
      {"joined while started", [&] { Handle(43, joinOther); }, true, {"join 1"}},
      {"join refused", [&] { Handle(43, Bytes({U32(3)})); }, true, {"error 3"}},
      {"only the low byte is the error", [&] { Handle(43, Bytes({U32(0x0102)})); }, true, {"error 2"}},
      {"stopped after the join", [&] { Handle(45); }, false, {"stop"}},
      {"join refused while idle", [&] { Handle(43, Bytes({U32(1)})); }, false, {"error 1"}},
  };
  for (const auto& step : steps) {
    // Only the lines printed during this step are compared, so earlier events do not count.
    const qsizetype before = m_host.Printed().size();
    step.Do();
    EXPECT_EQ(Module().IsStarted, step.Started) << step.What;
    EXPECT_EQ(m_host.Printed().mid(before), step.Events) << step.What;
  }
}

// With UserName equal to AdminName, the local user is the conference's admin, which is what lets
// CanStop turn true after the join.
TEST_F(ConferenceState, AJoinStoresTheCallDataAndPermissionsUntilTheStop) {
  EXPECT_FALSE(Module().CanTakeSnapshot());
  EXPECT_FALSE(Module().CanStop()) << "no local user known yet";
  Handle(43, Bytes(JoinRecord({.CallId = "bob.call", .CallApplication = "org.example.Caller", .Control = false,
                               .Snapshot = true, .UserName = "bob", .AdminName = "bob"})));
  EXPECT_EQ(Module().CallId, "bob.call");
  EXPECT_EQ(Module().CallApplicationName, "org.example.Caller");
  EXPECT_FALSE(Module().ControlPermission);
  EXPECT_TRUE(Module().CanTakeSnapshot());
  EXPECT_TRUE(Module().CanStop());

  // A four-byte payload is read as a refusal code, not a join record, so the stored call data
  // stays.
  Handle(43, Bytes({U32(3)}));  // a refusal changes nothing
  EXPECT_EQ(Module().CallId, "bob.call");
  EXPECT_TRUE(Module().CanTakeSnapshot());

  // The stop clears the call id, the application and the snapshot permission, but not the user
  // names behind CanStop.
  Handle(45);
  EXPECT_EQ(Module().CallId, "");
  EXPECT_EQ(Module().CallApplicationName, "");
  EXPECT_FALSE(Module().CanTakeSnapshot());
  EXPECT_TRUE(Module().CanStop()) << "the stop leaves the conference model as it is";
  ASSERT_TRUE(m_host.Run(R"(
    void main() {
      Script.Print((ConferenceModule.Started ? "started" : "idle") + " " + (ConferenceModule.CanStop() ? "stop" : "-") +
                   " " + (ConferenceModule.CanTakeSnapshot() ? "snap" : "-") + " " + (ConferenceModule.Enabled ? "on" : "off"));
    })"))
      << m_host.Log().toStdString();
  // "off": no permission word (content 6) was parsed in this test, so the module is not enabled.
  EXPECT_EQ(m_host.Printed().last(), "idle stop - off");
}

// Bytes(reply, cut) keeps only the fields before cut. Cut 0 is an empty payload, which fails on
// the first field. Every cut fails with that missing field's text, and none sets IsStarted or
// fires an event.
TEST_F(ConferenceState, AJoinReplyCutBeforeAnyFieldFailsWithItsTextAndChangesNoState) {
  const Record reply = JoinRecord({.Users = {"ann", "bob"}});
  for (size_t cut = 0; cut < reply.size(); ++cut) {
    const qsizetype before = m_host.Printed().size();
    EXPECT_EQ(ErrorOf([&] { Handle(43, Bytes(reply, cut)); }), reply[cut].Failure) << "cut before field " << cut;
    EXPECT_FALSE(Module().IsStarted) << cut;
    EXPECT_EQ(m_host.Printed().size(), before) << "no event, cut before field " << cut;
  }
  // The fields read before the failure stay.
  EXPECT_EQ(Module().CallId, "lecturer.call");
  // The last pass cut only the final field, so CallId and SnapshotPermission read earlier in that
  // pass stay set.
  EXPECT_TRUE(Module().SnapshotPermission);
  // A content 19 with only the version byte fails on the missing started flag.
  EXPECT_EQ(ErrorOf([&] { m_project.ParseContent(19, BlobOf({1}).get()); }),
            "Impossible to read if a conference is started.");
}

// The cases build on each other. AllowsControl is false only while started without the control
// right and without being the admin. For example, 45 then 44 gives started with no join, so
// control is not allowed.
TEST_F(ConferenceState, TheControlStatusIsWithheldOnlyWhileAConferenceRunsWithoutRights) {
  const struct {
    const char* What;
    std::function<void()> Setup;
    bool Allows;
  } cases[] = {
      {"no conference", [&] { Handle(45); }, true},
      {"started, not joined", [&] { Handle(45); Handle(44); }, false},
      {"joined with control", [&] { Handle(43, Bytes(JoinRecord({.Control = true}))); }, true},
      {"joined without control", [&] { Handle(43, Bytes(JoinRecord({.Control = false}))); }, false},
      {"joined as the lecturer", [&] {
         Handle(43, Bytes(JoinRecord({.Control = false, .UserName = "bob", .AdminName = "bob"})));
       }, true},
      {"stopped", [&] { Handle(45); }, true},
  };
  for (const auto& c : cases) {
    c.Setup();
    EXPECT_EQ(Module().AllowsControl(), c.Allows) << c.What;
    for (uint8_t status : {ControlNone, ControlOnRequestInactive, ControlOnRequestPending, ControlOnRequestActive,
                           ControlAlways}) {
      m_project.ControlStatus = status;
      // When control is not allowed, the first two statuses in the list (ControlNone,
      // ControlOnRequestInactive) read as ControlNone. Pending, Active and Always pass through
      // unchanged.
      const bool withheld = !c.Allows && status <= ControlOnRequestInactive;
      EXPECT_EQ(m_project.ScriptControlStatus(), withheld ? uint8_t(ControlNone) : status) << c.What << " " << int(status);
    }
  }
}

TEST_F(ConferenceState, ThePermissionWordEnablesTheModuleWithBit12) {
  for (const auto& [word, enabled] : {std::pair<uint16_t, bool>{0x1000, true}, {0xEFFF, false}, {0xFFFF, true}}) {
    // Content 6 is version 2 followed by the 16-bit word, high byte first. 0x1000 sets only bit
    // 12, and 0xEFFF clears only bit 12.
    const std::vector<uint8_t> body = Bytes({U8(2), Field{{uint8_t(word >> 8), uint8_t(word)}, ""}});
    m_project.ParseContent(6, BlobOf(body).get());
    EXPECT_EQ(Module().GetEnabled(), enabled) << word;
  }
}

// ---- calling the lecturer ----------------------------------------------------------------------------

namespace {

class LecturerCall : public ConferenceState {
 protected:
  void SetUp() override {
    // The base SetUp first registers the script handlers. Then xdg-open is added beside the
    // xdg-mime of m_callTo.
    ConferenceState::SetUp();
    // Writes its argument count and arguments, one a line, once complete.
    m_programs.Add("xdg-open", "f=\"$(dirname \"$0\")/opened\"; printf '%s\\n' \"$#\" \"$@\" > \"$f.part\" && mv \"$f.part\" \"$f\"");
  }
  // The script writes a .part file and then renames it, so once "opened" exists its contents are
  // complete.
  QByteArray Opened() {
    QFile file(m_programs.FilePath("opened"));
    SpinUntil([&] { return file.exists(); });
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  int Asked() const { return m_callTo.Asked(); }

  FakeCallToHandler m_callTo;
  // Bound after m_callTo is constructed, since it is declared after it.
  FakePrograms& m_programs = m_callTo.Programs();
};

}  // namespace

// A lecturer is callable only with a non-empty id free of spaces, tabs and other control or
// separator characters. The application must also equal the derived program name "caller" exactly.
TEST_F(LecturerCall, TheLecturerCanBeCalledOnlyWithAUsableIdAndTheSameHandler) {
  const struct {
    QString CallId;
    QString Application;
    bool Callable;
  } cases[] = {
      {"bob.call", "caller", true},
      {"", "caller", false},
      {"bob.call", "", false},
      {"bob.call", "Caller", false},  // letter case counts
      {"bob.call", "org.example.Caller", false},  // the desktop file's name is not the program's
      {"bob.call", "/opt/example/bin/caller", false},
      {"bob call", "caller", false},
      {"bob\tcall", "caller", false},
      {QString("bob") + QChar(0x7F), "caller", false},
      {QString("bob") + QChar(0x2028), "caller", false},
  };
  for (const auto& c : cases) {
    Module().CallId = c.CallId;
    Module().CallApplicationName = c.Application;
    EXPECT_EQ(Module().CanCallLecturer(), c.Callable) << c.CallId.toStdString() << " " << c.Application.toStdString();
  }
  // The first CanCallLecturer ran xdg-mime; every later check reused its answer.
  EXPECT_EQ(Asked(), 1) << "once, however often the script asks";

  // The next session keeps the answer: the handler is looked up once per process.
  m_programs.Add("xdg-mime", "echo x >> \"$(dirname \"$0\")/asked\"; exit 1");
  for (int session = 0; session < 3; ++session) {
    TProject next;
    GiveSessionObjects(next);
    HandleData(next, 43, Bytes(JoinRecord({.CallId = "bob.call", .CallApplication = "caller", .Users = {"ann"}})));
    EXPECT_TRUE(ConferenceModuleOf(next)->CanCallLecturer()) << "session " << session;
  }
  EXPECT_EQ(Asked(), 1) << "once for the process";
}

// On a machine without xdg-mime and xdg-open nothing is started: every join result with call
// data, in session after session, and every call leave the descriptors as they were (a start
// that fails leaves one behind in Qt 6.4).
TEST_F(LecturerCall, WithoutTheDesktopProgramsNothingIsStarted) {
  // Forget makes the next lookup run against this PATH, where neither program can be found.
  const FakePrograms bare;  // first on PATH, holding neither program
  TCallToHandlerLookup::Process().Forget();
  // Counts the entries in /proc/self/fd, one per open descriptor of this process.
  auto descriptors = [] { return QDir("/proc/self/fd").entryList(QDir::System | QDir::NoDotAndDotDot).size(); };
  const std::vector<uint8_t> join =
      Bytes(JoinRecord({.CallId = "bob.call", .CallApplication = "caller", .Users = {"ann"}}));
  // The first join and check happen before the count is taken, so any one-time cost is not
  // counted.
  HandleData(m_project, 43, join);
  EXPECT_FALSE(Module().CanCallLecturer());
  const qsizetype before = descriptors();
  for (int session = 0; session < 20; ++session) {
    TProject next;
    GiveSessionObjects(next);
    HandleData(next, 43, join);
    EXPECT_FALSE(ConferenceModuleOf(next)->CanCallLecturer());
    EXPECT_FALSE(ConferenceModuleOf(next)->CallLecturer());
  }
  EXPECT_EQ(descriptors(), before);
  // The recording xdg-mime from m_callTo never ran while bare was in effect.
  EXPECT_EQ(Asked(), 0);
}

// A join that brings call data has the handler looked up at once, off the UI thread: the
// join does not wait for xdg-mime.
TEST_F(LecturerCall, AJoinWithCallDataAsksForTheHandlerInTheBackground) {
  const QString go = m_programs.FilePath("go");
  // This xdg-mime records its run, then blocks until the "go" file exists. Only then does it print
  // the desktop entry.
  m_programs.Add("xdg-mime", "echo x >> \"$(dirname \"$0\")/asked\"; while [ ! -e '" + go.toUtf8() +
                                 "' ]; do sleep 0.02; done; echo org.example.Caller.desktop");
  Handle(43, Bytes(JoinRecord({.CallId = "bob.call", .CallApplication = "caller", .Users = {"ann"}})));
  // The join's event was already printed while xdg-mime was still blocked.
  EXPECT_EQ(m_host.Log().count("join 1"), 1) << "the join went on";
  SpinUntil([&] { return Asked() == 1; });
  ASSERT_EQ(Asked(), 1) << "asked without the script asking";
  // Creating "go" lets the blocked lookup finish. CanCallLecturer then answers true, and Asked
  // stays 1, so the check uses the background result rather than asking again.
  QFile(go).open(QIODevice::WriteOnly);
  EXPECT_TRUE(Module().CanCallLecturer());
  EXPECT_EQ(Asked(), 1);
}

TEST_F(LecturerCall, TheCallOpensOnePercentEncodedAddressWithoutAShell) {
  // The id is full of shell syntax, including a touch command.
  Module().CallId = "bob+1/x?;$(touch${IFS}pwned)&`id`";
  ASSERT_TRUE(Module().CallLecturer());
  EXPECT_EQ(Opened(), "1\ncallto://bob%2B1%2Fx%3F%3B%24%28touch%24%7BIFS%7Dpwned%29%26%60id%60\n");
  // No file from the id's touch appears in the programs directory or the working directory, so no
  // shell read the id.
  EXPECT_FALSE(QFile::exists(m_programs.FilePath("pwned")));
  EXPECT_FALSE(QFile::exists("pwned"));
}

TEST_F(LecturerCall, AnIdNoAddressMayCarryOpensNothing) {
  // An empty id, a space, a newline or a NUL each make CallLecturer return false.
  for (const QString& id : {QString(), QString("bob call"), QString("bob\ncall"), QString("bob") + QChar(0)}) {
    Module().CallId = id;
    EXPECT_FALSE(Module().CallLecturer()) << id.toStdString();
  }
  ASSERT_TRUE(m_host.Run("void main() { ConferenceModule.CallLecturer(); }")) << m_host.Log().toStdString();
  // A program started by the calls would run now or have written its file: no wait shows more.
  const bool running = m_programs.AnyRunning();
  EXPECT_FALSE(running || QFile::exists(m_programs.FilePath("opened")));
}

}  // namespace velmora
