#include "SessionLife.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <exception>
#include <utility>

#include <KyrnScriptGUI.h>
#include <KyrnScriptGUIControls.h>
#include <KyrnScriptInstance.h>
#include <kyrn_toolkit/Container.h>
#include <kyrn_toolkit/controls/Panel.h>

#include "connection/Connectionunit.h"
#include "forms/ContentUnit.h"
#include "forms/InfoMessageUnit.h"
#include "forms/WaitUnit.h"
#include "localization/LocalizationUnit.h"
#include "project/ProjectUnit.h"
#include "session/IdleTimer.h"
#include "session/ScriptHostStart.h"
#include "utils/StartupMarks.h"

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcSessionLife, "velmora.session")

// Thrown inside the preparation: the step failed; `MessageKey` is what the user is told.
struct TPreparationStepFailure {
  QString MessageKey;
};

[[noreturn]] void FailPreparationStep(const QString& key) { throw TPreparationStepFailure{key}; }

}  // namespace

TSessionLife::TSessionLife(const TParts& parts) : m_parts(parts) {}

TSessionLife::~TSessionLife() {
  // The window closes the session first; a preparation still running here would use freed
  // objects.
  if (m_preparation.joinable()) m_preparation.join();
  JoinLeave();
}

// ---- questions -----------------------------------------------------------------------------

bool TSessionLife::IsPreparing() const {
  const TSessionState state = m_state;
  return state == TSessionState::Preparing || state == TSessionState::RunningMain || state == TSessionState::Closing;
}

bool TSessionLife::MayEnd() const {
  switch (m_state.load()) {
    case TSessionState::Idle:
    case TSessionState::Running:
    case TSessionState::Failed:
      return m_scriptInstance == nullptr || !m_scriptInstance->IsCallRunning();
    default:
      return false;
  }
}

TKyrnScriptInstance* TSessionLife::ScriptHostInUse() const {
  const TSessionState state = m_state;
  return state == TSessionState::Preparing || state == TSessionState::Closing ? nullptr : m_scriptInstance;
}

// ---- the preparation -----------------------------------------------------------------------

void TSessionLife::Start() {
  if (m_state == TSessionState::Preparing || m_state == TSessionState::Closing) return;  // one at a time
  m_givenUp = false;
  m_preparationAborted = false;
  m_parts.WaitScreen.SetCancellable(true);
  m_parts.WaitScreen.SetStatus("WaitSessionString");
  m_parts.WaitScreen.ShowIn(&m_parts.MainLayout);
  m_pendingFailure.reset();
  m_endReasonKey.clear();
  // What the previous session's package said does not carry over.
  m_parts.Connection.Debug = false;
  m_parts.Connection.Constants.clear();
  m_parts.Connection.ScriptFileName.clear();
  m_project = std::make_unique<TProject>();
  BeginScriptHost();
  m_preparationHost = std::move(m_nextHost);
  m_state = TSessionState::Preparing;
  m_preparation = std::thread([this] { RunPreparation(); });
}

void TSessionLife::BeginScriptHost() {
  if (m_nextHost) return;
  m_nextHost = std::make_unique<TScriptHostStart>([this](const std::function<void()>& work) { RunOnUiThread(work); });
}

void TSessionLife::RunOnUiThread(const std::function<void()>& work) {
  if (QThread::currentThread() == thread()) {
    work();
  } else {
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
  }
}

void TSessionLife::RunPreparation() {
  TPreparationOutcome outcome;
  try {
    PrepareSession();
  } catch (const TPreparationStepFailure& failure) {
    outcome = {true, failure.MessageKey};
  } catch (const std::exception& error) {
    LogPreparationFault("Session preparation failed:", error);
    outcome = {true, QString()};
  } catch (...) {
    outcome = {true, QString()};
  }
  // A failed preparation leaves the server at once; the user is told afterwards.
  if (outcome.Failed) m_parts.Connection.Disconnect();
  QMetaObject::invokeMethod(this, [this, outcome] { PreparationEnded(outcome); }, Qt::QueuedConnection);
}

void TSessionLife::LogPreparationFault(const char* step, const std::exception& error) const {
  if (!m_preparationAborted) qCWarning(lcSessionLife) << step << error.what();
}

void TSessionLife::PrepareSession() {
  TConnection& connection = m_parts.Connection;
  // The script host is being made (since the connect began) while the server is asked for the
  // contents and the package; a failure before it is taken destroys it unused.
  const std::unique_ptr<TScriptHostStart> host = std::move(m_preparationHost);
  try {
    m_project->Init(connection);
    if (OnProjectMade) OnProjectMade(*m_project);
  } catch (const std::exception& error) {
    LogPreparationFault("Impossible to initialize the project:", error);
    FailPreparationStep("BasicInfosErrorString");
  }
  StartupMarks::Mark(TStartupStep::ContentsReceived);
  try {
    connection.DownloadScript();
  } catch (const std::exception& error) {
    LogPreparationFault("Impossible to retrieve the script:", error);
    FailPreparationStep("ProgramErrorString");
  }
  StartupMarks::Mark(TStartupStep::PackageReady);

  m_scriptInstance = host->Take();
  // Called from the event loop, on the UI thread, once the host has closed itself.
  m_scriptInstance->SetMemoryEndHandler([this] { EndForMemory(); });
  const bool debug = connection.Debug;
  RunOnUiThread([&] { m_parts.ContentScreen.PrepareDebugMemo(debug); });
  if (debug) {
    TKyrnScriptLogHandler handler;
    handler.Handler = [this](const QString& text) {
      if (OnScriptLog) OnScriptLog(text);
    };
    m_scriptInstance->SetLogHandler(handler);
  }
  if (OnScriptHostMade) OnScriptHostMade(*m_scriptInstance);
  m_project->Register(*m_scriptInstance);
  m_parts.InfoMessages.Register(*m_scriptInstance);
  TInfoMessageForm* infoMessages = &m_parts.InfoMessages;
  m_project->OnAddInfoMessage = [infoMessages](kyrn_blob* payload) { infoMessages->AddServerMessage(payload); };
  m_project->OnRemoveInfoMessage = [infoMessages](kyrn_blob* payload) { infoMessages->RemoveServerMessage(payload); };
  connection.Register(*m_scriptInstance);
  RunOnUiThread([&] {
    m_mainContainer = TKyrnScriptGUI::SetMainContainer(m_scriptInstance, m_parts.ContentScreen.MainPanel);
  });
  StartupMarks::Mark(TStartupStep::ScriptRegistered);

  if (!m_scriptInstance->StartNewModule("MainModule")) FailPreparationStep("InvalidProgramString");
  if (!m_scriptInstance->AddSectionFromMemory("constants", connection.Constants.toUtf8().toStdString())) {
    FailPreparationStep("InvalidConstantsString");
  }
  if (!m_scriptInstance->AddSectionFromFile(connection.ScriptFileName)) FailPreparationStep("InvalidProgramString");
  if (!m_scriptInstance->BuildModule()) FailPreparationStep("BuildFailedString");
  StartupMarks::Mark(TStartupStep::ScriptBuilt);
  m_scriptInstance->SetLanguage(m_parts.Localization.CurrentCode().toUtf8().toStdString());
}

void TSessionLife::PreparationEnded(const TPreparationOutcome& outcome) {
  m_preparation.join();
  if (m_state == TSessionState::Closing) {
    m_state = TSessionState::Closed;
    return;
  }
  if (!outcome.Failed) {
    // A connection lost while main() waits for the user closes the host (CloseScriptHost).
    m_state = TSessionState::RunningMain;
    // After a close of the window main() does not start: the session only ends.
    if (m_scriptEndAtClose) CloseScriptHost();
    StartupMarks::Mark(TStartupStep::MainStarted);
    m_scriptInstance->RunMain();
    StartupMarks::Mark(TStartupStep::MainReturned);
    // Over the script's container, not inside it: nothing the script does to its controls
    // reaches the overlay.
    m_parts.InfoMessages.AttachTo(m_parts.ContentScreen.MainPanel);
    m_parts.ContentScreen.ShowIn(&m_parts.MainLayout);
    if (auto* container = m_mainContainer.data()) container->setInputFocus();
    TProject* project = m_project.get();
    m_parts.IdleTimer.SetDispatch([project] { project->DispatchData(); });
    if (OnRun) OnRun();
    m_project->AddToHistory();
  }
  m_parts.WaitScreen.SetCancellable(false);
  m_parts.WaitScreen.HideLayout();
  if (outcome.Failed) {
    delete m_mainContainer.data();
    // The user is told once the session has ended: the server was left, the connection is
    // closed and the start page shows.
    m_pendingFailure = outcome;
  }
  // Only now may the idle timer hand the end of this session over.
  m_state = outcome.Failed ? TSessionState::Failed : TSessionState::Running;
}

// ---- requests from the window --------------------------------------------------------------

bool TSessionLife::Cancel() {
  if (!IsPreparing()) return false;
  // The preparation's wait for the server ends at once, the session ends, and its end brings
  // the start screen back without a message.
  m_givenUp = true;
  m_preparationAborted = true;
  m_parts.WaitScreen.SetCancellable(false);
  m_parts.Connection.Abort();
  return true;
}

bool TSessionLife::RequestClose() {
  if (m_parts.Connection.GetState() != TConnection::Connected) {
    // A connection already lost (a wait for the server aborted by the close itself) still has
    // its session end at the idle timer's next pulse, with the script's OnDisconnect: the
    // window closes after it, as after a leave.
    m_closeRequested = m_parts.Connection.GetState() == TConnection::Lost && m_parts.IdleTimer.IsActive();
    if (m_closeRequested) EndScriptByTheClose();
    return m_closeRequested;
  }
  // A preparation waiting for an answer holds the command channel: its wait is aborted, so the
  // session ends without waiting for the server.
  if (IsPreparing()) {
    m_preparationAborted = true;
    m_parts.Connection.Abort();
  }
  LeaveServer(false);
  // The script starts nothing more (a delayed event would hold the end up for a call's limit)
  // and its waits end; its OnDisconnect still runs as the host's final call.
  EndScriptByTheClose();
  m_closeRequested = true;
  return true;
}

void TSessionLife::EndScriptByTheClose() {
  const auto end = std::chrono::steady_clock::now() + kScriptWallTimeAtClose;
  if (!m_scriptEndAtClose || end < *m_scriptEndAtClose) m_scriptEndAtClose = end;
  CloseScriptHost();
}

void TSessionLife::LeaveServer(bool awaitAnswer) {
  if (!IsPreparing()) {
    m_parts.Connection.Disconnect(awaitAnswer);
    return;
  }
  // The preparation may be waiting for an answer with the command channel held: the leave
  // request waits for it on a thread of its own, not on the UI thread.
  if (m_leave.joinable()) return;
  TConnection* connection = &m_parts.Connection;
  m_leave = std::thread([connection, awaitAnswer] { connection->Disconnect(awaitAnswer); });
}

void TSessionLife::EndForMemory() {
  const TSessionState state = m_state;
  if (state == TSessionState::Ending || state == TSessionState::Closing || state == TSessionState::Closed) return;
  qCWarning(lcSessionLife) << "The session's script used more memory than it may: the session ends.";
  if (m_endReasonKey.isEmpty()) m_endReasonKey = kMemoryEndKey;
  // The connection's loss ends the session as a leave does, with the script's OnDisconnect.
  LeaveServer();
  CloseScriptHost();
}

void TSessionLife::JoinLeave() {
  if (m_leave.joinable()) m_leave.join();
}

// ---- the end -------------------------------------------------------------------------------

void TSessionLife::CloseScriptHost() {
  TKyrnScriptInstance* host = ScriptHostInUse();
  if (host == nullptr) return;
  if (m_scriptEndAtClose) {
    host->CloseBy(kScriptTimeAtClose, *m_scriptEndAtClose);
  } else {
    host->Close();
  }
}

void TSessionLife::EndScriptHost() {
  if (m_scriptInstance == nullptr) return;
  // Nothing of the script starts any more, also not from the destructors of its objects that
  // the project's handlers let go of.
  m_scriptInstance->Close();
  if (m_project) m_project->ClearScriptEvents();
  TKyrnScriptInstance::Destroy(m_scriptInstance);
  m_scriptInstance = nullptr;
  m_parts.Connection.ClearScriptEvents();
}

void TSessionLife::ReleaseSession() {
  EndScriptHost();
  m_project.reset();
  m_parts.InfoMessages.Clear();
  delete m_mainContainer.data();
}

void TSessionLife::End() {
  const TSessionState state = m_state;
  if (state == TSessionState::Ending || state == TSessionState::Closing || state == TSessionState::Closed) return;
  m_state = TSessionState::Ending;
  // Whatever the window's part throws, the next session can end again.
  struct TBackToIdle {
    std::atomic<TSessionState>& State;
    ~TBackToIdle() { State = TSessionState::Idle; }
  } backToIdle{m_state};

  m_parts.IdleTimer.Stop();
  ReleaseSession();
  m_parts.ContentScreen.HideLayout();
  m_parts.Connection.RemoveSessionFolder();
  JoinLeave();
  TSessionEnd end;
  end.Failure = std::exchange(m_pendingFailure, std::nullopt);
  end.GivenUp = std::exchange(m_givenUp, false);
  if (end.GivenUp) end.Failure.reset();
  end.LeftByServer = !m_parts.Connection.LeftByClient() && !end.GivenUp && !end.Failure;
  end.CloseRequested = m_closeRequested;
  end.ReasonKey = std::exchange(m_endReasonKey, QString());
  m_scriptEndAtClose.reset();
  if (OnEnded) OnEnded(end);
}

void TSessionLife::Close() {
  if (m_state == TSessionState::Preparing) {
    // Only here does the UI thread wait for a preparation: its wait for the server is aborted
    // and the server left so that it ends soon, and the work it hands to the UI thread is
    // still served meanwhile.
    m_state = TSessionState::Closing;
    m_parts.Connection.Abort();
    LeaveServer(false);
    while (m_state == TSessionState::Closing) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (m_preparation.joinable()) m_preparation.join();
  }
  m_state = TSessionState::Closed;
  JoinLeave();
  ReleaseSession();
  m_nextHost.reset();
}

}  // namespace velmora
