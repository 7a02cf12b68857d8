// The dispatch of the session's data updates: the origin decides the branch (the core
// extension "kyrn...", the program's own "velmora", or a plug-in extension); the program's
// updates are handed to the owner of their code through one table. Codes without a row only
// write a developer line.
#include "connection/CommandBuilder.h"
#include "project/DataDispatch.h"

#include <QLocale>
#include <kyrn_toolkit/TurnClock.h>
#include <QScopeGuard>
#include <QLoggingCategory>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "connection/Commandsunit.h"
#include "modules/Collaboration.h"
#include "modules/ConferenceContent.h"
#include "modules/ConferenceModule.h"
#include "contentlist/ContentListUnit.h"
#include "modules/CustomCommandModule.h"
#include "modules/EditModule.h"
#include "modules/ModelContents.h"
#include "modules/ModelVisibility.h"
#include "modules/NavigationModule.h"
#include "modules/Scenarios.h"
#include "project/ActionUnit.h"
#include "project/ProjectUnit.h"
#include "streams/Streamsunit.h"
#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

// One trace line per data update: shown only when asked for
// (QT_LOGGING_RULES="velmora.data.debug=true"); warnings always show.
Q_LOGGING_CATEGORY(lcData, "velmora.data", QtInfoMsg)

namespace {

// Data codes 2 and 3 carry the granted control period as a uint32 count of seconds.
void ReadControlPeriod(TProject& project, TKyrnDataStreamChunk& update) {
  uint32_t seconds = 0;
  if (kyrn_api.kyrn_blob_read_uint32(update.Payload(), &seconds) != 0) {
    throw TClientError("Impossible to read a data update size.");
  }
  // The length is set before the status because SetControlStatus passes ControlLength as the
  // event's second argument.
  project.SetControlLength(seconds);
  // Control granted: the view goes to the start position of the server address, once.
  if (update.Code == ControlOnRequestActive && project.CommandHandler &&
      !project.CommandHandler->GetURLParameters().isEmpty()) {
    // Runs only with URL parameters; clearing them right after means a later grant does not jump
    // again.
    project.JumpToStartPosition();
    project.CommandHandler->ClearURLParameters();
  }
  // The status is the update's code itself, as for codes 0, 1 and 4.
  project.SetControlStatus(update.Code);
}

// Each handler has the signature of TDataCodeRow; handlers that need no payload leave it unread.
void SetControlStatus(TProject& project, TKyrnDataStreamChunk& update) { project.SetControlStatus(update.Code); }
void EnvironmentOn(TProject& project, TKyrnDataStreamChunk&) { project.SetEnvironmentEnabled(true); }
void EnvironmentOff(TProject& project, TKyrnDataStreamChunk&) { project.SetEnvironmentEnabled(false); }
void TrafficOn(TProject& project, TKyrnDataStreamChunk&) { project.SetTrafficEnabled(true); }
void TrafficOff(TProject& project, TKyrnDataStreamChunk&) { project.SetTrafficEnabled(false); }
void AddInfoMessage(TProject& project, TKyrnDataStreamChunk& update) {
  // Without a handler set, the payload stays unread and the update is ignored.
  if (project.OnAddInfoMessage) project.OnAddInfoMessage(update.Payload());
}
void RemoveInfoMessage(TProject& project, TKyrnDataStreamChunk& update) {
  if (project.OnRemoveInfoMessage) project.OnRemoveInfoMessage(update.Payload());
}
void ErrorReport(TProject& project, TKyrnDataStreamChunk& update) { project.ParseErrorReport(update.Payload()); }
void CollaborationNotification(TProject& project, TKyrnDataStreamChunk& update) {
  // Without a content list or a collaboration, the notification is ignored.
  if (TCollaboration* collaboration = CollaborationOf(project.ContentList.get())) {
    collaboration->ParseNotify(update.Payload());
  }
}
void CurrentVisibilityChanged(TProject& project, TKyrnDataStreamChunk& update) {
  // Ignored when there is no content list or the visibility slot holds another class.
  auto* list = project.ContentList ? project.ContentList->ListAs<TVisibilityList>(TContentSlot::Visibilities) : nullptr;
  if (list != nullptr) list->ParseCurrentVisibility(update.Payload());
}
void RunningScenariosChanged(TProject& project, TKyrnDataStreamChunk&) {
  // Only a notice; nothing is read from the payload.
  auto* module = project.Actions ? project.Actions->ModuleAs<TScenarioModule>(TModuleSlot::Scenario) : nullptr;
  if (module != nullptr) module->RunningScenariosChanged();
}

TEditModule* EditModuleOf(TProject& project) {
  return project.Actions ? project.Actions->ModuleAs<TEditModule>(TModuleSlot::Edit) : nullptr;
}
void EditSelection(TProject& project, TKyrnDataStreamChunk& update) {
  if (TEditModule* edit = EditModuleOf(project)) edit->ParseSelection(update.Payload());
}
// A change of the model list by `parse`, then the edit module's notice.
template <auto Parse>
void ChangeModels(TProject& project, TKyrnDataStreamChunk& update) {
  // Without a model list the update is ignored and the edit module gets no notice either.
  TModelList* models = TModelList::Of(project.ContentList.get());
  if (models == nullptr) return;
  // Parse is a function fixed by the template argument: ParseNewModel for code 57,
  // ParseModelUpdate for code 60.
  Parse(*models, update.Payload());
  if (TEditModule* edit = EditModuleOf(project)) edit->ModelListUpdated();
}
void ModelThumbnail(TProject& project, TKyrnDataStreamChunk& update) {
  TModelList* models = TModelList::Of(project.ContentList.get());
  if (models != nullptr) TModelContent::ParseThumbnail(*models, update.Payload());
}

// Codes 43 to 45 go to the conference module; the message codes go to the conference content.
void ConferenceJoinResult(TProject& project, TKyrnDataStreamChunk& update) {
  if (TConferenceModule* module = ConferenceModuleOf(project)) module->ParseJoinResult(update.Payload());
}
void ConferenceStarted(TProject& project, TKyrnDataStreamChunk&) {
  if (TConferenceModule* module = ConferenceModuleOf(project)) module->Started();
}
void ConferenceStopped(TProject& project, TKyrnDataStreamChunk&) {
  if (TConferenceModule* module = ConferenceModuleOf(project)) module->Stopped();
}
// One instance per message type, so the code's row selects the type passed to ParseDataMessage.
template <TConferenceMessageType Type>
void ConferenceMessage(TProject& project, TKyrnDataStreamChunk& update) {
  if (TConferenceContent* conference = ConferenceOf(project)) conference->ParseDataMessage(Type, update.Payload());
}
// Codes 5 to 10: the navigation mode of that value; the payload is not read.
void NavigationMode(TProject& project, TKyrnDataStreamChunk& update) {
  // Code 5 sets the mode 5, and so on up to 10.
  if (!project.Actions) return;
  if (auto* navigation = project.Actions->ModuleAs<TNavigationModule>(TModuleSlot::Navigation)) {
    navigation->SetMode(update.Code);
  }
}

// One row of kDataCodes: a program data code and the function that handles it.
struct TDataCodeRow {
  uint8_t Code;
  void (*Handle)(TProject& project, TKyrnDataStreamChunk& update);
};

// The program's data codes and their owners; each feature adds the rows of its codes.
const TDataCodeRow kDataCodes[] = {
    {0, &SetControlStatus},   {1, &SetControlStatus},  {2, &ReadControlPeriod},
    {3, &ReadControlPeriod},  {4, &SetControlStatus},  {5, &NavigationMode},
    {6, &NavigationMode},     {7, &NavigationMode},    {8, &NavigationMode},
    {9, &NavigationMode},     {10, &NavigationMode},   {19, &EnvironmentOn},
    {20, &EnvironmentOff},    {21, &TrafficOn},        {22, &TrafficOff},
    {23, &CurrentVisibilityChanged}, {24, &RunningScenariosChanged},
    {32, &AddInfoMessage},    {33, &RemoveInfoMessage}, {41, &CollaborationNotification},
    {43, &ConferenceJoinResult},
    {44, &ConferenceStarted},
    {45, &ConferenceStopped},
    {47, &ConferenceMessage<TConferenceMessageType::Text>},
    {48, &ConferenceMessage<TConferenceMessageType::NewLecturer>},
    {49, &ConferenceMessage<TConferenceMessageType::Snapshot>},
    {50, &ConferenceMessage<TConferenceMessageType::UserJoin>},
    {51, &ConferenceMessage<TConferenceMessageType::UserLeave>},
    {52, &ConferenceMessage<TConferenceMessageType::Share>},
    {56, &EditSelection},     {57, &ChangeModels<&TModelContent::ParseNewModel>},
    {58, &ModelThumbnail},    {59, &ErrorReport},
    {60, &ChangeModels<&TModelContent::ParseModelUpdate>},
};

// Linear search; only the first row of a code is used.
void HandleProgramUpdate(TProject& project, TKyrnDataStreamChunk& update) {
  for (const TDataCodeRow& row : kDataCodes) {
    // Returning the handler's void result ends the search at the first match.
    if (row.Code == update.Code) return row.Handle(project, update);
  }
  // A code without a row writes only the developer line; nothing is read from its payload.
  qCDebug(lcData).noquote() << "Unrecognized Velmora data. Code: " + QString::number(update.Code);
}

void HandleCoreUpdate(TProject& project, TKyrnDataStreamChunk& update) {
  // Code 1 marks a save as running and code 2 as finished; every other core code is only traced.
  if (update.Code == 1 || update.Code == 2) return project.SetSaveInProgress(update.Code == 1);
  qCDebug(lcData).noquote() << "Unrecognized kyrn data. Code: " + QString::number(update.Code);
}

TCustomCommandModule* CustomCommandsOf(TProject& project) {
  return project.Actions ? project.Actions->ModuleAs<TCustomCommandModule>(TModuleSlot::CustomCommands) : nullptr;
}

// Updates of the server's plug-in extensions go to the script's notification handlers of the
// custom commands.
void HandlePluginUpdate(TProject& project, TKyrnDataStreamChunk& update) {
  // Without a custom command module the payload stays unread.
  TCustomCommandModule* custom = CustomCommandsOf(project);
  if (custom == nullptr) {
    qCDebug(lcData).noquote() << "No handler for the data of the extension" << update.Origin
                              << "Code: " + QString::number(update.Code);
    return;
  }
  // The handlers of one update may be many: those past the turn's budget run in the next turns.
  custom->DispatchNotification(update.Origin, update.Code, update.Payload(),
                               [&project] { return project.DispatchTurnOver(); });
}

// Reads a float in the C locale; 0 for no number and for what is not finite as a float.
float ToFiniteFloat(const QString& text) {
  // The text is trimmed first, so "  1.5 " reads as 1.5.
  bool ok = false;
  const double value = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(value)) return 0;
  // Checked again after narrowing, so a double beyond the float range also gives 0.
  const float narrowed = float(value);
  return std::isfinite(narrowed) ? narrowed : 0;
}

}  // namespace

// Example: "1.5,2" with "," gives 1.5 and leaves "2"; a second call finds no separator, gives 2
// and leaves "2".
float ReadNextNumber(QString& text, const QString& separator) {
  const qsizetype at = text.indexOf(separator);
  if (at < 0) return ToFiniteFloat(text);
  const float value = ToFiniteFloat(text.left(at));
  text = text.mid(at + separator.size());
  return value;
}

bool ParseStartPosition(const QString& parameters, float (&position)[6]) {
  // Only the first occurrence of the key counts.
  static const QString kKey = "jumptopos=";
  const qsizetype key = parameters.indexOf(kKey);
  if (key < 0) return false;
  // Example: "a=1&jumptopos=1,2,3;4,5,6&b=2" keeps "1,2,3;4,5,6" once the part from "&" is cut
  // off.
  QString value = parameters.mid(key + kKey.size());
  // Further parameters follow behind "&"; they are no part of the position.
  if (const qsizetype end = value.indexOf('&'); end >= 0) value.truncate(end);
  // The groups stay empty without ";", so the loop below reads nothing.
  QString first, second;
  if (const qsizetype semicolon = value.indexOf(';'); semicolon >= 0) {
    first = value.left(semicolon);
    second = value.mid(semicolon + 1);
  }
  // Cleared first, so every value the loop does not reach stays 0.
  for (float& number : position) number = 0;
  // Example: "1,2;4" gives 1, 2 and 2 for the first group and 4, 4 and 4 for the second, since a
  // group without a separator keeps returning its last number.
  for (int i = 0; i < 3 && !first.isEmpty() && !second.isEmpty(); ++i) {
    position[i] = ReadNextNumber(first, ",");
    position[3 + i] = ReadNextNumber(second, ",");
  }
  // True whenever the key is present, even when all six numbers are 0.
  return true;
}

void TProject::JumpToStartPosition() {
  float position[6];
  if (!CommandHandler || !ParseStartPosition(CommandHandler->GetURLParameters(), position)) return;
  // Command 0/138 carries the six floats in the order of the array.
  TKyrnBlobPtr command = CommandHandler->CreateCommand(0, 138);
  if (!command) throw TClientError(TCommandBuilder::kCreateStep);
  for (float number : position) {
    if (kyrn_api.kyrn_blob_write_float(command.get(), number) != 0) {
      throw TClientError("Impossible to write into command blob.");
    }
  }
  // Inform sends the command without waiting for a reply.
  if (!CommandHandler->Inform(command.get())) throw TClientError("Impossible to send a command to the server.");
}

// The payload starts with the code of the command that failed; codes 150 and 159 also carry the
// model ID.
void TProject::ParseErrorReport(kyrn_blob* payload) {
  uint8_t command = 0;
  if (kyrn_api.kyrn_blob_read_uint8(payload, &command) != 0) {
    throw TClientError("Impossible to read the command code for error check.");
  }
  switch (command) {
    case 150:
    case 159: {
      uint32_t modelId = 0;
      if (kyrn_api.kyrn_blob_read_uint32(payload, &modelId) != 0) throw TClientError("Impossible to read the Model ID.");
      const TModelList* models = TModelList::Of(ContentList.get());
      const TModelContent* model = models != nullptr ? TModelContent::GetModelFromModelID(*models, modelId) : nullptr;
      // An ID without a model in the list gives no line at all.
      if (model == nullptr) break;
      qCDebug(lcData).noquote() << (command == 150 ? "Impossible to edit the model "
                                                   : "Impossible to retrieve the thumbnail of the model ") +
                                       model->Name;
      break;
    }
    case 153:
      qCDebug(lcData).noquote() << "Impossible to add the new model to the project";
      break;
    default:
      qCDebug(lcData).noquote() << "Unknown error code. Code: " + QString::number(command);
      break;
  }
}

// The origin decides the branch: any origin starting with "kyrn", in any case, goes to the core;
// "velmora" only as the whole origin; anything else goes to the plug-ins.
void TProject::HandleUpdate(TKyrnDataStreamChunk& update) {
  qCDebug(lcData).noquote() << "Processing data. Code: " + QString::number(update.Code);
  if (update.Origin.startsWith("kyrn", Qt::CaseInsensitive)) {
    HandleCoreUpdate(*this, update);
  } else if (update.Origin.compare("velmora", Qt::CaseInsensitive) == 0) {
    HandleProgramUpdate(*this, update);
  } else {
    HandlePluginUpdate(*this, update);
  }
}

// False outside DispatchFrom, when no dispatch start is set, so nothing asks handlers to stop
// between turns.
bool TProject::DispatchTurnOver() const {
  // The budget is counted from the start of the current DispatchFrom in the thread's nanoseconds;
  // the toolkit's turn clock can end the turn earlier.
  return m_dispatchStart && (DispatchClock() - *m_dispatchStart >= DispatchBudgetNs || kyrn::ui::TurnClock::spent());
}

void TProject::DispatchFrom(const std::function<TKyrnDataChunkPtr()>& pop) {
  const int64_t start = DispatchClock();
  // The outer start is kept for a nested call; the guard restores it on every return and on throw.
  const std::optional<int64_t> outer = std::exchange(m_dispatchStart, start);
  const auto restore = qScopeGuard([this, outer] { m_dispatchStart = outer; });
  // At least one update (or one handler of an update that waits) per call; then only as long as
  // the budget lasts, so that a flood of updates, or of handlers for one, leaves the UI thread
  // time between calls.
  do {
    // Handlers left over from an earlier update run before the next update is taken.
    if (TCustomCommandModule* custom = CustomCommandsOf(*this); custom != nullptr) {
      bool done = true;
      try {
        // A throw counts as done, since done starts as true, so the queue moves on.
        done = custom->ContinueNotification([this] { return DispatchTurnOver(); });
      } catch (const std::exception& error) {
        qCWarning(lcData).noquote() << "Data update's handlers interrupted:" << error.what();
      }
      // Handlers still wait: the remaining updates stay queued for the next call.
      if (!done) return;
    }
    TKyrnDataChunkPtr update = pop();
    // An empty queue ends the call early.
    if (!update) return;
    try {
      // A throwing update is logged and dropped; the loop goes on with the next one.
      HandleUpdate(*update);
    } catch (const std::exception& error) {
      qCWarning(lcData).noquote() << "Data update" << update->Origin << update->Code << "dropped:" << error.what();
    } catch (...) {
      qCWarning(lcData).noquote() << "Data update" << update->Origin << update->Code << "dropped.";
    }
  } while (!DispatchTurnOver());
}

// Without a data stream there is nothing to dispatch.
void TProject::DispatchData() {
  if (DataStream == nullptr) return;
  try {
    // The queue is popped only inside DispatchFrom, one update at a time, as the budget allows.
    DispatchFrom([this] { return DataStream->PopChunk(); });
  } catch (...) {
    // Only the clock or the queue could throw here (out of memory); the next call goes on.
    qCWarning(lcData) << "Data dispatch interrupted.";
  }
}

}  // namespace velmora
