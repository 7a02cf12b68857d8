#include "MainUnit.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <utility>

#include <KyrnScriptCallClock.h>
#include <KyrnScriptGUI.h>
#include <KyrnScriptGUIControls.h>
#include <KyrnScriptHeldText.h>
#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/controls/Memo.h>
#include <kyrn_toolkit/controls/Panel.h>
#include <kyrn_toolkit/WindowSystemClose.h>

#include "binding/KyrnLibraries.h"
#include "connection/Connectionunit.h"
#include "contentsite/ContentSite.h"
#include "forms/Artwork.h"
#include "forms/AuthenticateUnit.h"
#include "forms/ContentUnit.h"
#include "forms/ErrorUnit.h"
#include "forms/HomeMenuItem.h"
#include "forms/HomeMenuUnit.h"
#include "forms/InfoMessageUnit.h"
#include "userlists/LocaleKyrnList.h"
#include "messages/MessageSink.h"
#include "messages/StartScreenMessages.h"
#include "forms/WaitUnit.h"
#include "localization/LocalizationUnit.h"
#include "project/ProjectUnit.h"
#include "session/CommandLine.h"
#include "session/IdleTimer.h"
#include "session/WindowPlacement.h"
#include "streams/AudioStart.h"
#include "settings/SettingsUnit.h"
#include "utils/AppFolders.h"
#include "utils/DownloadThread.h"
#include "utils/SessionFolders.h"
#include "utils/StartupMarks.h"
#include "utils/WorkerTask.h"

namespace velmora {

TMainForm* MainForm = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcSession, "velmora.session")

const char* const kCacheFolders[] = {"/Thumbnails/Cache", "/Scripts", "/Manager/Contents"};

void ClearCacheFolders() {
  for (const char* folder : kCacheFolders) ClearFolder(GetAppDataPath(QString::fromLatin1(folder)));
  RemoveStaleSessionFolders(GetAppDataPath("/Scripts"));
}

// The protocol library's results that mean the server did not answer, as opposed to a refusal.
bool IsConnectionFailure(int result) {
  return result == KYRN_CLI_NOT_CONNECTED || result == KYRN_CLI_SEND_FAILED || result == KYRN_CLI_NO_RESPONSE;
}

// The line that tells the user why a connect failed; empty when there is nothing to say.
QString ConnectFailureReasonKey(TConnection::TConnectFailure why) {
  switch (why) {
    case TConnection::TConnectFailure::Refused: return QStringLiteral("ReasonRefusedString");
    case TConnection::TConnectFailure::TimedOut: return QStringLiteral("ReasonTimedOutString");
    case TConnection::TConnectFailure::NotAServer: return QStringLiteral("ReasonNotAServerString");
    case TConnection::TConnectFailure::UnknownName: return QStringLiteral("ReasonUnknownNameString");
    case TConnection::TConnectFailure::MissingHost: return QStringLiteral("ReasonMissingHostString");
    case TConnection::TConnectFailure::IPv6Host: return QStringLiteral("ReasonIPv6HostString");
    case TConnection::TConnectFailure::InvalidPort: return QStringLiteral("ReasonInvalidPortString");
    default: return {};
  }
}

// ---- the script's additions to ScriptInstance ----

std::string ScriptGetAuthorName(TKyrnObject*) {
  return VelmoraSettings != nullptr ? VelmoraSettings->AuthorName.toUtf8().toStdString() : std::string();
}

// The name, cut to the settings' cap, is charged to the script host that sets it
// (KyrnScriptHeldText.h).
void ScriptSetAuthorName(const std::string& name, TKyrnObject* host) {
  if (VelmoraSettings == nullptr) return;
  KyrnKeepTextIn(
      host->ScriptCharge(&VelmoraSettings->AuthorName), QString::fromUtf8(name.data(), qsizetype(name.size())),
      TVelmoraSettings::kMaxAuthorNameLength,
      []() -> const QString& { return VelmoraSettings->AuthorName; },
      [](const QString& text) { VelmoraSettings->AuthorName = TVelmoraSettings::CappedAuthorName(text); });
}

void ScriptSaveSettings(TKyrnObject*) {
  if (MainForm != nullptr) MainForm->SaveScriptSettings();
}

}  // namespace

// ---- construction and destruction ----------------------------------------------------------

TMainForm::TMainForm(const QStringList& arguments) : MainLayout(new kyrn::ui::Container(content())) {
  setCaption(QStringLiteral("Velmora® Client 6.1"));
  // The title bar, the task bar and the window switcher show it, for the dialogs too.
  QGuiApplication::setWindowIcon(ProgramIcon());
  setSize(796, 500);
  const QSize screen = screenSize();
  if (!screen.isEmpty()) {
    setLeft((screen.width() - width()) / 2);
    setTop((screen.height() - height()) / 2);
  }
  MainLayout->setName(QStringLiteral("MainLayout"));
  MainLayout->setParentControl(content());
  MainLayout->setAlign(kyrn::ui::Align::Client);
  MainLayout->setBackground(0, 0xFFE9EEF5);
  onShow = [this](kyrn::ui::Window&) { FormShow(); };
  // A close from the window manager while a modal window (a script's, a message) blocks this
  // one is carried out too: it ends the session, and with it the modal wait.
  setKeepsCloseRequestsWhenBlocked(true);
  // The windows a script opens share each turn's painting with this one and cannot leave it out.
  view()->setPaintedFirst(true);
  onClose = [this](kyrn::ui::Window&) {
    if (!FormCloseQuery()) return kyrn::ui::CloseAction::None;
    QTimer::singleShot(0, this, [this] { Terminate(); });
    return kyrn::ui::CloseAction::Hide;
  };
  MainForm = this;

  try {
    // The libraries only a session uses are bound while the window is built; a missing one
    // still ends the start here.
    LoadWindowKyrnLibraries();
    TSessionLibrariesLoad sessionLibraries;

    m_settings = std::make_unique<TVelmoraSettings>(GetAppDataPath("/user.conf"));
    VelmoraSettings = m_settings.get();
    widget()->setMinimumSize(kMainWindowMinimumSize);
    RestoreWindowGeometry(*widget(), *m_settings);  // else it stays centred
    SetMessageParent(widget());
    InstallLanguageFiles(QCoreApplication::applicationDirPath() + "/locale", GetAppDataPath("/locale"));
    m_localization = std::make_unique<TLocalization>(GetAppDataPath("/locale"), m_settings->Language);
    Localization = m_localization.get();
    m_localization->OnLanguageChange = [this] { LocalizationChanged(); };
    m_qtTranslations.Use(m_localization->CurrentCode());

    const TTreeLocalizer localize = [this](kyrn::ui::Control* root) { m_localization->LocalizeTree(root); };
    m_waitForm = std::make_unique<TWaitForm>(localize);
    m_waitForm->OnCancel = [this](TWaitForm&) { CancelWait(); };
    m_waitForm->ShowIn(MainLayout);
    m_authenticateForm = std::make_unique<TAuthenticateForm>(localize);
    m_contentForm = std::make_unique<TContentForm>(localize);
    m_infoMessages = std::make_unique<TInfoMessageForm>(
        localize, [this](const QString& key) { return m_localization->Translate(key); });
    m_infoMessages->OnLog = [this](const QString& text) { ScriptLog(text); };
    // The overlay follows the window's size; once the resize has been laid out down to the
    // session's container.
    MainLayout->events().onResize = [this](kyrn::ui::Control&) {
      QMetaObject::invokeMethod(this, [this] { RelayoutInfoMessages(); }, Qt::QueuedConnection);
    };

    sessionLibraries.Wait();
    m_librariesBound = true;
    // The window shows, a connect begins and a session is prepared meanwhile.
    BeginAudioStart();

    m_connection = std::make_unique<TConnection>();
    m_connection->OnDisconnected = [this] { SessionEnded(); };
    m_idleTimer = std::make_unique<TIdleTimer>(*m_connection, [this] { return m_session->MayEnd(); });
    // A lost connection ends the waits of the script's running calls; the end follows once
    // they have returned.
    m_idleTimer->OnLoss = [this] { m_session->CloseScriptHost(); };
    m_session = std::make_unique<TSessionLife>(TSessionLife::TParts{
        *m_connection, *m_idleTimer, *m_waitForm, *m_contentForm, *m_infoMessages, *m_localization, *MainLayout});
    m_session->OnProjectMade = [this](TProject& project) {
      project.OnAddBookmark = [this](const QString& id, const QString& title, const QString& image,
                                     const QString& description, const QString& copyright, const QString& date) {
        AddBookmark(id, title, image, description, copyright, date);
      };
      project.OnAddHistory = [this](const QString& id, const QString& title, const QString& image,
                                    const QString& description, const QString& copyright, const QString& date) {
        AddHistory(id, title, image, description, copyright, date);
      };
    };
    m_session->OnScriptHostMade = [this](TKyrnScriptInstance& instance) { RegisterScriptAPI(instance); };
    m_session->OnScriptLog = [this](const QString& text) { ScriptLog(text); };
    m_session->OnRun = [this] {
      if (m_startScreen) m_startScreen->Detach();
    };
    m_session->OnEnded = [this](const TSessionEnd& end) { ShowSessionEnd(end); };
    m_history = std::make_unique<TLocaleKyrnList>(GetAppDataPath("/history_list.xml"),
                                                  GetAppDataPath("/Thumbnails/User/History"));
    m_favorites = std::make_unique<TLocaleKyrnList>(GetAppDataPath("/favorite_list.xml"),
                                                    GetAppDataPath("/Thumbnails/User/Favorites"));

    const TCommandLine commandLine = ParseCommandLine(arguments);
    m_serverAddress = commandLine.ServerAddress;
    m_listAddress = commandLine.ListAddress;
    if (m_listAddress.isEmpty()) m_listAddress = m_settings->ContentsListURL;
    if (m_listAddress.isEmpty()) m_listAddress = TVelmoraSettings::GetDefaultListURL();
    m_startListAddress = m_listAddress;

    ClearCacheFolders();
  } catch (...) {
    WaitForAudioStart();
    if (Localization == m_localization.get()) Localization = nullptr;
    if (VelmoraSettings == m_settings.get()) VelmoraSettings = nullptr;
    MainForm = nullptr;
    throw;
  }
}

TMainForm::~TMainForm() {
  KyrnEndScriptCallsWhile(nullptr);
  kyrn::ui::watchCloseRequestsOf(0);
  if (m_idleTimer) m_idleTimer->Stop();
  StopServerTrials();
  // A preparation under way ends first; then the script host, the project and the main
  // container go.
  if (m_session) m_session->Close();
  if (m_serverListDownload) {
    m_serverListDownload->Cancel();
    m_serverListDownload->wait();
  }

  m_session.reset();
  m_idleTimer.reset();
  if (m_connection) m_connection->RemoveSessionFolder();
  m_connection.reset();
  m_waitForm.reset();
  m_authenticateForm.reset();
  m_contentForm.reset();
  m_loadingScreen.reset();
  m_startScreen.reset();
  m_retiredScreens.clear();
  m_infoMessages.reset();
  Localization = nullptr;
  m_localization.reset();
  VelmoraSettings = nullptr;
  if (m_settings) StoreWindowGeometry(*widget(), *m_settings);
  m_settings.reset();
  m_history.reset();
  m_favorites.reset();
  // Work handed to worker threads (a contents list being read) may still call the libraries:
  // it ends before they are unloaded.
  QThreadPool::globalInstance()->waitForDone();
  if (m_librariesBound) {
    ClearCacheFolders();
    WaitForAudioStart();
    kyrn_audio_api.kyrn_audio_terminate();
    UnloadKyrnLibraries();
  }
  if (MainForm == this) MainForm = nullptr;
}

// ---- start-up, lists, connect --------------------------------------------------------------

void TMainForm::FormShow() {
  // A close of the window manager is noticed as it arrives, and a script call that keeps this
  // window's thread busy ends within one statement of it rather than at its limit; the close is
  // carried out once the thread is back in its event loop.
  kyrn::ui::watchCloseRequestsOf(widget()->winId());
  KyrnEndScriptCallsWhile(&kyrn::ui::closeRequestPending);
  if (!m_serverAddress.isEmpty()) {
    ConnectToServer(m_serverAddress);
  } else if (!m_listAddress.isEmpty()) {
    OpenList(m_listAddress);
  }
}

bool TMainForm::FormCloseQuery() {
  // Trials and a server list's download end at once (the destructor waits for the download).
  StopServerTrials();
  if (m_serverListDownload) m_serverListDownload->Cancel();
  // While connected, the window closes once the session has ended.
  return !m_session->RequestClose();
}

void TMainForm::OpenList(const QString& listAddress) {
  if (IsContentListAddress(listAddress)) {
    OpenStartScreen(listAddress);
  } else {
    DownloadServerList(listAddress);
  }
}

void TMainForm::OpenStartScreen(const QString& listAddress) {
  if (m_startScreen) m_startScreen->SetBlur(true);
  m_waitForm->SetCancellable(false);
  m_waitForm->SetStatus("WaitContentsListString");
  m_waitForm->ShowIn(MainLayout);
  auto screen = std::make_unique<THomeMenuForm>(*m_favorites, *m_history, *m_settings, *m_localization);
  screen->OnListLoaded = [this](THomeMenuForm& sender) { StartScreenLoaded(sender); };
  screen->OnListFailed = [this](THomeMenuForm& sender) { StartScreenFailed(sender); };
  screen->OnConnect = [this](THomeMenuForm&, const QString& address) { ConnectToServer(address); };
  screen->OnOpenList = [this](THomeMenuForm&, const QString& address) { OpenList(address); };
  THomeMenuForm& loading = *screen;
  RetireStartScreen(std::exchange(m_loadingScreen, std::move(screen)));
  loading.LoadList(listAddress);
}

void TMainForm::StartScreenLoaded(THomeMenuForm& screen) {
  if (&screen != m_loadingScreen.get()) return;
  m_listAddress = screen.CurrentListURL;
  std::unique_ptr<THomeMenuForm> previous = std::exchange(m_startScreen, std::move(m_loadingScreen));
  if (previous) previous->Detach();
  m_startScreen->Embed(MainLayout);
  m_waitForm->HideLayout();
  RetireStartScreen(std::move(previous));
}

void TMainForm::StartScreenFailed(THomeMenuForm& screen) {
  const QString defaultList = TVelmoraSettings::GetDefaultListURL();
  const QString userList = m_settings->ContentsListURL;
  const TDownloadFailure why = screen.ListFailure();
  if (screen.CurrentListURL.compare(defaultList, Qt::CaseInsensitive) == 0) {
    // The end of the fallbacks: trying again starts over from the list the window began with.
    if (IsContentListAddress(m_startListAddress)) screen.RetryListURL = m_startListAddress;
    StartScreenLoaded(screen);
    ShowLocalizedMessage("CannotReadListString", why);
  } else if (userList.isEmpty() || screen.CurrentListURL.compare(userList, Qt::CaseInsensitive) == 0) {
    // The user's own list failed, or there is none: the default list is next. The message
    // names the list that opens.
    ShowLocalizedMessage(userList.isEmpty() ? "OtherDefaultListString" : "Q9DefaultListString", why);
    OpenStartScreen(defaultList);
  } else {
    ShowLocalizedMessage("UserDefaultListString", why);
    OpenStartScreen(userList);
  }
}

void TMainForm::RetireStartScreen(std::unique_ptr<THomeMenuForm> screen) {
  if (!screen) return;
  screen->Detach();
  m_retiredScreens.push_back(std::move(screen));
  QTimer::singleShot(0, this, [this] { m_retiredScreens.clear(); });
}

void TMainForm::ReturnToStartScreen() {
  m_waitForm->SetCancellable(false);
  if (!m_startScreen) {
    OpenStartScreen(m_listAddress);
    return;
  }
  m_waitForm->HideLayout();
  m_startScreen->SetBlur(false);
}

void TMainForm::ReturnToStartScreenWith(const QString& key, const QString& text) {
  // The wait that failed is over: its screen, still saying what it waited for and offering
  // Cancel, goes before the message shows, and the start screen stands behind the message
  // (before the first one, it opens on its list, which loads while the message is read).
  ReturnToStartScreen();
  MessageSink().ShowMessage(key, text);
}

void TMainForm::DownloadServerList(const QString& listAddress) {
  StopServerTrials();
  m_session->BeginScriptHost();
  if (m_startScreen) m_startScreen->SetBlur(true);
  m_waitForm->SetCancellable(true);
  m_waitForm->SetStatus("WaitServerListString");
  m_waitForm->ShowIn(MainLayout);
  const QString folder = GetAppDataPath("/Manager/Contents");
  QDir().mkpath(folder);
  QString fileName;
  do {
    fileName = folder + "/" + GenerateRandomString(8);
  } while (QFileInfo::exists(fileName));
  // A session reached through a content's server list enters the user's lists under the
  // content's id.
  m_sessionContentId = ContentIdOfServersAddress(listAddress);

  auto* download = new TDownloadThread(HttpAddressOfList(listAddress), fileName, true);
  // A server list is held to the limits of a contents list.
  download->SetMaxSize(kMaxListBytes);
  download->SetTimeouts(kSiteConnectTimeoutMs, kSiteTransferTimeoutMs);
  m_serverListDownload = download;
  // The thread deletes itself once this has run.
  connect(download, &QThread::finished, this, [this, download] { ServerListDownloaded(download); });
  download->start();
}

void TMainForm::ServerListDownloaded(TDownloadThread* thread) {
  if (thread != m_serverListDownload.data()) return;  // given up meanwhile
  m_serverListDownload = nullptr;
  if (thread->IsCancelled()) return;  // the window is closing
  StartupMarks::Mark(TStartupStep::ServerListDownloaded);
  if (thread->StatusCode != 200) {
    ReturnToStartScreenWith("CannotRetrieveServers", LocalizedText("CannotRetrieveServers", thread->Failure));
    return;
  }
  // Read on a worker, as a contents list is: a long list would hold the window.
  const unsigned reading = ++m_serverListReadings;
  m_serverListReading = reading;
  RunOnWorker<std::vector<TServerEntry>>(
      this, [file = thread->FileName] { return LoadServerList(file); },
      [this, reading](std::vector<TServerEntry> servers) { ServerListRead(reading, std::move(servers)); });
}

void TMainForm::ServerListRead(unsigned reading, std::vector<TServerEntry> servers) {
  if (reading != m_serverListReading) return;  // given up meanwhile
  m_serverListReading = 0;
  const TTrialsOrigin origin = m_sessionContentId.isEmpty() ? TTrialsOrigin::TypedList : TTrialsOrigin::ContentServers;
  if (servers.empty()) {
    const QString key = TTrialFailures::MessageKey(origin);
    ReturnToStartScreenWith(key, LocalizedTextWithReason(key, "NoServerListedString"));
    return;
  }
  if (servers.size() > kMaxServerTrials) servers.resize(kMaxServerTrials);
  m_waitForm->SetStatus("WaitServersString");
  std::vector<QString> addresses;
  for (const TServerEntry& server : servers) addresses.push_back(ServerTrialAddress(server.Host, server.Port));
  StartServerTrials(std::move(addresses), origin);
}

QString TMainForm::ServerTrialAddress(const QString& host, int port) {
  return QStringLiteral("kyrn://%1:%2").arg(host).arg(port);
}

void TMainForm::StartServerTrials(std::vector<QString> addresses, TTrialsOrigin origin) {
  StopServerTrials();
  if (addresses.empty()) {
    ReturnToStartScreen();
    return;
  }
  // A connection whose end was not handled yet is finished first, here on the UI thread.
  m_session->JoinLeave();
  m_session->BeginScriptHost();
  m_connection->FreeEndedSessionStreams();
  m_connection->ClearAbort();
  m_trialsCancelled = false;
  m_waitForm->SetCancellable(true);
  const unsigned run = ++m_trialRun;
  TConnection* connection = m_connection.get();
  // A server that accepts and stays silent takes a greeting time-out: the trials run on a
  // thread of their own, and the window stays responsive (and can cancel them) meanwhile.
  m_trials = std::thread([this, connection, run, origin, addresses = std::move(addresses)] {
    QString reached;
    int authType = 0;
    TConnection::TConnectFailure why = TConnection::TConnectFailure::None;
    TTrialFailures failures;
    const int count = int(addresses.size());
    for (int i = 0; i < count && !m_trialsCancelled; ++i) {
      const QString& address = addresses[size_t(i)];
      if (origin != TTrialsOrigin::OneServer) {
        QMetaObject::invokeMethod(
            this, [=, this] { ShowServerTrial(run, i + 1, count, address); }, Qt::QueuedConnection);
      }
      try {
        authType = connection->ConnectTo(address);
        reached = address;
        break;
      } catch (const std::exception& error) {
        why = connection->LastConnectFailure();
        failures.Add(why);
        qCInfo(lcSession) << "Connection to" << address << "failed:" << error.what();
      }
    }
    QMetaObject::invokeMethod(
        this, [=, this] { ServerTrialsEnded(run, reached, authType, failures, why, origin); }, Qt::QueuedConnection);
  });
}

void TMainForm::ShowServerTrial(unsigned run, int number, int count, const QString& address) {
  if (run != m_trialRun || !m_trials.joinable()) return;  // stopped meanwhile
  static const QString kScheme = QStringLiteral("kyrn://");
  const QString server = address.startsWith(kScheme) ? address.mid(kScheme.size()) : address;
  m_waitForm->SetStatus("WaitServerTrialString", {QString::number(number), QString::number(count), server});
}

void TMainForm::ServerTrialsEnded(unsigned run, const QString& address, int authType,
                                  const TTrialFailures& failures, TConnection::TConnectFailure why,
                                  TTrialsOrigin origin) {
  if (run != m_trialRun || !m_trials.joinable()) return;  // stopped meanwhile
  m_trials.join();
  if (address.isEmpty()) {
    if (origin == TTrialsOrigin::OneServer) {
      // The one server asked for did not answer: the user is told why, when that is known.
      ReturnToStartScreenWith("CannotConnectToServerString",
                              LocalizedTextWithReason("CannotConnectToServerString", ConnectFailureReasonKey(why)));
    } else {
      // Every server of the list was tried (or the list's first ones) and none could be used.
      ReturnToStartScreenWith(TTrialFailures::MessageKey(origin), failures.MessageText(origin));
    }
    return;
  }
  ConnectionMade(address, authType);
}

void TMainForm::StopServerTrials() {
  // A server list being read would start trials of its own.
  m_serverListReading = 0;
  if (!m_trials.joinable()) return;
  m_trialsCancelled = true;
  ++m_trialRun;
  // The running connect returns at once: its socket is shut down under it.
  m_connection->Abort();
  m_trials.join();
  // A server reached just before the abort is left (its connection is already shut down).
  if (m_connection->GetState() == TConnection::Connected) m_connection->Disconnect();
  m_connection->ClearAbort();
}

void TMainForm::CancelWait() {
  if (m_serverListDownload) {
    m_serverListDownload->Cancel();
    m_serverListDownload = nullptr;
    ReturnToStartScreen();
  } else if (m_serverListReading != 0) {
    m_serverListReading = 0;
    ReturnToStartScreen();
  } else if (m_trials.joinable()) {
    StopServerTrials();
    ReturnToStartScreen();
  } else {
    m_session->Cancel();  // a preparation under way
  }
}

void TMainForm::ConnectToServer(const QString& address) {
  m_sessionContentId.clear();
  if (m_startScreen) m_startScreen->SetBlur(true);
  m_waitForm->SetStatus("WaitConnectString");
  m_waitForm->ShowIn(MainLayout);
  Connect(address);
}

void TMainForm::Connect(const QString& address) { StartServerTrials({address}, TTrialsOrigin::OneServer); }

void TMainForm::ConnectionMade(const QString& address, int authType) {
  StartupMarks::Mark(TStartupStep::Connected);
  m_authenticationType = authType;
  m_connectedAddress = address;
  m_idleTimer->Start();
  m_authenticationFailures = 0;
  if (m_authenticationType == 0) {
    StartSession();
    return;
  }
  m_waitForm->SetCancellable(false);
  m_waitForm->HideLayout();
  m_authenticateForm->OnAuthenticate = [this](TAuthenticateForm&) { AuthenticationEntered(); };
  m_authenticateForm->OnCancel = [this](TAuthenticateForm&) { AuthenticationCancelled(); };
  m_authenticateForm->Mode = m_authenticationType == 2 ? TAuthenticateForm::UserMode : TAuthenticateForm::PasswordMode;
  m_authenticateForm->ServerAddress = address;
  m_authenticateForm->ShowIn(MainLayout);
}

void TMainForm::AuthenticationEntered() {
  const bool passwordOnly = m_authenticateForm->Mode == TAuthenticateForm::PasswordMode;
  const QString userName = passwordOnly ? QString() : m_authenticateForm->GetUsername();
  QString password = m_authenticateForm->GetPassword();
  // Whatever the outcome, the fields keep nothing that was typed.
  m_authenticateForm->Clear();
  const int result = passwordOnly ? m_connection->AuthenticatePassword(password)
                                  : m_connection->AuthenticateUserPassword(userName, password);
  password.fill(QChar(0));
  password.clear();
  if (result == 0) {
    m_authenticateForm->HideLayout();
    m_waitForm->ShowIn(MainLayout);
    StartSession();
    return;
  }
  if (IsConnectionFailure(result) || m_connection->GetState() != TConnection::Connected) {
    // No answer is no refusal: the server is gone, and the password was not counted.
    m_connection->Disconnect();
    m_idleTimer->Stop();
    m_authenticateForm->HideLayout();
    ReturnToStartScreenWith("CannotConnectToServerString", LocalizedText("CannotConnectToServerString"));
    return;
  }
  ++m_authenticationFailures;
  if (m_authenticationFailures < 3) {
    ShowMessage("InvalidPasswordString");
    m_authenticateForm->Reset();
    return;
  }
  // The server is left before the user is told.
  m_connection->Disconnect();
  m_authenticateForm->HideLayout();
  ReturnToStartScreenWith("InvalidPassword3TimesString", LocalizedText("InvalidPassword3TimesString"));
}

void TMainForm::AuthenticationCancelled() {
  m_connection->Disconnect();
  m_authenticateForm->HideLayout();
  ReturnToStartScreen();
}

void TMainForm::LocalizationChanged() {
  m_qtTranslations.Use(m_localization->CurrentCode());
  m_localization->LocalizeTree(m_waitForm->MainLayout);
  m_waitForm->Relocalize();
  m_localization->LocalizeTree(m_authenticateForm->MainLayout);
  if (m_startScreen) m_startScreen->Relocalize();
}

// ---- the session ---------------------------------------------------------------------------

void TMainForm::StartSession() { m_session->Start(); }

void TMainForm::SessionEnded() { m_session->End(); }

void TMainForm::ShowSessionEnd(const TSessionEnd& end) {
  // The connection was lost before a session began: the server cannot be reached any more.
  const bool wasAuthenticating = m_authenticateForm->IsShown();
  m_authenticateForm->HideLayout();
  m_authenticateForm->Clear();
  const bool lost = end.LeftByServer && !wasAuthenticating;
  if (end.CloseRequested) {
    Terminate();  // the user asked to close: no message stands in the way
    return;
  }
  if (m_startScreen) {
    m_startScreen->SetBlur(false);
    // After a session the screen opens on its contents; before one the view the user left stays.
    if (!m_startScreen->IsShown()) m_startScreen->Embed(MainLayout);  // fills the grid once
  } else {
    OpenStartScreen(m_listAddress);
  }
  if (end.Failure) ShowPreparationFailure(*end.Failure);
  if (wasAuthenticating) ShowMessage("CannotConnectToServerString");
  if (lost) ShowMessage("ConnectionLostString");
  if (!end.ReasonKey.isEmpty()) ShowMessage(end.ReasonKey);
}

void TMainForm::ShowPreparationFailure(const TPreparationOutcome& outcome) {
  if (!m_connection->Debug) {
    if (!outcome.MessageKey.isEmpty()) ShowMessage(outcome.MessageKey);
    return;
  }
  QStringList lines{m_localization->Translate("ProgramMessagesString"), QString()};
  lines += m_contentForm->DebugLinesOldestFirst();
  const QString text = lines.join('\n');
  TErrorForm errorForm(this);
  errorForm.Memo->setText(text);
  MessageSink().ShowModal(errorForm, text);
}

void TMainForm::RelayoutInfoMessages() {
  if (m_infoMessages && m_session && m_session->MainContainer()) m_infoMessages->Relayout(m_contentForm->MainPanel);
}

void TMainForm::ScriptLog(const QString& text) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, text] { ScriptLog(text); }, Qt::QueuedConnection);
    return;
  }
  if (m_connection->Debug) m_contentForm->InsertDebugLine(text);
}

void TMainForm::ShowUnlessDebug(const QString& key) {
  if (!m_connection->Debug) ShowMessage(key);
}

void TMainForm::ShowMessage(const QString& key) { MessageSink().ShowMessage(key, m_localization->Translate(key)); }

QString TMainForm::SessionEntryId() const {
  return !m_sessionContentId.isEmpty() ? m_sessionContentId : ServerEntryId(m_connectedAddress);
}

// The project names no id and no date: the session's id is the main window's to give, and
// the date is the day the entry is made.
void TMainForm::AddBookmark(const QString&, const QString& title, const QString& image, const QString& description,
                            const QString& copyright, const QString& date) {
  AddUserListEntry(*m_favorites, title, image, description, copyright, date);
}

void TMainForm::AddHistory(const QString&, const QString& title, const QString& image, const QString& description,
                           const QString& copyright, const QString& date) {
  AddUserListEntry(*m_history, title, image, description, copyright, date);
}

void TMainForm::AddUserListEntry(TLocaleKyrnList& list, const QString& title, const QString& image,
                                 const QString& description, const QString& copyright, const QString& date) {
  const QString id = SessionEntryId();
  if (id.isEmpty()) {
    qCInfo(lcSession) << "No list entry for the session at" << m_connectedAddress;
    return;
  }
  list.Add({id, title, image, description, copyright,
            date.isEmpty() ? QDate::currentDate().toString(Qt::ISODate) : date});
}

void TMainForm::RegisterScriptAPI(TKyrnScriptInstance& instance) {
  instance.RegisterMethod("ScriptInstance", "string get_AuthorName()", KyrnObjLast<&ScriptGetAuthorName>());
  instance.RegisterMethod("ScriptInstance", "void set_AuthorName(string name)", KyrnObjLast<&ScriptSetAuthorName>());
  instance.RegisterMethod("ScriptInstance", "void SaveSettings()", KyrnObjLast<&ScriptSaveSettings>());
}

void TMainForm::SaveScriptSettings() {
  TKyrnScriptInstance* host = m_session->ScriptHost();
  if (host == nullptr) return;
  const QString code = QString::fromStdString(host->GetLanguage());
  m_localization->SetLanguage(code);
  m_settings->Language = code;
  m_settings->Save();
}

TKyrnContainer* TMainForm::MainContainer() const { return static_cast<TKyrnContainer*>(m_session->MainContainer()); }

// ---- leaving and ending --------------------------------------------------------------------

void TMainForm::EndWaitsHoldingTheClose() {
  m_connection->Abort();
  KyrnEndRunningScriptCalls();
}

void TMainForm::Terminate() {
  if (OnTerminate) {
    OnTerminate();
  } else {
    QCoreApplication::quit();
  }
}

}  // namespace velmora
