// Closes a session script cannot hold up: a script window whose OnClose shows that same window
// modally (its own close then refuses any close nested in it) has its wait ended at once by
// the user's close of the main window, by the script's own leave and by the timed close; a
// call that loops once the close has ended its wait ends within the close's share; and a timed
// close that has to abort a wait for a slow server still ends the session with the script's
// OnDisconnect, once, before the window closes, in every order of the loss of the connection,
// the close and the idle pulse. Times are reported, not judged: the verdicts are what ended the
// waits and the processor time of the window's thread, before generous watchdogs.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include <KyrnScriptCallClock.h>
#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>
#include <kyrn_toolkit/WindowSystemClose.h>

#include "SessionFixture.h"
#include "HangWatch.h"
#include "KyrnEngineTestHooks.h"
#include "ProcessorTime.h"
#include "binding/Kyrn.h"
#include "session/IdleTimer.h"
#include "session/SessionLife.h"
#include "session/UnattendedRun.h"
#include "utils/ClientError.h"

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

// What the script call had left when the script asked (Script.RecordTimeLeft()), in ms; -1
// before it asked or outside calls.
std::atomic<long long> g_timeLeftMs{-1};
void RecordTimeLeft(TKyrnObject*) {
  const std::optional<std::chrono::milliseconds> left = KyrnScriptCallTimeLeft();
  g_timeLeftMs = left ? left->count() : -1;
}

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

  // The timed close's watch ends a wait for the server on the window's thread: an execute the
  // server answers only 30 s later is ended by EndWaitsHoldingTheClose from a thread of its
  // own (in its send or in its wait for the answer, the execute fails and the library closes
  // the command connection). The loss of the connection is then marked on the data channel's
  // thread, which this does not wait for.
  void AbortAWaitForTheServer() {
    TConnection& connection = m_form->Connection();
    TKyrnBlobPtr command = connection.CreateCustomCommand("test");
    velmora::kyrn_api.kyrn_blob_write_uint8(command.get(), 0);
    velmora::kyrn_api.kyrn_blob_write_uint8(command.get(), 5);  // answers after the delay that follows
    velmora::kyrn_api.kyrn_blob_write_uint16(command.get(), 30000);
    std::thread watch([this] { m_form->EndWaitsHoldingTheClose(); });
    EXPECT_THROW(connection.ExecuteCommand(command.get()), TClientError);
    watch.join();
  }
  // Waits on this (the window's) thread, without running its event loop, until the connection
  // is marked lost: no idle pulse nor close can come meanwhile.
  bool WaitForTheLossWithoutEvents() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_form->Connection().GetState() != TConnection::Lost && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    return m_form->Connection().GetState() == TConnection::Lost;
  }
  int OnDisconnectRuns() const { return int(Lines().count("OnDisconnect ran")); }

  // As StartScript, with Script.RecordTimeLeft() added to what the session's script sees.
  void StartScriptThatRecordsItsTime(const QTemporaryDir& scripts, const QString& code) {
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(std::vector<std::string>{
        "--video", "none", "--audio", "none", "--script-folder", WriteSessionPackage(scripts, code).toStdString(),
        "--script-debug", "1"});
    ASSERT_TRUE(m_server->started()) << m_server->error();
    m_form = std::make_unique<TMainForm>(QStringList{QString("kyrn://127.0.0.1:%1").arg(m_server->port())});
    m_form->OnTerminate = [this] { ++m_terminated; };
    m_sink.State = [this] { return int(m_form->Connection().GetState()); };
    const auto windowsOwn = m_form->Session().OnScriptHostMade;
    m_form->Session().OnScriptHostMade = [windowsOwn](TKyrnScriptInstance& instance) {
      if (windowsOwn) windowsOwn(instance);
      instance.RegisterMethod("ScriptInstance", "void RecordTimeLeft()", KyrnObjLast<&RecordTimeLeft>());
    };
    m_form->show();
  }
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

// A call whose wait for the user the close ended goes on where it waited, on a clock that ran
// before the close: however it loops then, it ends within the close's share of the window's
// thread's processor time (not at its own limit, here minutes), and the script's OnDisconnect
// still runs, after it, before the program ends; for the user's, the window manager's and the
// timed close.
TEST_F(SessionCloses, ACallLoopingAfterTheWaitTheCloseEndedEndsWithinTheClosesShare) {
  enum class Closer { User, WindowManager, Timed };
  const struct {
    const char* name;
    Closer closer;
  } cases[] = {
      {"the user closes the main window", Closer::User},
      {"the window manager closes the main window", Closer::WindowManager},
      {"the timed close", Closer::Timed},
  };
  // Ended at its own limit instead, the loop would hold the test for ten minutes.
  const TKyrnScriptCallLimitScope callLimit(std::chrono::minutes(10));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HangWatch hangWatch(c.name, std::chrono::seconds(120));
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    StartScript(scripts, R"(
Window@ W;
void Gone(VelmoraConnection@ Caller) { Script.Print("OnDisconnect ran"); }
void Spin(Object@ Caller) {
  Script.Print("waiting");
  W.ShowModal();
  Script.Print("modal ended");
  while (true) {}
}
void main() {
  @Connection.OnDisconnect = @Gone;
  @W = MainContainer.CreateChildWindow();
  Script.SetDelayedEvent(50, @Spin);
}
)");
    // The close is made from a timer that runs in the modal window's event loop.
    TUnattendedCloseWatchPtr watch;
    std::optional<std::chrono::nanoseconds> closedAt;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (closedAt || !Lines().contains("waiting") || !m_form->isBlocked()) return;
      closedAt = ThreadProcessorTime();
      switch (c.closer) {
        case Closer::User:
          m_form->close();
          break;
        case Closer::WindowManager:
          EXPECT_TRUE(kyrn::ui::closeBlockedWindow(m_form->widget()->winId()));
          break;
        case Closer::Timed:
          watch = ArmTimedClose();
          break;
      }
    });
    driver.start(10);
    int disconnectsAtTheEnd = -1;
    m_form->OnTerminate = [&] {
      ++m_terminated;
      disconnectsAtTheEnd = OnDisconnectRuns();
    };
    const bool ended = SpinUntil([&] { return m_terminated > 0; }, 100000);
    driver.stop();
    ASSERT_TRUE(closedAt.has_value()) << Lines().join("\n").toStdString();
    const std::chrono::nanoseconds took = ThreadProcessorTime() - *closedAt;
    std::cout << "[ closes   ] " << c.name << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms of the window's thread's processor time from the close to the end\n";
    EXPECT_TRUE(ended) << Lines().join("\n").toStdString();
    const QStringList lines = Lines();
    const qsizetype loopEnded = lines.indexOf(QRegularExpression(".*The script call ran too long.* in Spin .*"));
    EXPECT_GT(loopEnded, lines.indexOf("modal ended")) << lines.join("\n").toStdString();
    EXPECT_GT(lines.indexOf("modal ended"), -1) << lines.join("\n").toStdString();
    EXPECT_GT(lines.indexOf("OnDisconnect ran"), loopEnded) << lines.join("\n").toStdString();
    EXPECT_EQ(disconnectsAtTheEnd, 1);
    EXPECT_EQ(GraceQuits(), 0) << "the program was ended by the quit kept in reserve, not by the close";
    // A bound of order: the share is 1 s of processor time, the loop's limit ten minutes.
    EXPECT_LT(took, std::chrono::minutes(1));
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

// The orders in which the loss of the connection (L), the window's taking of the timed close
// (C) and the idle pulse that ends the session (P) can come when the close's watch has ended a
// wait for the server, each forced on the window's thread: whatever the order, the script's
// OnDisconnect runs once, and the program ends only after it. In the order L C P the close
// finds the connection lost with the session's end still to come: a window that closed then
// ended the program without OnDisconnect.
TEST_F(SessionCloses, EveryOrderOfLossCloseAndPulseRunsOnDisconnectOnceBeforeTheEnd) {
  enum class Order { CloseFirst, LossCloseThenPulse, LossPulseThenClose };
  const struct {
    const char* name;
    Order order;
  } cases[] = {
      {"C L P: the close comes while connected (its leave loses the connection)", Order::CloseFirst},
      {"L C P: the close finds the connection lost, its session not yet ended", Order::LossCloseThenPulse},
      {"L P C: the session has ended when the close comes", Order::LossPulseThenClose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HangWatch hangWatch("a close in a forced order", std::chrono::seconds(120));
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    StartScript(scripts, R"(
void Gone(VelmoraConnection@ Caller) { Script.Print("OnDisconnect ran"); }
void main() { @Connection.OnDisconnect = @Gone; Script.Print("running"); }
)");
    ASSERT_TRUE(SpinUntil([&] { return Lines().contains("running") && SessionRunning(); }))
        << Lines().join("\n").toStdString();
    int runsAtTheEnd = -1;
    m_form->OnTerminate = [&] {
      ++m_terminated;
      runsAtTheEnd = OnDisconnectRuns();
    };

    if (c.order == Order::CloseFirst) {
      m_form->close();
    } else {
      AbortAWaitForTheServer();
      ASSERT_TRUE(WaitForTheLossWithoutEvents());
      if (c.order == Order::LossPulseThenClose) {
        m_form->IdleTimer().Tick();
        EXPECT_EQ(OnDisconnectRuns(), 1) << "the pulse did not end the session";
      }
      m_form->close();
    }
    if (OnDisconnectRuns() == 0) {
      // The session has yet to end: the window waits for it.
      EXPECT_TRUE(m_form->widget()->isVisible()) << "the window closed before its session ended";
    }
    EXPECT_TRUE(SpinUntil([&] { return m_terminated > 0; })) << Lines().join("\n").toStdString();
    // What is still queued runs: no second end of the session comes.
    SpinUntil([&] { return !m_form->IdleTimer().IsActive(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(runsAtTheEnd, 1) << "OnDisconnect runs when the program ends";
    EXPECT_EQ(OnDisconnectRuns(), 1) << Lines().join("\n").toStdString();
    EXPECT_EQ(m_terminated, 1);
    m_form.reset();
    m_server.reset();
    m_terminated = 0;
  }
}

// A close of the window leaves the script's last calls only their share of the close's time,
// counted from the close (however much of its closing budget the host still has): the
// OnDisconnect of a close has at most that share left when it starts, whatever it then does,
// and so do the destructors after it (the same clock). The share is the window's thread's
// processor time: a thread kept off the processor after the close for longer than the share (as
// a loaded machine does) still runs OnDisconnect with its share. A session that ends without a
// close keeps the whole budget.
TEST_F(SessionCloses, TheLastCallsOfAScriptEndWithinTheirShareOfAClose) {
  enum class End { CloseWhileConnected, CloseAfterTheLoss, LeaveWithoutAClose };
  const struct {
    const char* name;
    End end;
  } cases[] = {
      {"the window closes while connected", End::CloseWhileConnected},
      {"the window closes once the connection is lost", End::CloseAfterTheLoss},
      {"the server is left without a close", End::LeaveWithoutAClose},
  };
  const long long share = TSessionLife::kScriptTimeAtClose.count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HangWatch hangWatch("the last calls of a closed script", std::chrono::seconds(120));
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    StartScriptThatRecordsItsTime(scripts, R"(
void Gone(VelmoraConnection@ Caller) { Script.RecordTimeLeft(); Script.Print("OnDisconnect ran"); }
void main() { @Connection.OnDisconnect = @Gone; Script.Print("running"); }
)");
    ASSERT_TRUE(SpinUntil([&] { return Lines().contains("running") && SessionRunning(); }))
        << Lines().join("\n").toStdString();
    g_timeLeftMs = -1;
    switch (c.end) {
      case End::CloseWhileConnected:
        m_form->close();
        break;
      case End::CloseAfterTheLoss:
        AbortAWaitForTheServer();
        ASSERT_TRUE(WaitForTheLossWithoutEvents());
        m_form->close();
        break;
      case End::LeaveWithoutAClose:
        m_form->Connection().Disconnect();
        break;
    }
    std::this_thread::sleep_for(2 * TSessionLife::kScriptTimeAtClose);
    ASSERT_TRUE(SpinUntil([&] { return OnDisconnectRuns() > 0; })) << Lines().join("\n").toStdString();
    if (c.end == End::LeaveWithoutAClose) {
      EXPECT_GT(g_timeLeftMs.load(), share) << "a session's end without a close lost its budget";
    } else {
      EXPECT_GE(g_timeLeftMs.load(), 0);
      EXPECT_LE(g_timeLeftMs.load(), share) << "OnDisconnect had more than the close leaves it";
    }
    m_form.reset();
    m_server.reset();
    m_terminated = 0;
  }
}

// A server that never answers the leave holds neither the close of the window nor the end of
// the program: the close sends the leave and ends the session without waiting for the answer
// (the protocol library says so), while a leave of the session alone still waits for it and
// gives up at the answer time.
TEST_F(SessionCloses, TheCloseOfTheWindowDoesNotWaitForTheAnswerToTheLeave) {
  enum class End { CloseOfTheWindow, LeaveWithoutAClose };
  const struct {
    const char* name;
    End end;
    bool answerAwaited;
  } cases[] = {
      {"the window closes", End::CloseOfTheWindow, false},
      {"the server is left without a close", End::LeaveWithoutAClose, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HangWatch hangWatch("a leave the server never answers", std::chrono::seconds(120));
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    StartScript(scripts, "void main() { Script.Print(\"running\"); }\n", {"--fault", "silent-leave"});
    ASSERT_TRUE(SpinUntil([&] { return Lines().contains("running") && SessionRunning(); }))
        << Lines().join("\n").toStdString();
    ProtocolLog log;
    if (c.end == End::CloseOfTheWindow) {
      m_form->close();
      ASSERT_TRUE(SpinUntil([&] { return m_terminated > 0; })) << log.Text().toStdString();
      EXPECT_EQ(m_terminated, 1);
    } else {
      m_form->Connection().Disconnect();
      ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); })) << log.Text().toStdString();
      EXPECT_EQ(m_terminated, 0);
    }
    const QString text = log.Text();
    EXPECT_EQ(text.contains("its result is not awaited"), !c.answerAwaited) << text.toStdString();
    EXPECT_EQ(text.contains("Impossible to receive the result of the leave notification"), c.answerAwaited)
        << text.toStdString();
    m_form.reset();
    m_server.reset();
    m_terminated = 0;
  }
}

}  // namespace
