#pragma once
// TConferenceModule: the client side of the conference. It sends the conference commands
// (category 5, no command version byte), keeps whether a conference runs, the permissions and
// the lecturer's call data that a join grants, takes the started, stopped and join-result
// notifications and raises OnStart, OnStop, OnJoin and OnJoinError. Scripts see it as
// VelmoraConferenceModule. The users and messages live in the conference model it fills.
//
// State: not started -> started on a started notification, a content 19 saying so, or a
// successful join (OnStart only for the first two); any -> not started on a stopped
// notification (OnStop, always). Commands never change the state themselves.
//
// The lecturer is called through the desktop's "callto:" handler, opened with xdg-open and an
// argument list, never through a shell.
//
// Everything runs on the UI thread, registration excepted (preparation thread).

#include <QString>
#include <cstdint>
#include <string>

#include <kyrn_blob.h>

#include "modules/ActionModuleUnit.h"
#include "utils/CallToHandler.h"

class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TCollaborationContent;
class TConferenceContent;
class TConferenceUser;

// The values of the script enum ConferenceJoinErrorType.
enum class TConferenceJoinError : uint8_t { None = 0, BadPseudonym = 1, ConferenceStopped = 2, BadPassword = 3 };

class TConferenceModule : public TActionModule {
 public:
  TConferenceModule(TCommandHandler& commands, TContentList& contents, TConferenceContent& conference);
  ~TConferenceModule() override = default;
  TConferenceModule(const TConferenceModule&) = delete;
  TConferenceModule& operator=(const TConferenceModule&) = delete;

  // ---- commands (each failure throws TClientError with the operation's texts) --------------
  // 5/0 and 5/1: the server's answer.
  bool CanStart(const std::string& password);
  bool CanJoin(const std::string& password);
  // 5/2: with this machine's callto handler and the server's address.
  void Start(const std::string& pseudonym, const std::string& conferencePassword, const std::string& callId,
             bool enableControl, const std::string& password);
  void Stop();  // 5/3
  void Join(const std::string& pseudonym, const std::string& password);  // 5/4
  void SendMessage(const std::string& message);                           // 5/5
  void TakeSnapshot();                                                    // 5/10
  // 5/7, 5/8, 5/9 with the user's name; a null user sends nothing.
  void ChangeLecturer(const TConferenceUser* user);
  void BlockUser(const TConferenceUser* user);
  void GiveControlToUser(const TConferenceUser* user);
  // 5/6 with the generic content's category and id; a null handle, or a content of another
  // kind, sends nothing.
  void ShareContent(const TCollaborationContent* content);

  bool CanStop() const;
  bool CanTakeSnapshot() const { return SnapshotPermission; }
  // The join gave call data, the id can go into a callto address, and this machine's callto
  // handler is the lecturer's (exact name).
  // The handler is looked up once per process, on a pool thread from the first join on.
  bool CanCallLecturer();
  // Opens "callto://" + the percent-encoded call id with xdg-open; an id that no callto address
  // may carry (empty, control characters, blanks) is refused, and so is a machine without
  // xdg-open (nothing is started). True when xdg-open was started.
  bool CallLecturer();

  // ---- server ---------------------------------------------------------------------------------
  void ParseStarted(kyrn_blob* reply);     // content 19
  void ParseJoinResult(kyrn_blob* payload);  // data code 43
  void Started();                          // data code 44
  void Stopped();                          // data code 45

  // Control of the view is the user's own matter: no conference runs, the join granted it, or
  // the local user leads.
  bool AllowsControl() const;

  // The enum ConferenceJoinErrorType, VelmoraConferenceModule, its methods and events.
  void Register(TKyrnScriptInstance& instance);
  // The same without the events (no module to keep their holders).
  static void RegisterTypes(TKyrnScriptInstance& instance);
  void ClearScriptEvents();

  // Whether the id can go into a callto address: not empty, no control characters, no blanks.
  static bool IsCallableId(const QString& id);

  bool IsStarted = false;
  bool ControlPermission = false;
  bool SnapshotPermission = false;
  QString CallId;
  QString CallApplicationName;

  TKyrnScriptFunctionInstance* OnStart = nullptr;
  TKyrnScriptFunctionInstance* OnStop = nullptr;
  TKyrnScriptFunctionInstance* OnJoin = nullptr;
  TKyrnScriptFunctionInstance* OnJoinError = nullptr;

 private:
  void Reset();
  void SendUserName(uint8_t command, const QString& operation, const TConferenceUser* user);

  TCommandHandler& m_commands;
  TConferenceContent& m_conference;
  TCallToHandlerLookup& m_callTo = TCallToHandlerLookup::Process();
};

}  // namespace velmora
