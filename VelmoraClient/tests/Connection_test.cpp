// The connection against the test server: addresses, the three authentication types, the end
// of a session, command blobs and the command helper, and the script type VelmoraConnection.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "ClientFixture.h"
#include "ScriptHost.h"
#include "connection/Commandsunit.h"
#include "utils/ClientError.h"
#include "utils/Utils.h"
#include "CasePrinting.h"

namespace velmora {

namespace {


// Fixture over ServerTest: the tests drive the inherited m_connection against the inherited
// m_server and use WaitForState for state changes that happen away from the test's own thread.
class Connection : public ServerTest {
 protected:
  // Polls with SpinUntil until the connection reports `state`, then asserts it, so a spin that
  // ends without reaching the state fails with both states shown.
  void WaitForState(TConnection::State state) {
    SpinUntil([&] { return m_connection->GetState() == state; });
    ASSERT_EQ(m_connection->GetState(), state);
  }
};

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One row of the table: `server` is appended to the server's command line, `type` is what
// ConnectTo must return, and `authenticate`, when set, tries the wrong secret for good == false
// and the right one for true and returns the call's result.
struct AuthCase {
  std::vector<std::string> server;
  int type;
  std::function<int(TConnection&, bool good)> authenticate;
};

class Authentication : public Connection, public ::testing::WithParamInterface<AuthCase> {
 protected:
  // Every row's server runs with no video and no audio, followed by the row's own arguments.
  std::vector<std::string> ServerArguments() const override {
    std::vector<std::string> args = {"--video", "none", "--audio", "none"};
    args.insert(args.end(), GetParam().server.begin(), GetParam().server.end());
    return args;
  }
};

}  // namespace

// ConnectTo returns the server's authentication type from the row (0, 1 or 2 in the table). A row
// without `authenticate` ends after the address checks. Otherwise the wrong secret must give
// nonzero and then the right one zero, on the same connection, so a rejected attempt does not keep
// the next one from passing.
TEST_P(Authentication, TheServersTypeIsReturnedAndOnlyTheRightSecretPasses) {
  const AuthCase& row = GetParam();
  ASSERT_EQ(m_connection->ConnectTo(Address()), row.type);
  EXPECT_TRUE(m_connection->IsConnected());
  EXPECT_EQ(m_connection->Host(), "127.0.0.1");
  EXPECT_EQ(m_connection->Port(), m_server->port());
  if (!row.authenticate) return;
  EXPECT_NE(row.authenticate(*m_connection, false), 0);
  EXPECT_EQ(row.authenticate(*m_connection, true), 0);
}

// Rows: no authentication; a password only; a user with a non-ASCII password.
INSTANTIATE_TEST_SUITE_P(
    Connection, Authentication,
    ::testing::Values(AuthCase{{}, 0, nullptr},
                      AuthCase{{"--auth", "password", "--password", "s3cret"}, 1,
                               [](TConnection& c, bool good) { return c.AuthenticatePassword(good ? "s3cret" : "wrong"); }},
                      AuthCase{{"--auth", "user", "--user", "ana", "--password", "pässwort"}, 2,
                               [](TConnection& c, bool good) {
                                 // fromUtf8 keeps the ä as one character, so the server is asked
                                 // to match the password exactly as configured.
                                 return c.AuthenticateUserPassword("ana", good ? QString::fromUtf8("pässwort") : "x");
                               }}));

// The scheme is accepted in upper case, and everything after the slash becomes URLParameters
// verbatim, semicolons and commas included. Each failing address (a host name, no port, a port
// above 65535, nothing after the scheme) must throw the same message, empty parameters set
// beforehand and leave the state New.
TEST_F(Connection, TheAddressDecidesPortAndParametersAndEveryAddressStartsWithoutParameters) {
  const QString port = QString::number(m_server->port());
  ASSERT_EQ(m_connection->ConnectTo("KYRN://127.0.0.1:" + port + "/jumptopos=1,2,3;4,5,6"), 0);
  EXPECT_EQ(m_connection->URLParameters(), "jumptopos=1,2,3;4,5,6");
  EXPECT_EQ(m_connection->Port(), m_server->port());

  // localhost fails even though the server listens on that port; the test below shows such a name
  // is reported as UnknownName.
  const QString failing[] = {"kyrn://localhost:" + port, "kyrn://127.0.0.1/x", "kyrn://127.0.0.1:99999", "kyrn://"};
  for (const QString& address : failing) {
    SCOPED_TRACE(address.toStdString());
    TConnection other;
    // Set before the attempt so the check below proves that even a failing ConnectTo clears it.
    other.SetURLParameters("left over");
    EXPECT_EQ(ErrorOf([&] { other.ConnectTo(address); }), "Impossible to connect to the server.");
    EXPECT_EQ(other.URLParameters(), "");
    EXPECT_EQ(other.GetState(), TConnection::New);
  }
}

// The address is read while the server still exists, then the server is stopped, so the connect is
// refused rather than misaddressed.
TEST_F(Connection, ARefusedGreetingLeavesTheStateAsItWas) {
  TConnection other;
  const QString address = Address();
  m_server.reset();  // nobody listens any more
  EXPECT_EQ(ErrorOf([&] { other.ConnectTo(address); }), "Impossible to connect to the server.");
  EXPECT_EQ(other.GetState(), TConnection::New);
  EXPECT_EQ(other.LastConnectFailure(), TConnection::TConnectFailure::Refused);
}

// Why a connect failed is kept until the next one: refused, aborted, none after a success.
TEST_F(Connection, TheLastConnectSaysWhyItFailed) {
  TConnection other;
  EXPECT_EQ(other.LastConnectFailure(), TConnection::TConnectFailure::None);
  // The abort is kept until ClearAbort, so the connect right after it fails as Aborted and only
  // the one after ClearAbort succeeds.
  other.Abort();
  EXPECT_EQ(ErrorOf([&] { other.ConnectTo(Address()); }), "Impossible to connect to the server.");
  EXPECT_EQ(other.LastConnectFailure(), TConnection::TConnectFailure::Aborted);
  other.ClearAbort();
  ASSERT_EQ(other.ConnectTo(Address()), 0);
  EXPECT_EQ(other.LastConnectFailure(), TConnection::TConnectFailure::None);
  other.Disconnect();
  EXPECT_EQ(ErrorOf([&] { other.ConnectTo("kyrn://localhost:1"); }), "Impossible to connect to the server.");
  EXPECT_EQ(other.LastConnectFailure(), TConnection::TConnectFailure::UnknownName);
  // 70000 does not fit a 16-bit port and is reported as InvalidPort, distinct from the UnknownName
  // of the previous attempt.
  EXPECT_EQ(ErrorOf([&] { other.ConnectTo("kyrn://127.0.0.1:70000"); }), "Impossible to connect to the server.");
  EXPECT_EQ(other.LastConnectFailure(), TConnection::TConnectFailure::InvalidPort);
}

// The script's Disconnect takes the connection to Lost away from the test's thread, hence
// WaitForState. OnDisconnected fires only on NotifyDisconnected and records what the script had
// printed by then, proving the script handler ran first; ClearScriptEvents drops the script's
// handler while `host` still exists.
TEST_F(Connection, ADisconnectMarksTheConnectionLostAndTheScriptHearsOfItBeforeTheSessionEnds) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TestScriptHost host;
  m_connection->Register(*host);
  QStringList printedBeforeEnd;
  m_connection->OnDisconnected = [&] { printedBeforeEnd = host.Printed(); };
  ASSERT_TRUE(host.Run(R"(
    void Disconnected(VelmoraConnection@ Caller) { Script.Print("OnDisconnect " + (Caller.Debug ? "debug" : "plain")); }
    void main() {
      @Connection.OnDisconnect = @Disconnected;
      Connection.Disconnect();
    })"))
      << host.Log().toStdString();
  WaitForState(TConnection::Lost);
  EXPECT_FALSE(m_connection->IsConnected());
  m_connection->NotifyDisconnected();
  EXPECT_EQ(printedBeforeEnd, QStringList({"OnDisconnect plain"}));
  m_connection->ClearScriptEvents();
}

// Fields carry a length prefix 0x80 | n. "velmora" gives 0x87 and seven letters, then category 0
// and command 200, and -5 as 0x84 followed by FF FF FF FB, big-endian. SendCommand ends with an
// empty field 0x80. A custom command has category and command 0, and a written uint8 9 arrives as
// 0x81 9.
TEST_F(Connection, CommandsCarryTheExtensionCategoryCommandAndFieldsTheServerReads) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TCommandHandler commands(m_connection.get());
  EXPECT_TRUE(commands.SendCommandInt(0, 200, -5));
  EXPECT_EQ(LastInform(), (std::vector<uint8_t>{0x87, 'v', 'e', 'l', 'm', 'o', 'r', 'a', 0, 200,
                                                0x84, 0xFF, 0xFF, 0xFF, 0xFB}));
  EXPECT_TRUE(commands.SendCommand(5, 7));
  EXPECT_EQ(LastInform(), (std::vector<uint8_t>{0x87, 'v', 'e', 'l', 'm', 'o', 'r', 'a', 5, 7, 0x80}));

  TKyrnBlobPtr custom = commands.CreateCustomCommand("plugin.ext");
  ASSERT_TRUE(custom);
  kyrn_api.kyrn_blob_write_uint8(custom.get(), 9);
  EXPECT_TRUE(commands.Inform(custom.get()));
  EXPECT_EQ(LastInform(), (std::vector<uint8_t>{0x8A, 'p', 'l', 'u', 'g', 'i', 'n', '.', 'e', 'x', 't', 0, 0, 0x81, 9}));

  TKyrnBlobPtr address = EmptyBlob();
  commands.WriteServerAddress(address.get());
  kyrn_api.kyrn_blob_seek(address.get(), 0, 1);
  EXPECT_EQ(ReadBlobString(address.get(), "host"), "127.0.0.1");
  uint32_t port = 0;
  kyrn_api.kyrn_blob_read_uint32(address.get(), &port);
  EXPECT_EQ(port, uint32_t(m_server->port()));
}

// Command 0/90 carries a uint16 1 and then one type and version pair; types 4 and 6 are asked at
// version 2. `status` starts at 9, so a reply too short to set it cannot pass as 0.
TEST_F(Connection, TheContentRequestIsAnsweredForTheTypesOfThePreparation) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TCommandHandler commands(m_connection.get());
  const std::pair<uint8_t, uint8_t> typesAndVersions[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 1}, {6, 2}};
  for (const auto& [type, version] : typesAndVersions) {
    TKyrnBlobPtr request = commands.CreateCommand(0, 90);
    kyrn_api.kyrn_blob_write_uint16(request.get(), 1);
    kyrn_api.kyrn_blob_write_uint8(request.get(), type);
    kyrn_api.kyrn_blob_write_uint8(request.get(), version);
    TKyrnBlobPtr reply;
    ASSERT_TRUE(commands.Execute(request.get(), reply)) << int(type);
    uint8_t status = 9, answeredVersion = 0;
    kyrn_api.kyrn_blob_read_uint8(reply.get(), &status);
    kyrn_api.kyrn_blob_read_uint8(reply.get(), &answeredVersion);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answeredVersion, version);
    EXPECT_GT(kyrn_api.kyrn_blob_get_remaining(reply.get()), 0);
  }
}

// The test command with "execute-status:3" is sent first so that the next executes get an error
// status. The throwing shortcut leaves `result` empty, Execute returns false and the connection's
// own ExecuteCommand throws.
TEST_F(Connection, AnErrorAnswerMakesTheShortcutsThrowAndTheSafeOperationsFail) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TCommandHandler commands(m_connection.get());
  TKyrnBlobPtr fault = m_connection->CreateCustomCommand("test");
  kyrn_api.kyrn_blob_write_uint8(fault.get(), 0);
  kyrn_api.kyrn_blob_write_uint8(fault.get(), 3);
  kyrn_api.kyrn_blob_write_ansistring(fault.get(), "execute-status:3");
  m_connection->ExecuteCommand(fault.get());

  TKyrnBlobPtr result;
  EXPECT_EQ(ErrorOf([&] { commands.ExecuteCommand(0, 90, result); }), "Impossible to send a command to the server.");
  EXPECT_FALSE(result);
  TKyrnBlobPtr command = commands.CreateCommand(0, 90);
  EXPECT_FALSE(commands.Execute(command.get(), result));
  EXPECT_EQ(ErrorOf([&] { m_connection->ExecuteCommand(command.get()); }), "Impossible to send a command to the server.");
}

// With no connection the helper returns empty or false and the URL-parameter calls do nothing. The
// shortcuts throw the create message because they fail before anything is sent.
TEST_F(Connection, WithoutAConnectionTheHelperFailsQuietlyAndTheShortcutsThrow) {
  TCommandHandler commands(nullptr);
  TKyrnBlobPtr result;
  EXPECT_FALSE(commands.CreateCommand(0, 1));
  EXPECT_FALSE(commands.CreateCustomCommand("x"));
  EXPECT_FALSE(commands.Execute(nullptr, result));
  EXPECT_FALSE(commands.Inform(nullptr));
  EXPECT_EQ(commands.GetURLParameters(), "");
  commands.ClearURLParameters();
  const char* create = "Impossible to create the command to send to the server.";
  EXPECT_EQ(ErrorOf([&] { commands.ExecuteCommand(0, 1, result); }), create);
  EXPECT_EQ(ErrorOf([&] { commands.SendCommand(0, 1); }), create);
  EXPECT_EQ(ErrorOf([&] { commands.SendCommandInt(0, 1, 2); }), create);

  // A connection that never connected cannot create commands either.
  TCommandHandler unconnected(m_connection.get());
  // m_connection exists but Connect was never called in this test.
  EXPECT_FALSE(unconnected.CreateCommand(0, 1));
  EXPECT_EQ(ErrorOf([&] { m_connection->CreateCommand(0, 1); }), create);
}

// Only the ProjectInfo enum is registered, without any connection; the printed line pins each
// value as scripts see it.
TEST_F(Connection, ScriptsSeeTheContentTypesWithTheirValues) {
  TestScriptHost host;
  TCommandHandler::RegisterProjectInfo(*host);
  ASSERT_TRUE(host.Run(R"(
    void main() {
      Script.Print("" + int(ProjectInfo::ServerVersion) + " " + int(ProjectInfo::Permissions) + " " + int(ProjectInfo::ModelVisibility) + " " + int(ProjectInfo::Models) +
                   " " + int(ProjectInfo::Coordinates) + " " + int(ProjectInfo::CollaborationContent));
    })"))
      << host.Log().toStdString();
  EXPECT_EQ(host.Printed(), QStringList({"1 6 14 21 18 20"}));
}

}  // namespace velmora
