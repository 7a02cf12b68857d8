// A hostile session end to end: a session script that opens modal windows, deletes controls and
// keeps handles to list items, models, the selected instance, collaboration icons and conference
// users to read them later, against a server whose data channel sends random, cut and
// well-formed updates of every kind the client frees or replaces, and ends the session by
// dropping a channel or the whole connection at a random moment. Reproducible: fixed seeds, a
// bounded number of rounds. Every round must end on the start screen with no engine warning
// (and, in the sanitizer build, no report).
#include <QTemporaryDir>

#include "SessionFixture.h"

using namespace velmora;

namespace {

const char* const kHostileScript = R"(
uint Seed = kSeed;
int Random(int n) {
  Seed = Seed * 1103515245 + 12345;
  return int((Seed >> 16) % uint(n));
}

array<Model@> KeptModels;
array<ModelInstance@> KeptInstances;
array<CollaborationIcon@> KeptIcons;
array<ConferenceUser@> KeptUsers;
array<Control@> KeptControls;
Window@ Modal;

// Keeps at most 32 handles of a kind, the newest.
void Trim() {
  while (KeptModels.length() > 32) KeptModels.removeAt(0);
  while (KeptInstances.length() > 32) KeptInstances.removeAt(0);
  while (KeptIcons.length() > 32) KeptIcons.removeAt(0);
  while (KeptUsers.length() > 32) KeptUsers.removeAt(0);
  while (KeptControls.length() > 32) KeptControls.removeAt(0);
}

void Selected(VelmoraEditModule@ Caller, ModelInstance@ Instance) {
  if (Instance !is null) KeptInstances.insertLast(Instance);
}
void NewIcon(CollaborationIcon@ Icon) { KeptIcons.insertLast(Icon); }
void Joined(ConferenceUserList@ Users, ConferenceUser@ User) { KeptUsers.insertLast(User); }

void CloseModal(Object@ Caller) {
  if (Modal !is null) Modal.Close();
}

// A modal window that a later event closes; the script goes on after it.
void OpenModal() {
  @Modal = MainContainer.CreateChildWindow();
  Script.SetDelayedEvent(20 + Random(300), @CloseModal);
  Modal.ShowModal();
  Script.AuthorName = "after the modal window";
}

void AddControls() {
  for (int i = Random(6); i > 0; --i) {
    Control@ parent = MainContainer;
    if (KeptControls.length() > 0 && Random(2) == 0) @parent = KeptControls[Random(KeptControls.length())];
    Panel@ panel = Panel(parent);
    panel.Align = Align::Top;
    panel.Height = 10 + Random(40);
    KeptControls.insertLast(panel);
    if (Random(2) == 0) {
      Button@ button = Button(panel);
      button.Text = "b";
      KeptControls.insertLast(button);
    }
  }
}

void DeleteControls() {
  if (Random(8) == 0) {
    MainContainer.DeleteChildren();
  } else if (KeptControls.length() > 0) {
    MainContainer.DeleteChild(KeptControls[Random(KeptControls.length())]);
  }
}

void KeepItems() {
  ModelList@ models = Project.Models;
  if (models !is null && models.Count > 0) KeptModels.insertLast(models.Model(Random(models.Count)));
  ModelInstance@ selected = Project.Actions.Edit.SelectedInstance;
  if (selected !is null) KeptInstances.insertLast(selected);
  Collaboration@ collaboration = Project.Collaboration;
  if (collaboration !is null) {
    CollaborationIconList@ icons = collaboration.Icons;
    if (icons.Count > 0) KeptIcons.insertLast(icons.CollaborationIcon(Random(icons.Count)));
  }
  Conference@ conference = Project.Conference;
  if (conference !is null) {
    ConferenceUserList@ users = conference.ConferenceUsers;
    if (users.Count > 0) KeptUsers.insertLast(users.ConferenceUser(Random(users.Count)));
  }
}

// Reads one kept handle of each kind; a stale one is a script exception that ends this event.
void ReadKept() {
  string seen;
  if (KeptInstances.length() > 0) {
    ModelInstance@ instance = KeptInstances[Random(KeptInstances.length())];
    seen += " " + instance.ModelID + " " + instance.PositionX + " " + instance.YawAngle;
  }
  if (KeptModels.length() > 0) seen += " " + KeptModels[Random(KeptModels.length())].Name;
  if (KeptIcons.length() > 0) seen += " " + KeptIcons[Random(KeptIcons.length())].Name;
  if (KeptUsers.length() > 0) seen += " " + KeptUsers[Random(KeptUsers.length())].Name;
  if (KeptControls.length() > 0) seen += " " + KeptControls[Random(KeptControls.length())].Width;
  Script.AuthorName = seen;
}

void ReplaceLists() {
  const array<ProjectInfo> kinds = {ProjectInfo::Cameras, ProjectInfo::Roads, ProjectInfo::Scenarii,
                                    ProjectInfo::Contexts, ProjectInfo::ModelVisibility, ProjectInfo::Models,
                                    ProjectInfo::CollaborationContent, ProjectInfo::Conference};
  Project.Update(kinds[Random(kinds.length())]);
}

// An object of the script's own in the model list, freed while the list still names it.
void ForeignModel() {
  VelmoraCollaborationContentModule@ content = Project.Actions.Collaboration.Content;
  DataBlob@ data = content.CreateData();
  List@ models = Project.Models;
  models.Add(data);
  content.DeleteData(data);
}

void Tick(Object@ Caller) {
  Script.SetDelayedEvent(10 + Random(40), @Tick);
  Trim();
  switch (Random(10)) {
    case 0: OpenModal(); break;
    case 1: AddControls(); break;
    case 2: DeleteControls(); break;
    case 3: case 4: KeepItems(); break;
    case 5: case 6: ReadKept(); break;
    case 7: ReplaceLists(); break;
    case 8: ForeignModel(); break;
    default: if (Random(15) == 0) Connection.Disconnect(); break;
  }
}

void main() {
  @Project.Actions.Edit.OnSelectionChange = @Selected;
  if (Project.Collaboration !is null) @Project.Collaboration.Icons.OnNew = @NewIcon;
  if (Project.Conference !is null) @Project.Conference.ConferenceUsers.OnJoin = @Joined;
  AddControls();
  Script.SetDelayedEvent(20, @Tick);
}
)";

// The engine's warnings among the lines of the debug memo (the package is in debug mode).
QStringList EngineWarnings(const QStringList& lines) {
  QStringList warnings;
  for (const QString& line : lines) {
    if (line.contains(" : WARN : ") || line.contains("** WARNING **")) warnings.append(line);
  }
  return warnings;
}

}  // namespace

TEST_F(MainFormTest, RandomScriptsAgainstAChaoticServerAlwaysReturnToTheStartScreen) {
  QTemporaryDir scripts;
  ASSERT_TRUE(scripts.isValid());
  const std::string folder = WriteSessionPackage(scripts, kHostileScript).toStdString();
  constexpr int kRounds = 8;
  int roundsThatRan = 0;  // rounds whose script ran (others ended during the preparation)
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string seed = std::to_string(20261214 + round);
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(std::vector<std::string>{
        "--video", round % 2 == 0 ? "h264" : "none", "--width", "160", "--height", "120", "--audio", "none",
        "--data", "on", "--data-interval-ms", "20", "--chaos", seed, "--script-folder", folder, "--script-debug", "1",
        "--script-constants", "const uint kSeed = " + seed + ";"});
    ASSERT_TRUE(m_server->started()) << m_server->error();
    const QString address = QString("kyrn://127.0.0.1:%1").arg(m_server->port());
    if (m_form == nullptr) {
      OpenMainForm({address});
    } else {
      m_form->ConnectToServer(address);
    }
    // The session is prepared and mostly runs, then ends by the server's hand or the script's
    // (at times already during the preparation), and the start screen shows again.
    bool started = false, ran = false;
    ASSERT_TRUE(SpinUntil(
        [&] {
          ran = ran || SessionRunning();
          started = started || ran || m_form->IsPreparing();
          return started && BackAtStart();
        },
        60000));
    roundsThatRan += ran ? 1 : 0;
    const QStringList warnings = EngineWarnings(m_form->ContentScreen().DebugLinesOldestFirst());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    m_server.reset();
  }
  EXPECT_GE(roundsThatRan, kRounds / 2);
}

// ---- a server that answers slowly or a byte at a time, against a script's command loop -----------

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>

#include <KyrnScriptCallClock.h>

namespace {

// After kDelayMs the script has the server answer slowly or trickle its answers a byte at a
// time (kFault, through the test extension's 0/3), then sends commands of kFields fields in a
// loop, call after call.
const char* const kSlowServerScript = R"(
DataBlob@ TestCommand(uint8 command) {
  DataBlob@ blob = Project.Actions.CustomCommands.CreateCustomCommand("test");
  blob.WriteUInt8(0);
  blob.WriteUInt8(command);
  return blob;
}

void Send(DataBlob@ command) {
  CustomCommandModule@ custom = Project.Actions.CustomCommands;
  custom.DeleteCustomCommandResponse(custom.SendExecuteCustomCommand(command));
  custom.DeleteCustomCommand(command);
}

void Loop(Object@ Caller) {
  Script.SetDelayedEvent(10, @Loop);
  for (int i = 0; i < 8; ++i) {
    DataBlob@ echo = TestCommand(1);
    for (int k = 0; k < kFields; ++k) echo.WriteUInt(k);
    Send(echo);
  }
}

void Start(Object@ Caller) {
  DataBlob@ fault = TestCommand(3);
  fault.WriteString(kFault);
  Send(fault);
  Loop(null);
}

void main() { Script.SetDelayedEvent(kDelayMs, @Start); }
)";

// The longest time the window's thread went without serving its event loop, while it runs.
class TEventLoopHolds {
 public:
  TEventLoopHolds() {
    m_last.start();
    QObject::connect(&m_beat, &QTimer::timeout, [this] {
      m_longest = std::max(m_longest, m_last.restart());
    });
    m_beat.start(5);
  }
  qint64 LongestMs() const { return m_longest; }

 private:
  QTimer m_beat;
  QElapsedTimer m_last;
  qint64 m_longest = 0;
};

}  // namespace

TEST_F(MainFormTest, AScriptLoopAgainstASlowOrTricklingServerEndsAtItsCallsLimit) {
  // A call limit of 3 s, about one answer's time-out, keeps the rounds short.
  const std::chrono::milliseconds limit = KyrnScriptCallLimit();
  KyrnSetScriptCallLimit(std::chrono::seconds(3));
  struct TRestoreLimit {
    std::chrono::milliseconds Limit;
    ~TRestoreLimit() { KyrnSetScriptCallLimit(Limit); }
  } restore{limit};
  QTemporaryDir scripts;
  ASSERT_TRUE(scripts.isValid());
  const std::string folder = WriteSessionPackage(scripts, kSlowServerScript).toStdString();
  // The start screen first; every round connects from there.
  OpenMainForm({});
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  constexpr int kRounds = 4;
  std::mt19937 random(20261215);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool slow = random() % 2 == 0;
    const std::string constants =
        "const string kFault = \"" +
        (slow ? "slow-answers:" + std::to_string(200 + random() % 2800)
              : "trickle-answers:" + std::to_string(20 + random() % 280)) +
        "\"; const int kFields = " + std::to_string(random() % 12) +
        "; const int kDelayMs = " + std::to_string(random() % 300) + ";";
    SCOPED_TRACE(constants);
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(std::vector<std::string>{
        "--video", "none", "--audio", "none", "--data", "on", "--script-folder", folder, "--script-debug", "1",
        "--script-constants", constants});
    ASSERT_TRUE(m_server->started()) << m_server->error();
    m_form->ConnectToServer(QString("kyrn://127.0.0.1:%1").arg(m_server->port()));
    bool ran = false;
    ASSERT_TRUE(SpinUntil([&] { return ran = ran || SessionRunning(); }, 30000));
    // The loop's call runs out of time (at the latest when an answer cannot come in what the
    // call has left), the session ends with it, and the start screen shows again.
    const TEventLoopHolds holds;
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }, 60000));
    const QStringList lines = m_form->ContentScreen().DebugLinesOldestFirst();
    EXPECT_TRUE(lines.filter(" : WARN : ").isEmpty()) << lines.join("\n").toStdString();
    std::cout << "[ holds    ] round " << round << ": the window's thread was held at most " << holds.LongestMs()
              << " ms\n";
    m_server.reset();
  }
}
