#pragma once
// Fixture of the end-to-end tests: the main window in this process, against a test server
// on 127.0.0.1, with its application-data folder in a temporary folder and its messages to
// the user recorded instead of shown.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <kyrn_log.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kyrn_toolkit/Window.h>

#include "QStringPrinter.h"
#include "connection/Connectionunit.h"
#include "forms/ContentUnit.h"
#include "forms/HomeMenuUnit.h"
#include "messages/MessageSink.h"
#include "forms/WaitUnit.h"
#include "session/MainUnit.h"
#include "settings/SettingsUnit.h"
#include "testserver_process.h"
#include "TinyHttpServer.h"
#include "utils/AppFolders.h"

// Records what the user would have been shown, and the connection's state at that moment.
class RecordingMessageSink : public velmora::TMessageSink {
 public:
  struct Message {
    QString Key;
    QString Text;
    int ConnectionState;
  };

  void ShowMessage(const QString& key, const QString& text) override {
    Messages.push_back({key, text, State ? State() : -1});
    if (WhileShown) WhileShown();
  }
  void ShowModal(kyrn::ui::Window& window, const QString& text) override {
    ModalCaptions.push_back(window.caption());
    ModalTexts.push_back(text);
  }
  QStringList Keys() const {
    QStringList keys;
    for (const Message& message : Messages) keys.append(message.Key);
    return keys;
  }

  std::function<int()> State;
  // Runs while each message is shown (a test looks at the window behind it).
  std::function<void()> WhileShown;
  std::vector<Message> Messages;
  QStringList ModalCaptions;
  QStringList ModalTexts;
};

// A session package for the test server's --script-folder: test.velscript holding `code`, and
// its resources with an empty English strings file. Returns the folder.
inline QString WriteSessionPackage(const QTemporaryDir& folder, const QString& code) {
  QDir(folder.path()).mkpath("test.velscriptresources");
  QFile script(folder.filePath("test.velscript"));
  script.open(QIODevice::WriteOnly);
  script.write(code.toUtf8());
  QFile strings(folder.filePath("test.velscriptresources/strings.xml"));
  strings.open(QIODevice::WriteOnly);
  strings.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<strings code=\"en\" name=\"English\"></strings>\n");
  return folder.path();
}

// Presses and releases a key as the user does: on the window's view, which hands it to the
// control that has the keyboard (Backtab with Shift held, as a keyboard gives it).
inline void PressKeyOn(QWidget* view, int key, const QString& text = {}) {
  const Qt::KeyboardModifiers shift = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
  QKeyEvent press(QEvent::KeyPress, key, shift, text);
  QApplication::sendEvent(view, &press);
  QKeyEvent release(QEvent::KeyRelease, key, shift, text);
  QApplication::sendEvent(view, &release);
}

// The protocol library's log (its errors and debug lines) while the object lives, in a folder
// of its own; logging is off again afterwards. The library says there how a wait on the command
// connection ended: aborted, or out of time.
class ProtocolLog {
 public:
  // kyrn_cli_abort's line when it shut the command connection down, and an execute's when its
  // time was over.
  static constexpr const char* kAborted = "Command connection aborted.";
  static constexpr const char* kRanOut = "did not end within";

  ProtocolLog() {
    EXPECT_TRUE(m_folder.isValid());
    QByteArray folder = QFile::encodeName(m_folder.path());
    kyrn_log_configure(folder.data(), KYRN_LOG_ERROR | KYRN_LOG_DEBUG);
  }
  ~ProtocolLog() { kyrn_log_configure(nullptr, 0); }
  ProtocolLog(const ProtocolLog&) = delete;
  ProtocolLog& operator=(const ProtocolLog&) = delete;

  // Every line written so far, the errors' file first.
  QString Text() const { return TextIn(m_folder.path()); }
  // The same of the log files in `path` (a program's own log, switched on there).
  static QString TextIn(const QString& path) {
    QString text;
    const QDir folder(path);
    for (const char* level : {"*.errors.log", "*.debug.log"}) {
      for (const QString& name : folder.entryList({level}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
      }
    }
    return text;
  }

 private:
  QTemporaryDir m_folder;
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_data.isValid());
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    velmora::SetMessageSink(&m_sink);
    // The user's contents list is an empty one of a local content site: the start screen loads
    // it without a network.
    static const QByteArray kEmptyList =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KyrnContents id=\"\" title=\"\" author=\"\"/>\n";
    m_site = std::make_unique<TinyHttpServer>(
        Reply("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kEmptyList.size()), kEmptyList));
    QDir().mkpath(velmora::GetAppDataPath(""));
    velmora::TVelmoraSettings settings(velmora::GetAppDataPath("/user.conf"));
    m_userList = QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getcontents&id=user").arg(m_site->Port());
    settings.ContentsListURL = m_userList;
  }

  void TearDown() override {
    m_form.reset();
    velmora::SetMessageSink(nullptr);
    m_server.reset();
    qputenv("XDG_DATA_HOME", m_oldDataHome);
  }

  // Starts the test server with `arguments` and the main window on it, shown.
  void StartSession(const std::vector<std::string>& arguments) {
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(arguments);
    ASSERT_TRUE(m_server->started()) << m_server->error();
    OpenMainForm({QString("kyrn://127.0.0.1:%1").arg(m_server->port())});
  }

  void OpenMainForm(const QStringList& commandLine) {
    m_form = std::make_unique<velmora::TMainForm>(commandLine);
    m_form->OnTerminate = [this] { ++m_terminated; };
    m_sink.State = [this] { return int(m_form->Connection().GetState()); };
    m_form->show();
  }

  // Runs the event loop until `done` holds or `ms` have passed (by default a minute: the
  // deadline only keeps a wait from hanging, far beyond what anything waited for takes on a
  // loaded machine); returns `done()`.
  static bool SpinUntil(const std::function<bool()>& done, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }
  // Runs the event loop until what other threads posted to this (the window's) thread before
  // now has run, and what that posted in turn: markers posted now, queued and as a zero timer,
  // run after it in the order of the one queue, twice over. A check that nothing more comes of
  // work that has ended waits for this, not for a time.
  static bool RunWhatWasPosted() {
    for (int round = 0; round < 2; ++round) {
      bool queued = false;
      bool timed = false;
      QMetaObject::invokeMethod(QCoreApplication::instance(), [&queued] { queued = true; }, Qt::QueuedConnection);
      QTimer::singleShot(0, QCoreApplication::instance(), [&timed] { timed = true; });
      if (!SpinUntil([&] { return queued && timed; })) return false;
    }
    return true;
  }
  // The trials of servers have ended (their thread joined) and what they posted has run.
  bool TrialsSettled() const { return SpinUntil([&] { return !m_form->IsTryingServers(); }) && RunWhatWasPosted(); }
  static void SpinFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  // Gives up (`giveUp`) a wait of the window's for the server and runs the event loop until
  // `ended` holds; a success when the protocol library says that the wait was ended by an abort
  // of the command connection and not by running out of its time. The only bound on time is
  // the hang guard of SpinUntil, far above any load.
  static ::testing::AssertionResult GivingUpAbortsTheWait(const std::function<void()>& giveUp,
                                                          const std::function<bool()>& ended) {
    ProtocolLog log;
    giveUp();
    if (!SpinUntil(ended)) return ::testing::AssertionFailure() << "it did not end:\n" << log.Text().toStdString();
    const QString text = log.Text();
    if (!text.contains(ProtocolLog::kAborted)) {
      return ::testing::AssertionFailure() << "the wait was not aborted:\n" << text.toStdString();
    }
    if (text.contains(ProtocolLog::kRanOut)) {
      return ::testing::AssertionFailure() << "the wait ran out instead of being ended:\n" << text.toStdString();
    }
    return ::testing::AssertionSuccess();
  }

  bool SessionRunning() const { return m_form->IsSessionRunning(); }
  // The session is over and the start screen shows again, out of its busy state.
  bool BackAtStart() const {
    const velmora::THomeMenuForm* start = m_form->StartScreen();
    return !m_form->IsPreparing() && !m_form->IsSessionRunning() && start != nullptr && start->IsShown() &&
           !start->IsBlurred() && m_form->LoadingStartScreen() == nullptr &&
           !m_form->WaitScreen().IsShown() && !m_form->ContentScreen().IsShown() &&
           m_form->Connection().GetState() != velmora::TConnection::Connected;
  }

  QTemporaryDir m_data;
  QByteArray m_oldDataHome;
  std::unique_ptr<TinyHttpServer> m_site;
  QString m_userList;  // the user's contents list, on m_site
  RecordingMessageSink m_sink;
  std::unique_ptr<velmora::testserver::TestServerProcess> m_server;
  std::unique_ptr<velmora::TMainForm> m_form;
  int m_terminated = 0;
};
