// The program itself, offscreen, against servers on 127.0.0.1: its timed close ends it within a
// few seconds whatever it waits for at that moment, long before the quit that the close keeps
// in reserve ten seconds later.
#include <QCoreApplication>
#include <QElapsedTimer>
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

// Runs the program on `address` with its timed close after one second; the picture it writes
// just before the close marks when the close was due. Returns how long after that the program
// had ended (none when it had not within 15 s; it is killed then).
std::optional<qint64> MillisecondsFromCloseToEnd(const QString& address, const QTemporaryDir& folder) {
  const QString picture = folder.filePath("window.png");
  QProcess client;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_DATA_HOME", folder.filePath("data"));
  environment.insert("VELMORA_EXIT_AFTER_SECONDS", "1");
  environment.insert("VELMORA_SCREENSHOT", picture);
  // Under the leak checker the program's exit would wait for a scan of the sound system's own
  // start-up allocations; what the program leaks is the in-process tests' concern.
  const QString sanitizer = environment.value("ASAN_OPTIONS");
  environment.insert("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
  client.setProcessEnvironment(environment);
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client.start(QCoreApplication::applicationDirPath() + "/velmora-client", {address});
  if (!client.waitForStarted(10000)) return std::nullopt;
  QElapsedTimer sinceClose;
  QElapsedTimer total;
  total.start();
  // The test's own event loop serves the silent peer meanwhile.
  while (client.state() != QProcess::NotRunning && !total.hasExpired(30000)) {
    if (!sinceClose.isValid() && QFile::exists(picture)) sinceClose.start();
    if (sinceClose.isValid() && sinceClose.hasExpired(15000)) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.waitForFinished(10);
  }
  if (client.state() != QProcess::NotRunning) {
    client.kill();
    client.waitForFinished(5000);
    return std::nullopt;
  }
  // A program that wrote its picture and ended within one turn of the loop ended at once.
  if (!sinceClose.isValid()) return QFile::exists(picture) ? std::optional<qint64>(0) : std::nullopt;
  return sinceClose.elapsed();
}

// The close comes while the program waits for a server's greeting (a direct connect), for an
// answer in the session's preparation, or for the user in a script's modal window: each time
// the program ends within a few seconds of it.
TEST(ProgramClose, TheTimedCloseEndsTheProgramSoonWhateverItWaitsFor) {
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
    const std::optional<qint64> ended = MillisecondsFromCloseToEnd(address, folder);
    ASSERT_TRUE(ended.has_value()) << "the program did not end";
    EXPECT_LT(*ended, 5000);
  }
}

}  // namespace
