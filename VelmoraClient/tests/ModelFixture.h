#pragma once
// A session with the test server for the models and the edit module: the project initialised
// against the server (every permission bit set), its script API registered with a test host,
// the model list filled from the server's default content Models (type 1: 11 "Office",
// category 7; 12 "Oak", category 14), and helpers that write the bytes the wire carries.

#include <QByteArray>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <KyrnBitmap.h>

#include "ClientFixture.h"
#include "ScriptHost.h"
#include "contentlist/ContentListUnit.h"
#include "modules/EditModule.h"
#include "modules/ModelContents.h"
#include "project/ActionUnit.h"
#include "project/ProjectUnit.h"
#include "streams/DataUpdates.h"

// Field bytes written with the library's own encoders, as the client writes them.
class Wire {
 public:
  Wire() { velmora::kyrn_api.kyrn_blob_create(&m_blob); }
  ~Wire() { velmora::kyrn_api.kyrn_blob_destroy(m_blob); }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  Wire& U8(uint8_t v) { return Did(velmora::kyrn_api.kyrn_blob_write_uint8(m_blob, v)); }
  Wire& U32(uint32_t v) { return Did(velmora::kyrn_api.kyrn_blob_write_uint32(m_blob, v)); }
  Wire& I32(int32_t v) { return Did(velmora::kyrn_api.kyrn_blob_write_int32(m_blob, v)); }
  Wire& F(float v) { return Did(velmora::kyrn_api.kyrn_blob_write_float(m_blob, v)); }
  Wire& Str(const QString& v) {
    velmora::WriteBlobString(m_blob, v, "string");
    return *this;
  }
  Wire& Binary(const QByteArray& v) {
    return Did(velmora::kyrn_api.kyrn_blob_write_binary(m_blob, v.constData(), uint64_t(v.size())));
  }
  Wire& File(const QByteArray& v) { return U32(uint32_t(v.size())).Raw(v); }
  Wire& Raw(const QByteArray& v) {
    if (!v.isEmpty()) velmora::kyrn_api.kyrn_blob_write_direct(m_blob, v.constData(), uint64_t(v.size()));
    return *this;
  }
  // A model record: type, category, id, name.
  Wire& Model(uint8_t type, uint8_t category, uint32_t id, const QString& name) {
    return U8(type).U8(category).U32(id).Str(name);
  }
  std::vector<uint8_t> Bytes() const {
    uint8_t* data = nullptr;
    velmora::kyrn_api.kyrn_blob_get_pointer(m_blob, &data);
    const auto size = size_t(velmora::kyrn_api.kyrn_blob_get_size(m_blob));
    return size == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size);
  }
  operator std::vector<uint8_t>() const { return Bytes(); }

 private:
  Wire& Did(int result) {
    EXPECT_EQ(result, 0);
    return *this;
  }
  kyrn_blob* m_blob = nullptr;
};

// A PNG file of a `width` x `height` picture.
inline QByteArray PngPicture(int width, int height) {
  TKyrnBitmapInstance* bitmap = TKyrnBitmapInstance::Create();
  bitmap->SetSize(width, height);
  const QByteArray bytes = bitmap->Encode();
  TKyrnBitmapInstance::Destroy(bitmap);
  return bytes;
}

class ModelSession : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_project = std::make_unique<velmora::TProject>();
    m_project->Init(*m_connection);
    m_host = std::make_unique<TestScriptHost>();
    m_project->Register(**m_host);
    m_project->UpdateContent(21);
    CommandLog();  // what the session sent on its own
  }
  void TearDown() override {
    m_project->ClearScriptEvents();
    m_host.reset();
    m_project.reset();
    ServerTest::TearDown();
  }

  // The project handles one data update of the program now.
  void Data(uint8_t code, const std::vector<uint8_t>& payload) {
    m_project->HandleUpdate(*velmora::TKyrnDataStreamChunk::Create("velmora", code, payload.data(), payload.size()));
  }
  velmora::TModelList& Models() { return *velmora::TModelList::Of(m_project->ContentList.get()); }
  velmora::TModelContent& Model(uint32_t id) { return *velmora::TModelContent::GetModelFromModelID(Models(), id); }
  velmora::TEditModule& Edit() {
    return *m_project->Actions->ModuleAs<velmora::TEditModule>(velmora::TModuleSlot::Edit);
  }
  TestScriptHost& Host() { return *m_host; }
  // Runs `body` as the script's main function; the script text shows on failure.
  bool RunMain(const std::string& body, const std::string& globals = {}) {
    return m_host->Run(globals + "\nvoid main() {\n" + body + "\n}\n");
  }

  // A command of the program as the log holds it.
  std::unique_ptr<velmora::TProject> m_project;
  std::unique_ptr<TestScriptHost> m_host;
};
