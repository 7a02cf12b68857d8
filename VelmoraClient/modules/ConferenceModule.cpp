/*
 * Sends the conference commands of category 5 through TCommandBuilder, turns the server's started,
 * stopped and join-result replies into module state and script events, and opens the lecturer's
 * call with xdg-open. Each command writes its fields in the order the server reads them, then
 * either waits for an answer (CheckPassword, through Execute) or only sends (Inform). A join reply
 * is read in two parts from one payload: first the module's own fields, then
 * m_conference.ParseJoin reads the rest. The script side is table-driven: kConferenceModuleMethods
 * feeds RegisterTypes, and Register and ClearScriptEvents both walk kModuleEvents to fill or null
 * the handler fields.
 */
#include "modules/ConferenceModule.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "connection/CommandBuilder.h"
#include "connection/Commandsunit.h"
#include "modules/CollaborationContents.h"
#include "modules/ConferenceContent.h"
#include "modules/ScriptMethodRow.h"
#include "utils/CallToHandler.h"
#include "utils/BlobReader.h"
#include "utils/ScriptEvents.h"

namespace velmora {

// Call failures are logged under this category, so Qt's logging rules can switch them on or off
// apart from other output.
Q_LOGGING_CATEGORY(lcConferenceCall, "velmora.conference.call")

namespace {

// The category byte of every command below; the enum gives the command number sent with it, so
// Start goes out as 5/2 and TakeSnapshot as 5/10.
constexpr uint8_t kConferenceCategory = 5;
enum : uint8_t {
  kCheckStart = 0, kCheckJoin = 1, kStart = 2, kStop = 3, kJoin = 4, kSendMessage = 5, kShare = 6,
  kChangeLecturer = 7, kBlockUser = 8, kGiveControl = 9, kTakeSnapshot = 10
};

// Shared failure texts: each is given both as a builder's first-step text and to the write of the
// field it names.
const QString kWritePassword = "Impossible to write the password.";
const QString kWriteUserName = "Impossible to write the user name.";

// A command of the conference whose creation fails with the text of its first field.
TCommandBuilder Command(TCommandHandler& commands, uint8_t command, const QString& operation, const QString& firstStep) {
  return TCommandBuilder(commands, kConferenceCategory, command, operation, firstStep);
}

// Sends the password as the only field, waits for the answer with Execute and reads one bool from
// it; the operation text goes to both the command and the reader. CanStart and CanJoin differ only
// in command number and operation text.
bool CheckPassword(TCommandHandler& commands, uint8_t command, const QString& operation, const std::string& password) {
  TKyrnBlobPtr answer = Command(commands, command, operation, kWritePassword)
                            .StdString(password, kWritePassword)
                            .Execute(TCommandBuilder::kResponseStep);
  return TBlobReader(answer.get(), operation).Bool(TCommandBuilder::kReadResultStep);
}

}  // namespace

// The base module gets the command handler and content list too; m_callTo is set by its member
// initializer, the lookup shared by the process.
TConferenceModule::TConferenceModule(TCommandHandler& commands, TContentList& contents, TConferenceContent& conference)
    : TActionModule(commands, contents), m_commands(commands), m_conference(conference) {}

// Returns the module to no conference: not started, no permissions, no call data. Script event
// handlers are kept.
void TConferenceModule::Reset() {
  IsStarted = false;
  ControlPermission = false;
  SnapshotPermission = false;
  CallId.clear();
  CallApplicationName.clear();
}

// ---- commands ------------------------------------------------------------------------------------

bool TConferenceModule::CanStart(const std::string& password) {
  return CheckPassword(m_commands, kCheckStart, "Impossible to check password to start conference. ", password);
}

bool TConferenceModule::CanJoin(const std::string& password) {
  return CheckPassword(m_commands, kCheckJoin, "Impossible to check password to join conference. ", password);
}

// Fields go out in this order: pseudonym, conference password, call id, this machine's callto
// handler name, control flag, the server address, and the password last.
void TConferenceModule::Start(const std::string& pseudonym, const std::string& conferencePassword,
                              const std::string& callId, bool enableControl, const std::string& password) {
  const QString writeUserName = "Impossible to write the username.";
  TCommandBuilder command = Command(m_commands, kStart, "Impossible to start conference. ", writeUserName);
  command.StdString(pseudonym, writeUserName)
      .StdString(conferencePassword, "Impossible to write the conference password.")
      .StdString(callId, "Impossible to write the skype id.")
      .String(m_callTo.Name(), "Impossible to write the callto application name.")
      .Bool(enableControl, "Impossible to write the control status.");
  // command.Blob() is the blob being built, so the address lands between the control flag and the
  // password; writing it elsewhere would shift every field after it.
  m_commands.WriteServerAddress(command.Blob());
  command.StdString(password, kWritePassword).Inform(TCommandBuilder::kSendToServerStep);
}

// Stop and TakeSnapshot carry no fields, so they are built without a first-step text and sent as
// they are.
void TConferenceModule::Stop() { TCommandBuilder(m_commands, kConferenceCategory, kStop).Inform(); }

void TConferenceModule::TakeSnapshot() { TCommandBuilder(m_commands, kConferenceCategory, kTakeSnapshot).Inform(); }

void TConferenceModule::Join(const std::string& pseudonym, const std::string& password) {
  const QString writeUserName = "Impossible to write the username.";
  Command(m_commands, kJoin, "Impossible to join conference. ", writeUserName)
      .StdString(pseudonym, writeUserName)
      .StdString(password, "Impossible to write the conference password.")
      .Inform(TCommandBuilder::kSendToServerStep);
}

void TConferenceModule::SendMessage(const std::string& message) {
  const QString writeMessage = "Impossible to write the message.";
  Command(m_commands, kSendMessage, "Impossible to send conference message. ", writeMessage)
      .StdString(message, writeMessage)
      .Inform(TCommandBuilder::kSendToServerStep);
}

// Shared by the three user commands: each sends only the user's name, under its own command number
// and operation text.
void TConferenceModule::SendUserName(uint8_t command, const QString& operation, const TConferenceUser* user) {
  if (user == nullptr) return;
  Command(m_commands, command, operation, kWriteUserName)
      .String(user->Name, kWriteUserName)
      .Inform(TCommandBuilder::kSendToServerStep);
}

void TConferenceModule::ChangeLecturer(const TConferenceUser* user) {
  SendUserName(kChangeLecturer, "Impossible to change conference lecturer. ", user);
}

void TConferenceModule::BlockUser(const TConferenceUser* user) {
  SendUserName(kBlockUser, "Impossible to block user. ", user);
}

void TConferenceModule::GiveControlToUser(const TConferenceUser* user) {
  SendUserName(kGiveControl, "Impossible to give control to user. ", user);
}

void TConferenceModule::ShareContent(const TCollaborationContent* content) {
  // Only a generic content has a category by which the server finds it.
  const auto* generic = dynamic_cast<const TCollaborationGenericContent*>(content);
  // dynamic_cast of a null pointer yields null, so this one check returns for both a null handle
  // and a content that is not generic.
  if (generic == nullptr) return;
  const QString writeCategory = "Impossible to write content type.";
  Command(m_commands, kShare, "Impossible to share content. ", writeCategory)
      .String(generic->Category, writeCategory)
      .UInt32(generic->id, "Impossible to write content ID.")
      .Inform(TCommandBuilder::kSendToServerStep);
}

// Only the local lecturer is offered stopping; Stop itself does not check this.
bool TConferenceModule::CanStop() const { return m_conference.IsSelfLecturer(); }

// ---- the call --------------------------------------------------------------------------------------

bool TConferenceModule::IsCallableId(const QString& id) {
  // Every other character is accepted, since CallLecturer percent-encodes the id: "jo ann" fails
  // on its blank, "jo.ann" passes.
  if (id.isEmpty()) return false;
  for (const QChar c : id) {
    // QChar::isSpace covers Unicode blanks as well as space and tab; Other_Control is the Cc
    // category, such as NUL or ESC.
    if (c.isSpace() || c.category() == QChar::Other_Control) return false;
  }
  return true;
}

bool TConferenceModule::CanCallLecturer() {
  // An empty application name fails at once, before the handler's name is asked for.
  if (CallApplicationName.isEmpty() || !IsCallableId(CallId)) return false;
  // Exact, case-sensitive QString comparison: a handler reported as "App" does not match "app".
  return m_callTo.Name() == CallApplicationName;
}

bool TConferenceModule::CallLecturer() {
  // Checked again here because scripts can call CallLecturer without asking CanCallLecturer first.
  if (!IsCallableId(CallId)) {
    qCWarning(lcConferenceCall) << "No call: the lecturer's call id cannot form a callto address.";
    return false;
  }
  // toPercentEncoding keeps only letters, digits and - . _ ~ by default, so "jo@x" becomes
  // "jo%40x"; its output is ASCII, hence fromLatin1.
  const QString address = "callto://" + QString::fromLatin1(QUrl::toPercentEncoding(CallId));
  // Looked for first: a start that fails costs more than a search of PATH.
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty()) {
    qCWarning(lcConferenceCall) << "No call: xdg-open is not installed.";
    return false;
  }
  // startDetached reports only that xdg-open was launched; true here says nothing about whether
  // the handler then places the call.
  if (!QProcess::startDetached(opener, {address})) {
    qCWarning(lcConferenceCall) << "No call: xdg-open could not be started.";
    return false;
  }
  return true;
}

// ---- server ----------------------------------------------------------------------------------------

bool TConferenceModule::AllowsControl() const {
  // Example: no conference gives true; a running one with ControlPermission false and another user
  // as lecturer gives false.
  return !IsStarted || ControlPermission || m_conference.IsSelfLecturer();
}

void TConferenceModule::ParseStarted(kyrn_blob* reply) {
  // A false answer changes nothing: it does not stop a conference the module thinks is running.
  if (TBlobReader(reply).Bool("Impossible to read if a conference is started.")) Started();
}

void TConferenceModule::Started() {
  // Repeated started notifications, or one after a join already set IsStarted, raise no second
  // OnStart.
  if (IsStarted) return;
  IsStarted = true;
  RaiseScriptEvent(OnStart, this);
}

void TConferenceModule::Stopped() {
  // Unlike Started, no guard: OnStop fires even when no conference was known to run.
  Reset();
  RaiseScriptEvent(OnStop, this);
}

void TConferenceModule::ParseJoinResult(kyrn_blob* payload) {
  // Every read below goes through this reader and the same blob, in the order the server wrote the
  // fields.
  TBlobReader reader(payload, "Impossible to join the conference. ");
  const uint32_t result = reader.UInt32("Impossible to read the command result.");
  if (result != 0) {
    // Only the low byte is passed on, unchecked against ConferenceJoinErrorType: a result of 3
    // gives BadPassword, 0x0102 gives 2, ConferenceStopped.
    const uint32_t error = result & 0xFF;
    RaiseScriptEvent(OnJoinError, this, [error](TKyrnScriptFunctionInstance& f) { f.AddArgDWord(error); });
    return;
  }
  // Call id, application name, control then snapshot permission, in this fixed order. If a later
  // read throws, the fields already read keep their new values while IsStarted and OnJoin are left
  // alone.
  CallId = reader.String("Impossible to read the skype id.");
  CallApplicationName = reader.String("Impossible to read the skype application name.");
  ControlPermission = reader.Bool("Impossible to read control permission.");
  SnapshotPermission = reader.Bool("Impossible to read snapshot permission.");
  // CanCallLecturer will want this machine's handler: ask for it now, off this thread.
  if (!CallApplicationName.isEmpty() && !CallId.isEmpty()) m_callTo.Begin();
  // Reads the users and messages from where the reader stopped, so it must follow the four reads
  // above; if it throws, IsStarted stays as it was and OnJoin is not raised.
  m_conference.ParseJoin(payload);
  // Set directly, without OnStart; a started notification that follows is then ignored by Started.
  IsStarted = true;
  // Handlers receive handles to the model's own user list and message list.
  RaiseScriptEvent(OnJoin, this, [this](TKyrnScriptFunctionInstance& f) {
    AddArgHandle(f, &m_conference.Users());
    AddArgHandle(f, &m_conference.Messages());
  });
}

// ---- script API ------------------------------------------------------------------------------------

namespace {

using ConfModule = TConferenceModule;

// Each wrapper takes the script's arguments by value and the module pointer last, and only
// forwards to the module; the method rows below bind them through KyrnObjLast.
bool ScriptGetStarted(ConfModule* m) { return m->IsStarted; }
bool ScriptCanStart(std::string password, ConfModule* m) { return m->CanStart(password); }
bool ScriptCanStop(ConfModule* m) { return m->CanStop(); }
bool ScriptCanJoin(std::string password, ConfModule* m) { return m->CanJoin(password); }
void ScriptStart(std::string pseudonym, std::string conferencePassword, std::string callId, bool enableControl,
                 std::string password, ConfModule* m) {
  m->Start(pseudonym, conferencePassword, callId, enableControl, password);
}
void ScriptStopConference(ConfModule* m) { m->Stop(); }
void ScriptJoin(std::string pseudonym, std::string password, ConfModule* m) { m->Join(pseudonym, password); }
void ScriptSendMessage(std::string message, ConfModule* m) { m->SendMessage(message); }
bool ScriptCanTakeSnapshot(ConfModule* m) { return m->CanTakeSnapshot(); }
void ScriptTakeSnapshot(ConfModule* m) { m->TakeSnapshot(); }
bool ScriptCanCallLecturer(ConfModule* m) { return m->CanCallLecturer(); }
void ScriptCallLecturer(ConfModule* m) { m->CallLecturer(); }
void ScriptChangeLecturer(TConferenceUser* user, ConfModule* m) { m->ChangeLecturer(user); }
void ScriptBlockUser(TConferenceUser* user, ConfModule* m) { m->BlockUser(user); }
void ScriptGiveControlToUser(TConferenceUser* user, ConfModule* m) { m->GiveControlToUser(user); }
void ScriptShareContent(TCollaborationContent* content, ConfModule* m) { m->ShareContent(content); }

// Script name of the module type; the method rows and the event funcdefs are registered under it.
const char* const kConferenceModuleType = "VelmoraConferenceModule";

// After "bool get_Enabled()", in this order.
const TScriptMethodRow kConferenceModuleMethods[] = {
    {"bool get_Started()", KyrnObjLast<&ScriptGetStarted>()},
    {"bool CanStart(string password)", KyrnObjLast<&ScriptCanStart>()},
    {"bool CanStop()", KyrnObjLast<&ScriptCanStop>()},
    {"bool CanJoin(string password)", KyrnObjLast<&ScriptCanJoin>()},
    {"void Start(string pseudonym, string conferencepassword, string skypeid, bool enablecontrol, string password)",
     KyrnObjLast<&ScriptStart>()},
    {"void Stop()", KyrnObjLast<&ScriptStopConference>()},
    {"void Join(string pseudonym, string password)", KyrnObjLast<&ScriptJoin>()},
    {"void SendMessage(string message)", KyrnObjLast<&ScriptSendMessage>()},
    {"bool CanTakeSnapshot()", KyrnObjLast<&ScriptCanTakeSnapshot>()},
    {"void TakeSnapshot()", KyrnObjLast<&ScriptTakeSnapshot>()},
    {"bool CanCallLecturer()", KyrnObjLast<&ScriptCanCallLecturer>()},
    {"void CallLecturer()", KyrnObjLast<&ScriptCallLecturer>()},
    {"void ChangeLecturer(ConferenceUser @user)", KyrnObjLast<&ScriptChangeLecturer>()},
    {"void BlockUser(ConferenceUser @user)", KyrnObjLast<&ScriptBlockUser>()},
    {"void GiveControlToUser(ConferenceUser @user)", KyrnObjLast<&ScriptGiveControlToUser>()},
    {"void ShareContent(CollaborationContent @content)", KyrnObjLast<&ScriptShareContent>()},
};

// Script names for ConferenceJoinErrorType, registered with their numeric enum values, so the
// error byte that OnJoinError passes compares equal to them.
const struct {
  const char* Name;
  TConferenceJoinError Value;
} kJoinErrors[] = {{"None", TConferenceJoinError::None},
                   {"BadPseudonym", TConferenceJoinError::BadPseudonym},
                   {"ConferenceStopped", TConferenceJoinError::ConferenceStopped},
                   {"BadPassword", TConferenceJoinError::BadPassword}};

// One row per module event: script name, funcdef, and a member pointer to the field holding its
// handler. Register and ClearScriptEvents walk this same table, so a new event needs a row here
// and a field.
const struct {
  const char* Name;
  const char* Funcdef;
  TKyrnScriptFunctionInstance* TConferenceModule::*Holder;
} kModuleEvents[] = {
    {"OnStart", "void ConferenceStartScriptEvent(VelmoraConferenceModule @conference)", &TConferenceModule::OnStart},
    {"OnStop", "void ConferenceStopScriptEvent(VelmoraConferenceModule @conference)", &TConferenceModule::OnStop},
    {"OnJoin",
     "void ConferenceJoinedScriptEvent(VelmoraConferenceModule @conference, ConferenceUserList @users, "
     "ConferenceMessageList @messages)",
     &TConferenceModule::OnJoin},
    {"OnJoinError",
     "void ConferenceJoinFailedScriptEvent(VelmoraConferenceModule @conference, ConferenceJoinErrorType error)",
     &TConferenceModule::OnJoinError},
};

}  // namespace

void TConferenceModule::Register(TKyrnScriptInstance& instance) {
  RegisterTypes(instance);
  // RegisterTypes runs first, since the funcdefs name VelmoraConferenceModule and
  // ConferenceJoinErrorType; each returned handler is stored through the row's member pointer.
  for (const auto& event : kModuleEvents) this->*event.Holder = instance.RegisterEvent(kConferenceModuleType, event.Funcdef, event.Name);
}

void TConferenceModule::RegisterTypes(TKyrnScriptInstance& instance) {
  // Registers the enum and its values, then the type, Enabled and the method rows; static, so it
  // needs no module instance.
  instance.RegisterEnum("ConferenceJoinErrorType");
  for (const auto& error : kJoinErrors) {
    instance.RegisterEnumValue("ConferenceJoinErrorType", error.Name, int(error.Value));
  }
  instance.RegisterObjectType(kConferenceModuleType);
  RegisterEnabled(instance, kConferenceModuleType);
  RegisterScriptMethods(instance, kConferenceModuleType, kConferenceModuleMethods);
}

void TConferenceModule::ClearScriptEvents() {
  // Nulls exactly the fields Register fills.
  for (const auto& event : kModuleEvents) this->*event.Holder = nullptr;
}

}  // namespace velmora
