#pragma once
// TMainForm: the client's only window and the owner of every long-lived object of the client
// (settings, localisation, the screens, the connection, the session). It drives the way from
// start-up to a connected session and back: command line, list or server address, server lists,
// the servers' trials and authentication; then it hands the session to its life (TSessionLife:
// preparation, run and end) and shows what the end leaves to tell.
//
// Threads: everything runs on the UI thread except the reading of a server list (on a worker),
// the servers' trials and the session's preparation (see TSessionLife), which hand their
// outcome to the UI thread.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <kyrn_toolkit/Window.h>

#include "connection/Connectionunit.h"
#include "session/ServerList.h"
#include "session/ServerTrials.h"
#include "session/SessionLife.h"
#include "localization/QtTranslations.h"

class TKyrnScriptInstance;
class TKyrnContainer;

namespace velmora {

class TAuthenticateForm;
class TConnection;
class TContentForm;
class TDownloadThread;
class TIdleTimer;
class TLocaleKyrnList;
class TInfoMessageForm;
class TLocalization;
class THomeMenuForm;
class TVelmoraSettings;
class TWaitForm;

class TMainForm : public kyrn::ui::Window {
 public:
  // `arguments`: the command line without the program's name. Throws what the binding of the
  // libraries or the creation of the connection throws.
  explicit TMainForm(const QStringList& arguments);
  ~TMainForm() override;

  // The host of every screen.
  kyrn::ui::Container* const MainLayout;

  // ---- start-up and lists ----
  void FormShow();
  // True when the window may close now; false after it asked the server to end the session
  // (the window then closes once the session has ended).
  bool FormCloseQuery();
  void ConnectToServer(const QString& address);
  void OpenList(const QString& listAddress);
  void OpenStartScreen(const QString& listAddress);
  void StartScreenLoaded(THomeMenuForm& screen);
  void StartScreenFailed(THomeMenuForm& screen);
  void DownloadServerList(const QString& listAddress);
  void ServerListDownloaded(TDownloadThread* thread);
  // The servers of the list that reading `reading` read on a worker: they are tried, unless the
  // reading was given up meanwhile.
  void ServerListRead(unsigned reading, std::vector<TServerEntry> servers);
  // Connects to `address` on the trials' thread, as one server's trial: the wait screen takes
  // Cancel meanwhile, and a failure shows the message with its reason.
  void Connect(const QString& address);
  // The wait screen's Cancel: gives up the server list's download or reading, the servers'
  // trials or the session's preparation and returns to the start screen (a session being prepared ends first).
  void CancelWait();
  void AuthenticationEntered();
  void AuthenticationCancelled();
  void LocalizationChanged();

  // ---- the session ----
  // Hands the connected server to the session's life: its preparation starts.
  void StartSession();
  // The connection's end-of-session notification: the session's life ends it.
  void SessionEnded();
  // Log sink of the script in debug mode; any thread.
  void ScriptLog(const QString& text);
  // The localised message of `key`, unless the session is in debug mode.
  void ShowUnlessDebug(const QString& key);
  // Adds AuthorName and SaveSettings to the script's "ScriptInstance".
  void RegisterScriptAPI(TKyrnScriptInstance& instance);
  // The script's SaveSettings: its language becomes the client's, then user.conf is saved.
  void SaveScriptSettings();
  void AddBookmark(const QString& id, const QString& title, const QString& image, const QString& description,
                   const QString& copyright, const QString& date);
  void AddHistory(const QString& id, const QString& title, const QString& image, const QString& description,
                  const QString& copyright, const QString& date);

  // What ends the program (the application's quit unless replaced, as tests do).
  std::function<void()> OnTerminate;
  // Called from any thread when a close cannot reach the window because the window's thread is
  // held (the timed close's watch): the waits for the server end, and with them the session,
  // and so do the script calls running now.
  void EndWaitsHoldingTheClose();

  // ---- state, for the program and for tests ----
  const QString& ServerAddress() const { return m_serverAddress; }
  const QString& ListAddress() const { return m_listAddress; }
  TConnection& Connection() const { return *m_connection; }
  TWaitForm& WaitScreen() const { return *m_waitForm; }
  TAuthenticateForm& AuthenticateScreen() const { return *m_authenticateForm; }
  TContentForm& ContentScreen() const { return *m_contentForm; }
  // The start screen shown between sessions; null until one has loaded.
  THomeMenuForm* StartScreen() const { return m_startScreen.get(); }
  // The start screen whose list is being downloaded; null when none is.
  THomeMenuForm* LoadingStartScreen() const { return m_loadingScreen.get(); }
  TInfoMessageForm& InfoMessages() const { return *m_infoMessages; }
  TIdleTimer& IdleTimer() const { return *m_idleTimer; }
  TLocaleKyrnList& History() const { return *m_history; }
  TLocaleKyrnList& Favorites() const { return *m_favorites; }
  TSessionLife& Session() const { return *m_session; }
  bool IsPreparing() const { return m_session->IsPreparing(); }
  bool IsTryingServers() const { return m_trials.joinable(); }
  bool IsSessionRunning() const { return !m_session->IsPreparing() && m_session->ScriptHost() != nullptr; }
  int AuthenticationFailures() const { return m_authenticationFailures; }
  TKyrnContainer* MainContainer() const;

 private:
  // What the window shows or does once the session has ended.
  void ShowSessionEnd(const TSessionEnd& end);
  void ShowPreparationFailure(const TPreparationOutcome& outcome);
  void ShowMessage(const QString& key);
  // Back to the start screen after a failed connect or a cancelled one: the start screen out of
  // its busy state with the keyboard where it was, or a new one when there is none.
  void ReturnToStartScreen();
  // The same after a failure, with its message (`key`, `text` as the message sink takes them):
  // the wait screen goes first, so that the message shows over the start screen the user was
  // on and the keyboard is back where it was once the message is closed.
  void ReturnToStartScreenWith(const QString& key, const QString& text);
  // A start screen that is replaced while one of its own handlers runs is freed afterwards.
  void RetireStartScreen(std::unique_ptr<THomeMenuForm> screen);
  // The address a server of a list is tried at.
  static QString ServerTrialAddress(const QString& host, int port);
  // Tries the addresses in order on a thread of its own, until one accepts; then on the UI
  // thread the connection goes on to authentication or the session, or the start screen shows
  // after the message of the failure, worded for where the addresses came from, with its
  // reasons. One server's trial keeps the wait screen's status line as the caller set it; the
  // trials of a list say which server of how many is tried.
  void StartServerTrials(std::vector<QString> addresses, TTrialsOrigin origin);
  void ServerTrialsEnded(unsigned run, const QString& address, int authType, const TTrialFailures& failures,
                         TConnection::TConnectFailure why, TTrialsOrigin origin);
  // The wait screen's line for the trial of the server at `address`, the `number`th of `count`.
  void ShowServerTrial(unsigned run, int number, int count, const QString& address);
  // Ends running trials at once (their connect is aborted) and leaves a server one of them
  // reached; a server list being read is given up (it would start trials). UI thread.
  void StopServerTrials();
  // What follows a successful connect: authentication or the session.
  void ConnectionMade(const QString& address, int authType);
  void RelayoutInfoMessages();
  void Terminate();
  // The id under which the running session enters the user's lists (empty: none).
  QString SessionEntryId() const;
  void AddUserListEntry(TLocaleKyrnList& list, const QString& title, const QString& image,
                        const QString& description, const QString& copyright, const QString& date);

  QString m_serverAddress;
  QString m_listAddress;
  QString m_startListAddress;  // the list opened at start: a contents list failed asks for it again
  std::unique_ptr<TVelmoraSettings> m_settings;
  std::unique_ptr<TLocalization> m_localization;
  TQtTranslations m_qtTranslations;  // Qt's own texts in the language of m_localization
  std::unique_ptr<TWaitForm> m_waitForm;
  std::unique_ptr<TContentForm> m_contentForm;
  std::unique_ptr<THomeMenuForm> m_startScreen;
  std::unique_ptr<THomeMenuForm> m_loadingScreen;
  std::vector<std::unique_ptr<THomeMenuForm>> m_retiredScreens;
  std::unique_ptr<TAuthenticateForm> m_authenticateForm;
  std::unique_ptr<TInfoMessageForm> m_infoMessages;
  std::unique_ptr<TConnection> m_connection;
  std::unique_ptr<TLocaleKyrnList> m_history;
  std::unique_ptr<TLocaleKyrnList> m_favorites;
  QString m_connectedAddress;  // the server address of the current connection
  QString m_sessionContentId;  // the content-site id of the server list that led to it
  int m_authenticationFailures = 0;
  int m_authenticationType = 0;
  std::unique_ptr<TIdleTimer> m_idleTimer;
  std::unique_ptr<TSessionLife> m_session;
  QPointer<TDownloadThread> m_serverListDownload;
  unsigned m_serverListReadings = 0;  // the server lists read so far
  unsigned m_serverListReading = 0;   // the one being read on a worker, or 0
  std::thread m_trials;
  std::atomic<bool> m_trialsCancelled{false};
  unsigned m_trialRun = 0;  // which trials a report of the trials' thread belongs to
  bool m_librariesBound = false;
};

// The one main window, reached by the script natives.
extern TMainForm* MainForm;

}  // namespace velmora
