// The window manager's close of the main window on a real X server while a script call keeps
// the window's thread busy for good: the call ends at its next statement, the session ends and
// the program with it. The test runs its own X server (Xvfb) and this test program once more
// as a child on it, with the xcb platform and a call limit of 15 minutes, and sends the close
// itself as a window manager does. The verdict is what ended the call, before a watchdog far
// beyond what a loaded machine takes: a close that waited for the call's limit would come
// minutes after it.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <xcb/xcb.h>

#include "KyrnEngineTestHooks.h"
#include "SessionFixture.h"

using namespace velmora;

namespace {

// Set in the child's environment: the test then plays the child's part.
constexpr const char* kUnderXChildVariable = "VELMORA_TEST_CHILD_UNDER_X";
// What the child writes on its standard output for the test: its main window, and each line
// its script logs.
constexpr const char* kChildWindowMark = "main window ";
constexpr const char* kChildScriptMark = "script: ";

// A delayed event that never returns on its own: its limit or a close ends it.
constexpr const char* kBusyUntilClosedScript = R"(
void Busy(Object@ Caller) {
  Script.Print("busy");
  int turns = 0;
  while (true) {
    turns++;
  }
}
void main() {
  Script.SetDelayedEvent(100, @Busy);
}
)";

// The child processes end with the test program, should it be killed.
void EndWithTheTestProgram(QProcess& process) {
  process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// An X server of the test's own, on a display it picks among the free ones and names once it
// takes connections (-displayfd), reachable on its local socket only.
class OwnXServer {
 public:
  explicit OwnXServer(const QString& program) {
    EndWithTheTestProgram(m_process);
    m_process.start(program, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    QByteArray number;
    QDeadlineTimer deadline(60000);
    while (!number.contains('\n') && m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      m_process.waitForReadyRead(100);
      number += m_process.readAllStandardOutput();
    }
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (ok && number.contains('\n')) m_display = QString(":%1").arg(display);
  }
  ~OwnXServer() {
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) m_process.kill();
    m_process.waitForFinished(10000);
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  // ":<number>", empty when the server did not start.
  const QString& Display() const { return m_display; }
  std::string Error() { return m_process.errorString().toStdString() + "\n" + m_process.readAllStandardError().toStdString(); }

 private:
  QProcess m_process;
  QString m_display;
};

uint32_t InternAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
  const uint32_t atom = reply != nullptr ? reply->atom : 0;
  std::free(reply);
  return atom;
}

// Asks `window` on `display` to close as a window manager does: a WM_PROTOCOLS message that
// names WM_DELETE_WINDOW, sent to the window's client. True once the server took it. The
// sender waits for that before it leaves: an X server closes a client that hung up without
// carrying out what the client wrote last and had not been read yet, so a close written just
// before the disconnect is lost now and then (a window manager keeps its connection open).
bool SendDeleteWindowRequest(const QString& display, uint32_t window) {
  xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  bool sent = false;
  if (xcb_connection_has_error(connection) == 0) {
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = InternAtom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = InternAtom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    if (message.type != 0 && message.data.data32[0] != 0) {
      xcb_generic_error_t* error = xcb_request_check(
          connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                             reinterpret_cast<const char*>(&message)));
      sent = error == nullptr;
      std::free(error);
    }
  }
  xcb_disconnect(connection);
  return sent;
}

class WindowManagerCloseUnderX : public MainFormTest {
 protected:
  // The child's part: the main window on the test server, whose script's delayed event loops
  // until something ends it; done once the program has been told to end.
  void RunBusySession() {
    const TKyrnScriptCallLimitScope callLimit(std::chrono::minutes(15));
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(std::vector<std::string>{
        "--video", "none", "--audio", "none", "--script-folder",
        WriteSessionPackage(scripts, kBusyUntilClosedScript).toStdString(), "--script-debug", "1"});
    ASSERT_TRUE(m_server->started()) << m_server->error();
    m_form = std::make_unique<TMainForm>(QStringList{QString("kyrn://127.0.0.1:%1").arg(m_server->port())});
    m_form->OnTerminate = [this] { ++m_terminated; };
    m_sink.State = [this] { return int(m_form->Connection().GetState()); };
    const auto formsOwn = m_form->Session().OnScriptLog;
    m_form->Session().OnScriptLog = [this, formsOwn](const QString& text) {
      std::printf("%s%s\n", kChildScriptMark, qPrintable(text));
      std::fflush(stdout);
      m_scriptLines.append(text);
      if (formsOwn) formsOwn(text);
    };
    m_form->show();
    std::printf("%s%llu\n", kChildWindowMark, static_cast<unsigned long long>(m_form->widget()->winId()));
    std::fflush(stdout);
    // The wait returns once the busy call has ended: by the close, or at its limit long after
    // the test has given up.
    ASSERT_TRUE(SpinUntil([&] { return m_terminated > 0; }, 120000)) << m_sink.Keys().join(",").toStdString();
    EXPECT_EQ(m_terminated, 1);
    EXPECT_FALSE(SessionRunning());
    const QString lines = m_scriptLines.join("\n");
    EXPECT_TRUE(m_scriptLines.contains("busy")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("The script call was ended by a close request")) << lines.toStdString();
  }

  QStringList m_scriptLines;
};

TEST_F(WindowManagerCloseUnderX, ABusyScriptCallEndsAtTheCloseOfTheMainWindow) {
  if (qEnvironmentVariableIsSet(kUnderXChildVariable)) {
    RunBusySession();
    return;
  }
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed: the close of a window on an X server is not tested";
  OwnXServer server(xvfb);
  ASSERT_FALSE(server.Display().isEmpty()) << "Xvfb did not start: " << server.Error();

  QProcess child;
  EndWithTheTestProgram(child);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("DISPLAY", server.Display());
  environment.insert(kUnderXChildVariable, "1");
  // No session bus: without an address, D-Bus (asked by the sound system and Qt) would launch
  // one for the X display, forking the busy, many-threaded child.
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_data.filePath("no-session-bus"));
  // The child runs this one test, whatever shard the test program runs as.
  for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT"}) environment.remove(name);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  child.start(QCoreApplication::applicationFilePath(),
              {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  ASSERT_TRUE(child.waitForStarted(60000)) << child.errorString().toStdString();

  QByteArray output;
  const auto readUntil = [&](const QByteArray& wanted, int ms) {
    QDeadlineTimer deadline(ms);
    while (!output.contains(wanted) && child.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      child.waitForReadyRead(100);
      output += child.readAllStandardOutput();
    }
    output += child.readAllStandardOutput();
    return output.contains(wanted);
  };
  // The close comes while the script's call loops (it logged "busy" from inside the call).
  const bool busy = readUntil(QByteArray(kChildScriptMark) + "busy\n", 120000);
  if (!busy) {
    child.kill();
    child.waitForFinished(10000);
  }
  ASSERT_TRUE(busy) << "the busy call did not start:\n" << output.toStdString();
  const int at = output.indexOf(kChildWindowMark);
  ASSERT_GE(at, 0) << output.toStdString();
  const QByteArray window = output.mid(at + int(std::strlen(kChildWindowMark))).split('\n').front();
  ASSERT_TRUE(SendDeleteWindowRequest(server.Display(), window.toUInt()))
      << "the close of window " << window.toStdString() << " was not sent";
  QElapsedTimer sinceClose;
  sinceClose.start();

  // A close that waits for the call's limit of 15 minutes leaves the child running here.
  constexpr int kHangGuardMs = 90000;
  const bool ended = child.waitForFinished(kHangGuardMs);
  const qint64 took = sinceClose.elapsed();
  if (!ended) {
    child.kill();
    child.waitForFinished(10000);
  }
  output += child.readAllStandardOutput();
  ASSERT_TRUE(ended) << "the busy script call was not ended by the close within " << kHangGuardMs / 1000
                     << " s:\n" << output.toStdString();
  std::cout << "[ closes   ] the child program ended " << took << " ms after the window manager's close\n";
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

}  // namespace
