/*
 * Implements the client's connection over the kyrn_cli and kyrn_tcp tables. The protocol client is
 * created with this object as its user data, which the static Disconnected callback reads back to
 * mark the state Lost. ConnectTo checks the parsed address, greets with a properties blob naming
 * the program extension, and records why a connect failed. Commands are blobs that start with an
 * extension name, plus a category and a command byte for the program's own extension. Streams live
 * in m_streams, one per type; the data stream is also published under a lock so EndDataWait can
 * close its queue from any thread.
 */
#include "Connectionunit.h"

#include <QByteArray>
#include <algorithm>
#include <climits>

#include <KyrnHeldLocks.h>
#include <KyrnScriptCallClock.h>
#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "binding/Kyrn_cli.h"
#include "binding/Kyrn_tcp.h"
#include "connection/CommandBuilder.h"
#include "connection/ServerAddress.h"
#include "streams/Streamsunit.h"
#include "utils/CallbackGuard.h"
#include "utils/ClientError.h"
#include "utils/Utils.h"

namespace velmora {

namespace {

// Written first into every program command and into the connect properties.
constexpr const char* kProgramExtension = "velmora";
constexpr int kBlocking = 0;

// A secret as the library wants it (UTF-8), wiped when the call is over.
class TSecretText {
 public:
  explicit TSecretText(const QString& text) : m_bytes(text.toUtf8()) {}
  ~TSecretText() { m_bytes.fill('\0'); }
  // Copying is deleted so the UTF-8 bytes have a single owner and are zeroed exactly once, when
  // that owner is destroyed.
  TSecretText(const TSecretText&) = delete;
  TSecretText& operator=(const TSecretText&) = delete;
  const char* get() const { return m_bytes.constData(); }

 private:
  QByteArray m_bytes;
};

// Why a connect failed, from the library's reason for it (its result, when the library
// cannot tell more).
TConnection::TConnectFailure ConnectFailureOf(int reason) {
  // Any value not listed here maps to Other. The value may also be the connect call's own result
  // when the library offers no reason query.
  switch (reason) {
    case KYRN_CLI_OK: return TConnection::TConnectFailure::None;
    case KYRN_CLI_CONNECT_FAILED: return TConnection::TConnectFailure::Refused;
    case KYRN_CLI_TIMED_OUT: return TConnection::TConnectFailure::TimedOut;
    case KYRN_CLI_NOT_A_SERVER: return TConnection::TConnectFailure::NotAServer;
    case KYRN_CLI_ABORTED: return TConnection::TConnectFailure::Aborted;
    default: return TConnection::TConnectFailure::Other;
  }
}

}  // namespace

// Both a non-zero error and a null client count as a failed initialisation.
TConnection::TConnection() {
  kyrn_tcp_api.kyrn_tcp_init();
  int error = 0;
  m_client = kyrn_cli_api.kyrn_cli_init(&error, this);
  if (error != 0 || m_client == nullptr) throw TClientError("Impossible to initialize the client library.");
}

// The steps run in this order for a reason. The data wait ends first so no data thread stays
// blocked, then a live session is left, and the client is uninitialised before FreeStreams
// destroys the streams.
TConnection::~TConnection() {
  EndDataWait();
  if (IsConnected()) Disconnect();
  // The library waits for its channel threads here, so no stream is called back afterwards.
  kyrn_cli_api.kyrn_cli_uninit(m_client);
  FreeStreams();
  RemoveSessionFolder();  // the program ends the last session too
}

int TConnection::ConnectTo(const QString& address) {
  const TServerAddress server = ParseServerAddress(address);
  // The URL parameters are taken before any check, so they change even when this connect then
  // fails.
  m_urlParameters = server.Parameters;
  // Reset so that LeftByClient describes only the connection of this attempt.
  m_leftByClient = false;
  // The transport takes a dotted IPv4 address only: anything else cannot be connected to.
  m_connectFailure = TConnectFailure::InvalidPort;
  // The failure was preset to InvalidPort just above, so this throw reports that reason; each
  // later check sets its own reason before it throws.
  if (server.PortOutOfRange) throw TClientError("Impossible to connect to the server.");
  if (!server.HostIsIPv4) {
    using THostKind = TServerAddress::THostKind;
    // Any host kind other than Missing and IPv6 counts as a name.
    m_connectFailure = server.HostKind == THostKind::Missing ? TConnectFailure::MissingHost
                       : server.HostKind == THostKind::IPv6  ? TConnectFailure::IPv6Host
                                                             : TConnectFailure::UnknownName;
    throw TClientError("Impossible to connect to the server.");
  }
  // From here on, any failure without a more precise reason reports Other, including a failure to
  // create the properties blob.
  m_connectFailure = TConnectFailure::Other;
  // Streams of an ended session would stand in for the next session's own.
  if (!m_streams.empty()) throw TClientError("Impossible to connect to the server.");

  kyrn_blob* created = nullptr;
  if (kyrn_api.kyrn_blob_create(&created) != 0) throw TClientError("Impossible to connect to the server.");
  // Owned at once, so every throw below frees the properties blob.
  TKyrnBlobPtr properties(created);
  if (kyrn_api.kyrn_blob_write_uint32(properties.get(), 1) != 0) {
    throw TClientError("Impossible to connect to the server.");
  }
  WriteBlobStdString(properties.get(), kProgramExtension,
                     "[TConnection::ConnectTo] Impossible to write the extension name into the command");
  int authType = 0;
  // authType receives the authentication the server asks for. Disconnected is registered here and
  // later runs on a library thread.
  const int connected = kyrn_cli_api.kyrn_cli_connect(m_client, server.Host.c_str(), server.Port, &authType,
                                                      &Disconnected, properties.get());
  if (connected != 0) {
    // The reason query is optional in the table. Without it the connect result itself is mapped,
    // so a result equal to KYRN_CLI_TIMED_OUT still reads TimedOut.
    const auto reasonOf = kyrn_cli_api.kyrn_cli_connect_failure;
    m_connectFailure = ConnectFailureOf(reasonOf != nullptr ? reasonOf(m_client) : connected);
    throw TClientError("Impossible to connect to the server.");
  }
  // State, host and port are set only after success, so a failed attempt leaves the previous host
  // and port in place.
  m_connectFailure = TConnectFailure::None;
  m_state = Connected;
  m_host = server.Host;
  m_port = server.Port;
  return authType;
}

int TConnection::AuthenticatePassword(const QString& password) {
  const TSecretText secret(password);
  // secret lives until the function returns, so the library reads the bytes before they are
  // zeroed.
  return kyrn_cli_api.kyrn_cli_authenticate_pass(m_client, secret.get());
}

int TConnection::AuthenticateUserPassword(const QString& userName, const QString& password) {
  const QByteArray user = userName.toUtf8();
  const TSecretText secret(password);
  return kyrn_cli_api.kyrn_cli_authenticate_userpass(m_client, user.constData(), secret.get());
}

void TConnection::Disconnect(bool awaitAnswer) {
  // Set before the leave, so a Disconnected callback that follows can be told apart from the
  // server going away.
  m_leftByClient = true;
  EndDataWait();
  // A library without the unanswered leave waits for the answer all the same.
  if (!awaitAnswer && kyrn_cli_api.kyrn_cli_disconnect_unanswered != nullptr) {
    kyrn_cli_api.kyrn_cli_disconnect_unanswered(m_client);
  } else {
    kyrn_cli_api.kyrn_cli_disconnect(m_client);
  }
}

void TConnection::Abort() {
  EndDataWait();
  // The flag 1 stays in force until ClearAbort passes 0, which is why connects keep failing in
  // between.
  kyrn_cli_api.kyrn_cli_abort(m_client, 1);
}

void TConnection::ClearAbort() { kyrn_cli_api.kyrn_cli_abort(m_client, 0); }

void TConnection::EndDataWait() {
  // Under the lock, the pointer test and CloseQueue cannot overlap FreeStreams, which clears the
  // pointer under the same lock before the stream is destroyed.
  TKyrnLockGuard guard(m_dataStreamLock);
  if (m_dataStream != nullptr) m_dataStream->CloseQueue();
}

void TConnection::Disconnected(kyrn_cli* client) {
  GuardCallback("disconnect", [&] {
    // Only the atomic state is stored on this library thread; user data that reads back as null
    // leaves the state unchanged.
    if (auto* connection = static_cast<TConnection*>(kyrn_cli_api.kyrn_cli_get_data(client))) {
      connection->m_state = Lost;
    }
  });
}

void TConnection::NotifyDisconnected() {
  GuardCallback("end of session", [&] {
    const auto raise = [this] {
      // Without an assigned script handler the script call is skipped, but OnDisconnected and the
      // freeing of the streams still follow.
      if (m_onDisconnect == nullptr || !m_onDisconnect->IsAssigned()) return;
      m_onDisconnect->BeginCallWithCaller(this);
      m_onDisconnect->Execute();
    };
    if (m_scriptHost != nullptr) {
      m_scriptHost->RunFinalCall(raise);
    } else {
      raise();
    }
  });
  GuardCallback("end of session", [&] {
    if (OnDisconnected) OnDisconnected();
  });
  // The streams are freed only after both handlers ran.
  FreeStreams();
}

TKyrnBlobPtr TConnection::CreateCustomCommand(const std::string& extension) {
  kyrn_blob* created = nullptr;
  if (kyrn_cli_api.kyrn_cli_create_command(m_client, &created) != 0) {
    throw TClientError(TCommandBuilder::kCreateStep);
  }
  TKyrnBlobPtr command(created);
  // The blob is already owned when the extension is written, so a failed write frees it.
  WriteBlobStdString(command.get(), extension, "[TConnection::CreateCustomCommand]Impossible to write the extension name.");
  return command;
}

TKyrnBlobPtr TConnection::CreateCommand(uint8_t category, uint8_t command) {
  // A create failure comes out of CreateCustomCommand as kCreateStep; only the category or command
  // write throws the prepare text.
  TKyrnBlobPtr blob = CreateCustomCommand(kProgramExtension);
  if (kyrn_api.kyrn_blob_write_uint8(blob.get(), category) != 0 ||
      kyrn_api.kyrn_blob_write_uint8(blob.get(), command) != 0) {
    throw TClientError("Impossible to prepare the command to send to the server.");
  }
  return blob;
}

TKyrnBlobPtr TConnection::ExecuteCommand(kyrn_blob* command) {
  // Outside a script call there is no time-left value, and the plain execute without a limit is
  // used.
  const std::optional<std::chrono::milliseconds> left = KyrnScriptCallTimeLeft();
  // A call with less time left than the server may take to answer sends nothing: an answer it
  // could not wait for would end the session (the protocol has no request id to skip a late
  // one), and the server may end a session where the script's clock may not. It is told at
  // once, as a call with no time left (which is aborted at its next statement).
  if (left && *left < kAnswerTimeout) throw TClientError("Impossible to send a command to the server.");
  kyrn_blob* answer = nullptr;
  // The time left is clamped to INT_MAX for the library's int argument. For example, 5000 ms left
  // passes 5000, while 2500 ms left was already refused above for being under kAnswerTimeout (3000
  // ms).
  const int result =
      left ? kyrn_cli_api.kyrn_cli_send_command_execute_within(m_client, command, &answer, kBlocking,
                                                               int(std::min<long long>(left->count(), INT_MAX)))
           : kyrn_cli_api.kyrn_cli_send_command_execute(m_client, command, &answer, kBlocking);
  // The answer is owned only on success.
  TKyrnBlobPtr owned(result == 0 ? answer : nullptr);
  if (result != 0) throw TClientError("Impossible to send a command to the server.");
  return owned;
}

void TConnection::InformCommand(kyrn_blob* command) {
  if (kyrn_cli_api.kyrn_cli_send_command_inform(m_client, command, kBlocking) != 0) {
    throw TClientError("Impossible to send an information to the server.");
  }
}

template <class Stream>
Stream* TConnection::OpenStream(const std::string& id) {
  // The search matches by type only, so the id of a second request is ignored and the stream of
  // that type already open is returned.
  for (const auto& stream : m_streams) {
    if (auto* open = dynamic_cast<Stream*>(stream.get())) return open;
  }
  // Room first: once the channel is open the stream must reach the list.
  m_streams.reserve(m_streams.size() + 1);
  // With room reserved, push_back does not reallocate, so once make_unique has returned the stream
  // goes straight into the list.
  m_streams.push_back(std::make_unique<Stream>(m_client, id));
  return static_cast<Stream*>(m_streams.back().get());
}

TKyrnDataStream* TConnection::ConnectDataStream() {
  // The stream is constructed without the lock held; only publishing the pointer for EndDataWait
  // is locked. Constructor exceptions reach the caller.
  TKyrnDataStream* stream = OpenStream<TKyrnDataStream>("0");
  TKyrnLockGuard guard(m_dataStreamLock);
  m_dataStream = stream;
  return stream;
}

TKyrnVideoStream* TConnection::ConnectVideoStream(const std::string& id) noexcept {
  try {
    // Any exception, including one from the stream's constructor, becomes null for the script.
    return OpenStream<TKyrnVideoStream>(id);
  } catch (...) {
    return nullptr;
  }
}

TKyrnAudioStream* TConnection::ConnectAudioStream(const std::string& id) noexcept {
  try {
    return OpenStream<TKyrnAudioStream>(id);
  } catch (...) {
    return nullptr;
  }
}

void TConnection::ScriptDisconnect() noexcept {
  try {
    // Any exception from Disconnect is swallowed, so the script call sees none.
    Disconnect();
  } catch (...) {
  }
}

void TConnection::FreeEndedSessionStreams() {
  // Streams are freed only in the Lost state; while New or Connected nothing happens.
  if (GetState() == Lost) FreeStreams();
}

void TConnection::FreeStreams() {
  {
    // The pointer is cleared under its lock before the list destroys the streams, so EndDataWait
    // never reaches a destroyed stream.
    TKyrnLockGuard guard(m_dataStreamLock);
    m_dataStream = nullptr;
  }
  m_streams.clear();
}

// ---- script type ----------------------------------------------------------------------------

namespace {

// Each script wrapper takes the connection as its last parameter, the form used with KyrnObjLast.
TKyrnVideoStream* ScriptConnectVideoStream(const std::string& id, TConnection* connection) {
  return connection->ConnectVideoStream(id);
}
TKyrnAudioStream* ScriptConnectAudioStream(const std::string& id, TConnection* connection) {
  return connection->ConnectAudioStream(id);
}
void ScriptDisconnectNative(TConnection* connection) { connection->ScriptDisconnect(); }
bool ScriptGetDebug(TConnection* connection) { return connection->GetDebug(); }

}  // namespace

// The stream types are registered before the methods that return them. The event holder and host
// kept here serve NotifyDisconnected until ClearScriptEvents forgets them.
void TConnection::Register(TKyrnScriptInstance& instance) {
  TKyrnVideoStream::Register(instance);
  TKyrnAudioStream::Register(instance);
  const std::string type = "VelmoraConnection";
  instance.RegisterObjectType(type);
  instance.RegisterMethod(type, "VideoStream@ ConnectVideoStream(string ID)", KyrnObjLast<&ScriptConnectVideoStream>());
  instance.RegisterMethod(type, "AudioStream@ ConnectAudioStream(string ID)", KyrnObjLast<&ScriptConnectAudioStream>());
  instance.RegisterMethod(type, "void Disconnect()", KyrnObjLast<&ScriptDisconnectNative>());
  instance.RegisterReadOnlyProperty(type, "Debug", "bool", KyrnObjLast<&ScriptGetDebug>());
  m_onDisconnect = instance.RegisterEvent(type, "void DisconnectEvent(VelmoraConnection @Caller)", "OnDisconnect");
  m_scriptHost = &instance;
  instance.RegisterGlobalProperty("VelmoraConnection Connection", this);
}

}  // namespace velmora
