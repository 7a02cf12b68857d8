/*
 * Holds the session's project state and builds the session at Init: first the command handler,
 * then the content list and the actions, which both take references to it. It then requests the
 * opening contents through RequestContent and ParseContent, with kContentRows choosing each
 * reply's version and parser, and only afterwards connects the data stream. The setters of the
 * control, traffic, environment and save state raise script events through atomic holders that
 * Register fills and ClearScriptEvents empties. A 300 ms timer reports the remaining control time
 * while control is pending or active. Register adds every type the project's methods name before
 * VelmoraProject itself and, last, the global Project.
 */
#include "ProjectUnit.h"

#include <QDir>
#include <QTimer>
#include <kyrn_toolkit/TurnClock.h>
#include <chrono>
#include <cmath>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "connection/CommandBuilder.h"
#include "connection/Commandsunit.h"
#include "connection/Connectionunit.h"
#include "connection/VideoToScene.h"
#include "modules/CameraContexts.h"
#include "modules/Collaboration.h"
#include "modules/CollaborationModule.h"
#include "modules/ConferenceContent.h"
#include "modules/ConferenceModule.h"
#include "modules/ContentListRows.h"
#include "contentlist/ContentListUnit.h"
#include "modules/CustomCommandModule.h"
#include "modules/EditModule.h"
#include "modules/ModelContents.h"
#include "modules/ModelVisibility.h"
#include "modules/NavigationModule.h"
#include "modules/PathContents.h"
#include "contentlist/ProjectContentUnit.h"
#include "modules/Scenarios.h"
#include "modules/ScriptMethodRow.h"
#include "project/ActionUnit.h"
#include "utils/AppFolders.h"
#include "utils/ClientError.h"
#include "utils/ImageDecoding.h"
#include "utils/ScriptEvents.h"
#include "utils/ScriptText.h"
#include "utils/Utils.h"

namespace velmora {

namespace {

// Period of the control timer; each tick reports the countdown only while control is pending or
// active.
constexpr int kControlTimerMs = 300;
// A thumbnail that would decode to more than this is refused (it stays an empty image).
constexpr int kThumbnailAllocationLimitMb = 64;

// Throws instead of returning null, so the collaboration row of kContentRows refuses a reply like
// an unknown content type when the content list holds no collaboration.
TCollaboration& CollaborationIn(TProject& project) {
  TCollaboration* collaboration = CollaborationOf(project.ContentList.get());
  if (collaboration == nullptr) throw TClientError("Impossible to parse server content - unknown content type.");
  return *collaboration;
}

// The model list that content Models fills.
TModelList& ModelsOf(TProject& project) {
  TModelList* list = TModelList::Of(project.ContentList.get());
  if (list == nullptr) throw TClientError("Impossible to parse server content - unknown content type.");
  return *list;
}

// One content type: the version the client asks for and the parser of its reply (null when
// the client parses no reply of this type yet: it is refused as an unknown type).
struct TContentRow {
  // The content type; it travels as one byte in the request of RequestContent.
  uint8_t Type;
  // The version written into the request; ContentVersion gives 0 for a type without a row.
  uint8_t Version;
  // Gets the version byte that the server answers with, which ParseContent reads and which may
  // differ from the one asked for.
  void (*Parse)(TProject& project, kyrn_blob* reply, uint8_t version);
};

// The content list that the lists' replies fill; a project without one takes none.
TContentList& ContentsOf(TProject& project) {
  // Without a content list every list reply throws here, before anything is read from it.
  if (!project.ContentList) throw TClientError("Impossible to parse server content - unknown content type.");
  return *project.ContentList;
}

// A reply that fills the list of class ListClass in `slot` with `parse`.
template <class ListClass, TContentSlot Slot,
          void (*Parse)(TContentList&, ListClass&, kyrn_blob*, uint8_t)>
void ParseListContent(TProject& project, kyrn_blob* reply, uint8_t version) {
  // Both lookups throw with the unknown-type message, so a missing list and a list of another
  // class are refused the same way.
  TContentList& contents = ContentsOf(project);
  ListClass* list = contents.ListAs<ListClass>(Slot);
  if (list == nullptr) throw TClientError("Impossible to parse server content - unknown content type.");
  // The parser gets the whole content list too, not only the list of the slot.
  Parse(contents, *list, reply, version);
}

}  // namespace

// Null when there is no content list, no collaboration or no conference in it.
TConferenceContent* ConferenceOf(const TProject& project) {
  TCollaboration* collaboration = CollaborationOf(project.ContentList.get());
  return collaboration != nullptr ? collaboration->Conference.get() : nullptr;
}

// The conference module belongs to the collaboration module; null when there are no actions, the
// slot is empty or it holds another class.
TConferenceModule* ConferenceModuleOf(const TProject& project) {
  auto* module = project.Actions ? project.Actions->ModuleAs<TCollaborationModule>(TModuleSlot::Collaboration) : nullptr;
  return module != nullptr ? module->Conference() : nullptr;
}

namespace {

// Null without actions, or when the navigation slot holds no TNavigationModule.
TNavigationModule* NavigationOf(const TProject& project) {
  return project.Actions ? project.Actions->ModuleAs<TNavigationModule>(TModuleSlot::Navigation) : nullptr;
}

// The navigation module's mode comes first.
void ParseStatusContent(TProject& project, kyrn_blob* reply, uint8_t version) {
  // Both read one after the other from the same reply: the mode, then the traffic and environment
  // bytes.
  if (TNavigationModule* navigation = NavigationOf(project)) navigation->ParseMode(reply);
  project.ParseSimulationStatus(reply, version);
}

// The fixed table of content versions; the lookup takes the first row of a type.
const TContentRow kContentRows[] = {
    {1, 1, [](TProject& p, kyrn_blob* r, uint8_t v) { p.ParseServerVersion(r, v); }},
    {2, 1, [](TProject& p, kyrn_blob* r, uint8_t v) { p.ParseStreams(r, v); }},
    {3, 1, [](TProject& p, kyrn_blob* r, uint8_t v) { p.ParseControlScheme(r, v); }},
    {4, 2, [](TProject& p, kyrn_blob* r, uint8_t v) { p.ParseProjectDetails(r, v); }},
    {5, 1, &ParseStatusContent},
    {6, 2, [](TProject& p, kyrn_blob* r, uint8_t v) { p.ParsePermissions(r, v); }},
    {7, 1, &ParseListContent<TCameraList, TContentSlot::Cameras, &TCameraContent::ParseList>},
    {8, 1, &ParseListContent<TRoadList, TContentSlot::Roads, &TRoadContent::ParseList>},
    {9, 1, &ParseListContent<TVehicleList, TContentSlot::Vehicles, &TVehicleContent::ParseList>},
    {10, 1, &ParseListContent<TFlypathList, TContentSlot::Flypaths, &TFlypathContent::ParseList>},
    {11, 2, [](TProject& p, kyrn_blob* r, uint8_t v) { TScriptContent::ParseList(ContentsOf(p), r, v); }},
    {12, 1, [](TProject& p, kyrn_blob* r, uint8_t v) { TScenarioContent::ParseList(ContentsOf(p), r, v); }},
    {13, 1, &ParseListContent<TContextList, TContentSlot::Contexts, &TContextContent::ParseList>},
    {14, 2, [](TProject& p, kyrn_blob* r, uint8_t v) { TVisibilityContent::ParseList(ContentsOf(p), r, v); }},
    {18, 1, nullptr},  // coordinates: always refused
    {19, 1, [](TProject& p, kyrn_blob* r, uint8_t) { if (TConferenceModule* m = ConferenceModuleOf(p)) m->ParseStarted(r); }},
    {20, 1, [](TProject& p, kyrn_blob* r, uint8_t v) { CollaborationIn(p).Parse(r, v); }},
    {21, 1, [](TProject& p, kyrn_blob* r, uint8_t v) { TModelContent::ParseList(ModelsOf(p), r, v); }},
};

// Linear search that returns the first row of the type; null for a type with no row, such as 15 to
// 17.
const TContentRow* ContentRowOf(int type) {
  for (const TContentRow& row : kContentRows) {
    if (row.Type == type) return &row;
  }
  return nullptr;
}

// The contents requested while the session is prepared, in this order.
constexpr int kOpeningContents[] = {1, 2, 3, 4, 6};

// Every blob read throws with the given message when the library reports a failure, so the callers
// need no checks of their own.
void ReadUInt8(kyrn_blob* blob, uint8_t& value, const char* error) {
  if (kyrn_api.kyrn_blob_read_uint8(blob, &value) != 0) throw TClientError(error);
}
void ReadUInt16(kyrn_blob* blob, uint16_t& value, const char* error) {
  if (kyrn_api.kyrn_blob_read_uint16(blob, &value) != 0) throw TClientError(error);
}
// The count is one byte widened to int32, so it lies between 0 and 255.
int32_t ReadCount(kyrn_blob* blob, const char* error) {
  uint8_t value = 0;
  ReadUInt8(blob, value, error);
  return value;
}
// Only the byte 1 reads as true; 0, 2 or any other value gives false.
bool ReadFlagByte(kyrn_blob* blob, const char* error) {
  uint8_t value = 0;
  ReadUInt8(blob, value, error);
  return value == 1;
}

// An image without pixels when the bytes are no image the toolkit reads.
QImage DecodeThumbnail(const QByteArray& bytes) { return DecodeLimitedImage(bytes, kThumbnailAllocationLimitMb); }

// Steady clock in milliseconds, so changes of the wall clock do not move the control countdown.
int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Clock times the control period in milliseconds; DispatchClock gives the thread's nanoseconds
// that DispatchTurnOver compares with the budget.
TProject::TProject()
    : Clock(&MonotonicMs),
      DispatchClock([] { return int64_t(kyrn::ui::TurnClock::threadNs()); }),
      m_controlTimer(std::make_unique<QTimer>()) {
  m_controlTimer->setInterval(kControlTimerMs);
  // The timer itself is the connection's context, so the connection ends when m_controlTimer is
  // destroyed.
  QObject::connect(m_controlTimer.get(), &QTimer::timeout, m_controlTimer.get(), [this] { ControlTimerTick(); });
  m_controlTimer->start();
}

// Releases in the reverse order of Init: the actions hold references to the content list and the
// command handler, and the content list to the command handler. The timer goes last.
TProject::~TProject() {
  Actions.reset();
  ContentList.reset();
  CommandHandler.reset();
  m_controlTimer.reset();
}

void TProject::Init(TConnection& connection) {
  // The order matters: the content list and the actions take references to the command handler,
  // and the permissions reply (type 6) applies its word to Actions.
  CommandHandler = std::make_unique<TCommandHandler>(&connection);
  ContentList = std::make_unique<TContentList>(*CommandHandler, ContentListRows());
  Actions = std::make_unique<TActions>(*CommandHandler, *ContentList);
  // Each request can throw; the data stream is then not connected and the control request is not
  // sent.
  for (int type : kOpeningContents) UpdateContent(type);
  DataStream = connection.ConnectDataStream();
  // A server address with parameters asks for control (command 0/11, as TakeControl does); when it
  // is granted, ReadControlPeriod jumps to the start position once.
  if (!CommandHandler->GetURLParameters().isEmpty()) CommandHandler->SendCommand(0, 11);
}

void TProject::ClearScriptEvents() {
  for (auto* holder : {&OnControlChange, &OnControlLengthChange, &OnTrafficEnabledChange,
                       &OnEnvironmentEnabledChange, &OnSaveStatusChange}) {
    // The release stores pair with the acquire loads in RaiseEvent and ControlTimerTick, so no
    // event is raised through a holder after it is cleared.
    holder->store(nullptr, std::memory_order_release);
  }
  if (TCollaboration* collaboration = CollaborationOf(ContentList.get())) collaboration->ClearScriptEvents();
  TEditModule::ClearScriptEvents();
  // The notification handlers hold references into the script's engine.
  if (Actions) {
    if (auto* custom = Actions->ModuleAs<TCustomCommandModule>(TModuleSlot::CustomCommands)) custom->ClearScriptEvents();
  }
  if (TNavigationModule* navigation = NavigationOf(*this)) navigation->ClearScriptEvents();
  if (Actions) {
    if (auto* collaboration = Actions->ModuleAs<TCollaborationModule>(TModuleSlot::Collaboration)) {
      collaboration->ClearScriptEvents();
    }
  }
}

// ---- contents ---------------------------------------------------------------------------------

uint8_t TProject::ContentVersion(int type) {
  // 0 for a type without a row; the request still goes out with that version.
  const TContentRow* row = ContentRowOf(type);
  return row != nullptr ? row->Version : 0;
}

TKyrnBlobPtr TProject::RequestContent(int type) {
  // Command 0/90 carries a uint16 count (always 1 here), the type byte and the version byte.
  TKyrnBlobPtr command = CommandHandler ? CommandHandler->CreateCommand(0, 90) : nullptr;
  if (!command) throw TClientError(TCommandBuilder::kCreateStep);
  if (kyrn_api.kyrn_blob_write_uint16(command.get(), 1) != 0 ||
      kyrn_api.kyrn_blob_write_uint8(command.get(), uint8_t(type)) != 0 ||
      kyrn_api.kyrn_blob_write_uint8(command.get(), ContentVersion(type)) != 0) {
    throw TClientError("Impossible to write into command blob.");
  }
  TKyrnBlobPtr reply;
  // Execute waits for the reply; a failed send and a missing reply throw different messages.
  if (!CommandHandler->Execute(command.get(), reply)) throw TClientError("Impossible to send a command to the server.");
  if (!reply) throw TClientError("Impossible to read a response from the server.");
  // Consumes the status byte, so the reply is left at the version byte that ParseContent reads
  // next.
  CheckContentStatus(reply.get());
  return reply;
}

// Status 0 is the only accepted one; 255 and every other nonzero value throw different messages.
void TProject::CheckContentStatus(kyrn_blob* reply) {
  uint8_t status = 0;
  ReadUInt8(reply, status, "Impossible to read the project information.");
  if (status == 255) throw TClientError("Old server (version 4.0).");
  if (status != 0) throw TClientError("Old server (version 2.x or 3.x).");
}

void TProject::UpdateContent(int type) {
  // The type travels as one byte: anything else cannot be asked for.
  if (type < 0 || type > 255) throw TClientError("Impossible to parse server content - unknown content type.");
  TKyrnBlobPtr reply = RequestContent(type);
  ParseContent(type, reply.get());
}

void TProject::ParseContent(int type, kyrn_blob* reply) {
  uint8_t version = 0;
  // The version comes from the reply, not from the request, and is passed on to the row's parser.
  ReadUInt8(reply, version, "Impossible to read into reponse blob.");
  const TContentRow* row = ContentRowOf(type);
  // A type with no row and a row with a null parser, such as type 18, are both refused after the
  // version has been read.
  if (row == nullptr || row->Parse == nullptr) {
    throw TClientError("Impossible to parse server content - unknown content type.");
  }
  row->Parse(*this, reply, version);
}

void TProject::ParseServerVersion(kyrn_blob* reply, uint8_t) {
  // Major and minor are read in this order, as two uint16 values.
  ReadUInt16(reply, ServerMajorVersion, "Impossible to read server major version.");
  ReadUInt16(reply, ServerMinorVersion, "Impossible to read server minor version.");
}

void TProject::ParseStreams(kyrn_blob* reply, uint8_t) {
  // The three stream counts are read in this order: video, audio, data.
  VideoStreamCount = ReadCount(reply, "Impossible to know if video stream available.");
  AudioStreamCount = ReadCount(reply, "Impossible to know if audio stream available.");
  DataStreamCount = ReadCount(reply, "Impossible to know if data stream available.");
}

void TProject::ParseControlScheme(kyrn_blob* reply, uint8_t) {
  // The server's control scheme seeds ControlStatus, which the data updates later overwrite.
  ReadUInt8(reply, ControlStatus, "Impossible to read the server control scheme.");
}

void TProject::ParseProjectDetails(kyrn_blob* reply, uint8_t) {
  Title = ReadBlobString(reply, "Impossible to read the project title.");
  Description = ReadBlobString(reply, "Impossible to read the project description.");
  Copyright = ReadBlobString(reply, "Impossible to read the project copyright.");
  // A thumbnail that does not decode, or would decode to more than 64 MB, leaves an image without
  // pixels, which AddEntry then treats as no thumbnail.
  Thumbnail = DecodeThumbnail(ReadBlobBinary(reply, "Impossible to read the project thumbnail."));
  // This flag is later changed by the core extension's data codes 1 and 2.
  SaveInProgress = ReadFlagByte(reply, "Impossible to read the save status.");
}

void TProject::ParseSimulationStatus(kyrn_blob* reply, uint8_t) {
  TrafficEnabled = ReadFlagByte(reply, "Impossible to read the traffic mode.");
  EnvironmentEnabled = ReadFlagByte(reply, "Impossible to read the environment mode.");
}

void TProject::ParsePermissions(kyrn_blob* reply, uint8_t version) {
  constexpr uint16_t kTrafficEnvironmentBit = 0x0200;
  uint16_t word = 0;
  // The modules are switched first; bit 9 then sets the traffic and environment toggle, so the
  // word 0x0201 enables it and 0x0001 does not.
  ReadUInt16(reply, word, "Impossible to read the server permissions.");
  if (Actions) Actions->SetPermissions(word);
  TrafficEnvironmentEnabled = (word & kTrafficEnvironmentBit) != 0;
  // Version 1 carries an administrator password behind the word: read past it, never kept.
  if (version == 1) {
    // Read so that nothing is left unread in the reply; the local copy is overwritten with zeros
    // before it goes out of scope.
    QString password = ReadBlobString(reply, "Impossible to read the admin password.");
    password.fill(QChar(0));
  }
}

// ---- state and events ----------------------------------------------------------------------------

void TProject::RaiseEvent(const std::atomic<TKyrnScriptFunctionInstance*>& holder,
                          const std::function<void(TKyrnScriptFunctionInstance&)>& addArguments) {
  // Acquire pairs with the release stores of Register and ClearScriptEvents; a null holder is
  // passed on as it is.
  RaiseScriptEvent(holder.load(std::memory_order_acquire), this, addArguments);
}

void TProject::SetControlStatus(uint8_t status) {
  // Stored before the event so that a handler reading the status sees the new value; the event's
  // second argument is the current ControlLength.
  ControlStatus = status;
  RaiseEvent(OnControlChange, [&](TKyrnScriptFunctionInstance& f) {
    f.AddArgDWord(status);
    f.AddArgDWord(ControlLength);
  });
}

void TProject::SetControlLength(uint32_t seconds) {
  // The start time is set with the length, so the countdown begins at this update.
  ControlLength = seconds;
  ControlStartTime = Clock();
}

void TProject::SetTrafficEnabled(bool enabled) {
  TrafficEnabled = enabled;
  RaiseEvent(OnTrafficEnabledChange, [&](TKyrnScriptFunctionInstance& f) { f.AddArgByte(enabled ? 1 : 0); });
}

void TProject::SetEnvironmentEnabled(bool enabled) {
  EnvironmentEnabled = enabled;
  RaiseEvent(OnEnvironmentEnabledChange, [&](TKyrnScriptFunctionInstance& f) { f.AddArgByte(enabled ? 1 : 0); });
}

void TProject::SetSaveInProgress(bool saving) {
  SaveInProgress = saving;
  RaiseEvent(OnSaveStatusChange, [&](TKyrnScriptFunctionInstance& f) { f.AddArgByte(saving ? 1 : 0); });
}

// Example: a length of 60 s with 2500 ms elapsed gives 57.5, truncated to 57; after 61 s the
// negative remainder gives 0.
uint32_t TProject::RemainingControlSeconds() const {
  const double remaining = double(ControlLength) - 0.001 * double(Clock() - ControlStartTime);
  // Once the period is used up the countdown stays at 0 instead of wrapping around.
  return remaining > 0 ? uint32_t(std::trunc(remaining)) : 0;
}

void TProject::ControlTimerTick() {
  TKyrnScriptFunctionInstance* function = OnControlLengthChange.load(std::memory_order_acquire);
  // Nothing is computed without a script handler assigned to the holder.
  if (function == nullptr || !function->IsAssigned()) return;
  // Only the pending and active request states have a countdown to report.
  if (ControlStatus != ControlOnRequestPending && ControlStatus != ControlOnRequestActive) return;
  const uint32_t remaining = RemainingControlSeconds();
  RaiseEvent(OnControlLengthChange, [&](TKyrnScriptFunctionInstance& f) { f.AddArgDWord(remaining); });
}

uint8_t TProject::ScriptControlStatus() const {
  // A running conference withholds control from a user who is neither lecturer nor permitted.
  const TConferenceModule* conference = ConferenceModuleOf(*this);
  const bool conferenceAllowsControl = conference == nullptr || conference->AllowsControl();
  // Only OnRequestInactive is actually lowered to None; the pending, active and always states pass
  // through unchanged.
  if ((ControlStatus == ControlNone || ControlStatus == ControlOnRequestInactive) && !conferenceAllowsControl) {
    return ControlNone;
  }
  return ControlStatus;
}

// ---- history and bookmarks -----------------------------------------------------------------------

void TProject::AddToHistory() { AddEntry(OnAddHistory, "/Thumbnails/User/History/"); }

void TProject::AddToBookmarks() { AddEntry(OnAddBookmark, "/Thumbnails/User/Favorites/"); }

// Without a handler or without a thumbnail nothing happens; an image without pixels still adds the
// entry, with an empty file name.
void TProject::AddEntry(const TEntryHandler& handler, const QString& folder) {
  if (!handler || !Thumbnail) return;
  if (Thumbnail->isNull()) {
    handler(QString(), Title, QString(), Description, Copyright, QString());
    return;
  }
  // The random name is made once per project and reused for both history and bookmarks, so each
  // save overwrites the same file name in that folder.
  if (ThumbnailFileName.isEmpty()) ThumbnailFileName = GenerateRandomString(16) + ".bmp";
  const QString path = GetAppDataPath(folder);
  // The parent folder is created before the entry's own folder.
  QDir().mkpath(GetAppDataPath("/Thumbnails/User"));
  QDir().mkpath(path);
  const QString fileName = path + ThumbnailFileName;
  // The handler gets the file name before the image is written to it.
  handler(QString(), Title, fileName, Description, Copyright, QString());
  Thumbnail->save(fileName, "BMP");
}

// ---- script API --------------------------------------------------------------------------------

namespace {


// The script wrappers take the project as their last argument, as KyrnObjLast binds them.
TKyrnObject* ScriptGetActions(TProject* p) { return p->Actions.get(); }
TKyrnObject* ScriptProjectConference(TProject* p) { return ConferenceOf(*p); }
int32_t ScriptGetVideoStreamCount(TProject* p) { return p->VideoStreamCount; }
int32_t ScriptGetAudioStreamCount(TProject* p) { return p->AudioStreamCount; }
std::string ScriptGetTitle(TProject* p) { return ToScript(p->Title); }
std::string ScriptGetDescription(TProject* p) { return ToScript(p->Description); }
std::string ScriptGetCopyright(TProject* p) { return ToScript(p->Copyright); }
// The content list's list of a slot (null without one).
template <TContentSlot S>
TKyrnObject* ScriptGetList(TProject* p) {
  // Null without a content list or when the slot holds no list.
  return p->ContentList ? p->ContentList->List(S) : nullptr;
}
int32_t ScriptGetControlStatus(TProject* p) { return p->ScriptControlStatus(); }
bool ScriptGetHasControl(TProject* p) { return p->HasControl(); }
// Every command wrapper goes through here, so a project without a command handler does not reach
// SendCommand.
TCommandHandler& Commands(TProject* p) { return CommandsOrThrow(p->CommandHandler.get()); }
// Control is taken with command 0/11 and released with 0/100; the server's answer arrives later as
// a data update.
void ScriptTakeControl(TProject* p) { Commands(p).SendCommand(0, 11); }
void ScriptReleaseControl(TProject* p) { Commands(p).SendCommand(0, 100); }
void ScriptAddToBookmarks(TProject* p) { p->AddToBookmarks(); }
bool ScriptGetTrafficEnvironmentEnabled(TProject* p) { return p->TrafficEnvironmentEnabled; }
bool ScriptGetTrafficEnabled(TProject* p) { return p->TrafficEnabled; }
void ScriptToggleTraffic(TProject* p) {
  // Without the traffic and environment permission the toggle sends nothing; the new state comes
  // back through data codes 19 to 22.
  if (p->TrafficEnvironmentEnabled) Commands(p).SendCommand(0, 19);
}
bool ScriptGetEnvironmentEnabled(TProject* p) { return p->EnvironmentEnabled; }
void ScriptToggleEnvironment(TProject* p) {
  if (p->TrafficEnvironmentEnabled) Commands(p).SendCommand(0, 20);
}
bool ScriptGetSaveInProgress(TProject* p) { return p->SaveInProgress; }
// Null when the server found no scene point under the video point.
T3DPoint* ScriptVideoToScene(float videoX, float videoY, TProject* p) {
  float x = 0, y = 0, z = 0, w = 0;
  if (!TransformVideoToScene(Commands(p), videoX, videoY, x, y, z, w)) return nullptr;
  // The project's ScenePoints takes ownership of the point, and the script gets the pointer it
  // returns.
  return p->ScenePoints.Keep(std::make_unique<T3DPoint>(x, y, z));
}
TKyrnObject* ScriptGetCollaboration(TProject* p) { return CollaborationOf(p->ContentList.get()); }
// A value outside 0 to 255 throws before anything is sent.
void ScriptUpdateContent(int32_t content, TProject* p) { p->UpdateContent(content); }

// Up to the control status; the content lists' getters join behind get_Copyright (before
// get_Conference), those of the collaboration model and the models behind get_Conference.
const TScriptMethodRow kProjectGetters[] = {
    {"VelmoraActions@ get_Actions()", KyrnObjLast<&ScriptGetActions>()},
    {"int32 get_VideoStreamCount()", KyrnObjLast<&ScriptGetVideoStreamCount>()},
    {"int32 get_AudioStreamCount()", KyrnObjLast<&ScriptGetAudioStreamCount>()},
    {"string get_Title()", KyrnObjLast<&ScriptGetTitle>()},
    {"string get_Description()", KyrnObjLast<&ScriptGetDescription>()},
    {"string get_Copyright()", KyrnObjLast<&ScriptGetCopyright>()},
    {"CameraList@ get_Cameras()", KyrnObjLast<&ScriptGetList<TContentSlot::Cameras>>()},
    {"ContextList@ get_Contexts()", KyrnObjLast<&ScriptGetList<TContentSlot::Contexts>>()},
    {"ScenarioList@ get_Scenarios()", KyrnObjLast<&ScriptGetList<TContentSlot::Scenarios>>()},
    {"AnimationList@ get_Animations()", KyrnObjLast<&ScriptGetList<TContentSlot::Animations>>()},
    {"VehicleList@ get_Vehicles()", KyrnObjLast<&ScriptGetList<TContentSlot::Vehicles>>()},
    {"ModelVisibilityList@ get_ModelVisibilities()", KyrnObjLast<&ScriptGetList<TContentSlot::Visibilities>>()},
    {"FlypathList@ get_Flypaths()", KyrnObjLast<&ScriptGetList<TContentSlot::Flypaths>>()},
    {"RoadList@ get_Roads()", KyrnObjLast<&ScriptGetList<TContentSlot::Roads>>()},
    {"Conference@ get_Conference()", KyrnObjLast<&ScriptProjectConference>()},
    {"Collaboration@ get_Collaboration()", KyrnObjLast<&ScriptGetCollaboration>()},
    {"ModelList@ get_Models()", KyrnObjLast<&ScriptGetList<TContentSlot::Models>>()},
};

// From the control status to VideoToScene; the enum UserControl comes just before them.
const TScriptMethodRow kProjectOperations[] = {
    {"UserControl get_ControlStatus()", KyrnObjLast<&ScriptGetControlStatus>()},
    {"bool get_HasControl()", KyrnObjLast<&ScriptGetHasControl>()},
    {"void TakeControl()", KyrnObjLast<&ScriptTakeControl>()},
    {"void ReleaseControl()", KyrnObjLast<&ScriptReleaseControl>()},
    {"void AddToBookmarks()", KyrnObjLast<&ScriptAddToBookmarks>()},
    {"bool get_TrafficEnvironmentEnabled()", KyrnObjLast<&ScriptGetTrafficEnvironmentEnabled>()},
    {"bool get_TrafficEnabled()", KyrnObjLast<&ScriptGetTrafficEnabled>()},
    {"void ToggleTraffic()", KyrnObjLast<&ScriptToggleTraffic>()},
    {"bool get_EnvironmentEnabled()", KyrnObjLast<&ScriptGetEnvironmentEnabled>()},
    {"void ToggleEnvironment()", KyrnObjLast<&ScriptToggleEnvironment>()},
    {"bool get_SaveInProgress()", KyrnObjLast<&ScriptGetSaveInProgress>()},
    {"Point3D@ VideoToScene(float VideoX, float VideoY)", KyrnObjLast<&ScriptVideoToScene>()},
};

// The names and values of the script enum UserControl, registered in this order.
struct TUserControlValue {
  const char* name;
  int value;
};
const TUserControlValue kUserControl[] = {{"None", ControlNone},
                                          {"OnRequestInactive", ControlOnRequestInactive},
                                          {"OnRequestPending", ControlOnRequestPending},
                                          {"OnRequestActive", ControlOnRequestActive},
                                          {"Always", ControlAlways}};

// Each row ties a script event, declared by its funcdef, to the project's holder that RaiseEvent
// reads.
struct TProjectEvent {
  const char* funcdef;
  const char* name;
  std::atomic<TKyrnScriptFunctionInstance*> TProject::*holder;
};
const TProjectEvent kProjectEvents[] = {
    {"void ControlChangeEvent(VelmoraProject @Caller, UserControl Control, uint32 Wait)", "OnControlChange",
     &TProject::OnControlChange},
    {"void ControlLengthChangeEvent(VelmoraProject @Caller, uint32 Length)", "OnControlLengthChange",
     &TProject::OnControlLengthChange},
    {"void EnabledChangeScriptEvent(VelmoraProject @Caller, uint8 Enabled)", "OnTrafficEnabledChange",
     &TProject::OnTrafficEnabledChange},
    {"void EnabledChangeScriptEvent(VelmoraProject @Caller, uint8 Enabled)", "OnEnvironmentEnabledChange",
     &TProject::OnEnvironmentEnabledChange},
    {"void EnabledChangeScriptEvent(VelmoraProject @Caller, uint8 Saving)", "OnSaveStatusChange",
     &TProject::OnSaveStatusChange},
};

}  // namespace

void TProject::Register(TKyrnScriptInstance& instance) {
  // The types named by the project's methods are registered before VelmoraProject: project
  // contents, model instances, the content lists, ProjectInfo, the actions with their modules, and
  // Point3D.
  TProjectContent::Register(instance);
  TModelInstanceContent::Register(instance);
  if (ContentList) ContentList->Register(instance);
  TCommandHandler::RegisterProjectInfo(instance);
  if (Actions) Actions->Register(instance);
  T3DPoint::Register(instance);

  const std::string type = "VelmoraProject";
  instance.RegisterObjectType(type);
  RegisterScriptMethods(instance, type, kProjectGetters);
  // Registered between the getters and the operations because get_ControlStatus and the control
  // event name UserControl.
  instance.RegisterEnum("UserControl");
  for (const TUserControlValue& value : kUserControl) instance.RegisterEnumValue("UserControl", value.name, value.value);
  RegisterScriptMethods(instance, type, kProjectOperations);
  for (const TProjectEvent& event : kProjectEvents) {
    (this->*event.holder).store(instance.RegisterEvent(type, event.funcdef, event.name), std::memory_order_release);
  }
  instance.RegisterMethod(type, "void Update(ProjectInfo content)", KyrnObjLast<&ScriptUpdateContent>());
  // Last, once every method and event of the type exists.
  instance.RegisterGlobalProperty("VelmoraProject Project", static_cast<TKyrnObject*>(this));
}

}  // namespace velmora
