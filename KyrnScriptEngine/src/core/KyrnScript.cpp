#include "core/KyrnScript.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <angelscript/scriptbuilder.h>
#include <angelscript/scriptmath.h>
#include <kyrn_toolkit/DeletionScope.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <limits>
#include <stdexcept>

#include "core/KyrnEngineRepairs.h"
#include "memory/KyrnEngineCounters.h"
#include "base/KyrnOwnThread.h"
#include "core/KyrnScriptAny.h"
#include "core/KyrnScriptArray.h"
#include "core/KyrnScriptGarbage.h"
#include "core/KyrnScriptCall.h"
#include "core/KyrnScriptEndSteps.h"
#include "core/KyrnScriptString.h"
#include "core/KyrnScriptTimeLimit.h"
#include "KyrnScriptUserWait.h"
#include "core/KyrnTurnEvents.h"

using namespace AngelScript;

Q_LOGGING_CATEGORY(lcKyrnScript, "kyrn.script")

namespace {

constexpr const char* kModuleName = "MyModule";
constexpr int kLogCapacity = 4095;
// Bounds of one script call: a runaway recursion ends in a "Stack overflow" script exception
// at once instead of growing the script stack until memory runs out. The engine grows its call
// stack a few frames at a time, so the time to reach a depth grows with its square: 1000
// nested script calls are reached in milliseconds, ten times as many take seconds.
constexpr asQWORD kMaxStackBytes = 1024 * 1024;
constexpr asQWORD kMaxCallDepth = 1000;
// The end of a script frees the objects the host kept for it and collects what that let go of
// in at most this many rounds: the script's destructors it runs may make objects again, until
// the time the end gives them is spent.
constexpr int kKeptObjectRounds = 8;

// ---- global script functions ----------------------------------------------------------------

int StrToInt(const std::string& text) {
  bool ok = false;
  const int value = QString::fromUtf8(text).toInt(&ok, 10);
  if (!ok) throw std::invalid_argument("not an integer");
  return value;
}

std::string IntToStr(int value) { return std::to_string(value); }

// Numbers in script texts: the decimal separator of the user's locale and no digit grouping,
// neither written nor accepted ("1,000.5" is no number).
QLocale NumberLocale() {
  QLocale locale;  // the system locale unless the application has chosen another
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

float StrToFloat(const std::string& text) {
  bool ok = false;
  const double value = NumberLocale().toDouble(QString::fromUtf8(text).trimmed(), &ok);
  if (!ok) throw std::invalid_argument("not a floating point value");
  if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max())) {
    throw std::out_of_range("outside the float range");
  }
  return float(value);
}

std::string FloatToStr(float value) {
  return NumberLocale().toString(double(value), 'g', 15).toUtf8().toStdString();
}

int StrCmp(const std::string& a, const std::string& b) {
  QCollator collator(QLocale::system());
  collator.setCaseSensitivity(Qt::CaseSensitive);
  return collator.compare(QString::fromUtf8(a), QString::fromUtf8(b));
}

int Round(float x) {
  const double f = std::floor(double(x));
  const double rounded = double(x) - f >= 0.5 ? f + 1 : f;
  // NaN fails both comparisons.
  if (!(rounded >= double(std::numeric_limits<int>::min()) && rounded <= double(std::numeric_limits<int>::max()))) {
    throw std::out_of_range("outside the int range");
  }
  return int(rounded);
}

// ---- event properties -----------------------------------------------------------------------

// The event name of an accessor: its function name with every "get_"/"set_" removed.
std::string EventNameOf(asIScriptFunction* accessor, const char* prefix) {
  QString name = QString::fromUtf8(accessor->GetName());
  name.remove(QString::fromLatin1(prefix), Qt::CaseInsensitive);
  return name.toUtf8().toStdString();
}

std::string TypeNameOf(asIScriptFunction* accessor) {
  asITypeInfo* type = accessor->GetObjectType();
  return type != nullptr ? type->GetName() : "";
}

void GetEventProperty(asIScriptGeneric* gen) {
  asIScriptFunction* accessor = gen->GetFunction();
  TKyrnScript* host = TKyrnScript::FromEngine(gen->GetEngine());
  const std::string event = EventNameOf(accessor, "get_");
  const std::string type = TypeNameOf(accessor);
  TKyrnScriptFunction* holder = host != nullptr ? host->FindEvent(type, event) : nullptr;
  if (holder == nullptr) {
    if (host != nullptr) {
      host->LogFormat("Trying to retrieve a non existing event (%s) of (%s).", event.c_str(), type.c_str());
    }
    gen->SetReturnAddress(nullptr);
    return;
  }
  asIScriptFunction* function = holder->GetFunction();
  if (function != nullptr) function->AddRef();
  gen->SetReturnAddress(function);
}

void SetEventProperty(asIScriptGeneric* gen) {
  asIScriptFunction* accessor = gen->GetFunction();
  TKyrnScript* host = TKyrnScript::FromEngine(gen->GetEngine());
  const std::string event = EventNameOf(accessor, "set_");
  const std::string type = TypeNameOf(accessor);
  TKyrnScriptFunction* holder = host != nullptr ? host->FindEvent(type, event) : nullptr;
  if (holder == nullptr) {
    if (host != nullptr) {
      host->LogFormat("Trying to define a non existing event (%s) of (%s).", event.c_str(), type.c_str());
    }
    return;
  }
  auto** handle = static_cast<asIScriptFunction**>(gen->GetArgAddress(0));
  holder->SetFunction(handle != nullptr ? *handle : nullptr);
}

// ---- include confinement --------------------------------------------------------------------

bool IsInside(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// The canonical form of path, resolving links; for a path that does not exist yet, its
// deepest existing ancestor is resolved and the rest appended.
QString Canonical(const QString& path) {
  QFileInfo info(path);
  if (info.exists()) return info.canonicalFilePath();
  QString rest = info.fileName();
  QString parent = info.absolutePath();
  while (!QFileInfo::exists(parent) && parent != "/") {
    rest = QFileInfo(parent).fileName() + '/' + rest;
    parent = QFileInfo(parent).absolutePath();
  }
  return QDir(QFileInfo(parent).canonicalFilePath()).filePath(rest);
}

// A relative name of single path components: no "..", no absolute path, no NUL.
bool IsPlainRelativeName(const QString& name) {
  if (name.contains(QChar(0)) || QDir::isAbsolutePath(name)) return false;
  const QStringList parts = name.split('/', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    if (part == "..") return false;
  }
  return true;
}

int IncludeCallback(const char* include, const char* from, CScriptBuilder* builder, void* param) {
  auto* host = static_cast<TKyrnScript*>(param);
  const QString name = QString::fromUtf8(include).replace('\\', '/');
  const QString packageFolder = QFileInfo(QString::fromUtf8(host->ScriptFileName())).absolutePath();
  const QString fromFolder = QFileInfo(QString::fromUtf8(from)).absolutePath();
  const QString root = Canonical(packageFolder);
  const QString target = Canonical(QDir(fromFolder).filePath(name));
  if (host->ScriptFileName().empty() || !IsPlainRelativeName(name) || !IsInside(target, root)) {
    host->LogFormat("Include refused: %s (only files inside the script's folder can be included).", include);
    return -1;
  }
  return builder->AddSectionFromFile(target.toUtf8().constData());
}

}  // namespace

// ---- construction ---------------------------------------------------------------------------

TKyrnScript::TKyrnScript() {
  m_engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
  // get_/set_ pairs registered by the application and declared by scripts are properties.
  m_engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
  m_engine->SetEngineProperty(asEP_MAX_STACK_SIZE, kMaxStackBytes);
  m_engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, kMaxCallDepth);
  // The module is built on the client's preparation thread, but what the globals' initial
  // values make (controls, bitmaps, timers) belongs to the UI thread: RunMain initialises them.
  m_engine->SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, false);
  m_engine->SetUserData(this);
  KyrnCheckEngineCounters(m_engine);
  KyrnCheckEngineRepairs(m_engine);
  m_memory = TKyrnScriptMemory::Open(m_engine);
  m_contextPool = std::make_unique<TKyrnContextPool>(m_engine);
  m_builder = std::make_unique<CScriptBuilder>();
  m_engine->SetMessageCallback(asFUNCTION(+[](const asSMessageInfo* message, void* param) {
                                 static_cast<TKyrnScript*>(param)->MessageCallback(message);
                               }),
                               this, asCALL_CDECL);
  KyrnRegisterScriptString(m_engine);
  KyrnRegisterScriptArray(m_engine);
  KyrnRegisterScriptAny(m_engine);
  RegisterScriptMath(m_engine);
  m_buildHelper = std::make_unique<TKyrnScriptBuildHelper>(m_engine);
  m_buildHelper->RegisterGlobalFunction("int StrToInt(string &in)", KyrnFunction<&StrToInt>());
  m_buildHelper->RegisterGlobalFunction("string IntToStr(int)", KyrnFunction<&IntToStr>());
  m_buildHelper->RegisterGlobalFunction("float StrToFloat(string &in)", KyrnFunction<&StrToFloat>());
  m_buildHelper->RegisterGlobalFunction("string FloatToStr(float)", KyrnFunction<&FloatToStr>());
  m_buildHelper->RegisterGlobalFunction("int StrCmp(string &in, string &in)", KyrnFunction<&StrCmp>());
  m_buildHelper->RegisterGlobalFunction("int Round(float)", KyrnFunction<&Round>());
  KyrnRunScriptRegistrations(*this);
}

void KyrnRegisterScriptInstance(TKyrnScriptInstance& instance) {
  auto& host = static_cast<TKyrnScript&>(instance);
  TKyrnScriptBuildHelper& helper = host.BuildHelper();
  helper.RegisterType("ScriptInstance");
  helper.RegisterMethod("ScriptInstance", "void Print(const string &in)", KyrnMethod<&TKyrnScript::Print>());
  // GetResource needs the URI type; a package built without it still builds scripts.
  if (helper.Engine()->GetTypeInfoByName("URI") != nullptr) {
    helper.RegisterMethod("ScriptInstance", "URI@ GetResource(string)", KyrnMethod<&TKyrnScript::GetResource>());
  }
  helper.RegisterMethod("ScriptInstance", "void SetDelayedEvent(int delay, NotifyEvent@)",
                        KyrnMethod<&TKyrnScript::SetDelayedEvent>());
  helper.RegisterMethod("ScriptInstance", "void SetDelayedEvent(int delay, NotifyEvent@, Object@)",
                        KyrnMethod<&TKyrnScript::SetDelayedEventWithCaller>());
  helper.RegisterGlobalProperty("ScriptInstance Script", static_cast<TKyrnObject*>(&host));
}

KYRN_SCRIPT_REGISTRATION(kyrnOrderScriptInstance, KyrnRegisterScriptInstance)

TKyrnScript::~TKyrnScript() {
  // From here on no call starts, and nothing the script's last code asks for (a wait, a
  // window, a delayed event, a handler) is made.
  Close();
  EndScript();
  m_resourceStrings.reset();
  m_contextPool.reset();
  TKyrnScriptMemory::Close(m_memory);
  m_engine->ShutDownAndRelease();
  m_engine = nullptr;
  // The events hold no function any more (EndScript).
  m_events.clear();
  m_builder.reset();
  m_buildHelper.reset();
}

TKyrnScriptEndSteps& KyrnScriptEndSteps() {
  static TKyrnScriptEndSteps steps;
  return steps;
}

namespace {

void FreeScriptWindows(asIScriptEngine* engine) {
  if (KyrnScriptEndSteps().FreeWindows != nullptr) KyrnScriptEndSteps().FreeWindows(engine);
}

}  // namespace

void TKyrnScript::EndScript() {
  // The script's objects end while the host still stands: their destructors run on contexts
  // of the pool, as one script call under one time limit for all of them (what the closing
  // budget has left after the final call), and the controls they remove go before the host
  // does. The engine's own shutdown then finds nothing left.
  kyrn::ui::DeletionScope controlDeletions;
  const TKyrnScriptCallTime time(ClosingBudget());
  if (asIScriptModule* module = m_engine->GetModule(kModuleName, asGM_ONLY_IF_EXISTS)) KyrnDiscardEndingModule(module);
  KyrnCollectEndingGarbage(m_engine);
  // The windows the scripts opened go next, while the engine still holds the functions their
  // handlers keep; none of those handlers runs any more.
  FreeScriptWindows(m_engine);
  // The controls that outlive the host (the main container's, until the client frees it)
  // keep no handler into its engine.
  if (KyrnScriptEndSteps().ReleaseHandlers != nullptr) KyrnScriptEndSteps().ReleaseHandlers(m_engine);
  // Delayed events and the events of its controls still waiting never run against a destroyed
  // host: dropped in one pass each.
  m_delayedEvents->DropAll();
  KyrnDropTurnEventsOf(m_engine);
  // The client's events keep their holders until the host is gone (a destructor may still
  // reach them through a native), but no function.
  for (const auto& event : m_events) event->Function()->SetFunction(nullptr);
  // What the handlers and events held ends as well, then the objects the host kept for the
  // script and what their going let go of, and the (hidden) windows the destructors made go
  // after them.
  for (int round = 0; round < kKeptObjectRounds; ++round) {
    KyrnCollectEndingGarbage(m_engine);
    if (m_keptObjects.FreeAll() == 0) break;
  }
  FreeScriptWindows(m_engine);
}

void TKyrnScript::Close() {
  m_closing = true;
  m_closingBudget.Open();
  TKyrnScriptUserWait::EndWaitsOf(this);
}

void TKyrnScript::CloseBy(std::chrono::nanoseconds share, std::chrono::steady_clock::time_point end) {
  m_closingBudget.Limit(share, end);
  Close();
}

void TKyrnScript::RunFinalCall(const std::function<void()>& raise) {
  Close();
  m_finalCallPass = true;
  m_closingBudget.SetFinalCallRunning(true);
  raise();
  m_closingBudget.SetFinalCallRunning(false);
  m_finalCallPass = false;
}

bool TKyrnScript::AcceptsHandler(asIScriptFunction* function) {
  if (function == nullptr) return true;
  asIScriptEngine* engine = function->GetEngine();
  const TKyrnScript* host = FromEngine(engine);
  return engine != nullptr && (host == nullptr || !host->IsClosing());
}

void TKyrnScript::EndForMemory(int64_t measured) {
  const bool wasOpen = !m_closing;
  LogFormat("The script was ended: the heap holds %lld MiB more than when it started.",
            static_cast<long long>(measured >> 20));
  Close();
  if (wasOpen && m_memoryEndHandler) m_memoryEndHandler();
}

TKyrnScript* TKyrnScript::FromEngine(asIScriptEngine* engine) {
  return engine != nullptr ? static_cast<TKyrnScript*>(engine->GetUserData()) : nullptr;
}

void KyrnLogToScriptHost(asIScriptEngine* engine, const QString& text) {
  if (TKyrnScript* host = TKyrnScript::FromEngine(engine)) host->Log(text);
}

void KyrnEndScriptHostForMemory(asIScriptEngine* engine, long long measured) {
  if (TKyrnScript* host = TKyrnScript::FromEngine(engine)) host->EndForMemory(measured);
}

TKyrnScript* TKyrnScript::Active() {
  asIScriptContext* context = asGetActiveContext();
  return context != nullptr ? FromEngine(context->GetEngine()) : nullptr;
}

// ---- log ------------------------------------------------------------------------------------

void TKyrnScript::Log(const QString& text) {
  const QString line = text.size() > kLogCapacity ? text.left(kLogCapacity) : text;
  if (m_logHandler.Handler) {
    m_logHandler.Handler(m_logHandler.Prefix + line);
  } else {
    qCDebug(lcKyrnScript).noquote() << line;
  }
}

void TKyrnScript::LogFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const QString text = QString::vasprintf(format, args);
  va_end(args);
  Log(text);
}

void TKyrnScript::SetLogHandler(const TKyrnScriptLogHandler& handler) { m_logHandler = handler; }

void TKyrnScript::MessageCallback(const asSMessageInfo* message) {
  const char* word = message->type == asMSGTYPE_WARNING       ? "WARN"
                     : message->type == asMSGTYPE_INFORMATION ? "INFO"
                                                              : "ERR ";
  QString section = QString::fromUtf8(message->section != nullptr ? message->section : "");
  const QString script = QString::fromUtf8(m_scriptFileName);
  const int slash = script.lastIndexOf('/');
  if (slash >= 0) section.remove(script.left(slash + 1), Qt::CaseInsensitive);
  LogFormat("%s (%d, %d) : %s : %s", section.toUtf8().constData(), message->row, message->col, word,
            message->message != nullptr ? message->message : "");
}

// ---- building and running -------------------------------------------------------------------

bool TKyrnScript::StartNewModule(const QString&) {
  if (m_builder->StartNewModule(m_engine, kModuleName) < 0) {
    Log("Unrecoverable error while starting a new module.");
    return false;
  }
  m_builder->SetIncludeCallback(&IncludeCallback, this);
  return true;
}

QString TKyrnScript::ResourcesFolder() const {
  const QString script = QString::fromUtf8(m_scriptFileName);
  QString base = script;
  const int dot = script.lastIndexOf('.');
  if (dot > script.lastIndexOf('/')) base = script.left(dot);
  return base + ".velscriptresources/";
}

bool TKyrnScript::AddSectionFromFile(const std::string& fileName) {
  m_scriptFileName = fileName;
  const QString folder = ResourcesFolder();
  if (!fileName.empty() && QFileInfo(folder).isDir()) {
    if (TKyrnLanguagesMaker maker = KyrnScriptServices().MakeLanguages) {
      m_resourceStrings.reset(maker(*this, folder));
    }
  }
  if (m_builder->AddSectionFromFile(fileName.c_str()) < 0) {
    Log("Cannot add code section from file. Please correct the errors in the script and try again.");
    return false;
  }
  return true;
}

bool TKyrnScript::AddSectionFromMemory(const std::string& sectionName, const std::string& code) {
  if (m_builder->AddSectionFromMemory(sectionName.c_str(), code.c_str(), unsigned(code.size())) < 0) {
    Log("Cannot add code section from memory. Please correct the errors in the script and try again.");
    return false;
  }
  return true;
}

bool TKyrnScript::BuildModule() {
  if (m_builder->BuildModule() < 0) {
    Log("Cannot build code. Please correct the errors in the script and try again.");
    return false;
  }
  m_globalsState = kyrnGlobalsPending;
  Log("Script loaded and built successfully.");
  return true;
}

bool TKyrnScript::RunMain() {
  m_engine->SetUserData(this);
  asIScriptModule* module = m_engine->GetModule(kModuleName, asGM_ONLY_IF_EXISTS);
  // main never runs on globals left half made by a failed initialisation.
  if (module != nullptr && !InitializeGlobals(*module)) return false;
  asIScriptFunction* main = module != nullptr ? module->GetFunctionByDecl("void main()") : nullptr;
  if (main == nullptr) {
    Log("The script must have the function void main(). Please add it and try again.");
    return false;
  }
  TKyrnScriptFunction function;
  function.SetFunction(main);
  function.BeginCall();
  return function.Execute();
}

bool TKyrnScript::InitializeGlobals(asIScriptModule& module) {
  if (m_globalsState == kyrnGlobalsPending) {
    const bool ok = KyrnRunScriptCall(m_engine, [&module](asIScriptContext* context) {
      return module.ResetGlobalVars(context) >= 0 ? int(asEXECUTION_FINISHED) : int(context->GetState());
    });
    m_globalsState = ok ? kyrnGlobalsReady : kyrnGlobalsFailed;
  }
  return m_globalsState == kyrnGlobalsReady;
}

bool TKyrnScript::SetLanguage(const std::string& code) {
  return m_resourceStrings != nullptr && m_resourceStrings->SetLanguageCode(code);
}

std::string TKyrnScript::GetLanguage() {
  return m_resourceStrings != nullptr ? m_resourceStrings->GetLanguageCode() : std::string();
}

// ---- the client's registrations -------------------------------------------------------------

bool TKyrnScript::RegisterGlobalProperty(const std::string& declaration, void* address) {
  return m_buildHelper->RegisterGlobalProperty(declaration, address) >= 0;
}

void TKyrnScript::RegisterInterface(const std::string& name) { m_buildHelper->RegisterInterface(name); }

void TKyrnScript::RegisterObjectType(const std::string& type) { m_buildHelper->RegisterType(type); }

void TKyrnScript::RegisterDefaultFactory(const std::string& type, TKyrnScriptNative fn) {
  m_buildHelper->RegisterDefaultFactory(type, fn);
}

void TKyrnScript::RegisterFactory(const std::string& type, const std::string& declaration, TKyrnScriptNative fn) {
  m_buildHelper->RegisterFactory(type, declaration, fn);
}

void TKyrnScript::RegisterMethod(const std::string& type, const std::string& declaration, TKyrnScriptNative fn) {
  m_buildHelper->RegisterMethodObjLast(type, declaration, fn);
}

void TKyrnScript::RegisterReadOnlyProperty(const std::string& type, const std::string& name,
                                           const std::string& valueType, TKyrnScriptNative getter) {
  m_buildHelper->RegisterReadOnlyPropertyObjLast(type, name, valueType, getter);
}

void TKyrnScript::RegisterProperty(const std::string& type, const std::string& name, const std::string& valueType,
                                   TKyrnScriptNative getter, TKyrnScriptNative setter) {
  m_buildHelper->RegisterPropertyObjLast(type, name, valueType, getter, setter);
}

void TKyrnScript::RegisterEnum(const std::string& name) { m_buildHelper->RegisterEnum(name); }

void TKyrnScript::RegisterEnumValue(const std::string& enumName, const std::string& name, int value) {
  m_buildHelper->RegisterEnumValue(enumName, name, value);
}

void TKyrnScript::RegisterImplicitCast(const std::string& type, const std::string& target, TKyrnScriptNative fn) {
  m_buildHelper->RegisterImplicitCast(type, target, fn);
}

void TKyrnScript::RegisterFuncdef(const std::string& declaration) { m_buildHelper->RegisterFuncdef(declaration); }

TKyrnScriptFunctionInstance* TKyrnScript::RegisterEvent(const std::string& type, const std::string& declaration,
                                                        const std::string& eventName) {
  m_buildHelper->RegisterFuncdef(declaration);
  const size_t blank = declaration.find(' ');
  const size_t open = blank == std::string::npos ? std::string::npos : declaration.find('(', blank);
  std::string funcdef = blank == std::string::npos ? std::string()
                                                   : declaration.substr(blank + 1, open == std::string::npos
                                                                                       ? std::string::npos
                                                                                       : open - blank - 1);
  m_buildHelper->RegisterRefProperty(type, eventName, funcdef + "@", KyrnGeneric<&GetEventProperty>(),
                                     KyrnGeneric<&SetEventProperty>());
  m_events.push_back(std::make_unique<TKyrnScriptEvent>(type, eventName));
  return m_events.back()->Function();
}

TKyrnScriptFunction* TKyrnScript::FindEvent(const std::string& typeName, const std::string& eventName) {
  for (const auto& event : m_events) {
    if (event->Matches(typeName, eventName)) return event->Function();
  }
  return nullptr;
}

// ---- ScriptInstance -------------------------------------------------------------------------

void TKyrnScript::Print(const std::string& text) { LogFormat("%s", text.c_str()); }

QString TKyrnScript::ResolveResource(const std::string& name) const {
  if (m_scriptFileName.empty()) throw TKyrnScriptException("The script has no resources folder.");
  QString script = QString::fromUtf8(m_scriptFileName);
  script.replace(".velscript", ".velscriptresources", Qt::CaseInsensitive);
  const QString folder = script + '/';
  const QString relative = QString::fromUtf8(name).replace('\\', '/');
  const QString path = folder + relative;
  if (!IsPlainRelativeName(relative) || !IsInside(Canonical(path), Canonical(script))) {
    throw TKyrnScriptException("The resource name must name a file inside the script's resources folder.");
  }
  return path;
}

TKyrnObject* TKyrnScript::GetResource(const std::string& name) {
  const QString path = ResolveResource(name);
  TKyrnURIMaker maker = KyrnScriptServices().MakeURI;
  if (maker == nullptr) throw TKyrnScriptException("URI objects are not available.");
  return maker(path);
}

void TKyrnScript::SetDelayedEvent(int delay, asIScriptFunction* function) {
  SetDelayedEventWithCaller(delay, function, nullptr);
}

void TKyrnScript::SetDelayedEventWithCaller(int delay, asIScriptFunction* function, TKyrnObject* caller) {
  if (m_closing) {
    Log("SetDelayedEvent: the script is ending; the event is not set.");
    return;
  }
  if (delay < 0) {
    LogFormat("SetDelayedEvent: the negative delay %d is ignored.", delay);
    return;
  }
  if (!AcceptsHandler(function)) return;
  m_delayedEvents->Set(delay, function, true, caller);
}

void TKyrnScript::DelayedEventsDeleter::operator()(TKyrnDelayedEvents* events) const {
  if (events->thread() == QThread::currentThread()) {
    delete events;
  } else {
    events->deleteLater();
  }
}
