// velmora-scriptapi-dump OUTPUT: writes the declarations a session's script sees (the script
// engine's and the client's registrations), one a line, for the script API fuzzer's generator.
//
// It runs a session as the program does, offscreen, against a test server on 127.0.0.1 whose
// package's main prints one line; the script's print reaches the log category while the
// session's script call is active, and the engine of that call is the one enumerated.
//
// Lines: "type NAME KIND" (KIND: value, ref, nohandle or template), "factory NAME DECL", "method NAME DECL", "property NAME DECL",
// "funcdef DECL", "function DECL", "global DECL", "enum NAME VALUE...".
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include <KyrnScriptExport.h>

#include "session/MainUnit.h"
#include "testserver_process.h"

namespace {

using namespace AngelScript;

QString g_output;
bool g_dumped = false;

void DumpEngine(asIScriptEngine* engine) {
  QFile file(g_output);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  auto line = [&file](const std::string& text) { file.write((text + "\n").c_str()); };
  for (asUINT i = 0; i < engine->GetObjectTypeCount(); ++i) {
    asITypeInfo* type = engine->GetObjectTypeByIndex(i);
    const std::string name = type->GetName();
    const asDWORD flags = type->GetFlags();
    const char* kind = (flags & asOBJ_TEMPLATE) ? "template" : (flags & asOBJ_VALUE) ? "value" : (flags & asOBJ_NOHANDLE) ? "nohandle" : "ref";
    line("type " + name + " " + kind);
    for (asUINT f = 0; f < type->GetFactoryCount(); ++f) line("factory " + name + " " + type->GetFactoryByIndex(f)->GetDeclaration(false));
    for (asUINT m = 0; m < type->GetMethodCount(); ++m) line("method " + name + " " + type->GetMethodByIndex(m)->GetDeclaration(false));
    for (asUINT p = 0; p < type->GetPropertyCount(); ++p) line("property " + name + " " + type->GetPropertyDeclaration(p));
  }
  for (asUINT i = 0; i < engine->GetFuncdefCount(); ++i) {
    asITypeInfo* funcdef = engine->GetFuncdefByIndex(i);
    if (funcdef->GetFuncdefSignature() != nullptr) line(std::string("funcdef ") + funcdef->GetFuncdefSignature()->GetDeclaration(false));
  }
  for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i) line(std::string("function ") + engine->GetGlobalFunctionByIndex(i)->GetDeclaration(false));
  for (asUINT i = 0; i < engine->GetGlobalPropertyCount(); ++i) {
    const char* name = nullptr;
    int typeId = 0;
    bool isConst = false;
    engine->GetGlobalPropertyByIndex(i, &name, nullptr, &typeId, &isConst);
    line(std::string("global ") + (isConst ? "const " : "") + engine->GetTypeDeclaration(typeId) + " " + name);
  }
  for (asUINT i = 0; i < engine->GetEnumCount(); ++i) {
    asITypeInfo* type = engine->GetEnumByIndex(i);
    std::string text = std::string("enum ") + type->GetName();
    for (asUINT v = 0; v < type->GetEnumValueCount(); ++v) text += std::string(" ") + type->GetEnumValueByIndex(v, nullptr);
    line(text);
  }
  g_dumped = true;
}

void OnMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (g_dumped || !text.contains("velmora-scriptapi-dump")) return;
  if (asIScriptContext* context = asGetActiveContext()) DumpEngine(context->GetEngine());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora-scriptapi-dump OUTPUT\n");
    return 2;
  }
  g_output = QString::fromLocal8Bit(argv[1]);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir folder;
  qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
  QDir(folder.path()).mkpath("package/test.velscriptresources");
  QFile script(folder.filePath("package/test.velscript"));
  QFile strings(folder.filePath("package/test.velscriptresources/strings.xml"));
  if (!script.open(QIODevice::WriteOnly) || !strings.open(QIODevice::WriteOnly)) return 1;
  script.write("void main() { Script.Print(\"velmora-scriptapi-dump\"); }\n");
  strings.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<strings code=\"en\" name=\"English\"></strings>\n");
  script.close();
  strings.close();

  QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nkyrn.script.debug=true"));
  qInstallMessageHandler(OnMessage);
  QApplication application(argc, argv);
  velmora::testserver::TestServerProcess server(
      {"--video", "none", "--audio", "none", "--script-folder", folder.filePath("package").toStdString()});
  if (!server.started()) {
    std::fprintf(stderr, "velmora-scriptapi-dump: %s\n", server.error().c_str());
    return 1;
  }
  {
    velmora::TMainForm form({QString("kyrn://127.0.0.1:%1").arg(server.port())});
    form.show();
    QDeadlineTimer deadline(60000);
    while (!g_dumped && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  if (!g_dumped) std::fprintf(stderr, "velmora-scriptapi-dump: the session's script did not run\n");
  return g_dumped ? 0 : 1;
}
