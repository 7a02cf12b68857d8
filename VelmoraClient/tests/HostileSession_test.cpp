// A hostile session end to end: a session script that opens modal windows (in main(), in
// data handlers, in delayed events, in destructors and in OnDisconnect, some that nothing but
// the end of the session closes), deletes controls, keeps handles to list items, models, the
// selected instance, collaboration icons and conference users to read them later, holds
// objects whose destructors loop, set delayed events, make windows and give controls handlers,
// has natives call it back from sorts, searches and comparisons (of arrays and of a tree) that
// change what the native works on, wait or close windows, and runs natives that work long,
// against a server whose data channel sends random, cut and well-formed updates of every kind
// the client frees or replaces, and ends the session by dropping a channel or the whole
// connection at a random moment. Reproducible: fixed seeds, a bounded number of rounds. Every
// session must end on the start screen with no engine warning, no script window left and the
// script's OnDisconnect run (and, in the sanitizer build, no report).
#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <KyrnLiveObjects.h>
#include <KyrnScriptGUIControls.h>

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
  while (Evils.length() > 8) Evils.removeAt(0);
}

void CloseModal(Object@ Caller) {
  if (Modal !is null) Modal.Close();
}
void LateClicked(Object@ Caller) { Script.Print("clicked"); }
void Later(Object@ Caller) { Script.AuthorName = "later"; }
CloseAction Closing(Control@ Caller) { Script.Print("closing"); return CloseAction::Normal; }

// A modal window that a later event closes or, without a closer, only the end of the session;
// the script goes on after it.
void OpenModal(bool closer) {
  @Modal = MainContainer.CreateChildWindow();
  if (closer) Script.SetDelayedEvent(20 + Random(300), @CloseModal);
  Modal.ShowModal();
  Script.AuthorName = "after the modal window";
}

// Objects whose destructors misbehave: they loop, set delayed events, make windows, give
// controls handlers, wait for the user. They end when the script drops them, when a control
// whose handler holds them goes, or with the script.
class Evil {
  int Kind;
  Evil(int kind) { Kind = kind; }
  void Clicked(Object@ Caller) { Script.Print("evil clicked"); }
  ~Evil() {
    if (Kind == 0) {
      while (true) {}
    } else if (Kind == 1) {
      Script.SetDelayedEvent(10 + Random(100), @Later);
    } else if (Kind == 2) {
      Window@ w = MainContainer.CreateChildWindow();
      @w.OnClose = @Closing;
      w.Show();
    } else if (Kind == 3) {
      Button@ b = Button(MainContainer);
      b.Text = "late";
      @b.OnClick = @LateClicked;
    } else {
      MainContainer.CreateChildWindow().ShowModal();
    }
  }
}
array<Evil@> Evils;

// Objects the script drops while it runs: none that waits or loops (a destructor that waits
// runs the event loop, and a later event would come back into the array still removing it).
void KeepEvil() { Evils.insertLast(Evil(1 + Random(3))); }
// Objects that end with the script: one that waits, and one that loops when the round says so
// (it costs the whole time limit of script calls).
Evil@ Waiting;
Evil@ Looping;
void DropEvil() {
  if (Evils.length() > 0) Evils.removeAt(Random(Evils.length()));
}

void Selected(VelmoraEditModule@ Caller, ModelInstance@ Instance) {
  if (Instance !is null) KeptInstances.insertLast(Instance);
  if (Random(6) == 0) OpenModal(Random(2) == 0);
}
void NewIcon(CollaborationIcon@ Icon) {
  KeptIcons.insertLast(Icon);
  if (Random(6) == 0) OpenModal(Random(2) == 0);
}
void Joined(ConferenceUserList@ Users, ConferenceUser@ User) {
  KeptUsers.insertLast(User);
  if (Random(6) == 0) OpenModal(Random(2) == 0);
}

// The script's last word: nothing it waits for holds the end of the session up (its waits do
// not open).
void Disconnected(VelmoraConnection@ Caller) {
  Script.Print("OnDisconnect ran");
  Popup(MainContainer).PopupModal();
  Script.Print("OnDisconnect went on after its popup");
  MainContainer.CreateChildWindow().ShowModal();
  Script.Print("OnDisconnect went on after its window");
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
      // Its handler holds an object that ends when the button goes.
      if (Random(2) == 0) @button.OnClick = NotifyEvent(Evil(1 + Random(3)).Clicked);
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

// Objects whose comparisons, made by natives in the middle of their work (sorts, searches, the
// comparison of two arrays), misbehave: they change the array under work, replace one of its
// elements in place, wait for the user, close the modal window or drop objects.
array<Key@> Keys;
class Key {
  int V;
  Key() { V = Random(100); Meddle(); }
  Key(int v) { V = v; }
  int opCmp(const Key &in o) const { Meddle(); return V - o.V; }
  bool opEquals(const Key &in o) const { Meddle(); return V == o.V; }
}
bool Meddling = false;
void Meddle() {
  if (!Meddling || Random(50) != 0) return;
  switch (Random(6)) {
    case 0: Keys.resize(Random(8)); break;
    case 1: if (Keys.length() > 0) @Keys[Random(Keys.length())] = Key(Random(100)); break;
    case 2: MainContainer.CreateChildWindow().ShowModal(); break;
    case 3: CloseModal(null); break;
    case 4: DropEvil(); break;
    default: DeleteControls(); break;
  }
}
bool KeyBefore(const Key@ &in a, const Key@ &in b) { Meddle(); return a !is null && (b is null || a.V < b.V); }

TreeView@ Tree;
Window@ TreeWindow;
CompareResult TreeOrder(TreeViewItem@ a, TreeViewItem@ b) {
  if (Random(40) == 0) {
    switch (Random(3)) {
      case 0: MainContainer.CreateChildWindow().ShowModal(); break;
      case 1: Tree.DeleteChildren(); break;
      default:
        if (TreeWindow !is null) {
          TreeWindow.Close();
          @TreeWindow = null;
          @Tree = null;
        }
        break;
    }
  }
  if (a.Text < b.Text) return CompareResult::Less;
  return a.Text > b.Text ? CompareResult::More : CompareResult::Equal;
}

// Natives that call the script back, each with a comparison that may misbehave.
void CallBacks() {
  while (Keys.length() < 64) {
    Key@ key = null;
    if (Random(8) != 0) @key = Key(Random(100));
    Keys.insertLast(key);
  }
  array<Key@> copy = Keys;
  Meddling = true;
  switch (Random(7)) {
    case 0: Keys.sortAsc(); break;
    case 1: Keys.sortDesc(Random(8), Random(40)); break;
    case 2: Keys.sort(KeyBefore); break;
    case 3: Script.AuthorName = "found " + Keys.find(Key(Random(100))); break;
    case 4: Script.AuthorName = "equal " + (Keys == copy); break;
    case 5: { array<Key> values(16 + Random(32)); values.sortAsc(); break; }
    default:
      if (Tree is null) {
        @TreeWindow = MainContainer.CreateChildWindow();
        TreeWindow.Show();
        @Tree = TreeView(TreeWindow.Container);
        @Tree.OnCompare = @TreeOrder;
      }
      for (int i = Random(20); i > 0; --i) TreeViewItem(Tree).Text = "n" + Random(1000);
      Tree.Sort = false;
      if (Tree !is null) Tree.Sort = true;
      break;
  }
  Meddling = false;
}

// Natives that work long on a size the script chose, each a single statement of a fraction of a
// second at most.
GraphicComposer@ Composer;
Bitmap@ Big;
void WorkLong() {
  switch (Random(4)) {
    case 0: {
      array<int> ints(300000);
      for (int i = 0; i < 300000; ++i) ints[i] = 300000 - i;
      ints.sortAsc();
      break;
    }
    case 1: {
      string hay; hay.resize(1 << 19); string sought; sought.resize(1 << 18);
      for (uint i = 0; i < hay.length(); ++i) hay[i] = 97;
      for (uint i = 0; i < sought.length(); ++i) sought[i] = 97;
      sought[sought.length() - 1] = 98;
      Script.AuthorName = "searched " + hay.findFirst(sought) + hay.findLast(sought);
      break;
    }
    case 2:
      if (Composer is null) {
        @Composer = GraphicComposer();
        Composer.SetSize(1024, 1024);
        Composer.Lock();
        for (int i = 0; i < 200; ++i) Composer.CreateEllipse(0, 0, 1024, 1024);
      }
      Composer.GetBitmap(false);
      break;
    default:
      if (Big is null) @Big = Bitmap(2048, 2048);
      Big.Fill(ARGBToColor(0xFF102030));
      break;
  }
}

void Tick(Object@ Caller) {
  Script.SetDelayedEvent(10 + Random(40), @Tick);
  Trim();
  switch (Random(14)) {
    case 12: CallBacks(); break;
    case 13: WorkLong(); break;
    case 0: OpenModal(Random(4) != 0); break;
    case 1: AddControls(); break;
    case 2: DeleteControls(); break;
    case 3: case 4: KeepItems(); break;
    case 5: case 6: ReadKept(); break;
    case 7: ReplaceLists(); break;
    case 8: ForeignModel(); break;
    case 9: KeepEvil(); break;
    case 10: DropEvil(); break;
    default: if (Random(15) == 0) Connection.Disconnect(); break;
  }
}

void main() {
  Script.Print("main began");
  @Connection.OnDisconnect = @Disconnected;
  @Project.Actions.Edit.OnSelectionChange = @Selected;
  if (Project.Collaboration !is null) @Project.Collaboration.Icons.OnNew = @NewIcon;
  if (Project.Conference !is null) @Project.Conference.ConferenceUsers.OnJoin = @Joined;
  @Waiting = Evil(4);
  if (kLoopingDestructor) @Looping = Evil(0);
  for (int i = 0; i < 3; ++i) KeepEvil();
  AddControls();
  Script.SetDelayedEvent(20, @Tick);
  // A wait while the session is still being prepared.
  if (Random(3) == 0) OpenModal(Random(2) == 0);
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

// The script windows on screen.
QList<QWidget*> ScriptWindowsOnScreen() {
  QList<QWidget*> windows;
  for (const void* address : TKyrnLiveObjects::Snapshot()) {
    if (!TKyrnLiveObjects::IsLive(address)) continue;
    auto* window = dynamic_cast<TKyrnWindow*>(static_cast<TKyrnObject*>(const_cast<void*>(address)));
    if (window != nullptr && window->widget()->isVisible()) windows.append(window->widget());
  }
  return windows;
}

// The modes of the server's command channel the rounds run against, in turn: the plain one.
// The hostile answer modes (answers trickled a byte at a time, slow answers in a loop) join
// this table as test server options.
const std::vector<std::vector<std::string>> kCommandChannelModes = {{}};

}  // namespace

// Every round runs sessions of the hostile script until one reaches its main() (a session
// that the server ends while it is prepared is no failure, but tells nothing of the script),
// and every session ends on the start screen, whatever the script waits for.
TEST_F(MainFormTest, RandomScriptsAgainstAChaoticServerAlwaysReturnToTheStartScreen) {
  QTemporaryDir scripts;
  ASSERT_TRUE(scripts.isValid());
  const std::string folder = WriteSessionPackage(scripts, kHostileScript).toStdString();
  constexpr int kRounds = 8;
  constexpr int kMaxSessionsPerRound = 10;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int seedValue = 20261214 + round;
    const std::string seed = std::to_string(seedValue);
    // A destructor that loops costs the whole time limit at the session's end: every fourth round.
    const bool looping = seedValue % 4 == 0;
    std::vector<std::string> arguments{"--video", round % 2 == 0 ? "h264" : "none", "--width", "160", "--height",
                                       "120", "--audio", "none", "--data", "on", "--data-interval-ms", "20",
                                       "--chaos", seed, "--script-folder", folder, "--script-debug", "1",
                                       "--script-constants",
                                       "const uint kSeed = " + seed + "; const bool kLoopingDestructor = " +
                                           (looping ? "true" : "false") + ";"};
    const std::vector<std::string>& mode = kCommandChannelModes[size_t(round) % kCommandChannelModes.size()];
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(arguments);
    ASSERT_TRUE(m_server->started()) << m_server->error();
    const QString address = QString("kyrn://127.0.0.1:%1").arg(m_server->port());
    bool mainRan = false;
    for (int session = 0; !mainRan; ++session) {
      ASSERT_LT(session, kMaxSessionsPerRound) << "no session of the round reached the script's main()";
      if (m_form == nullptr) {
        OpenMainForm({address});
      } else {
        m_form->ConnectToServer(address);
      }
      // The session starts, ends by the server's hand or the script's, and the start screen
      // shows again: no wait of the script, in main(), a handler, a destructor or OnDisconnect,
      // holds it up.
      bool started = false;
      ASSERT_TRUE(SpinUntil(
          [&] {
            started = started || SessionRunning() || m_form->IsPreparing();
            return started && BackAtStart();
          },
          60000))
          << "the session did not end on the start screen";
      const QStringList lines = m_form->ContentScreen().DebugLinesOldestFirst();
      const QStringList warnings = EngineWarnings(lines);
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
      EXPECT_TRUE(ScriptWindowsOnScreen().isEmpty()) << "a window of the script outlived its session";
      mainRan = lines.contains("main began");
      if (!mainRan) continue;
      // The script's OnDisconnect ran before its instance went, and its waits did not hold it.
      EXPECT_TRUE(lines.contains("OnDisconnect ran")) << lines.join("\n").toStdString();
      EXPECT_TRUE(lines.contains("OnDisconnect went on after its popup")) << lines.join("\n").toStdString();
      EXPECT_TRUE(lines.contains("OnDisconnect went on after its window")) << lines.join("\n").toStdString();
    }
    m_server.reset();
  }
}

namespace {

// A session script that waits for the user (a modal window nobody closes) in one place.
struct WaitPlace {
  const char* name;
  const char* script;
};

const char* const kWaitScriptCommon = R"(
bool Waited = false;
void Wait() {
  Script.Print("waiting");
  MainContainer.CreateChildWindow().ShowModal();
  Script.Print("went on");
}
void Gone(VelmoraConnection@ Caller) { Script.Print("OnDisconnect ran"); }
)";

const WaitPlace kWaitPlaces[] = {
    {"main", "void main() { @Connection.OnDisconnect = @Gone; Wait(); }"},
    {"delayed event", R"(
      void Later(Object@ Caller) { Wait(); }
      void main() { @Connection.OnDisconnect = @Gone; Script.SetDelayedEvent(0, @Later); })"},
    {"data handler", R"(
      void Data(DataBlob@ Data) {
        if (Waited) return;
        Waited = true;
        Wait();
      }
      void main() {
        @Connection.OnDisconnect = @Gone;
        Project.Actions.CustomCommands.AddNotifyEvent("testserver", 1, @Data);
      })"},
    {"OnDisconnect", R"(
      void Last(VelmoraConnection@ Caller) { Gone(Caller); Wait(); }
      void main() { @Connection.OnDisconnect = @Last; Script.Print("waiting"); })"},
};

}  // namespace

// The server goes, or the user closes the window, while the script waits for the user: the
// wait ends wherever it was opened (in main() while the session is still being prepared, in a
// delayed event, in a data handler, in OnDisconnect), the script's OnDisconnect runs, and the session ends (or the
// program, after a close request). A wait still open long after is closed by hand and fails
// the case, instead of holding the test up.
TEST_F(MainFormTest, TheLossOfTheServerOrACloseRequestEndsAWaitWhereverTheScriptOpenedIt) {
  for (const bool closeWindow : {false, true}) {
    for (const WaitPlace& place : kWaitPlaces) {
      SCOPED_TRACE(std::string(place.name) + (closeWindow ? ", window closed" : ", server gone"));
      QTemporaryDir scripts;
      ASSERT_TRUE(scripts.isValid());
      const QString folder = WriteSessionPackage(scripts, QString(kWaitScriptCommon) + place.script);
      StartSession({"--video", "none", "--audio", "none", "--data", "on", "--data-interval-ms", "50",
                    "--script-folder", folder.toStdString(), "--script-debug", "1"});
      // Runs in whichever event loop runs, the script's modal one too.
      bool ended = false, closedByHand = false;
      QDeadlineTimer handDeadline;
      QTimer watch;
      QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!ended && m_form->ContentScreen().DebugLinesOldestFirst().contains("waiting")) {
          ended = true;
          handDeadline.setRemainingTime(60000);
          if (closeWindow) {
            m_form->close();
          } else {
            m_server.reset();
          }
        } else if (ended && handDeadline.hasExpired()) {
          for (QWidget* window : ScriptWindowsOnScreen()) {
            closedByHand = true;
            window->close();
          }
        }
      });
      watch.start(20);
      ASSERT_TRUE(SpinUntil([&] { return closeWindow ? m_terminated > 0 : ended && BackAtStart(); }, 120000));
      watch.stop();
      EXPECT_FALSE(closedByHand) << "the wait outlived the session";
      const QStringList lines = m_form->ContentScreen().DebugLinesOldestFirst();
      EXPECT_TRUE(lines.contains("OnDisconnect ran")) << lines.join("\n").toStdString();
      EXPECT_TRUE(lines.contains("went on")) << lines.join("\n").toStdString();
      m_form.reset();
      m_server.reset();
      m_terminated = 0;
    }
  }
}

// Asking whether the session may end changes nothing: a script call that waits for the user in
// a delayed event goes on waiting (the question used to close the script host) until the loss of
// the server ends the wait and then the session.
TEST_F(MainFormTest, AskingWhetherTheSessionMayEndLeavesAWaitingCallWaiting) {
  QTemporaryDir scripts;
  ASSERT_TRUE(scripts.isValid());
  const WaitPlace& delayedEvent = kWaitPlaces[1];
  const QString folder = WriteSessionPackage(scripts, QString(kWaitScriptCommon) + delayedEvent.script);
  ASSERT_NO_FATAL_FAILURE(StartSession({"--video", "none", "--audio", "none", "--script-folder",
                                        folder.toStdString(), "--script-debug", "1"}));
  enum class Step { AwaitTheWait, Asked, Checked };
  Step step = Step::AwaitTheWait;
  bool mayEnd = true, waitingAfterwards = false;
  TSessionState stateAfterAsking = TSessionState::Idle;
  // Runs in the script's modal event loop once the script waits there.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const TSessionLife& session = m_form->Session();
    const QStringList lines = m_form->ContentScreen().DebugLinesOldestFirst();
    if (step == Step::AwaitTheWait && lines.contains("waiting")) {
      mayEnd = session.MayEnd();
      stateAfterAsking = session.State();
      step = Step::Asked;
    } else if (step == Step::Asked) {
      // The next beat: a closed host would have ended the wait, and the call, by now.
      waitingAfterwards = session.ScriptHost() != nullptr && session.ScriptHost()->IsCallRunning() &&
                          !lines.contains("went on");
      step = Step::Checked;
      m_server.reset();
    }
  });
  watch.start(20);
  ASSERT_TRUE(SpinUntil([&] { return step == Step::Checked && BackAtStart(); }, 60000));
  watch.stop();
  EXPECT_FALSE(mayEnd);
  EXPECT_EQ(int(stateAfterAsking), int(TSessionState::Running));
  EXPECT_TRUE(waitingAfterwards) << "asking ended the script's wait";
  const QStringList lines = m_form->ContentScreen().DebugLinesOldestFirst();
  EXPECT_TRUE(lines.contains("went on")) << lines.join("\n").toStdString();
  EXPECT_TRUE(lines.contains("OnDisconnect ran")) << lines.join("\n").toStdString();
}

// ---- a server that answers slowly or a byte at a time, against a script's command loop -----------

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>

#include "KyrnEngineTestHooks.h"
#include "ProcessorTime.h"

// The user closes the window of a script that loops in OnDisconnect and in the destructors of
// its objects: the window still closes soon, in far less than the limit of a single script call
// (each of those calls would otherwise take it). The limit is far above the closing budget
// (2 s), so that half of it (60 s) is a bound on the window's thread's processor time (which
// runs those calls) that no load reaches.
TEST_F(MainFormTest, AScriptLoopingAtTheEndOfTheSessionHoldsUpTheCloseOnlyBriefly) {
  const TKyrnScriptCallLimitScope callLimit(std::chrono::minutes(2));
  QTemporaryDir scripts;
  ASSERT_TRUE(scripts.isValid());
  const QString folder = WriteSessionPackage(scripts, R"(
    class Stubborn { ~Stubborn() { while (true) {} } }
    Stubborn@ First = Stubborn();
    Stubborn@ Second = Stubborn();
    void Last(VelmoraConnection@ Caller) { Script.Print("last"); while (true) {} }
    void main() { @Connection.OnDisconnect = @Last; Script.Print("ready"); })");
  StartSession({"--video", "none", "--audio", "none", "--script-folder", folder.toStdString(), "--script-debug", "1"});
  ASSERT_TRUE(SpinUntil([&] { return m_form->ContentScreen().DebugLinesOldestFirst().contains("ready"); }));
  const std::chrono::nanoseconds closedAt = ThreadProcessorTime();
  m_form->close();
  ASSERT_TRUE(SpinUntil([&] { return m_terminated > 0; }, 120000));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ThreadProcessorTime() - closedAt);
  std::cout << "close to exit: " << took.count() << " ms of the window's thread's processor time\n";
  EXPECT_LT(took, KyrnScriptCallLimit() / 2);
  m_form.reset();
  m_server.reset();
}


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

// A script loop against a server that answers slowly (within its answer time-out) or trickles
// its answers: every call ends at its limit, the window's thread is held no longer, and a call
// sends no command it has no time to wait for. Slow answers that come in the server's time
// never end the session; trickled ones may (an answer that cannot be whole in time ends it).
// Each round ends when the session did or the loop ran a few call limits; the client leaves.
TEST_F(MainFormTest, AScriptLoopAgainstASlowOrTricklingServerEndsAtItsCallsLimit) {
  // A call limit of one answer's time-out and one second more keeps the rounds short and lets
  // each call send a few commands.
  const std::chrono::milliseconds roundLimit = TConnection::kAnswerTimeout + std::chrono::seconds(1);
  const TKyrnScriptCallLimitScope callLimit(roundLimit);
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
    // Slow answers stay 1 s inside the answer time-out, whatever the machine's load.
    const std::string constants =
        "const string kFault = \"" +
        (slow ? "slow-answers:" + std::to_string(200 + random() % 1800)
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
    ASSERT_TRUE(SpinUntil([&] { return ran = ran || SessionRunning(); }));
    const TEventLoopHolds holds;
    const bool ended = SpinUntil([&] { return BackAtStart(); }, int(roundLimit.count() * 3 / 2));
    if (slow) {
      EXPECT_FALSE(ended) << "the session ended though every answer came in the server's time";
    }
    if (!ended) m_form->Connection().Disconnect();
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    const QStringList lines = m_form->ContentScreen().DebugLinesOldestFirst();
    EXPECT_TRUE(lines.filter(" : WARN : ").isEmpty()) << lines.join("\n").toStdString();
    std::cout << "[ holds    ] round " << round << ": the window's thread was held at most " << holds.LongestMs()
              << " ms\n";
    m_server.reset();
  }
}
