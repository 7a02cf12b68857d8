#pragma once
// TProject: one session's project on the client. It requests the project's contents from the
// server (command 0/90) and hands each reply to the parser of its type, holds the project's
// state (server version, streams, title, thumbnail, who controls the view and for how long,
// traffic, environment, saving), owns the command helper, the content list and the modules,
// counts the control period down on a 300 ms timer, dispatches the session's data updates
// (DataDispatch.cpp) and gives scripts the type VelmoraProject with the global Project.
//
// Threads: constructed and destroyed on the UI thread; Init and Register run on the
// preparation thread while the timer already ticks on the UI thread, so the event holders are
// atomic pointers (stored with release, loaded with acquire: what Init wrote before Register
// is visible to the tick that sees a holder). Everything else runs on the UI thread.

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <KyrnScriptCommon.h>

#include <kyrn_blob.h>

#include "streams/DataUpdates.h"
#include "utils/KyrnBuffers.h"
#include "utils/RecentObjects.h"

class QTimer;
class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TActions;
class TCommandHandler;
class TConferenceContent;
class TConferenceModule;
class TConnection;
class TContentList;
class TKyrnDataStream;
class T3DPoint;

// The values of the script enum UserControl, of ControlStatus and of the data codes 0 to 4.
enum TUserControl : uint8_t { ControlNone = 0, ControlOnRequestInactive = 1, ControlOnRequestPending = 2,
                              ControlOnRequestActive = 3, ControlAlways = 4 };

class TProject : public TKyrnObject {
 public:
  using TEntryHandler = std::function<void(const QString& id, const QString& title, const QString& image,
                                           const QString& description, const QString& copyright, const QString& date)>;
  // Milliseconds of a monotonic clock.
  using TClock = std::function<int64_t()>;

  TProject();   // UI thread; starts the control timer
  ~TProject() override;
  TProject(const TProject&) = delete;
  TProject& operator=(const TProject&) = delete;

  // Preparation thread: the command helper, the content list, the modules and the conference,
  // the contents 1, 2, 3, 4 and 6, the data stream, and the take-control command when the
  // server address carried parameters. The first failure throws TClientError.
  void Init(TConnection& connection);
  // Preparation thread: the script API (VelmoraProject, UserControl, the global Project).
  void Register(TKyrnScriptInstance& instance);
  // Forgets the event holders (their script instance is about to be destroyed).
  void ClearScriptEvents();

  // ---- contents --------------------------------------------------------------------------
  // The version sent for a content type; 0 for a type without a row.
  static uint8_t ContentVersion(int type);
  // Sends the content request and returns the reply behind its checked status.
  TKyrnBlobPtr RequestContent(int type);
  // Requests one content type and parses the reply.
  void UpdateContent(int type);
  // The status byte of a content reply: 0 passes; 255 and any other value throw.
  static void CheckContentStatus(kyrn_blob* reply);
  // Reads the content version from the reply and hands both to the parser of the type.
  void ParseContent(int type, kyrn_blob* reply);

  void ParseServerVersion(kyrn_blob* reply, uint8_t version);
  void ParseStreams(kyrn_blob* reply, uint8_t version);
  void ParseControlScheme(kyrn_blob* reply, uint8_t version);
  void ParseProjectDetails(kyrn_blob* reply, uint8_t version);
  // The part of the simulation status behind the navigation module's byte.
  void ParseSimulationStatus(kyrn_blob* reply, uint8_t version);
  void ParsePermissions(kyrn_blob* reply, uint8_t version);

  // ---- state and events --------------------------------------------------------------------
  void SetControlStatus(uint8_t status);
  // Data codes 2 and 3: the period's length and the clock reading it starts at.
  void SetControlLength(uint32_t seconds);
  void SetTrafficEnabled(bool enabled);
  void SetEnvironmentEnabled(bool enabled);
  void SetSaveInProgress(bool saving);
  // The timer's tick: the countdown event while control is pending or active.
  void ControlTimerTick();
  // The seconds left of the control period now (0 once it is used up).
  uint32_t RemainingControlSeconds() const;
  // The control status as scripts see it.
  uint8_t ScriptControlStatus() const;
  bool HasControl() const { return ControlStatus == ControlOnRequestActive || ControlStatus == ControlAlways; }

  void AddToHistory();
  void AddToBookmarks();

  // ---- data dispatch (DataDispatch.cpp) ----------------------------------------------------
  // UI thread: handles queued updates while the call has spent less than DispatchBudgetNs of
  // the thread's processor time and the turn of the event loop has not spent its budget
  // (TurnClock), the rest on the next call; at least one per call. Never throws: an update whose handling fails is logged and dropped.
  void DispatchData();
  // The same with updates taken from `pop` (null when none is left).
  void DispatchFrom(const std::function<TKyrnDataChunkPtr()>& pop);
  // Handles one update; throws what its handler throws.
  void HandleUpdate(TKyrnDataStreamChunk& update);
  // Inside DispatchFrom, whether its budget is used up; false outside it.
  bool DispatchTurnOver() const;
  void ParseErrorReport(kyrn_blob* payload);
  // Sends the jump to the start position of the "jumptopos=" parameter (command 0/138).
  void JumpToStartPosition();

  // ---- fields ------------------------------------------------------------------------------
  uint16_t ServerMajorVersion = 0;
  uint16_t ServerMinorVersion = 0;
  int32_t VideoStreamCount = 0;
  int32_t AudioStreamCount = 0;
  int32_t DataStreamCount = 0;
  QString Title;
  QString Description;
  QString Copyright;
  QString ThumbnailFileName;
  // Empty until content 4 arrives; an image without pixels when its thumbnail decodes to none.
  // A QImage (not a pixmap): it is made on the preparation thread.
  std::optional<QImage> Thumbnail;
  uint8_t ControlStatus = ControlNone;
  uint32_t ControlLength = 0;
  int64_t ControlStartTime = 0;
  bool TrafficEnvironmentEnabled = false;
  bool TrafficEnabled = false;
  bool EnvironmentEnabled = false;
  bool SaveInProgress = false;

  std::atomic<TKyrnScriptFunctionInstance*> OnControlChange{nullptr};
  std::atomic<TKyrnScriptFunctionInstance*> OnControlLengthChange{nullptr};
  std::atomic<TKyrnScriptFunctionInstance*> OnTrafficEnabledChange{nullptr};
  std::atomic<TKyrnScriptFunctionInstance*> OnEnvironmentEnabledChange{nullptr};
  std::atomic<TKyrnScriptFunctionInstance*> OnSaveStatusChange{nullptr};

  TEntryHandler OnAddBookmark, OnAddHistory;
  std::function<void(kyrn_blob*)> OnAddInfoMessage, OnRemoveInfoMessage;

  TKyrnDataStream* DataStream = nullptr;  // the connection's
  std::unique_ptr<TCommandHandler> CommandHandler;
  std::unique_ptr<TContentList> ContentList;
  std::unique_ptr<TActions> Actions;

  // The clock of the control period (milliseconds); tests replace it.
  TClock Clock;
  // The UI thread's processor time in nanoseconds, the clock of the dispatch budget: a busy
  // machine, which stretches the wall clock, changes nothing. Tests replace it.
  TClock DispatchClock;
  int64_t DispatchBudgetNs = 20'000'000;

  // Points made by VideoToScene: the last kKeptScenePoints stay for the handles the script
  // keeps; an older one goes, and a handle to it is stale.
  static constexpr size_t kKeptScenePoints = 1024;
  TRecentObjects<T3DPoint, kKeptScenePoints> ScenePoints;

 private:
  void RaiseEvent(const std::atomic<TKyrnScriptFunctionInstance*>& holder,
                  const std::function<void(TKyrnScriptFunctionInstance&)>& addArguments);
  void AddEntry(const TEntryHandler& handler, const QString& folder);

  // The dispatch clock's reading when the running DispatchFrom began; none outside it.
  std::optional<int64_t> m_dispatchStart;
  std::unique_ptr<QTimer> m_controlTimer;
};

// The session's conference model (in the collaboration container) and the conference module
// that fills it (in the collaboration module); null before Init.
TConferenceContent* ConferenceOf(const TProject& project);
TConferenceModule* ConferenceModuleOf(const TProject& project);

}  // namespace velmora
