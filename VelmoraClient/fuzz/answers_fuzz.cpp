// Fuzz target of the answers the modules read for the script: the running scenarios, the
// collaboration's results, lists, data and comment trees, the conference's password checks, the
// custom commands' extension questions and pictures, the link the client opens and the scene
// point under the video. The calls go through the client's own command path, down to a stand-in
// for the protocol library's command functions that answers each execute with the input's next
// record; the contents a call needs first (the scenario list, the collaboration) are asked for
// the same way.
//
// Input: one byte choosing the calls (kCalls, modulo its size), then records, each a big-endian
// uint32 length and an answer as the server sends it: the status byte (0 the answer, any other
// an error status) and the fields. An execute past the last record finds no answer.
//
// Seeds (corpus/answers): the test server's answers to each call, cut with
// testing/fuzz/ask_test_server.py: the content replies 12 and 20, 0/89, the collaboration's check,
// update, data and comment downloads after an icon, a note and a reply were made, 5/0 and 5/1,
// the "kyrn" extension's question, 255/0 with and without an upload, two links set as the
// answer of 0/160 (one the client refuses to open), and 0/73 with its faulty answers.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include <QFile>
#include <QUrl>

#include <KyrnFile.h>
#include <KyrnScriptDataBlob.h>

#include "FuzzClient.h"
#include "binding/Kyrn_cli.h"
#include "connection/Connectionunit.h"
#include "connection/VideoToScene.h"
#include "fuzz_records.h"
#include "modules/Collaboration.h"
#include "modules/CollaborationContentModule.h"
#include "modules/CollaborationModule.h"
#include "modules/ConferenceModule.h"
#include "modules/CustomCommandModule.h"
#include "modules/Scenarios.h"

namespace velmora {
namespace {

// The answers of the current input, first to last.
std::deque<std::string> g_answers;

int CreateCommand(kyrn_cli*, kyrn_blob** command) { return kyrn_api.kyrn_blob_create(command); }

int Execute(kyrn_cli*, kyrn_blob*, kyrn_blob** result, int) {
  *result = nullptr;
  if (g_answers.empty()) return KYRN_CLI_NO_RESPONSE;
  const std::string answer = std::move(g_answers.front());
  g_answers.pop_front();
  if (answer.empty() || answer[0] != 0) return KYRN_CLI_FAILED;
  kyrn_blob* blob = nullptr;
  if (kyrn_api.kyrn_blob_create(&blob) != 0) std::abort();
  if (answer.size() > 1 && kyrn_api.kyrn_blob_write_direct(blob, answer.data() + 1, answer.size() - 1) != 0) {
    std::abort();
  }
  kyrn_api.kyrn_blob_seek(blob, 0, KYRN_BLOB_SEEK_START);
  *result = blob;
  return 0;
}

int ExecuteWithin(kyrn_cli* client, kyrn_blob* command, kyrn_blob** result, int nonBlocking, int) {
  return Execute(client, command, result, nonBlocking);
}

int Inform(kyrn_cli*, kyrn_blob*, int) { return 0; }

// The library's command functions answered from the input, for the whole process.
void AnswerCommandsFromInput() {
  kyrn_cli_api.kyrn_cli_create_command = CreateCommand;
  kyrn_cli_api.kyrn_cli_send_command_execute = Execute;
  kyrn_cli_api.kyrn_cli_send_command_execute_within = ExecuteWithin;
  kyrn_cli_api.kyrn_cli_send_command_inform = Inform;
  // Stands in for the desktop's opener, which the client's own check guards: what reaches it,
  // as the desktop would read it again from its text, must be a valid http, https or mailto
  // link.
  TActions::LinkOpener = [](const QUrl& url) {
    const QUrl handed(QString::fromUtf8(url.toEncoded()), QUrl::StrictMode);
    const QString scheme = handed.scheme().toLower();
    if (!url.isValid() || !handed.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) {
      std::abort();
    }
  };
}

// Each step is a call of its own: a failure ends it, as an exception ends a script's call.
void Step(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception&) {
  }
}

template <class T>
T* FirstItem(const TKyrnList* list) {
  return list != nullptr && !list->Items().isEmpty() ? dynamic_cast<T*>(list->Items().first()) : nullptr;
}

void RunningScenarios(TProject& project) {
  Step([&] { project.UpdateContent(12); });
  Step([&] { project.ContentList->ListAs<TScenarioList>(TContentSlot::Scenarios)->UpdateRunningScenarios(); });
}

void Collaboration(TProject& project) {
  Step([&] { project.UpdateContent(20); });
  auto* module = project.Actions->ModuleAs<TCollaborationModule>(TModuleSlot::Collaboration);
  TCollaborationContentModule* content = module != nullptr ? module->Content() : nullptr;
  TCollaboration* collaboration = CollaborationOf(project.ContentList.get());
  if (content == nullptr || collaboration == nullptr) return;
  Step([&] { content->CanEdit(FirstItem<TCollaborationIconContent>(collaboration->Icons.get()), "password"); });
  for (const auto& category : collaboration->Categories()) {
    Step([&] { content->Update(category->Category.toStdString()); });
    auto* generic = FirstItem<TCollaborationGenericContent>(category.get());
    Step([&] { content->DeleteData(content->DownloadData(generic)); });
    Step([&] {
      const TCollaborationCommentList* comments = content->DownloadComments(generic);
      content->CanDelete(FirstItem<TCollaborationCommentContent>(comments), "password");
    });
  }
}

void Conference(TProject& project) {
  TConferenceModule* module = ConferenceModuleOf(project);
  if (module == nullptr) return;
  Step([&] { module->CanStart("password"); });
  Step([&] { module->CanJoin("password"); });
}

void CustomCommands(TProject& project) {
  auto* module = project.Actions->ModuleAs<TCustomCommandModule>(TModuleSlot::CustomCommands);
  Step([&] { TCustomCommandModule::ScriptIsExtensionAvailable("Weather", module); });
  Step([&] {
    const QString upload = FuzzDataHome() + "/upload.png";
    QFile file(upload);
    if (!file.open(QIODevice::WriteOnly) || file.write("picture") != 7) std::abort();
    file.close();
    TCustomCommandModule::ExecuteTestCommand(upload.toStdString(), module);
  });
  Step([&] {
    // The File frees its bytes with free().
    TKyrnFile upload(static_cast<uint8_t*>(std::malloc(1)), 0);
    TCustomCommandModule::ExecuteTestCommand3(&upload, module);
  });
}

void Link(TProject& project) {
  Step([&] { project.Actions->OpenLinkAt(12.5f, 40.0f); });
}

void ScenePoint(TProject& project) {
  Step([&] {
    float x = 0, y = 0, z = 0, w = 0;
    TransformVideoToScene(*project.CommandHandler, 10, 20, x, y, z, w);
  });
}

const std::function<void(TProject&)> kCalls[] = {RunningScenarios, Collaboration, Conference,
                                                   CustomCommands,   Link,          ScenePoint};

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace velmora;
  static const bool answering = (AnswerCommandsFromInput(), true);
  (void)answering;
  g_answers.clear();
  for (std::string_view record : kyrn_fuzz::SplitRecords(data + 1, size - 1)) g_answers.emplace_back(record);
  {
    TConnection connection;
    TFuzzSession session(&connection);
    kCalls[data[0] % std::size(kCalls)](session.Project);
  }
  g_answers.clear();
  return 0;
}
