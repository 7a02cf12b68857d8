// Fuzz target of a script package's localised strings: the strings files of its resources folder,
// loaded when the host adds the script file, and every string as the script reads it (the member
// of ScriptStrings, its placeholders filled with an int 7 and a float 2.5) in every language.
//
// Input: records, each a big-endian uint32 length and a strings file: the first is the default
// language's (<script>.velscriptresources/strings.xml), each further one, up to three, a
// language of its own subfolder.
//
// One host serves the whole process (FuzzScriptHost.h): each input adds its script file again,
// which loads the strings files anew (the second script file of a host). The members the
// strings of earlier inputs registered stay in the engine; only those of the input's own default
// strings are called, so an input reads what it would read alone. Once those members number
// more than kMostMembers the process takes a new host, so that they cannot slow every later
// input down (registering a member costs in proportion to the members before it).
//
// Seeds (corpus/strings): the sample session's strings files as the test server's script package
// carries them, default and French, and the same with formats that take every kind of
// argument.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <QDir>
#include <QFile>

#include "FuzzScriptHost.h"
#include "types/KyrnScriptStrings.h"
#include "fuzz_records.h"

namespace {

constexpr size_t kMostLanguages = 4;
constexpr AngelScript::asUINT kMostMembers = 20000;

// A package folder of this process's own, emptied for every input.
const QString& PackageFolder() {
  static const QString folder = kyrn_fuzz::ProcessFolder("kyrn_strings_fuzz");
  return folder;
}

void Write(const QString& path, std::string_view bytes) {
  QDir().mkpath(path.left(path.lastIndexOf('/')));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
    std::abort();  // the fuzzing machine, not the input, is at fault
  }
}

// Calls every member of ScriptStrings that a default string of this input declares.
void ReadEveryString(asIScriptEngine* engine, TKyrnScriptResourceStrings* strings) {
  const AngelScript::asITypeInfo* type = engine->GetTypeInfoByName("ScriptStrings");
  if (type == nullptr || strings->GetLanguageCount() == 0) return;
  // A member's name is its declaration's between the return type and the parameters.
  std::unordered_set<std::string> declared;
  for (const TKyrnScriptResourceString& string : strings->Languages().front().Strings) {
    const std::string declaration = TKyrnScriptResourceStrings::Declaration(string);
    const size_t name = declaration.find(' ') + 1;
    declared.insert(declaration.substr(name, declaration.find('(') - name));
  }
  asIScriptContext* context = engine->CreateContext();
  for (AngelScript::asUINT i = 0; i < type->GetMethodCount(); ++i) {
    asIScriptFunction* member = type->GetMethodByIndex(i);
    if (declared.count(member->GetName()) == 0) continue;
    if (context->Prepare(member) < 0) std::abort();
    context->SetObject(strings);
    for (AngelScript::asUINT arg = 0; arg < member->GetParamCount(); ++arg) {
      int typeId = 0;
      member->GetParam(arg, &typeId);
      if (typeId == AngelScript::asTYPEID_FLOAT) {
        context->SetArgFloat(arg, 2.5f);
      } else {
        context->SetArgDWord(arg, 7);
      }
    }
    context->Execute();  // a format that does not fit its arguments raises a script exception
  }
  context->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kyrn_fuzz::StartScriptApplication();
  kyrn_fuzz::ProcessHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString package = PackageFolder();
  QDir(package).removeRecursively();
  const std::vector<std::string_view> files = kyrn_fuzz::SplitRecords(data, size);
  for (size_t i = 0; i < files.size() && i < kMostLanguages; ++i) {
    const QString folder = package + "/game.velscriptresources/" + (i == 0 ? QString() : "l" + QString::number(i) + "/");
    Write(folder + "strings.xml", files[i]);
  }
  const QString script = package + "/game.velscript";
  Write(script, "void main() {}");

  if (const AngelScript::asITypeInfo* type = kyrn_fuzz::ProcessHost().Engine()->GetTypeInfoByName("ScriptStrings");
      type != nullptr && type->GetMethodCount() > kMostMembers) {
    kyrn_fuzz::ReplaceProcessHost();
  }
  TKyrnScript& host = kyrn_fuzz::ProcessHost();
  try {
    if (host.StartNewModule("MainModule") && host.AddSectionFromFile(script.toStdString())) {
      asIScriptEngine* engine = host.Engine();
      const int localization = engine->GetGlobalPropertyIndexByName("Localization");
      void* pointer = nullptr;
      if (localization >= 0 && engine->GetGlobalPropertyByIndex(AngelScript::asUINT(localization), nullptr, nullptr,
                                                                  nullptr, nullptr, nullptr, &pointer) >= 0) {
        auto* strings = static_cast<TKyrnScriptResourceStrings*>(pointer);
        for (int language = 0; language < strings->GetLanguageCount(); ++language) {
          strings->SetLanguageIndex(language);
          ReadEveryString(engine, strings);
        }
      }
    }
  } catch (const TKyrnScriptResourceError&) {
    // A package whose strings files are malformed is refused.
  }
  QDir(package).removeRecursively();
  return 0;
}
