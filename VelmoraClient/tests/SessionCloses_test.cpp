// Closes a session script cannot hold up: a script window whose OnClose shows that same window
// modally (its own close then refuses any close nested in it) has its wait ended at once by
// the user's close of the main window, by the script's own leave and by the timed close; and
// a timed close that has to abort a script's wait for a slow server still ends the session
// with the script's OnDisconnect. Times are reported, not judged: the verdicts are what ended
// the waits, before generous watchdogs.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>
#include <memory>

#include "SessionFixture.h"
#include "HangWatch.h"
#include "session/UnattendedRun.h"

using namespace velmora;

namespace {

// A window of the script whose OnClose shows it modally and then refuses the close.
constexpr const char* kRefusingCloseScript = R"(
Window@ W;
CloseAction Closing(Control@ Caller) {
  Script.Print("closing");
  W.ShowModal();
  Script.Print("modal ended");
  return CloseAction::None;
}
void Gone(VelmoraConnection@ Caller) { Script.Print("OnDisconnect ran"); }
void CloseIt(Object@ Caller) { W.Close(); }
void Leave(Object@ Caller) { Connection.Disconnect(); }
void main() {
  @Connection.OnDisconnect = @Gone;
  @W = MainContainer.CreateChildWindow();
  @W.OnClose = @Closing;
  W.Show();
  Script.SetDelayedEvent(50, @CloseIt);
  if (kLeave) Script.SetDelayedEvent(500, @Leave);
}
)";

// A loop of executes that the server answers late, each within its answer time-out.
constexpr const char* kSlowExecutesScript = R"(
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
void Gone(VelmoraConnection@ Caller) { Script.Print("OnDisconnect ran"); }
void Loop(Object@ Caller) {
  Script.Print("sending");
  Script.SetDelayedEvent(10, @Loop);
  Send(TestCommand(1));
}
void main() {
  @Connection.OnDisconnect = @Gone;
  Script.SetDelayedEvent(10, @Loop);
}
)";

class SessionCloses : public MainFormTest {
 protected:
  void StartScript(const QTemporaryDir& scripts, const QString& code, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"--video", "none", "--audio", "none", "--script-folder",
                                       WriteSessionPackage(scripts, code).toStdString(), "--script-debug", "1"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    StartSession(arguments);
  }
  QStringList Lines() const { return m_form->ContentScreen().DebugLinesOldestFirst(); }
  // Arms the timed close one second from now, with the program's own end of the waits that
  // hold it and a quit that is only counted (in a count of this close's own: the quit's timer
  // outlives the window).
  TUnattendedCloseWatchPtr ArmTimedClose() {
    m_graceQuits = std::make_shared<int>(0);
    return ArmUnattendedRun(
        *m_form, TUnattendedRun{1, QString()}, [this] { m_form->EndWaitsHoldingTheClose(); },
        [quits = m_graceQuits] { ++*quits; });
  }
  int GraceQuits() const { return m_graceQuits ? *m_graceQuits : 0; }
  std::shared_ptr<int> m_graceQuits;
};

TEST_F(SessionCloses, AScriptWindowShownModallyInItsOwnOnCloseHoldsNoClose) {
  enum class Closer { User, ScriptLeave, Timed };
  const struct {
    const char* name;
    Closer closer;
  } cases[] = {
      {"the user closes the main window", Closer::User},
      {"the script leaves the server", Closer::ScriptLeave},
      {"the timed close", Closer::Timed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A wait nobody ends keeps the test inside the modal's event loop: the watchdog fails it.
    const HangWatch hangWatch(c.name, std::chrono::seconds(120));
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    const bool leave = c.closer == Closer::ScriptLeave;
    StartScript(scripts, kRefusingCloseScript,
                {"--script-constants", std::string("const bool kLeave = ") + (leave ? "true;" : "false;")});
    // The modal runs in a nested event loop under the script's call: the close is made from a
    // timer that runs inside it, once the script's OnClose has begun.
    TUnattendedCloseWatchPtr watch;
    QElapsedTimer since;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (since.isValid() || !Lines().contains("closing")) return;
      since.start();
      if (c.closer == Closer::User) {
        m_form->close();
      } else if (c.closer == Closer::Timed) {
        watch = ArmTimedClose();
      }
    });
    driver.start(10);
    // Generous: a wait left to the timed close's quit or to the call's limit would still end
    // within it; what ended it is judged below.
    const bool ended = SpinUntil([&] { return m_terminated > 0 || (leave && BackAtStart()); });
    driver.stop();
    std::cout << "[ closes   ] " << c.name << ": the session ended " << (since.isValid() ? since.elapsed() : -1)
              << " ms after the close\n";
    EXPECT_TRUE(ended) << Lines().join("\n").toStdString();
    EXPECT_EQ(GraceQuits(), 0) << "the wait was ended by the quit kept in reserve, not by the close";
    EXPECT_TRUE(Lines().contains("modal ended")) << Lines().join("\n").toStdString();
    EXPECT_TRUE(Lines().contains("OnDisconnect ran")) << Lines().join("\n").toStdString();
    if (leave) {
      EXPECT_EQ(m_terminated, 0) << "the script's leave closed the program";
    }
    watch.reset();
    m_form.reset();
    m_server.reset();
    m_terminated = 0;
    m_graceQuits.reset();
  }
}

// The timed close comes while a script call waits for an answer the server sends 2.5 s late:
// the watch aborts that wait, and whether the lost connection or the close reaches the window
// first, the session ends as every session does, with the script's OnDisconnect, before the
// window closes. Repeated, as the order of the two varies from run to run.
TEST_F(SessionCloses, ATimedCloseThatAbortsAScriptsWaitStillRunsOnDisconnect) {
  constexpr int kRuns = 6;
  int skipped = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const HangWatch hangWatch("a timed close of a script waiting for the server", std::chrono::seconds(120));
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    StartScript(scripts, kSlowExecutesScript, {"--fault", "slow-answers:2500"});
    ASSERT_TRUE(SpinUntil([&] { return Lines().contains("sending"); })) << Lines().join("\n").toStdString();
    const TUnattendedCloseWatchPtr watch = ArmTimedClose();
    EXPECT_TRUE(SpinUntil([&] { return m_terminated > 0; })) << Lines().join("\n").toStdString();
    EXPECT_EQ(GraceQuits(), 0);
    if (!Lines().contains("OnDisconnect ran")) ++skipped;
    m_form.reset();
    m_server.reset();
    m_terminated = 0;
    m_graceQuits.reset();
  }
  EXPECT_EQ(skipped, 0) << "OnDisconnect was skipped in " << skipped << " of " << kRuns << " runs";
}

}  // namespace
