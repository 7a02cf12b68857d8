// The program itself, offscreen, against servers on 127.0.0.1: its timed close ends it whatever
// it waits for at that moment, and not the quit that the close keeps in reserve ten seconds
// later. The verdict is what the program and the protocol library say ended it.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "testserver_process.h"

namespace {

// A delayed event of the script waits in a modal window until something ends the wait.
constexpr const char* kModalScript = R"(
void Later(Object@ Caller) {
  MainContainer.CreateChildWindow().ShowModal();
}
void main() {
  Script.SetDelayedEvent(100, @Later);
}
)";

// Accepts connections and never says a word: a connect to it waits for the server's greeting.
class SilentPeer {
 public:
  SilentPeer() {
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) socket->setParent(&m_server);
    });
  }
  int Port() const { return m_server.serverPort(); }

 private:
  QTcpServer m_server;
};

// What a run of the program with its timed close showed.
struct TimedCloseRun {
  bool Ended = false;        // the program ended before the hang guard
  bool CloseTaken = false;   // it wrote its picture: the window took the timed close
  QString Output;            // its standard error, with the timed close's lines switched on
  QString ProtocolLog;       // the protocol library's log
};

// The timed close's line when the quit it keeps in reserve had to end the program.
constexpr const char* kReserveQuit = "did not close within its grace after the timed close";
// The protocol library's first line of a connect.
constexpr const char* kClientMade = "Initialized client";

// Runs the program on `address` with its timed close after one second, the timed close's own
// lines switched on and the protocol library's log with them (a library preloaded into it
// switches that on). The hang guard is far above any load: a close that no longer ends the
// program is ended by the reserve quit ten seconds after the close.
TimedCloseRun RunWithATimedClose(const QString& address, const QTemporaryDir& folder) {
  const QString picture = folder.filePath("window.png");
  const QString logFolder = folder.filePath("protocol-log");
  TimedCloseRun run;
  if (!QDir().mkpath(logFolder)) return run;
  QProcess client;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("QT_LOGGING_RULES", "velmora.unattended.info=true");
  environment.insert("XDG_DATA_HOME", folder.filePath("data"));
  environment.insert("VELMORA_EXIT_AFTER_SECONDS", "1");
  environment.insert("VELMORA_SCREENSHOT", picture);
  environment.insert("VELMORA_TEST_PROTOCOL_LOG", logFolder);
  environment.insert("LD_PRELOAD", QCoreApplication::applicationDirPath() + "/velmora_protocol_log_preload.so");
  // Under the leak checker the program's exit would wait for a scan of the sound system's own
  // start-up allocations; what the program leaks is the in-process tests' concern. The
  // preloaded library comes before a shared sanitizer runtime, which must not refuse that.
  const QString sanitizer = environment.value("ASAN_OPTIONS");
  environment.insert("ASAN_OPTIONS",
                     sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0:verify_asan_link_order=0");
  client.setProcessEnvironment(environment);
  client.start(QCoreApplication::applicationDirPath() + "/velmora-client", {address});
  if (!client.waitForStarted(60000)) return run;
  constexpr int kHangGuardMs = 120000;
  QDeadlineTimer guard(kHangGuardMs);
  // The test's own event loop serves the silent peer meanwhile.
  while (client.state() != QProcess::NotRunning && !guard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.waitForFinished(10);
  }
  run.Ended = client.state() == QProcess::NotRunning;
  if (!run.Ended) {
    client.kill();
    client.waitForFinished(10000);
  }
  run.CloseTaken = QFile::exists(picture);
  run.Output = QString::fromLocal8Bit(client.readAllStandardError());
  run.ProtocolLog = ProtocolLog::TextIn(logFolder);
  return run;
}

// The close comes while the program waits for a server's greeting (a direct connect), for an
// answer in the session's preparation, or for the user in a script's modal window: each time
// the close ends the program, not the quit it keeps in reserve, and a wait for the server was
// ended by the close rather than left to run out of its time.
TEST(ProgramClose, TheTimedCloseEndsTheProgramWhateverItWaitsFor) {
  struct Case {
    const char* name;
    std::vector<std::string> serverArguments;  // empty: a silent peer instead of the test server
    bool modalScript;
  };
  const Case cases[] = {
      {"a direct connect to a silent server", {}, false},
      {"the preparation held by progress answers", {"--fault", "endless-progress:100"}, false},
      {"a script's modal window", {"--video", "none", "--audio", "none"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    QTemporaryDir scripts;
    ASSERT_TRUE(folder.isValid() && scripts.isValid());
    std::optional<SilentPeer> silent;
    std::unique_ptr<velmora::testserver::TestServerProcess> server;
    QString address;
    if (c.serverArguments.empty()) {
      silent.emplace();
      address = QString("kyrn://127.0.0.1:%1").arg(silent->Port());
    } else {
      std::vector<std::string> arguments = c.serverArguments;
      if (c.modalScript) {
        arguments.insert(arguments.end(), {"--script-folder", WriteSessionPackage(scripts, kModalScript).toStdString()});
      }
      server = std::make_unique<velmora::testserver::TestServerProcess>(arguments);
      ASSERT_TRUE(server->started()) << server->error();
      address = QString("kyrn://127.0.0.1:%1").arg(server->port());
    }
    const TimedCloseRun run = RunWithATimedClose(address, folder);
    const std::string seen =
        "the program said:\n" + run.Output.toStdString() + "the protocol log:\n" + run.ProtocolLog.toStdString();
    ASSERT_TRUE(run.Ended) << "the program did not end; " << seen;
    EXPECT_TRUE(run.CloseTaken) << seen;
    ASSERT_TRUE(run.ProtocolLog.contains(kClientMade)) << "the protocol log was not switched on; " << seen;
    EXPECT_FALSE(run.Output.contains(kReserveQuit)) << "the program was ended by the quit kept in reserve; " << seen;
    EXPECT_FALSE(run.ProtocolLog.contains(ProtocolLog::kRanOut)) << "a wait for the server ran out; " << seen;
  }
}

}  // namespace
