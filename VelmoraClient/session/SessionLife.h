#pragma once
// TSessionLife: the life of the main window's session, one at a time, from the connected server
// to the end: the preparation on a thread of its own (project, script package, script host,
// registrations, build), the run on the UI thread (the script's main(), then the data dispatch
// at every pulse of the idle timer) and the end (the script host, the project and the main
// container go, once each).
//
// Threads: everything runs on the UI thread except the preparation, which hands its work on GUI
// objects to the UI thread (and waits for it). The UI thread never waits for the preparation
// thread but while the window is destroyed; the end of a session is handled only once its
// preparation has ended on the UI thread.
//
// Lifetimes: the script host and everything its scripts can reach (the project, the main
// container, the connection's streams and script events) are destroyed only once the outermost
// script call has returned. A lost connection closes the host at once (CloseScriptHost),
// wherever its calls wait in a nested event loop; the session ends at a later pulse of the idle
// timer, once no call runs (MayEnd): the script's OnDisconnect runs as the host's final call,
// then End.
//
// The window's screens are reached through the parts it lends; what the window itself does at
// the steps (its script methods, its user lists, the start screen, the messages) it gives as the
// notifications below.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class TKyrnScriptInstance;

namespace kyrn::ui {
class Container;
class Control;
}  // namespace kyrn::ui

namespace velmora {

class TConnection;
class TContentForm;
class TIdleTimer;
class TInfoMessageForm;
class TLocalization;
class TProject;
class TScriptHostStart;
class TWaitForm;

enum class TSessionState {
  Idle,         // no session: none yet, or between two (also while connecting and logging in)
  Preparing,    // the preparation thread runs
  RunningMain,  // the preparation has ended on the UI thread; the script's main() runs
  Running,      // main() has returned: the data dispatch runs until the connection is lost
  Failed,       // the preparation failed and the server was left; the end tells the failure
  Ending,       // the end is under way: a further request to end does nothing
  Closing,      // the window is destroyed while the preparation thread still runs
  Closed,       // the window is destroyed: nothing starts or ends any more
};

// How a preparation ended.
struct TPreparationOutcome {
  bool Failed = false;
  QString MessageKey;  // the message the user gets; empty for none
};

// What the end of a session leaves the window to tell.
struct TSessionEnd {
  std::optional<TPreparationOutcome> Failure;  // a failed preparation; none when the user gave it up
  bool GivenUp = false;                        // the user cancelled the preparation
  bool LeftByServer = false;  // neither the user, nor the script, nor a failed step left the server
  bool CloseRequested = false;  // the window asked to close: it closes now
  QString ReasonKey;  // why the client ended the session itself, for the user; empty for none
};

class TSessionLife : public QObject {
 public:
  // What a close of the window leaves the script from the close on, in the window's thread's
  // processor time: the calls the close found under way, its OnDisconnect and the destructors
  // of its objects end within it, whatever they do, and a busy machine, which keeps the thread
  // off the processor for a while, takes none of it. The rest of the close's time goes to the
  // session's end and the program's.
  static constexpr std::chrono::milliseconds kScriptTimeAtClose{1000};
  // What the script may still run after a close but its OnDisconnect ends this long after it
  // on the wall clock at the latest, whatever its share still has: for the busiest machine, so
  // that the program still ends within seconds; far beyond what the share takes where the
  // thread gets the processor at all. OnDisconnect has its part of the share whatever the wall
  // clock says.
  static constexpr std::chrono::milliseconds kScriptWallTimeAtClose{5000};

  // What the session uses of the main window; all outlive this object.
  struct TParts {
    TConnection& Connection;
    TIdleTimer& IdleTimer;
    TWaitForm& WaitScreen;
    TContentForm& ContentScreen;
    TInfoMessageForm& InfoMessages;
    TLocalization& Localization;
    kyrn::ui::Container& MainLayout;
  };

  // Made on the UI thread.
  explicit TSessionLife(const TParts& parts);
  ~TSessionLife() override;

  TSessionLife(const TSessionLife&) = delete;
  TSessionLife& operator=(const TSessionLife&) = delete;

  // ---- questions (none changes anything) ----
  TSessionState State() const { return m_state; }
  // The preparation has not yet ended on the UI thread (the script's main() is part of it).
  bool IsPreparing() const;
  // Whether the end of the session may be handled now: not before its preparation has ended,
  // not while it ends, and not under a running script call (a call that waits for the user is
  // ended by CloseScriptHost).
  bool MayEnd() const;
  // The session's script host; null when there is none.
  TKyrnScriptInstance* ScriptHost() const { return m_scriptInstance; }
  // The script host whose calls may run on the UI thread now: none while the preparation
  // thread may still hold it, but during main().
  TKyrnScriptInstance* ScriptHostInUse() const;
  kyrn::ui::Control* MainContainer() const { return m_mainContainer.data(); }
  // A script host for the next session is being made or waits made (BeginScriptHost).
  bool NextScriptHostBegun() const { return m_nextHost != nullptr; }

  // ---- actions ----
  // Begins making the next session's script host on a thread of its own, unless one is being
  // made or waits unused: the window calls it as the user's connect begins, so that the host,
  // which needs nothing from the server, is made while the server list, the connect and the
  // greeting are waited for. A host that no session took (the connect failed or was given up)
  // waits for the next session, and goes with Close.
  void BeginScriptHost();
  // Makes the project and starts the preparation (one at a time); the wait screen shows. The
  // preparation takes the host BeginScriptHost began, or begins one.
  void Start();
  // The wait screen's Cancel while the session is prepared: its wait for the server ends at
  // once, the session ends, and its end tells nothing. False when no preparation is under way.
  bool Cancel();
  // The window asks to close. While connected, the server is left (a preparation's wait for an
  // answer is aborted first) and true is returned: the end of the session then closes the
  // window. So too, without a leave, when the connection is lost and its session has yet to
  // end. Otherwise false: the window may close now (an earlier request is forgotten). What the
  // script still runs from then on has its share of the close (kScriptTimeAtClose).
  bool RequestClose();
  // Closes the script host in use: the waits for the user of its running calls end and nothing
  // of the script starts any more (after a close request, its last calls end by the close's
  // time). The host lives on until the end.
  void CloseScriptHost();
  // The session's script made the heap hold more than it may: the server is left and the
  // script host closed, and the end tells the user why (kMemoryEndKey). From the event loop.
  void EndForMemory();
  static constexpr const char* kMemoryEndKey = "SessionMemoryString";
  // The end of the session (the connection's end-of-session notification): the script host,
  // the project and the main container go, the content screen hides, then OnEnded. Once per
  // session: a request while one is under way, or after Close, does nothing.
  void End();
  // Leaves the server; while the preparation may hold the command channel, on a thread of its
  // own (JoinLeave waits for it). For a close of the window (`awaitAnswer` false) the session
  // ends as soon as the request is out: a server slow to answer a leave holds neither the
  // window's thread nor the program's end.
  void LeaveServer(bool awaitAnswer = true);
  void JoinLeave();
  // The window is destroyed: a preparation under way is aborted and waited for (the work it
  // hands to the UI thread is served meanwhile), then what the session holds goes.
  void Close();

  // ---- what the window adds to the steps ----
  // Preparation thread: the project is initialised (its notifications to the window).
  std::function<void(TProject&)> OnProjectMade;
  // Preparation thread: the script host is taken (the window's own script methods).
  std::function<void(TKyrnScriptInstance&)> OnScriptHostMade;
  // Log sink of the script in debug mode; any thread.
  std::function<void(const QString&)> OnScriptLog;
  // UI thread: main() has returned and the content screen shows.
  std::function<void()> OnRun;
  // UI thread: the session has ended; what the window shows or does next.
  std::function<void(const TSessionEnd&)> OnEnded;

 private:
  void RunPreparation();
  void PrepareSession();
  void PreparationEnded(const TPreparationOutcome& outcome);
  void RunOnUiThread(const std::function<void()>& work);
  // Logs a failed step of the preparation, unless the window aborted it.
  void LogPreparationFault(const char* step, const std::exception& error) const;
  // Closes and destroys the script host, with the project's script events first.
  void EndScriptHost();
  // The project, the info messages and the main container go (after the script host).
  void ReleaseSession();
  // The window asks to close with the session still to end: the script host is closed, and
  // what its script runs from now on has its share of the close (kScriptTimeAtClose).
  void EndScriptByTheClose();

  TParts m_parts;
  std::atomic<TSessionState> m_state{TSessionState::Idle};
  std::unique_ptr<TProject> m_project;
  TKyrnScriptInstance* m_scriptInstance = nullptr;
  QPointer<kyrn::ui::Control> m_mainContainer;
  std::optional<TPreparationOutcome> m_pendingFailure;  // told the user when the session has ended
  bool m_givenUp = false;         // the user gave up the preparation: its end tells nothing
  // The window aborted the preparation's wait (Cancel, a close): the steps that fail then are
  // no fault to log. Read on the preparation's thread.
  std::atomic<bool> m_preparationAborted{false};
  bool m_closeRequested = false;  // the window closes once the session has ended
  QString m_endReasonKey;         // why the client ends the session itself (TSessionEnd::ReasonKey)
  // When what the script runs must be over at the latest, once the window has asked to close
  // (kScriptWallTimeAtClose).
  std::optional<std::chrono::steady_clock::time_point> m_scriptEndAtClose;
  std::unique_ptr<TScriptHostStart> m_nextHost;         // UI thread
  std::unique_ptr<TScriptHostStart> m_preparationHost;  // handed to the preparation thread
  std::thread m_preparation;
  std::thread m_leave;
};

}  // namespace velmora
