// The custom command module against the test server: the questions to the extension "kyrn",
// the script's own commands in DataBlobs, the notification registrations and the picture
// upload test, with the bytes each sends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <KyrnFile.h>
#include <KyrnLiveObjects.h>
#include <KyrnScriptDataBlob.h>
#include <KyrnScriptMemory.h>

#include "ClientFixture.h"
#include "KyrnEngineTestHooks.h"
#include "ProjectFixture.h"
#include "ScriptHost.h"
#include "TestFiles.h"
#include "connection/CommandBuilder.h"
#include "modules/CustomCommandModule.h"
#include "utils/AppFolders.h"

namespace velmora {

namespace {

using TBytes = std::vector<uint8_t>;

// A binary block of `size` bytes as the wire carries it (four-byte length prefix).
TBytes LongBinary(uint32_t size) {
  TBytes bytes = {uint8_t(0x20 | (size >> 24)), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
  bytes.resize(bytes.size() + size, 0xAB);
  return bytes;
}

TBytes ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return TBytes(bytes.begin(), bytes.end());
}

// A File holding `bytes` (in a buffer of the C heap, which the File frees).
std::unique_ptr<TKyrnFile> FileOf(const TBytes& bytes) {
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return std::make_unique<TKyrnFile>(data, bytes.size());
}

// The message of the exception `body` throws (any kind); empty when it throws none.
std::string AnyErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// The client's folders under a temporary data home for the test's time.
class TemporaryDataHome {
 public:
  TemporaryDataHome() : m_had(qEnvironmentVariableIsSet(kName)), m_old(qgetenv(kName)) {
    qputenv(kName, m_home.path().toUtf8());
  }
  ~TemporaryDataHome() {
    if (m_had) {
      qputenv(kName, m_old);
    } else {
      qunsetenv(kName);
    }
  }
  QString Cache() const { return GetAppDataPath("/Thumbnails/Cache"); }
  QStringList CachedFiles() const { return QDir(Cache()).entryList(QDir::Files); }

 private:
  static constexpr const char* kName = "XDG_DATA_HOME";
  QTemporaryDir m_home;
  bool m_had;
  QByteArray m_old;
};

// The module over a connection to the test server, reachable by scripts as Custom.
class CustomCommands : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_commands = std::make_unique<TCommandHandler>(m_connection.get());
    m_module = std::make_unique<TCustomCommandModule>(*m_commands);
    TCustomCommandModule::Register(*m_host);
    m_host->RegisterGlobalProperty("CustomCommandModule Custom", static_cast<TKyrnObject*>(m_module.get()));
  }
  void TearDown() override {
    m_module.reset();
    m_commands.reset();
    ServerTest::TearDown();
  }

  TCustomCommandModule& Module() { return *m_module; }

  TemporaryDataHome m_home;
  TestScriptHost m_host;
  std::unique_ptr<TCommandHandler> m_commands;
  std::unique_ptr<TCustomCommandModule> m_module;
};

}  // namespace

// ---- the bytes on the wire -----------------------------------------------------------------------

TEST_F(CustomCommands, EveryCommandReachesTheServerAsWritten) {
  ASSERT_TRUE(m_host.Run(R"(
    void main() {
      Custom.IsExtensionAvailable("Weather");
      Custom.RequireExtension("sensors");
      DataBlob@ command = Custom.CreateCustomCommand("Pumps");
      command.WriteUInt8(7);
      command.WriteUInt8(9);
      command.WriteUInt(258);
      command.WriteString("ab");
      Custom.SendInformCustomCommand(command);
      Custom.SendInformCustomCommand(command);
      DataBlob@ answer = Custom.SendExecuteCustomCommand(command);
      Custom.DeleteCustomCommandResponse(answer);
      Custom.DeleteCustomCommand(command);
    })"))
      << m_host.Log().toStdString();
  TCustomCommandModule::ExecuteTestCommand3(FileOf({1, 2, 3}).get(), &Module());
  TCommandBuilder::Custom(*m_commands, "kyrn").UInt8(TCustomCommandModule::SaveRequest, "write").Inform();

  // The log shows the first two bytes after the extension name as category and command.
  const TBytes ownFields = {0, 0, 1, 2, 0x82, 'a', 'b'};
  const std::vector<TLoggedCommand> expected = {
      {"kyrn", 1, 0x87, {'W', 'e', 'a', 't', 'h', 'e', 'r'}},
      {"kyrn", 3, 0x87, {'s', 'e', 'n', 's', 'o', 'r', 's'}},
      {"Pumps", 7, 9, ownFields},  // the blob stays in its DataBlob: sent again as it was
      {"Pumps", 7, 9, ownFields},
      {"Pumps", 7, 9, ownFields},
      {"velmora", 255, 0, {0x83, 1, 2, 3}},
      {"kyrn", 0, 0, {2}},  // one byte only: no category and command
  };
  EXPECT_EQ(CommandLog(), expected);
  EXPECT_EQ(Module().DataBlobCount(), 0u);
}

// ---- the questions to "kyrn" --------------------------------------------------------------------

TEST_F(CustomCommands, TheServersAnswerDecidesAvailableAndRequired) {
  // The test server knows Weather, TrafficLights and Sensors, in any letter case.
  for (const auto& [name, known] : {std::pair{"Weather", true}, {"TRAFFICLIGHTS", true}, {"Rain", false}, {"", false}}) {
    EXPECT_EQ(TCustomCommandModule::ScriptIsExtensionAvailable(name, &Module()), known) << name;
    EXPECT_EQ(TCustomCommandModule::ScriptRequireExtension(name, &Module()), known) << name;
  }

  struct TAnswerCase {
    const char* Name;
    uint8_t Status;
    TBytes Fields;
    bool Result;
  };
  const TAnswerCase cases[] = {
      {"zero", 0, {0}, true},          {"one", 0, {1}, false},  {"other", 0, {200}, false},
      {"no_byte", 0, {}, false},       {"error_status", 2, {}, false},
  };
  const std::string name = "Custom";
  for (const TAnswerCase& answer : cases) {
    SCOPED_TRACE(answer.Name);
    for (uint8_t request : {TCustomCommandModule::IsAvailableRequest, TCustomCommandModule::RequireRequest}) {
      SetAnswer("kyrn", request, uint8_t(0x80 | name.size()), answer.Status, answer.Fields);
    }
    EXPECT_EQ(TCustomCommandModule::ScriptIsExtensionAvailable(name, &Module()), answer.Result);
    EXPECT_EQ(TCustomCommandModule::ScriptRequireExtension(name, &Module()), answer.Result);
  }
}

TEST_F(CustomCommands, ALostConnectionAnswersFalseAndNoConnectionThrows) {
  TKyrnBlobPtr fault = m_connection->CreateCustomCommand("test");
  kyrn_api.kyrn_blob_write_uint8(fault.get(), 0);
  kyrn_api.kyrn_blob_write_uint8(fault.get(), 3);
  kyrn_api.kyrn_blob_write_ansistring(fault.get(), "close-on-execute");
  m_connection->ExecuteCommand(fault.get());
  bool available = true;
  EXPECT_EQ(ErrorOf([&] { available = TCustomCommandModule::ScriptIsExtensionAvailable("Weather", &Module()); }), "");
  EXPECT_FALSE(available);

  TCommandHandler offline(nullptr);
  TCustomCommandModule module(offline);
  EXPECT_EQ(ErrorOf([&] { TCustomCommandModule::ScriptIsExtensionAvailable("Weather", &module); }),
            "[TCustomCommandModule::ScriptIsExtensionAvailable] Impossible to write the extension name into the command");
  EXPECT_EQ(ErrorOf([&] { TCustomCommandModule::ScriptRequireExtension("Weather", &module); }),
            "[TCustomCommandModule::ScriptRequireExtension] Impossible to write the extension name into the command");
}

// ---- the script's own commands -------------------------------------------------------------------

TEST_F(CustomCommands, AnExecuteAnswerReachesTheScriptAndAFailureGivesAnEmptyDataBlob) {
  SetAnswer("Pumps", 1, 2, 0, {0x83, 'o', 'k', '!', 42});
  ASSERT_TRUE(m_host.Run(R"(
    void main() {
      DataBlob@ command = Custom.CreateCustomCommand("Pumps");
      command.WriteUInt8(1);
      command.WriteUInt8(2);
      DataBlob@ answer = Custom.SendExecuteCustomCommand(command);
      Script.Print(answer.ReadString() + " " + answer.ReadUInt8());
    })"))
      << m_host.Log().toStdString();
  EXPECT_EQ(m_host.Printed(), QStringList({"ok! 42"}));

  SetAnswer("Pumps", 1, 2, 3, {});
  TKyrnScriptDataBlob* command = TCustomCommandModule::CreateCustomCommand("Pumps", &Module());
  kyrn_api.kyrn_blob_write_uint8(command->GetBlob(), 1);
  kyrn_api.kyrn_blob_write_uint8(command->GetBlob(), 2);
  EXPECT_EQ(TCustomCommandModule::SendExecuteCustomCommand(command, &Module())->GetBlob(), nullptr);
}

// A script call's wait for the server counts against the call. With less than one answer's
// time-out left it sends nothing and fails at once: the server's answer, 2 s away, would
// come inside the server's own time-out but after the call's end, and a missing answer ends the
// session. With more, the execute gets what the call has left (progress answers that go on
// past it end the session, as on any missing answer), and the call goes no further than the
// wait.
TEST_F(CustomCommands, AnExecuteGetsNoMoreThanTheScriptCallHasLeft) {
  struct TCase {
    const char* Name;
    std::chrono::milliseconds Limit;
    const char* Fields;  // the test command and its fields
    QStringList Printed;
    TConnection::State State;
  };
  const TCase cases[] = {
      {"less than one answer's time-out left", std::chrono::milliseconds(1500),
       "command.WriteUInt8(5); command.WriteUInt16(2000);", {"no answer"}, TConnection::Connected},
      {"progress beyond the call's end", TConnection::kAnswerTimeout + std::chrono::milliseconds(500),
       "command.WriteUInt8(2); command.WriteUInt8(255); command.WriteUInt16(100);", {}, TConnection::Lost},
  };
  const std::chrono::milliseconds limit = KyrnScriptCallLimit();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    KyrnSetScriptCallLimit(c.Limit);
    const qsizetype before = m_host.Printed().size();
    m_host.Run(std::string(R"(
      void main() {
        DataBlob@ command = Custom.CreateCustomCommand("test");
        command.WriteUInt8(0);
        )") + c.Fields + R"(
        DataBlob@ answer = Custom.SendExecuteCustomCommand(command);
        try {
          uint64 size = answer.Size;
          Script.Print("answered");
        } catch {
          Script.Print("no answer");
        }
      })");
    KyrnSetScriptCallLimit(limit);
    const QStringList printed = m_host.Printed().mid(before).filter(QRegularExpression("^(no answer|answered)$"));
    EXPECT_EQ(printed, c.Printed) << m_host.Log().toStdString();
    EXPECT_EQ(m_connection->GetState(), c.State);
  }
}

TEST_F(CustomCommands, WhatCannotBeACommandIsNeverSent) {
  TKyrnScriptDataBlob blobless;
  // Shorter than the request type, client ID and empty extension name of every command.
  TKyrnBlobPtr header = m_commands->CreateCustomCommand("");
  const auto headerSize = size_t(kyrn_api.kyrn_blob_get_size(header.get()));
  TKyrnScriptDataBlob shortBlob;
  shortBlob.SetBlob(BlobOf(TBytes(headerSize - 1, 0x80)).release());
  for (TKyrnScriptDataBlob* command : {static_cast<TKyrnScriptDataBlob*>(nullptr), &blobless, &shortBlob}) {
    TCustomCommandModule::SendInformCustomCommand(command, &Module());
    EXPECT_EQ(TCustomCommandModule::SendExecuteCustomCommand(command, &Module())->GetBlob(), nullptr);
  }
  // Without a connection the command cannot be made: the DataBlob holds no blob.
  TCommandHandler offline(nullptr);
  TCustomCommandModule module(offline);
  TKyrnScriptDataBlob* unmade = TCustomCommandModule::CreateCustomCommand("Pumps", &module);
  EXPECT_EQ(unmade->GetBlob(), nullptr);
  TCustomCommandModule::SendInformCustomCommand(unmade, &module);
  EXPECT_EQ(TCustomCommandModule::SendExecuteCustomCommand(unmade, &module)->GetBlob(), nullptr);
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>());

  ASSERT_TRUE(m_host.Run("void main() { Custom.SendInformCustomCommand(Custom.CreateCustomCommand(\"Pumps\")); }"))
      << m_host.Log().toStdString();
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({{"Pumps", 0, 0, {}}}));
}

TEST_F(CustomCommands, DeletingFreesOnlyWhatTheModuleHandedOutAndOnlyOnce) {
  const size_t live = TKyrnLiveObjects::Count();
  ASSERT_TRUE(m_host.Run(R"(
    void main() {
      DataBlob@ command = Custom.CreateCustomCommand("Pumps");
      Custom.DeleteCustomCommand(command);
      Custom.DeleteCustomCommand(command);
      Custom.DeleteCustomCommandResponse(command);
      Custom.DeleteCustomCommand(null);
    })"))
      << m_host.Log().toStdString();
  EXPECT_EQ(TKyrnLiveObjects::Count(), live);
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>());  // created and deleted: nothing sent

  // A DataBlob of someone else's stays alive; a handle to a deleted one fails the script.
  TKyrnScriptDataBlob foreign;
  foreign.SetBlob(BlobOf({1, 2}).release());
  TCustomCommandModule::DeleteCustomCommand(&foreign, &Module());
  TCustomCommandModule::DeleteCustomCommandResponse(&foreign, &Module());
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(&foreign));
  EXPECT_EQ(BytesOf(foreign.GetBlob()), TBytes({1, 2}));
  EXPECT_FALSE(m_host.Run(R"(
    void main() {
      DataBlob@ command = Custom.CreateCustomCommand("Pumps");
      Custom.DeleteCustomCommand(command);
      command.WriteUInt8(1);
    })"));

  // What the script leaves goes with the module.
  TCustomCommandModule::CreateCustomCommand("Pumps", &Module());
  EXPECT_EQ(Module().DataBlobCount(), 1u);
  m_module.reset();
  EXPECT_EQ(TKyrnLiveObjects::Count(), live);  // the module gone, `foreign` still there
}

// ---- notifications ------------------------------------------------------------------------------

class CustomNotifications : public BoundLibraries {
 protected:
  void SetUp() override {
    TCustomCommandModule::Register(*m_host);
    m_host->RegisterGlobalProperty("CustomCommandModule Custom", static_cast<TKyrnObject*>(&m_module));
  }
  // Dispatches a payload as the data stream hands it over: a blob opened over bytes that the
  // update owns, which no one may grow or free.
  void Dispatch(const QString& origin, uint8_t code, const TBytes& payload, uint64_t position = 0) {
    TBytes storage = payload;
    storage.push_back(0);
    kyrn_blob* blob = nullptr;
    ASSERT_EQ(kyrn_api.kyrn_blob_open(&blob, storage.data(), payload.size()), 0);
    kyrn_api.kyrn_blob_seek(blob, position, KYRN_BLOB_SEEK_START);
    m_module.DispatchNotification(origin, code, blob);
    EXPECT_EQ(BytesOf(blob), payload) << "the payload is only read";
    EXPECT_EQ(kyrn_api.kyrn_blob_get_position(blob), position);
    kyrn_api.kyrn_blob_close(blob);
  }

  TestScriptHost m_host;
  TCommandHandler m_commands{nullptr};
  TCustomCommandModule m_module{m_commands};
};

TEST_F(CustomNotifications, UpdatesReachTheMatchingHandlersInOrderOnOneDataBlob) {
  ASSERT_TRUE(m_host.Run(R"(
    void First(DataBlob@ Data) { Script.Print("first " + Data.ReadUInt8()); }
    void Second(DataBlob@ Data) { Script.Print("second " + Data.ReadUInt8()); }
    void OtherCode(DataBlob@ Data) { Script.Print("other code " + Data.Size); }
    void OtherName(DataBlob@ Data) { Script.Print("other name"); }
    void main() {
      Custom.AddNotifyEvent("WEATHER", 5, @First);
      Custom.AddNotifyEvent("weather", 5, null);
      Custom.AddNotifyEvent("Weather", 6, @OtherCode);
      Custom.AddNotifyEvent("Weathers", 5, @OtherName);
      Custom.AddNotifyEvent("weather", 5, @Second);
    })"))
      << m_host.Log().toStdString();
  EXPECT_EQ(m_module.Registrations().size(), 5u);

  Dispatch("weather", 5, {10, 20, 30});
  Dispatch("wEaThEr", 6, {1, 2});
  Dispatch("weather", 5, {10, 20, 30}, 1);  // the handlers start where the payload is
  Dispatch("Rain", 5, {1});                  // no registration: dropped
  EXPECT_EQ(m_host.Printed(), QStringList({"first 10", "second 20", "other code 2", "first 20", "second 30"}));

  // The script instance is about to go: the handlers are dropped, nothing runs any more.
  m_module.ClearScriptEvents();
  Dispatch("weather", 5, {1, 2});
  EXPECT_EQ(m_host.Printed().size(), 5);
}

// The handlers of one update stop once the turn is over and go on, in their order, at the next
// turns; an update of its own meanwhile runs its handlers at once.
TEST_F(CustomNotifications, HandlersPastTheTurnsEndRunInTheNextTurns) {
  ASSERT_TRUE(m_host.Run(R"(
    void Handler(DataBlob@ Data) { Script.Print("handler " + Data.ReadUInt8()); }
    void main() {
      for (int i = 0; i < 5; i++) Custom.AddNotifyEvent("Weather", 5, @Handler);
      Custom.AddNotifyEvent("Rain", 1, @Handler);
    })"))
      << m_host.Log().toStdString();
  int asked = 0;
  const auto afterTwo = [&asked] { return ++asked % 2 == 0; };
  TBytes storage = {1, 2, 3, 4, 5, 6};
  kyrn_blob* blob = nullptr;
  ASSERT_EQ(kyrn_api.kyrn_blob_open(&blob, storage.data(), storage.size()), 0);
  EXPECT_FALSE(m_module.DispatchNotification("weather", 5, blob, afterTwo));
  EXPECT_EQ(m_host.Printed().size(), 2);
  EXPECT_TRUE(m_module.HasPendingNotification());
  m_module.DispatchNotification("RAIN", 1, blob, afterTwo);  // another update's single handler
  EXPECT_EQ(m_host.Printed().size(), 3);
  EXPECT_FALSE(m_module.ContinueNotification(afterTwo));
  EXPECT_TRUE(m_module.ContinueNotification(afterTwo));
  EXPECT_FALSE(m_module.HasPendingNotification());
  EXPECT_TRUE(m_module.ContinueNotification(afterTwo));  // nothing left
  kyrn_api.kyrn_blob_close(blob);
  // Each handler reads the next byte off the one DataBlob of its update.
  EXPECT_EQ(m_host.Printed(), QStringList({"handler 1", "handler 2", "handler 1", "handler 3", "handler 4",
                                           "handler 5"}))
      << m_host.Log().toStdString();
}

TEST_F(CustomNotifications, AHandlerWritingOrDeletingItsDataBlobLeavesTheUpdateAlone) {
  const size_t live = TKyrnLiveObjects::Count();
  ASSERT_TRUE(m_host.Run(R"(
    void Writer(DataBlob@ Data) {
      for (int i = 0; i < 1000; i++) Data.WriteUInt(0xFFFFFFFF);
      Script.Print("wrote " + Data.Size);
    }
    void Deleter(DataBlob@ Data) {
      Custom.DeleteCustomCommand(Data);
      Custom.DeleteCustomCommandResponse(Data);
      Script.Print("deleted");
    }
    void Reader(DataBlob@ Data) { Script.Print("size " + Data.Size); }
    void After(DataBlob@ Data) { Script.Print("after"); }
    void main() {
      Custom.AddNotifyEvent("pumps", 1, @Writer);
      Custom.AddNotifyEvent("pumps", 1, @Deleter);
      Custom.AddNotifyEvent("pumps", 1, @Reader);
      Custom.AddNotifyEvent("pumps", 1, @After);
    })"))
      << m_host.Log().toStdString();
  Dispatch("Pumps", 1, {1, 2, 3, 4});
  // The reader finds its DataBlob emptied (a script exception); the next handler still runs.
  EXPECT_EQ(m_host.Printed().filter(QRegularExpression("^(wrote|deleted|size|after)")),
            QStringList({"wrote 4000", "deleted", "after"}))
      << m_host.Log().toStdString();
  EXPECT_EQ(TKyrnLiveObjects::Count(), live);  // the DataBlob ended with the dispatch
}

// Each registration stays as long as the module: a script that keeps registering long names
// runs into its memory budget, and the call that does ends with a script exception.
TEST_F(CustomNotifications, RegistrationsPastTheScriptsMemoryBudgetEndTheCall) {
  constexpr size_t kBudget = size_t(16) << 20;
  KyrnSetScriptBudgetOfNewHosts(kBudget);
  TestScriptHost host;
  KyrnSetScriptBudgetOfNewHosts(kKyrnScriptBudgetBytes);
  TCustomCommandModule module{m_commands};
  TCustomCommandModule::Register(*host);
  host->RegisterGlobalProperty("CustomCommandModule Custom", static_cast<TKyrnObject*>(&module));
  EXPECT_FALSE(host.Run(R"(
    void Ignore(DataBlob@ Data) {}
    void main() {
      string name = "0123456789abcdef";
      while (name.length() < 65536) name += name;
      for (int i = 0; i < 1000; i++) Custom.AddNotifyEvent(name, 1, @Ignore);
    })"));
  EXPECT_TRUE(host.Log().contains(kKyrnScriptOutOfMemoryText)) << host.Log().toStdString();
  EXPECT_LT(module.Registrations().size(), kBudget / 65536);
}

// ---- the picture upload test ---------------------------------------------------------------------

TEST_F(CustomCommands, ThePictureOfTheAnswerLandsInTheThumbnailCache) {
  QTemporaryDir pictures;
  const QString upload = pictures.filePath("picture.png");
  WriteFile(upload, QByteArray("\x01\x02\x03", 3));
  const QString stored = QString::fromStdString(TCustomCommandModule::ExecuteTestCommand(upload.toStdString(), &Module()));
  EXPECT_EQ(QFileInfo(stored).absolutePath(), m_home.Cache());
  EXPECT_TRUE(QRegularExpression("^[0-9A-Za-z]{6}\\.png$").match(QFileInfo(stored).fileName()).hasMatch()) << stored.toStdString();
  EXPECT_EQ(ReadBytes(stored), TBytes({1, 2, 3}));

  // An empty upload: the test server answers its own picture.
  const QString empty = pictures.filePath("empty.png");
  WriteFile(empty, {});
  const QString fixed = QString::fromStdString(TCustomCommandModule::ExecuteTestCommand(empty.toStdString(), &Module()));
  EXPECT_EQ(QImage(fixed).size(), QSize(2, 2));

  // The module keeps the File with its picture.
  const TKyrnFile* answer = TCustomCommandModule::ExecuteTestCommand3(FileOf({4, 5}).get(), &Module());
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(TBytes(answer->GetDataBinary(), answer->GetDataBinary() + answer->GetSize()), TBytes({4, 5}));
  EXPECT_EQ(QFileInfo(answer->GetPath()).absolutePath(), m_home.Cache());
  EXPECT_EQ(ReadBytes(answer->GetPath()), TBytes({4, 5}));

  // Three pictures, three names; nothing else is in the folder.
  const QStringList cached = m_home.CachedFiles();
  EXPECT_EQ(QSet<QString>({QFileInfo(stored).fileName(), QFileInfo(fixed).fileName(),
                           QFileInfo(answer->GetPath()).fileName()}),
            QSet<QString>(cached.begin(), cached.end()));
}

TEST_F(CustomCommands, OnlyTheLastAnswersStayInTheCacheAndTheModulesEndRemovesThem) {
  QTemporaryDir pictures;
  const QString upload = pictures.filePath("picture.png");
  WriteFile(upload, QByteArray("\x01", 1));
  QStringList stored;
  for (size_t i = 0; i < TCustomCommandModule::kKeptPictures + 4; ++i) {
    stored << QString::fromStdString(TCustomCommandModule::ExecuteTestCommand(upload.toStdString(), &Module()));
  }
  EXPECT_EQ(size_t(m_home.CachedFiles().size()), TCustomCommandModule::kKeptPictures);
  EXPECT_EQ(Module().PictureCount(), TCustomCommandModule::kKeptPictures);
  EXPECT_FALSE(QFile::exists(stored.first()));
  EXPECT_TRUE(QFile::exists(stored.last()));
  m_module.reset();
  EXPECT_EQ(m_home.CachedFiles(), QStringList());
}

TEST_F(CustomCommands, AScriptUploadingFilesInALoopHoldsOnlyTheLastAnswers) {
  // Each answer is a File with the URI of its picture: two live objects while kept.
  const size_t live = TKyrnLiveObjects::Count();
  const std::string rounds = std::to_string(3 * TCustomCommandModule::kKeptPictures);
  ASSERT_TRUE(m_host.Run(R"(
    void main() {
      File@ first = Custom.ExecuteTestCommand3(File());
      File@ last = first;
      for (int i = 0; i < )" + rounds + R"(; i++) @last = Custom.ExecuteTestCommand3(last);
      Script.Print("last " + (last.Path == "" ? "without path" : "kept"));
      try {
        Script.Print("first " + first.Path);
      } catch {
        Script.Print("first stale");
      }
    })"))
      << m_host.Log().toStdString();
  EXPECT_EQ(m_host.Printed(), QStringList({"last kept", "first stale"}));
  EXPECT_EQ(Module().PictureCount(), TCustomCommandModule::kKeptPictures);
  EXPECT_EQ(size_t(m_home.CachedFiles().size()), TCustomCommandModule::kKeptPictures);
  // The kept answers and the script's own empty File.
  EXPECT_LE(TKyrnLiveObjects::Count(), live + 2 * TCustomCommandModule::kKeptPictures + 1);
  m_module.reset();
  EXPECT_LE(TKyrnLiveObjects::Count(), live + 1);
  EXPECT_EQ(m_home.CachedFiles(), QStringList());
}

TEST_F(CustomCommands, TheUploadFailsWithItsStepAndStoresNothing) {
  QTemporaryDir pictures;
  const QString upload = pictures.filePath("picture.png");
  WriteFile(upload, QByteArray("\x01", 1));
  const std::unique_ptr<TKyrnFile> picture = FileOf({1});
  auto byPath = [&](TCustomCommandModule& module) {
    TCustomCommandModule::ExecuteTestCommand(upload.toStdString(), &module);
  };
  auto byFile = [&](TCustomCommandModule& module) {
    TCustomCommandModule::ExecuteTestCommand3(picture.get(), &module);
  };

  // An answer that carries a picture over the limit (10 MB) is read as it arrived, without the
  // exchange: no answer time-out of the server then bounds the handling of that size, whatever
  // the machine's load. The others come from the server.
  struct TFailureCase {
    const char* Name;
    uint8_t Status;
    TBytes Fields;
    bool Exchanged;
    std::string PathError;
    std::string FileError;
  };
  const TFailureCase cases[] = {
      {"error_status", 2, {}, true, "Impossible to upload image. Impossible to get response from server.",
       "Impossible to upload image. Impossible to get response from server."},
      {"no_picture", 0, {}, true, "Impossible to download image. Impossible to read data.",
       "Impossible to download image. Impossible to read data."},
      {"cut_picture", 0, {0x85, 1, 2}, true, "Impossible to download image. Impossible to read data.",
       "Impossible to download image. Impossible to read data."},
      {"picture_too_big", 0, LongBinary(uint32_t(TCustomCommandModule::kPictureSizeLimit) + 1), false,
       "Impossible to download image. Impossible to read data.", TKyrnFile::kTooBigText},
  };
  size_t exchanges = 0;
  for (const TFailureCase& failure : cases) {
    SCOPED_TRACE(failure.Name);
    if (failure.Exchanged) {
      SetAnswer("velmora", 255, 0, failure.Status, failure.Fields);
      EXPECT_EQ(AnyErrorOf([&] { byPath(Module()); }), failure.PathError);
      EXPECT_EQ(AnyErrorOf([&] { byFile(Module()); }), failure.FileError);
      exchanges += 2;
    } else {
      EXPECT_EQ(AnyErrorOf([&] { Module().StoreAnsweredPicturePath(BlobOf(failure.Fields).get()); }),
                failure.PathError);
      EXPECT_EQ(AnyErrorOf([&] { Module().StoreAnsweredPictureFile(BlobOf(failure.Fields).get()); }),
                failure.FileError);
    }
  }
  EXPECT_EQ(CommandLog().size(), exchanges);

  TCommandHandler offline(nullptr);
  TCustomCommandModule module(offline);
  EXPECT_EQ(AnyErrorOf([&] { byPath(module); }), "Impossible to upload image. Impossible to write data.");
  EXPECT_EQ(AnyErrorOf([&] { byFile(module); }), "Impossible to upload image. Impossible to write data.");
  EXPECT_EQ(AnyErrorOf([&] { TCustomCommandModule::ExecuteTestCommand3(nullptr, &Module()); }),
            "Impossible to upload image. Impossible to write data.");
  const QString missing = pictures.filePath("missing.png");
  EXPECT_EQ(AnyErrorOf([&] { TCustomCommandModule::ExecuteTestCommand(missing.toStdString(), &Module()); }),
            "Cannot open file \"" + missing.toStdString() + "\"");
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>());
  EXPECT_EQ(m_home.CachedFiles(), QStringList());
}

TEST_F(CustomCommands, AScriptUploadsOnlyFilesItMayReadAndNoneTooBig) {
  QTemporaryDir root;
  const QString package = root.filePath("package");
  ASSERT_TRUE(QDir().mkpath(package));
  WriteFile(package + "/inside.png", QByteArray("\x09", 1));
  WriteFile(package + "/big.png", QByteArray(qsizetype(TCustomCommandModule::kPictureSizeLimit) + 1, 'x'));
  WriteFile(root.filePath("outside.png"), QByteArray("\x08", 1));
  auto upload = [&](const QString& path) {
    const QString script = package + "/session.velscript";
    WriteFile(script, QString("void main() { Script.Print(Custom.ExecuteTestCommand(\"%1\")); }").arg(path).toUtf8());
    return m_host->StartNewModule("MainModule") && m_host->AddSectionFromFile(script.toStdString()) &&
           m_host->BuildModule() && m_host->RunMain();
  };

  EXPECT_TRUE(upload(package + "/inside.png")) << m_host.Log().toStdString();
  EXPECT_FALSE(upload(root.filePath("outside.png")));
  EXPECT_FALSE(upload(package + "/../outside.png"));
  EXPECT_FALSE(upload(package + "/big.png"));
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({{"velmora", 255, 0, {0x81, 9}}}));
  EXPECT_EQ(m_home.CachedFiles().size(), 1);
}

// ---- through the session's project ----------------------------------------------------------------

TEST_F(CustomCommands, TheProjectHandsPluginDataToTheScriptAndSavingReportsItsStatus) {
  TestScriptHost host;
  TProject project;
  project.Init(*m_connection);
  ASSERT_NE(project.DataStream, nullptr);
  project.Register(*host);  // the modules with it
  host->RegisterGlobalProperty("VelmoraActions Actions", static_cast<TKyrnObject*>(project.Actions.get()));
  ASSERT_TRUE(host.Run(R"(
    void Sensor(DataBlob@ Data) { Script.Print("sensor " + Data.ReadUInt8()); }
    void Saving(VelmoraProject@ Caller, uint8 Saving) { Script.Print("saving " + Saving); }
    void main() {
      @Project.OnSaveStatusChange = @Saving;
      Actions.CustomCommands.AddNotifyEvent("sensors", 3, @Sensor);
    })"))
      << host.Log().toStdString();
  TCommandBuilder::Custom(*project.CommandHandler, "kyrn").UInt8(TCustomCommandModule::SaveRequest, "write").Inform();
  PushData("velmora", 21, {});
  PushData("kyrnsensors", 3, {43});  // the core extension's: not the script's
  PushData("SENSORS", 3, {42});
  SpinUntil([&] {
    project.DispatchData();
    return host.Printed().size() >= 3;
  });
  EXPECT_EQ(host.Printed(), QStringList({"saving 1", "saving 0", "sensor 42"}));
  EXPECT_TRUE(project.TrafficEnabled);
  project.ClearScriptEvents();
}

}  // namespace velmora
