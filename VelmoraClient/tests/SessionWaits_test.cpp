// End to end, offscreen: the waits before and around a session (server trials, downloads,
// preparations, the login) are bounded, end on Cancel and on the window's close, and what ends
// them is told over the start screen with the keyboard back where it was.
#include "SessionEndToEnd.h"

using namespace velmora;

// ---- bounded waits: server trials, the wait screen's Cancel, a preparation held by progress --

namespace {

// A peer that accepts connections and sends each `answer` at once, whatever it is asked, then
// never another word; with an empty one it stays silent and a client waits for its greeting.
class SilentServer {
 public:
  explicit SilentServer(QByteArray answer = {}) {
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    QObject::connect(&m_server, &QTcpServer::newConnection, [this, answer] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(&m_server);
        if (!answer.isEmpty()) socket->write(answer);
        ++m_connections;
      }
    });
  }
  int Port() const { return m_server.serverPort(); }
  int Connections() const { return m_connections; }

 private:
  QTcpServer m_server;
  int m_connections = 0;
};

// A peer on a thread of its own that reads what its first client sends until the client has
// sent all it will, as an HTTP server reads its request line up to a line end or the end of
// the stream, then sends `answer` and closes.
class EndOfRequestServer {
 public:
  explicit EndOfRequestServer(QByteArray answer) : m_answer(std::move(answer)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(m_listener, 4), 0);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~EndOfRequestServer() {
    ::shutdown(m_listener, SHUT_RDWR);  // ends an accept still waiting
    m_thread.join();
    ::close(m_listener);
  }
  int Port() const { return m_port; }

 private:
  void Serve() {
    const int peer = ::accept(m_listener, nullptr, nullptr);
    if (peer < 0) return;
    char request[512];
    while (::recv(peer, request, sizeof request, 0) > 0) {
    }
    ::send(peer, m_answer.constData(), size_t(m_answer.size()), MSG_NOSIGNAL);
    ::close(peer);
  }

  QByteArray m_answer;
  int m_listener = -1;
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace

// Only the first servers of a list, in its order, are tried: a list of refusing servers with the
// answering one in eleventh place ends at the start page.
TEST_F(MainFormTest, OnlyTheFirstTenServersOfAListAreTried) {
  m_server = std::make_unique<velmora::testserver::TestServerProcess>(SampleSessionArguments());
  ASSERT_TRUE(m_server->started()) << m_server->error();
  const int dead = UnusedPort();
  std::vector<std::tuple<QString, int, int, int>> servers;
  for (int i = 0; i < 10; ++i) servers.emplace_back("127.0.0.1", dead, 0, i);
  servers.emplace_back("127.0.0.1", m_server->port(), 0, 50);  // the most clients: last
  TinyHttpServer site(ServerListReply(servers));
  OpenMainForm({site.Url("kyrnlist")});
  // The server list, then the same address as a contents list once no server answered.
  ASSERT_TRUE(SpinUntil([&] { return site.Requests() == 2 && BackAtStart(); }));
  ASSERT_TRUE(TrialsSettled());
  EXPECT_FALSE(SessionRunning());
  EXPECT_NE(m_form->Connection().GetState(), TConnection::Connected);
}

// A server that accepts and stays silent is tried on a thread of its own: the window keeps
// serving its timers, and the wait screen's Cancel (or closing the window) ends the trial at
// once, back to the start screen.
TEST_F(MainFormTest, ServerTrialsKeepTheWindowResponsiveAndEndAtOnceOnCancelOrClose) {
  for (const bool closeWindow : {false, true}) {
    SCOPED_TRACE(closeWindow ? "close" : "cancel");
    OpenMainForm({});
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    SilentServer silent;
    // The silent server five times over: the trials last far longer than this test looks at
    // them, also on a loaded machine.
    const std::tuple<QString, int, int, int> entry{"127.0.0.1", silent.Port(), 0, 0};
    TinyHttpServer site(ServerListReply({entry, entry, entry, entry, entry}));
    m_form->OpenList(site.Url("kyrnlist"));
    ASSERT_TRUE(SpinUntil([&] { return silent.Connections() >= 1; }));
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(10);
    // Inside the trials: a UI thread blocked in a trial would not tick at all until the trials
    // had ended, and they are still on after three ticks.
    ASSERT_TRUE(SpinUntil([&] { return ticks >= 3; }));
    ASSERT_TRUE(m_form->IsTryingServers());
    ASSERT_TRUE(m_form->WaitScreen().IsCancellable());
    // The status line says which server of how many is tried.
    EXPECT_EQ(m_form->WaitScreen().Status(), "WaitServerTrialString");
    EXPECT_EQ(m_form->WaitScreen().StatusLabel->text(),
              QString("Trying server 1 of 5 (127.0.0.1:%1)…").arg(silent.Port()));
    if (closeWindow) {
      m_form->close();
      EXPECT_FALSE(m_form->IsTryingServers());
      EXPECT_TRUE(SpinUntil([&] { return m_terminated == 1; }));
    } else {
      m_form->WaitScreen().CancelButtonClick();
      EXPECT_FALSE(m_form->IsTryingServers());
      EXPECT_TRUE(BackAtStart());
      EXPECT_FALSE(m_form->WaitScreen().IsCancellable());
      ASSERT_TRUE(TrialsSettled());
      EXPECT_TRUE(BackAtStart());
    }
    EXPECT_TRUE(m_sink.Messages.empty());
    m_form.reset();
    m_terminated = 0;
  }
}

// The Cancel of the wait screen while the server list downloads from a site that never answers.
TEST_F(MainFormTest, CancelDuringTheServerListsDownloadReturnsToTheStartScreen) {
  OpenMainForm({});
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  TinyHttpServer site{QByteArray()};  // never answers
  m_form->OpenList(site.Url("kyrnlist"));
  ASSERT_TRUE(SpinUntil([&] { return site.Requests() == 1; }));
  EXPECT_FALSE(BackAtStart());
  m_form->WaitScreen().CancelButtonClick();
  EXPECT_TRUE(BackAtStart());
  // The given-up download ends (and is deleted once its end has been delivered) without
  // changing the screen or saying anything.
  ASSERT_TRUE(SpinUntil([] { return TDownloadThread::Existing() == 0; }));
  ASSERT_TRUE(RunWhatWasPosted());
  EXPECT_TRUE(BackAtStart());
  EXPECT_TRUE(m_sink.Messages.empty());
}

namespace {

// Stands in for the playlist library's reading of a server list while it lives: it notes the
// thread of each reading and, while held, keeps the reading waiting (at most 5 s, so that a
// reading on the UI thread fails a test rather than hangs it) before the library reads.
class ServerListReadProbe {
 public:
  ServerListReadProbe() : m_original(kyrn_playlist_api.kyrn_serverlist_load) {
    s_probe = this;
    kyrn_playlist_api.kyrn_serverlist_load = &Load;
  }
  ~ServerListReadProbe() {
    Release();
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_inside == 0; });
    kyrn_playlist_api.kyrn_serverlist_load = m_original;
    s_probe = nullptr;
  }
  ServerListReadProbe(const ServerListReadProbe&) = delete;
  ServerListReadProbe& operator=(const ServerListReadProbe&) = delete;

  void Hold() {
    std::lock_guard lock(m_lock);
    m_held = true;
  }
  void Release() {
    std::lock_guard lock(m_lock);
    m_held = false;
    m_changed.notify_all();
  }
  int Readings() const {
    std::lock_guard lock(m_lock);
    return m_readings;
  }
  QThread* LastReader() const {
    std::lock_guard lock(m_lock);
    return m_lastReader;
  }

 private:
  static int Load(kyrn_serverlist** list, const char* path) {
    ServerListReadProbe& probe = *s_probe;
    {
      std::unique_lock lock(probe.m_lock);
      ++probe.m_readings;
      ++probe.m_inside;
      probe.m_lastReader = QThread::currentThread();
      // Held until the test releases it; the bound only keeps a failed test from hanging.
      probe.m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return !probe.m_held; });
    }
    const int result = probe.m_original(list, path);
    std::lock_guard lock(probe.m_lock);
    --probe.m_inside;
    probe.m_changed.notify_all();
    return result;
  }

  static inline ServerListReadProbe* s_probe = nullptr;
  const decltype(kyrn_playlist_api.kyrn_serverlist_load) m_original;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false;
  int m_readings = 0;
  int m_inside = 0;
  QThread* m_lastReader = nullptr;
};

}  // namespace

// A downloaded server list is read on a worker, never on the UI thread: while its reading is
// held, the window runs its loop and the wait screen's Cancel gives the list up at once; the
// servers of a list given up are never tried.
TEST_F(MainFormTest, AServerListIsReadOffTheUiThreadAndCancelGivesItsReadingUp) {
  OpenMainForm({});
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  TinyHttpServer site(ServerListReply({{"127.0.0.1", UnusedPort(), 0, 0}}));
  ServerListReadProbe probe;
  probe.Hold();
  m_form->OpenList(site.Url("kyrnlist"));
  ASSERT_TRUE(SpinUntil([&] { return probe.Readings() == 1; }));
  EXPECT_NE(probe.LastReader(), QThread::currentThread());
  EXPECT_FALSE(BackAtStart());
  EXPECT_TRUE(m_form->WaitScreen().IsCancellable());
  m_form->WaitScreen().CancelButtonClick();
  EXPECT_TRUE(BackAtStart());
  probe.Release();
  // The reading given up returns on its worker and what it posts runs: nothing comes after.
  QThreadPool::globalInstance()->waitForDone();
  ASSERT_TRUE(TrialsSettled());
  EXPECT_TRUE(BackAtStart());
  EXPECT_FALSE(m_form->IsTryingServers());
  // No trial, no message, and the address was not taken for a contents list.
  EXPECT_TRUE(m_sink.Messages.empty()) << m_sink.Keys().join(",").toStdString();
  EXPECT_EQ(site.Requests(), 1);
}

// A server that answers every command with progress and never with its result: the wait
// screen's Cancel ends the preparation by aborting its wait for the result, which does not run
// out, and the start screen shows without a message; closing the window ends it the same way.
TEST_F(MainFormTest, APreparationHeldByEndlessProgressEndsOnCancelAndOnClose) {
  for (const bool closeWindow : {false, true}) {
    SCOPED_TRACE(closeWindow ? "close" : "cancel");
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(
        SampleSessionArguments({"--fault", "endless-progress:100"}));
    ASSERT_TRUE(m_server->started()) << m_server->error();
    FrameRelay relay(m_server->port());
    OpenMainForm({QString("kyrn://127.0.0.1:%1").arg(relay.Port())});
    // The preparation has sent its first command and waits for the result.
    ASSERT_TRUE(SpinUntil([&] { return relay.ProgressAnswers() >= 1; }));
    ASSERT_TRUE(m_form->IsPreparing());
    EXPECT_TRUE(m_form->WaitScreen().IsCancellable());
    if (closeWindow) {
      EXPECT_TRUE(GivingUpAbortsTheWait([&] { m_form->close(); }, [&] { return m_terminated == 1; }));
    } else {
      EXPECT_TRUE(GivingUpAbortsTheWait([&] { m_form->WaitScreen().CancelButtonClick(); }, [&] { return BackAtStart(); }));
    }
    EXPECT_FALSE(m_form->IsPreparing());
    EXPECT_TRUE(m_sink.Messages.empty()) << m_sink.Keys().join(",").toStdString();
    m_form.reset();
    m_server.reset();
    m_terminated = 0;
  }
}

// ---- the end of a session under a running script call ---------------------------------------

namespace {

// A delayed event that may leave the server itself, then waits in a modal window and writes
// the author name once the window is gone.
QString ModalWindowScript(bool disconnect) {
  return QString(R"(
void Later(Object@ Caller) {
  %1
  Window@ w = MainContainer.CreateChildWindow();
  w.ShowModal();
  Script.AuthorName = "after the window";
}
void main() {
  Script.AuthorName = "before";
  Script.SetDelayedEvent(100, @Later);
}
)")
      .arg(disconnect ? "Connection.Disconnect();" : "");
}

}  // namespace

// The connection is lost while a script call waits in a modal window: the window closes, the
// call returns and finishes on a live script, and only then does the session end.
TEST_F(MainFormTest, ALostConnectionClosesTheScriptsModalWindowAndEndsTheSessionAfterTheCall) {
  struct Case {
    const char* name;
    bool scriptDisconnects;
    std::vector<std::string> faults;
    QStringList keys;  // the server's end is told, the script's is not
  };
  const Case cases[] = {
      {"the script leaves", true, {}, {}},
      {"the data channel drops",
       false,
       {"--data", "on", "--data-interval-ms", "100", "--fault", "drop-after:30,channels:4"},
       {"ConnectionLostString"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing but the end of the session closes the window: when that fails, the call, and the
    // test with it, waits in the window's event loop for good.
    const HangWatch watch(std::string("the session where ") + c.name, std::chrono::seconds(60));
    QTemporaryDir scripts;
    const QString folder = WriteSessionPackage(scripts, ModalWindowScript(c.scriptDisconnects));
    std::vector<std::string> arguments = c.faults;
    arguments.insert(arguments.end(), {"--script-folder", folder.toStdString()});
    ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments(arguments)));
    ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    EXPECT_EQ(VelmoraSettings->AuthorName, "after the window");
    EXPECT_EQ(m_form->MainContainer(), nullptr);
    EXPECT_EQ(m_sink.Keys(), c.keys);
    EXPECT_EQ(m_terminated, 0);
    m_form.reset();
    m_sink.Messages.clear();
  }
}

// The window manager's close while a script call waits in a modal window: Qt drops it for the
// main window the modal window blocks, the main window still takes it, and the session ends
// (the modal window closes, the call returns) and then the program.
TEST_F(MainFormTest, AWindowManagerCloseDuringAScriptsModalWindowEndsTheSessionAndTheProgram) {
  QTemporaryDir scripts;
  const QString folder = WriteSessionPackage(scripts, ModalWindowScript(false));
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--script-folder", folder.toStdString()})));
  // The modal window's loop runs inside the event loop of the test: the request is made from a
  // timer inside it, once, as what the window manager's request comes to after Qt dropped it.
  int requests = 0;
  bool taken = false;
  QTimer windowManager;
  QElapsedTimer sinceRequest;
  QObject::connect(&windowManager, &QTimer::timeout, [&] {
    // A request not taken leaves the modal window open: the test ends its wait itself, late.
    if (requests > 0 && sinceRequest.hasExpired(8000)) m_form->Session().CloseScriptHost();
    if (requests > 0 || !SessionRunning() || !m_form->isBlocked()) return;
    ++requests;
    sinceRequest.start();
    taken = kyrn::ui::closeBlockedWindow(m_form->widget()->winId());
  });
  windowManager.start(20);
  ASSERT_TRUE(SpinUntil([&] { return m_terminated == 1; })) << m_sink.Keys().join(",").toStdString();
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(taken);
  EXPECT_EQ(VelmoraSettings->AuthorName, "after the window");
  EXPECT_FALSE(SessionRunning());
  EXPECT_FALSE(m_form->isBlocked());
  EXPECT_NE(m_form->Connection().GetState(), TConnection::Connected);
  EXPECT_TRUE(m_sink.Messages.empty()) << m_sink.Keys().join(",").toStdString();
}

// ---- authentication ----------------------------------------------------------------------------

// The user name and the password stay in their fields for no longer than one try, whatever
// its outcome.
TEST_F(MainFormTest, TheLoginFieldsKeepNothingAfterATry) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool withUser;
  };
  const Case cases[] = {
      {"password", {"--auth", "password", "--password", "right"}, false},
      {"user and password", {"--auth", "user", "--user", "ann", "--password", "right"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments(c.arguments)));
    TAuthenticateForm& screen = m_form->AuthenticateScreen();
    ASSERT_TRUE(SpinUntil([&] { return screen.IsShown(); }));
    const auto tryLogin = [&](const QString& password) {
      if (c.withUser) screen.UsernameEdit->setText("ann");
      screen.PasswordEdit->setText(password);
      screen.AuthenticateButtonClick();
      EXPECT_TRUE(screen.UsernameEdit->text().isEmpty());
      EXPECT_TRUE(screen.PasswordEdit->text().isEmpty());
    };
    tryLogin("wrong");
    EXPECT_EQ(m_sink.Keys(), QStringList{"InvalidPasswordString"});
    tryLogin("right");
    EXPECT_TRUE(SpinUntil([&] { return SessionRunning(); }));
    m_form.reset();
    m_sink.Messages.clear();
  }
}

// The server goes away while the password screen shows: the user is told that the server
// cannot be reached (not that the password is wrong), and the start screen shows alone.
TEST_F(MainFormTest, AServerGoneDuringTheLoginIsNoWrongPassword) {
  ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--auth", "password", "--password", "right"})));
  TAuthenticateForm& screen = m_form->AuthenticateScreen();
  ASSERT_TRUE(SpinUntil([&] { return screen.IsShown(); }));
  m_server.reset();
  screen.PasswordEdit->setText("right");
  screen.AuthenticateButtonClick();
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  EXPECT_FALSE(screen.IsShown());
  EXPECT_EQ(m_sink.Keys(), QStringList{"CannotConnectToServerString"});
  EXPECT_EQ(m_form->AuthenticationFailures(), 0);
  // Nothing that ends later brings the screen back or tells the user again: the end of the
  // connection is handled, and what it posted has run.
  ASSERT_TRUE(SpinUntil([&] { return !m_form->IdleTimer().IsActive(); }));
  ASSERT_TRUE(RunWhatWasPosted());
  EXPECT_FALSE(screen.IsShown());
  EXPECT_EQ(m_sink.Keys(), QStringList{"CannotConnectToServerString"});
}

// ---- a server joined by its address ------------------------------------------------------------

namespace {

// How a "kyrn://" address reaches the main window: the command line, or the manual input of
// the start screen (which a history entry of a server shares: both ask the window to connect).
enum class TAddressOrigin { CommandLine, ManualInput };

}  // namespace

class DirectConnectTest : public MainFormTest {
 protected:
  // The main window connecting to `address` from `origin`; with manual input the start screen
  // shows that view first.
  void ConnectFrom(TAddressOrigin origin, const QString& address) {
    if (origin == TAddressOrigin::CommandLine) {
      OpenMainForm({address});
      return;
    }
    OpenMainForm({});
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    THomeMenuForm& start = *m_form->StartScreen();
    start.ManualInputButtonClick();
    start.InputView().KyrnURLEdit->setText(address);
    start.InputView().ConnectButtonClick();
  }
  void PressKey(int key, const QString& text = {}) { PressKeyOn(m_form->view(), key, text); }
  void Type(const QString& text) {
    for (const QChar c : text) PressKey(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_unknown, c);
  }
  // A click of the left button at `at` in the view.
  void ClickAt(QPoint at) {
    QWidget* viewport = m_form->view()->viewport();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
      QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
  }
  // The control that has the keyboard (the field for its edit's widget).
  kyrn::ui::Control* KeyboardHolder() const { return m_form->content()->focusedControl(); }
  // The start screen in its manual-input view, with the keyboard in its field.
  THomeMenuInputForm& OpenManualInput() {
    OpenMainForm({});
    EXPECT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    m_form->StartScreen()->ManualInputButtonClick();
    return m_form->StartScreen()->InputView();
  }
  // Between the cases of a test: no window, no server, no message.
  void EndCase() {
    m_form.reset();
    m_server.reset();
    m_sink.Messages.clear();
  }
  // The text the user reads for a failed connect, in the language in use.
  static QString ConnectFailureText(const char* reasonKey) {
    return Localization->Translate("CannotConnectToServerString") + "\n" + Localization->Translate(reasonKey);
  }
};

// A server that accepts and never answers: the connect runs off the window's thread, so the
// wait screen shows at once with its Cancel and the window serves its timers, and its status
// line says that one server is connected to (in the language in use); Cancel ends the connect
// at once and the start screen shows as the user left it, without a message.
TEST_F(DirectConnectTest, ASilentServerLeavesTheWindowResponsiveAndCancelReturnsAtOnce) {
  const std::pair<TAddressOrigin, const char*> cases[] = {
      {TAddressOrigin::CommandLine, "en"}, {TAddressOrigin::ManualInput, "en"}, {TAddressOrigin::ManualInput, "fr"}};
  for (const auto& [origin, language] : cases) {
    SCOPED_TRACE(origin == TAddressOrigin::CommandLine ? "command line" : "manual input");
    SCOPED_TRACE(language);
    SilentServer silent;
    const QString address = QString("kyrn://127.0.0.1:%1").arg(silent.Port());
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(10);
    ASSERT_NO_FATAL_FAILURE(ConnectFrom(origin, address));
    Localization->SetLanguage(language);
    EXPECT_TRUE(m_form->WaitScreen().IsShown());
    EXPECT_TRUE(m_form->WaitScreen().IsCancellable());
    ASSERT_TRUE(SpinUntil([&] { return silent.Connections() >= 1; }));
    ticks = 0;
    // Inside the greeting's wait: a UI thread blocked in the connect would not tick at all until
    // the connect had ended, and it is still on after three ticks.
    ASSERT_TRUE(SpinUntil([&] { return ticks >= 3; }));
    ASSERT_TRUE(m_form->IsTryingServers());
    EXPECT_EQ(m_form->WaitScreen().Status(), "WaitConnectString");
    EXPECT_EQ(m_form->WaitScreen().StatusLabel->text(), Localization->Translate("WaitConnectString"));
    if (QString(language) == "fr") {
      EXPECT_TRUE(m_form->WaitScreen().StatusLabel->text().startsWith("Connexion"));
    }
    m_form->WaitScreen().CancelButtonClick();
    EXPECT_FALSE(m_form->IsTryingServers());
    EXPECT_NE(m_form->Connection().GetState(), TConnection::Connected);
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    if (origin == TAddressOrigin::ManualInput) {
      EXPECT_EQ(m_form->StartScreen()->View(), THomeMenuForm::TView::ManualInput);
      EXPECT_EQ(m_form->StartScreen()->InputView().KyrnURLEdit->text(), address);
    }
    ASSERT_TRUE(TrialsSettled());
    EXPECT_TRUE(BackAtStart());
    EXPECT_TRUE(m_sink.Messages.empty()) << m_sink.Keys().join(",").toStdString();
    EndCase();
  }
}

// A direct connect that fails names the reason: nobody listens, nothing answers in time, or
// what answers is no server of this kind (here an HTTP server, answering at once or once told
// that the client has nothing more to send); an address with a name for its host, or a port
// outside 1-65535, fails before any connect and says so, as does an address without a host or
// with an IPv6 one.
TEST_F(DirectConnectTest, AFailedConnectTellsWhyAndTheStartScreenShows) {
  struct Case {
    const char* name;
    std::optional<QByteArray> answer;  // none: nobody listens on the port
    bool atTheEndOfTheRequest;         // the answer comes once the client has sent all it will
    const char* reasonKey;
    const char* address = nullptr;     // none: the peer's own address
  };
  const QByteArray httpError("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  const Case cases[] = {
      {"refused", std::nullopt, false, "ReasonRefusedString"},
      {"silent", QByteArray(), false, "ReasonTimedOutString"},
      {"an HTTP server's answer", httpError, false, "ReasonNotAServerString"},
      {"an HTTP server waiting for the end of its request", httpError, true, "ReasonNotAServerString"},
      {"a host name", std::nullopt, false, "ReasonUnknownNameString", "kyrn://no-such-host.invalid"},
      {"localhost", std::nullopt, false, "ReasonUnknownNameString", "kyrn://localhost"},
      {"no host", std::nullopt, false, "ReasonMissingHostString", "kyrn://"},
      {"no host before the port", std::nullopt, false, "ReasonMissingHostString", "kyrn://:5881"},
      {"a bracketed IPv6 address", std::nullopt, false, "ReasonIPv6HostString", "kyrn://[::1]:5881"},
      {"a bare IPv6 address", std::nullopt, false, "ReasonIPv6HostString", "kyrn://fe80::1"},
      {"a port past 65535", std::nullopt, false, "ReasonInvalidPortString", "kyrn://127.0.0.1:99999"},
      {"port 0", std::nullopt, false, "ReasonInvalidPortString", "kyrn://127.0.0.1:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SilentServer> peer;
    std::optional<EndOfRequestServer> endOfRequestPeer;
    int port = UnusedPort();
    if (c.answer && c.atTheEndOfTheRequest) {
      port = endOfRequestPeer.emplace(*c.answer).Port();
    } else if (c.answer) {
      port = peer.emplace(*c.answer).Port();
    }
    const QString address = c.address != nullptr ? QString(c.address) : QString("kyrn://127.0.0.1:%1").arg(port);
    ASSERT_NO_FATAL_FAILURE(ConnectFrom(TAddressOrigin::ManualInput, address));
    ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
    EXPECT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    ASSERT_EQ(m_sink.Keys(), QStringList{"CannotConnectToServerString"});
    EXPECT_NE(Localization->Translate(c.reasonKey), c.reasonKey);
    EXPECT_EQ(m_sink.Messages[0].Text, ConnectFailureText(c.reasonKey));
    EXPECT_EQ(m_form->StartScreen()->View(), THomeMenuForm::TView::ManualInput);
    EndCase();
  }
}

// A connect from the command line that fails comes before any start screen: the connect's wait
// screen goes (its wait is over, its Cancel no longer means anything) and the start screen
// opens behind the message, not only once it is dismissed.
TEST_F(DirectConnectTest, AFailureBeforeTheFirstStartScreenShowsOverTheStartScreen) {
  bool connectWaitShown = true, startScreenBehind = false;
  m_sink.WhileShown = [&] {
    connectWaitShown = m_form->WaitScreen().IsShown() && m_form->WaitScreen().Status() == "WaitConnectString";
    // A real message box runs the event loop while it is open: the start screen's list loads
    // behind it.
    startScreenBehind = SpinUntil([&] { return BackAtStart(); });
  };
  ASSERT_NO_FATAL_FAILURE(ConnectFrom(TAddressOrigin::CommandLine, QString("kyrn://127.0.0.1:%1").arg(UnusedPort())));
  ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
  m_sink.WhileShown = nullptr;
  EXPECT_EQ(m_sink.Keys(), QStringList{"CannotConnectToServerString"});
  EXPECT_FALSE(connectWaitShown);
  EXPECT_TRUE(startScreenBehind);
  EndCase();
}

// Given up before a session ran (the preparation cancelled, three refused passwords, the login
// cancelled): the start screen comes back in the view the user left, not in another one.
TEST_F(DirectConnectTest, GivingUpBeforeTheSessionReturnsToTheViewTheUserLeft) {
  enum class TGiveUp { CancelPreparation, ThreeRefusals, CancelLogin };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    TGiveUp giveUp;
    QStringList keys;
  };
  const Case cases[] = {
      {"preparation cancelled", {"--fault", "endless-progress:100"}, TGiveUp::CancelPreparation, {}},
      {"three refusals",
       {"--auth", "password", "--password", "right"},
       TGiveUp::ThreeRefusals,
       {"InvalidPasswordString", "InvalidPasswordString", "InvalidPassword3TimesString"}},
      {"login cancelled", {"--auth", "password", "--password", "right"}, TGiveUp::CancelLogin, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(SampleSessionArguments(c.arguments));
    ASSERT_TRUE(m_server->started()) << m_server->error();
    FrameRelay relay(m_server->port());
    ASSERT_NO_FATAL_FAILURE(ConnectFrom(TAddressOrigin::ManualInput, QString("kyrn://127.0.0.1:%1").arg(relay.Port())));
    TAuthenticateForm& login = m_form->AuthenticateScreen();
    if (c.giveUp == TGiveUp::CancelPreparation) {
      // The preparation has sent its first command and waits for the result.
      ASSERT_TRUE(SpinUntil([&] { return relay.ProgressAnswers() >= 1; }));
      ASSERT_TRUE(m_form->IsPreparing());
      EXPECT_TRUE(GivingUpAbortsTheWait([&] { m_form->WaitScreen().CancelButtonClick(); },
                                        [&] { return !m_form->IsPreparing(); }));
    } else {
      ASSERT_TRUE(SpinUntil([&] { return login.IsShown(); }));
      if (c.giveUp == TGiveUp::CancelLogin) {
        login.AuthenticateCancelButtonClick();
      } else {
        for (int attempt = 0; attempt < 3; ++attempt) {
          login.PasswordEdit->setText("wrong");
          login.AuthenticateButtonClick();
        }
      }
    }
    // Back, and the end of the connection handled too.
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart() && !m_form->IdleTimer().IsActive(); }));
    ASSERT_TRUE(RunWhatWasPosted());
    EXPECT_TRUE(BackAtStart());
    EXPECT_EQ(m_form->StartScreen()->View(), THomeMenuForm::TView::ManualInput);
    EXPECT_EQ(m_sink.Keys(), c.keys);
    EndCase();
  }
}

// The end of a running session: a lost connection is told (in the user's language), an end by
// the script's or the user's own hand is not.
TEST_F(DirectConnectTest, ALostConnectionIsToldAndAnEndByTheScriptOrTheUserIsNot) {
  enum class TEnd { ServerGone, ScriptLeaves, ClientLeaves };
  struct Case {
    const char* name;
    TEnd end;
    const char* language;
    QStringList keys;
  };
  const Case cases[] = {
      {"the server goes away", TEnd::ServerGone, "en", {"ConnectionLostString"}},
      {"the server goes away, in French", TEnd::ServerGone, "fr", {"ConnectionLostString"}},
      {"the script leaves", TEnd::ScriptLeaves, "en", {}},
      {"the client leaves", TEnd::ClientLeaves, "en", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir scripts;
    const QString folder = WriteSessionPackage(scripts, c.end == TEnd::ScriptLeaves ? R"(
void Later(Object@ Caller) { Connection.Disconnect(); }
void main() { Script.SetDelayedEvent(300, @Later); }
)" : "void main() {}\n");
    ASSERT_NO_FATAL_FAILURE(StartSession(SampleSessionArguments({"--script-folder", folder.toStdString()})));
    Localization->SetLanguage(c.language);
    ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
    if (c.end == TEnd::ServerGone) m_server.reset();
    if (c.end == TEnd::ClientLeaves) m_form->Connection().Disconnect();
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart() && !m_form->IdleTimer().IsActive(); }));
    ASSERT_TRUE(RunWhatWasPosted());
    EXPECT_EQ(m_sink.Keys(), c.keys);
    if (!c.keys.isEmpty()) {
      EXPECT_EQ(m_sink.Messages[0].Text, Localization->Translate("ConnectionLostString"));
      EXPECT_NE(m_sink.Messages[0].Text, "ConnectionLostString");
      if (QString(c.language) == "fr") {
        EXPECT_TRUE(m_sink.Messages[0].Text.startsWith("La connexion"));
      }
    }
    EndCase();
  }
}

// When no server of a list can be used, the message says why, server by server, in words for a
// list the user typed or for a content's servers.
TEST_F(MainFormTest, ServerTrialsThatAllFailSayWhyForATypedListAndForAContent) {
  const QByteArray httpError("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  SilentServer http(httpError);
  const int refused = UnusedPort();
  const QByteArray reply = ServerListReply({{"127.0.0.1", refused, 0, 0},
                                            {"127.0.0.1", http.Port(), 0, 1},
                                            {"no-such-host.invalid", 5881, 0, 2},
                                            {"127.0.0.1", refused, 0, 3}});
  TinyHttpServer site(reply);
  struct Case {
    const char* name;
    QString list;
    const char* key;
  };
  const QString contentServers =
      QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getservers&id=42").arg(site.Port());
  const Case cases[] = {
      {"a typed list", site.Url("kyrnlist"), "NoServerInListString"},
      {"a content's servers", contentServers, "NoServerForContentString"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenMainForm({});
    ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    m_form->OpenList(c.list);
    ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
    ASSERT_EQ(m_sink.Keys(), QStringList{c.key});
    EXPECT_EQ(m_sink.Messages[0].Text, Localization->Translate(c.key) +
                                           "\n2 servers refused the connection or cannot be reached."
                                           "\n1 address answered with something other than a Velmora server."
                                           "\n1 address is not a valid server address.");
    EXPECT_TRUE(SpinUntil([&] { return BackAtStart(); }));
    m_form.reset();
    m_sink.Messages.clear();
  }
}

// A failed connect, started from the keyboard, is told over the start screen the user was on
// (the wait screen gone and the screen no longer busy), and the keyboard is back where it was
// before: in the field, where typing goes on, or on the Connect button.
TEST_F(DirectConnectTest, AFailureIsToldOverTheStartScreenAndTheKeyboardGoesBackWhereItWas) {
  const int unused = UnusedPort();
  TinyHttpServer listOfNoAnswer(ServerListReply({{"127.0.0.1", unused, 0, 0}}));
  TinyHttpServer missingList(Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0", ""));
  const QString refused = QString("kyrn://127.0.0.1:%1").arg(unused);
  struct Case {
    const char* name;
    QString address;
    bool byConnectButton;  // Tab to the button and Space, else Return in the field
    const char* key;
  };
  const Case cases[] = {
      {"a refused server, Return in the field", refused, false, "CannotConnectToServerString"},
      {"a refused server, Space on Connect", refused, true, "CannotConnectToServerString"},
      {"a server list none of whose servers answers", listOfNoAnswer.Url("kyrnlist"), false,
       "NoServerInListString"},
      {"a server list that is not there", missingList.Url("kyrnlist"), false, "CannotRetrieveServers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THomeMenuInputForm& input = OpenManualInput();
    ASSERT_EQ(KeyboardHolder(), input.KyrnURLEdit);
    Type(c.address);
    ASSERT_EQ(input.KyrnURLEdit->text(), c.address);
    kyrn::ui::Control* expectedHolder = input.KyrnURLEdit;
    if (c.byConnectButton) {
      PressKey(Qt::Key_Tab);
      ASSERT_EQ(KeyboardHolder(), input.ConnectButton);
      expectedHolder = input.ConnectButton;
      PressKey(Qt::Key_Space, " ");
    } else {
      PressKey(Qt::Key_Return, "\r");
    }
    EXPECT_TRUE(m_form->WaitScreen().IsShown());
    bool waitScreenShown = true, startScreenBusy = true;
    kyrn::ui::Control* holderMeanwhile = nullptr;
    m_sink.WhileShown = [&] {
      waitScreenShown = m_form->WaitScreen().IsShown();
      startScreenBusy = m_form->StartScreen()->IsBlurred();
      holderMeanwhile = KeyboardHolder();
    };
    ASSERT_TRUE(SpinUntil([&] { return !m_sink.Messages.empty(); }));
    m_sink.WhileShown = nullptr;
    EXPECT_EQ(m_sink.Keys(), QStringList{c.key});
    EXPECT_FALSE(waitScreenShown);
    EXPECT_FALSE(startScreenBusy);
    EXPECT_EQ(holderMeanwhile, expectedHolder);
    EXPECT_TRUE(BackAtStart());
    EXPECT_EQ(KeyboardHolder(), expectedHolder);
    if (!c.byConnectButton) {
      Type("x");
      EXPECT_EQ(input.KyrnURLEdit->text(), c.address + "x");
    }
    EndCase();
  }
}

// Every wait of the wait screen gives Cancel the keyboard with its focus frame, as a progress
// dialog does, and Escape gives the wait up: also after a click elsewhere on the wait screen.
// The start screen comes back with the keyboard in the field it was in, without a message, and
// nothing given up is logged as a fault.
TEST_F(DirectConnectTest, EscapeGivesUpEveryWaitAndTheKeyboardGoesBackWhereItWas) {
  SilentServer silent;
  const std::tuple<QString, int, int, int> silentEntry{"127.0.0.1", silent.Port(), 0, 0};
  TinyHttpServer silentList(ServerListReply({silentEntry, silentEntry, silentEntry, silentEntry, silentEntry}));
  TinyHttpServer siteThatNeverAnswers{QByteArray()};
  enum class TWait { ListDownload, ServerTrials, Connect, Preparation };
  struct Case {
    const char* name;
    TWait wait;
    bool clickFirst;  // a click on the wait screen away from Cancel before Escape
  };
  const Case cases[] = {
      {"the server list's download", TWait::ListDownload, false},
      {"the servers' trials", TWait::ServerTrials, false},
      {"a direct connect", TWait::Connect, false},
      {"a direct connect, after a click beside Cancel", TWait::Connect, true},
      {"the session's preparation", TWait::Preparation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString address;
    std::function<bool()> waiting;
    const int silentConnections = silent.Connections();
    switch (c.wait) {
      case TWait::ListDownload:
        address = siteThatNeverAnswers.Url("kyrnlist");
        waiting = [&, requests = siteThatNeverAnswers.Requests()] { return siteThatNeverAnswers.Requests() > requests; };
        break;
      case TWait::ServerTrials:
        address = silentList.Url("kyrnlist");
        waiting = [&] { return m_form->IsTryingServers() && silent.Connections() > silentConnections; };
        break;
      case TWait::Connect:
        address = QString("kyrn://127.0.0.1:%1").arg(silent.Port());
        waiting = [&] { return m_form->IsTryingServers() && silent.Connections() > silentConnections; };
        break;
      case TWait::Preparation:
        m_server = std::make_unique<velmora::testserver::TestServerProcess>(
            SampleSessionArguments({"--fault", "endless-progress:100"}));
        ASSERT_TRUE(m_server->started()) << m_server->error();
        address = QString("kyrn://127.0.0.1:%1").arg(m_server->port());
        waiting = [&] { return m_form->IsPreparing(); };
        break;
    }
    THomeMenuInputForm& input = OpenManualInput();
    Type(address);
    PressKey(Qt::Key_Return, "\r");
    ASSERT_TRUE(SpinUntil(waiting));
    TWaitForm& wait = m_form->WaitScreen();
    ASSERT_TRUE(wait.IsShown());
    EXPECT_EQ(KeyboardHolder(), wait.WaitCancelButton);
    EXPECT_TRUE(wait.WaitCancelButton->showsFocusFrame());
    if (c.clickFirst) {
      ClickAt(QPoint(10, 10));
      EXPECT_EQ(KeyboardHolder(), wait.MainLayout);
    }
    const LoggedWarnings warnings("velmora.session");
    PressKey(Qt::Key_Escape);
    EXPECT_TRUE(SpinUntil([&] { return BackAtStart() && !m_form->IdleTimer().IsActive(); }));
    EXPECT_EQ(warnings.Lines(), QStringList{});
    EXPECT_EQ(KeyboardHolder(), input.KyrnURLEdit);
    EXPECT_EQ(input.KyrnURLEdit->text(), address);
    EXPECT_TRUE(m_sink.Messages.empty()) << m_sink.Keys().join(",").toStdString();
    EndCase();
  }
}
