#pragma once
// A project prepared against the test server (Init: the opening contents, every permission bit
// of the server's default table) and registered into a script host, for tests that run
// scripts through the project and read what reached the server.

#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "ScriptHost.h"
#include "project/ProjectUnit.h"

// The bytes of a content body or a data payload, written field by field as the server does.
class WireBytes {
 public:
  WireBytes() {
    kyrn_blob* blob = nullptr;
    velmora::kyrn_api.kyrn_blob_create(&blob);
    m_blob.reset(blob);
  }
  WireBytes& Int32(int32_t value) {
    velmora::kyrn_api.kyrn_blob_write_int32(m_blob.get(), value);
    return *this;
  }
  WireBytes& Text(const char* text) {
    velmora::WriteBlobString(m_blob.get(), QString::fromUtf8(text), "write");
    return *this;
  }
  std::vector<uint8_t> Bytes() const {
    uint8_t* data = nullptr;
    velmora::kyrn_api.kyrn_blob_get_pointer(m_blob.get(), &data);
    return std::vector<uint8_t>(data, data + velmora::kyrn_api.kyrn_blob_get_size(m_blob.get()));
  }
  // The bytes without the last `count`.
  std::vector<uint8_t> Cut(size_t count) const {
    std::vector<uint8_t> bytes = Bytes();
    bytes.resize(bytes.size() > count ? bytes.size() - count : 0);
    return bytes;
  }

 private:
  velmora::TKyrnBlobPtr m_blob;
};

class ProjectScriptTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_project = std::make_unique<velmora::TProject>();
    m_project->Init(*m_connection);
    m_project->Register(*m_host);
    CommandLog();  // the opening requests
  }
  void TearDown() override {
    m_project->ClearScriptEvents();
    m_project.reset();
    ServerTest::TearDown();
  }

  // Builds and runs `code` (a whole script); the host's log on failure.
  ::testing::AssertionResult Run(const std::string& code) {
    if (m_host.Run(code)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << m_host.Log().toStdString();
  }
  // Runs `statements` as the body of main.
  ::testing::AssertionResult RunMain(const std::string& statements) { return Run("void main() {\n" + statements + "\n}"); }

  // The program commands since the last call, without the content requests.
  std::vector<TLoggedCommand> SentCommands() {
    std::vector<TLoggedCommand> sent;
    for (TLoggedCommand& entry : CommandLog()) {
      if (!(entry.Extension == "velmora" && entry.Category == 0 && entry.Command == 90)) sent.push_back(entry);
    }
    return sent;
  }
  // One program command of category 0.
  // Handles the data updates that arrive until `done` holds (or a few seconds passed).
  void DispatchUntil(const std::function<bool()>& done) {
    SpinUntil([&] {
      m_project->DispatchData();
      return done();
    });
  }

  std::unique_ptr<velmora::TProject> m_project;
  TestScriptHost m_host;
};
