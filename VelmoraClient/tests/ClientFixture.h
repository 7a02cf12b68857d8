#pragma once
// Fixtures of the client's tests: the real libraries bound from the build's folder, and a
// test server on 127.0.0.1 with a connection to it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QStringPrinter.h"
#include "binding/KyrnLibraries.h"
#include "connection/Connectionunit.h"
#include "testserver_process.h"
#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"
#include "utils/Utils.h"

// The message of the TClientError that `body` throws; empty when it throws none.
inline std::string ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const velmora::TClientError& error) {
    return error.what();
  }
  return {};
}

// One command as the test server received it.
struct TLoggedCommand {
  std::string Extension;
  uint8_t Category = 0;
  uint8_t Command = 0;
  std::vector<uint8_t> Fields;
  bool operator==(const TLoggedCommand&) const = default;
};

// A program command (extension "velmora", category 0) as the log shows it.
inline TLoggedCommand Program(uint8_t command, std::vector<uint8_t> fields = {}) {
  return {"velmora", 0, command, std::move(fields)};
}

// The commands the session of `connection` sent since the last call (test commands left out),
// oldest first: the test server's test command 0/10.
inline std::vector<TLoggedCommand> SessionCommandLog(velmora::TConnection& connection) {
  velmora::TKyrnBlobPtr command = connection.CreateCustomCommand("test");
  velmora::kyrn_api.kyrn_blob_write_uint8(command.get(), 0);
  velmora::kyrn_api.kyrn_blob_write_uint8(command.get(), 10);
  velmora::TKyrnBlobPtr reply = connection.ExecuteCommand(command.get());
  std::vector<TLoggedCommand> log;
  uint32_t count = 0;
  if (!reply || velmora::kyrn_api.kyrn_blob_read_uint32(reply.get(), &count) != 0) return log;
  for (uint32_t i = 0; i < count; ++i) {
    TLoggedCommand entry;
    uint8_t* fields = nullptr;
    uint64_t length = 0;
    entry.Extension = velmora::ReadBlobString(reply.get(), "extension").toStdString();
    velmora::kyrn_api.kyrn_blob_read_uint8(reply.get(), &entry.Category);
    velmora::kyrn_api.kyrn_blob_read_uint8(reply.get(), &entry.Command);
    if (velmora::kyrn_api.kyrn_blob_read_binary(reply.get(), &fields, &length) != 0) break;
    entry.Fields.assign(fields, fields + length);
    velmora::kyrn_api.kyrn_free(fields);
    log.push_back(std::move(entry));
  }
  return log;
}

inline void PrintTo(const TLoggedCommand& c, std::ostream* os) {
  *os << c.Extension << " " << int(c.Category) << "/" << int(c.Command) << " {";
  for (uint8_t b : c.Fields) *os << " " << int(b);
  *os << " }";
}

// Binds libkyrn, libkyrn_tcp and libkyrn_cli (the audio library when it is there).
class BoundLibraries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    velmora::LoadKyrnLibrary();
    velmora::LoadKyrnTcpLibrary();
    velmora::LoadKyrnCliLibrary();
    try {
      velmora::LoadKyrnAudioLibrary();
      s_audio = velmora::kyrn_audio_api.kyrn_audio_initialize() == 0;
    } catch (const std::exception&) {
      s_audio = false;
    }
  }
  static void TearDownTestSuite() {
    if (s_audio) velmora::kyrn_audio_api.kyrn_audio_terminate();
    s_audio = false;
  }

  // A blob of the bytes given, positioned at 0.
  static velmora::TKyrnBlobPtr BlobOf(const std::vector<uint8_t>& bytes) {
    kyrn_blob* blob = nullptr;
    velmora::kyrn_api.kyrn_blob_create(&blob);
    velmora::TKyrnBlobPtr owned(blob);
    if (!bytes.empty()) velmora::kyrn_api.kyrn_blob_write_direct(blob, bytes.data(), bytes.size());
    velmora::kyrn_api.kyrn_blob_seek(blob, 0, 1);
    return owned;
  }
  static velmora::TKyrnBlobPtr EmptyBlob() { return BlobOf({}); }

  // The bytes of a blob from `from` to its end.
  static std::vector<uint8_t> BytesOf(kyrn_blob* blob, uint64_t from = 0) {
    uint8_t* data = nullptr;
    velmora::kyrn_api.kyrn_blob_get_pointer(blob, &data);
    const auto size = uint64_t(velmora::kyrn_api.kyrn_blob_get_size(blob));
    return from >= size ? std::vector<uint8_t>() : std::vector<uint8_t>(data + from, data + size);
  }

  // Runs the event loop until `done` holds, or a minute has passed: the deadline only keeps a
  // wait from hanging, far beyond what anything waited for takes on a loaded machine.
  static void SpinUntil(const std::function<bool()>& done, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  static inline bool s_audio = false;
};

// A test server started with `ServerArguments()` and a connection object (not yet connected).
class ServerTest : public BoundLibraries {
 protected:
  virtual std::vector<std::string> ServerArguments() const { return {"--video", "none", "--audio", "none"}; }

  void SetUp() override {
    m_server = std::make_unique<velmora::testserver::TestServerProcess>(ServerArguments());
    ASSERT_TRUE(m_server->started()) << m_server->error();
    m_connection = std::make_unique<velmora::TConnection>();
  }

  void TearDown() override {
    m_connection.reset();
    m_server.reset();
  }

  QString Address() const { return QString("kyrn://127.0.0.1:%1").arg(m_server->port()); }

  // Connects without authentication (the server's default).
  void Connect() { ASSERT_EQ(m_connection->ConnectTo(Address()), 0); }

  // The session's last inform as the server read it: extension, category, command, fields.
  std::vector<uint8_t> LastInform() {
    velmora::TKyrnBlobPtr command = m_connection->CreateCustomCommand("test");
    velmora::kyrn_api.kyrn_blob_write_uint8(command.get(), 0);
    velmora::kyrn_api.kyrn_blob_write_uint8(command.get(), 6);
    velmora::TKyrnBlobPtr reply = m_connection->ExecuteCommand(command.get());
    return BytesOf(reply.get(), velmora::kyrn_api.kyrn_blob_get_position(reply.get()));
  }

  using TLoggedCommand = ::TLoggedCommand;

  // The session's commands since the last call (test commands left out), oldest first.
  std::vector<TLoggedCommand> CommandLog() { return SessionCommandLog(*m_connection); }

  // From now on the session's content request of `type` is answered with `version` and `body`.
  void SetContent(uint8_t type, uint8_t version, const std::vector<uint8_t>& body) {
    TestCommand(11, [&](kyrn_blob* command) {
      velmora::kyrn_api.kyrn_blob_write_uint8(command, type);
      velmora::kyrn_api.kyrn_blob_write_uint8(command, version);
      velmora::kyrn_api.kyrn_blob_write_binary(command, body.data(), body.size());
    });
  }

  // From now on the session's command is answered with `status` and `fields` (status 255 with
  // no fields: never answered).
  void SetAnswer(const std::string& extension, uint8_t category, uint8_t command, uint8_t status,
                 const std::vector<uint8_t>& fields) {
    TestCommand(12, [&](kyrn_blob* blob) {
      velmora::WriteBlobString(blob, QString::fromStdString(extension), "extension");
      velmora::kyrn_api.kyrn_blob_write_uint8(blob, category);
      velmora::kyrn_api.kyrn_blob_write_uint8(blob, command);
      velmora::kyrn_api.kyrn_blob_write_uint8(blob, status);
      velmora::kyrn_api.kyrn_blob_write_binary(blob, fields.data(), fields.size());
    });
  }

  // The server sends one data update of `origin` and `code` now.
  void PushData(const std::string& origin, uint8_t code, const std::vector<uint8_t>& payload) {
    TestCommand(4, [&](kyrn_blob* blob) {
      velmora::WriteBlobString(blob, QString::fromStdString(origin), "origin");
      velmora::kyrn_api.kyrn_blob_write_uint8(blob, code);
      velmora::kyrn_api.kyrn_blob_write_binary(blob, payload.data(), payload.size());
    });
  }

  // Executes test command 0/`code` with the fields `write` writes; the answer behind its status.
  template <class Write>
  velmora::TKyrnBlobPtr TestCommand(uint8_t code, Write&& write) {
    velmora::TKyrnBlobPtr command = m_connection->CreateCustomCommand("test");
    velmora::kyrn_api.kyrn_blob_write_uint8(command.get(), 0);
    velmora::kyrn_api.kyrn_blob_write_uint8(command.get(), code);
    write(command.get());
    return m_connection->ExecuteCommand(command.get());
  }

  std::unique_ptr<velmora::testserver::TestServerProcess> m_server;
  std::unique_ptr<velmora::TConnection> m_connection;
};
