#pragma once
// TConnection: the client's one connection object over the protocol library. It serves every
// session in turn: parses the server address, greets the server with the device properties,
// authenticates, disconnects, turns the library's disconnect callback into a state the idle
// thread watches, creates and sends command blobs, opens the data, video and audio streams and
// frees them when their session ends, and gives scripts the type VelmoraConnection.
//
// Threads: ConnectTo runs on the thread of the main window's server trials. It writes plain
// members (the URL parameters, host and port, why it failed), which the UI thread reads only
// once it has joined that thread, and it touches no stream: the streams of a session that ended
// are freed on the UI thread before (FreeEndedSessionStreams). The disconnect callback runs on
// a library thread and only stores the state; the preparation thread creates commands, sends
// them and opens the data stream while a session is prepared; everything else, the streams'
// end included, runs on the UI thread.

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <KyrnScriptCommon.h>

#include <kyrn_cli.h>

#include "utils/KyrnBuffers.h"

class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TKyrnStream;
class TKyrnDataStream;
class TKyrnVideoStream;
class TKyrnAudioStream;

class TConnection : public TKyrnObject {
 public:
  enum State : int { New = 0, Connected = 1, Lost = 2 };
  // Why the last ConnectTo failed.
  enum class TConnectFailure {
    None,        // it succeeded (or none was made)
    Refused,     // the server refused the connection, or it could not be made at all
    TimedOut,    // the server did not accept the connection or answer the greeting in time
    NotAServer,  // what answered is no server of this kind
    Aborted,     // Abort ended it
    UnknownName,   // the host is a name, not the dotted IPv4 address the transport connects to
    MissingHost,   // the address names no host at all
    IPv6Host,      // the host is an IPv6 address, which the transport does not take
    InvalidPort,   // the port is a whole number outside 1-65535: no connect was tried
    Other        // the greeting's answer refused the client or was damaged, or no memory
  };

  // Starts the TCP layer and creates the protocol client; throws "Impossible to initialize the
  // client library.".
  TConnection();
  ~TConnection() override;
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Connects to "kyrn://host[:port[/parameters]]" and returns the authentication the server
  // asks for (0 none, 1 password, 2 user name and password). The URL parameters become those
  // of this address (empty without any). Throws "Impossible to connect to the server.";
  // LastConnectFailure then says why. Any one thread at a time, while nothing else uses the
  // connection; it refuses to connect while the streams of an ended session are left.
  int ConnectTo(const QString& address);
  // UI thread: frees the streams of a session that ended without its end being handled
  // (NotifyDisconnected frees them otherwise). Nothing while a session runs.
  void FreeEndedSessionStreams();
  TConnectFailure LastConnectFailure() const { return m_connectFailure; }
  // 0 accepted, else the library's error. The texts are neither logged nor kept.
  int AuthenticatePassword(const QString& password);
  int AuthenticateUserPassword(const QString& userName, const QString& password);
  // Leaves the server; any thread. `awaitAnswer` false (the window closes) ends the session as
  // soon as the leave request is out, rather than after the server's answer or its answer time.
  void Disconnect(bool awaitAnswer = true);
  // Whether this client's own Disconnect ended the connection of the last ConnectTo (the
  // user's, the script's or a failed step's), as opposed to the server going away.
  bool LeftByClient() const { return m_leftByClient; }
  // Any thread, without waiting for the network or the command channel: ends what the client
  // waits for on the command connection (a connect, a command's answers; the session then
  // ends) and a data thread's wait for room in the data queue. Connects fail at once until
  // ClearAbort.
  void Abort();
  void ClearAbort();

  // The library's disconnect callback: marks the connection lost.
  static void Disconnected(kyrn_cli* client);
  // UI thread, while the state is Lost and no script call runs: raises the script's
  // OnDisconnect as its host's final call (TKyrnScriptInstance::RunFinalCall: the host is closed,
  // and only that call runs), calls OnDisconnected, then frees the streams of the session that
  // ended. Never throws.
  void NotifyDisconnected();

  // Command blobs for the caller: the extension name, and for "velmora" category and command.
  TKyrnBlobPtr CreateCustomCommand(const std::string& extension);
  TKyrnBlobPtr CreateCommand(uint8_t category, uint8_t command);
  // How long the protocol library waits for each answer of the server.
  static constexpr std::chrono::milliseconds kAnswerTimeout{3000};

  // The answer's result blob, positioned at the command's own answer. Inside a script call the
  // wait counts against the call's time and gets at most what the call has left (the session
  // ends, as on any missing answer, when that runs out first); a call with less than one
  // kAnswerTimeout left sends nothing and is refused at once.
  TKyrnBlobPtr ExecuteCommand(kyrn_blob* command);
  void InformCommand(kyrn_blob* command);

  // The session's streams; a second request returns the stream already open. The data stream
  // throws what its constructor throws; the others give null instead.
  TKyrnDataStream* ConnectDataStream();
  TKyrnVideoStream* ConnectVideoStream(const std::string& id) noexcept;
  TKyrnAudioStream* ConnectAudioStream(const std::string& id) noexcept;

  // Fetches the session's script package (command 0/145) and unpacks it into a new session
  // folder under <appdata>/Scripts; sets ScriptFileName, Debug and Constants (all three reset
  // first). A package that fails any check is refused whole: its folder is removed and the
  // failure thrown. Preparation thread. Defined in ScriptPackage.cpp.
  void DownloadScript();
  // Removes the session folder of the last download (the end of its session; the destructor
  // calls it too); never throws.
  void RemoveSessionFolder();

  void ScriptDisconnect() noexcept;
  bool GetDebug() const { return Debug; }

  // Registers VideoStream, AudioStream and VelmoraConnection with the global Connection.
  void Register(TKyrnScriptInstance& instance);
  // Forgets the script's event holder and host (the script instance is being destroyed).
  void ClearScriptEvents() {
    m_onDisconnect = nullptr;
    m_scriptHost = nullptr;
  }

  State GetState() const { return State(m_state.load()); }
  bool IsConnected() const { return GetState() == Connected; }
  const std::string& Host() const { return m_host; }
  int Port() const { return m_port; }
  const QString& URLParameters() const { return m_urlParameters; }
  void SetURLParameters(const QString& parameters) { m_urlParameters = parameters; }

  std::function<void()> OnDisconnected;  // the session controller's end-of-session handling
  QString SessionFolder;                 // the folder of the downloaded package, empty without one
  std::string ScriptFileName;            // the downloaded script of the session (UTF-8)
  QString Constants;                     // the script's constants section
  bool Debug = false;                    // the script package's debug byte

 private:
  template <class Stream>
  Stream* OpenStream(const std::string& id);
  void FreeStreams();

  // Lets a data thread that waits for room in the data queue go on (the session is ending).
  void EndDataWait();

  kyrn_cli* m_client = nullptr;
  std::mutex m_dataStreamLock;               // guards m_dataStream against Abort and Disconnect
  TKyrnDataStream* m_dataStream = nullptr;   // the session's, in m_streams
  QString m_urlParameters;
  std::atomic<int> m_state{New};
  std::atomic<bool> m_leftByClient{false};
  TConnectFailure m_connectFailure = TConnectFailure::None;
  std::vector<std::unique_ptr<TKyrnStream>> m_streams;
  TKyrnScriptFunctionInstance* m_onDisconnect = nullptr;  // the script instance's
  TKyrnScriptInstance* m_scriptHost = nullptr;             // the instance registered with
  std::string m_host;
  int m_port = 0;
};

}  // namespace velmora
