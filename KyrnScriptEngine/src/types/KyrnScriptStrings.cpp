/*
 * Loads per-language string tables from strings.xml files and exposes them to AngelScript scripts.
 * The strings.xml at the root of the folder becomes language 0, the default, and each subfolder's
 * file is checked against it; every default string then becomes a member of the ScriptStrings
 * type, served by one shared native that looks the name up in the current language. A global
 * Localization object lets scripts read and switch the language. One TKyrnScriptResourceStrings
 * per engine is kept in the engine's user data, created on the first MakeLanguages call and
 * reloaded on later ones.
 */
#include "types/KyrnScriptStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <memory>
#include <unordered_set>

#include "KyrnFileAccess.h"
#include "core/KyrnScript.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptServices.h"
#include "base/KyrnStringFormat.h"

using AngelScript::asDWORD;
using AngelScript::asUINT;

namespace {

constexpr const char* kStringsType = "ScriptStrings";
constexpr const char* kLocalizationType = "ScriptLocalization";
const QString kStringsFile = QStringLiteral("strings.xml");

QString Utf8(const std::string& text) { return QString::fromUtf8(text); }

// The generic's object is the registered global, which RegisterTypes binds to this instance, so
// every native here reads the same tables.
TKyrnScriptResourceStrings& Self(asIScriptGeneric* gen) {
  return *static_cast<TKyrnScriptResourceStrings*>(gen->GetObject());
}

void ReturnString(asIScriptGeneric* gen, const QString& text) {
  new (gen->GetAddressOfReturnLocation()) std::string(text.toUtf8().toStdString());
}

// The one native of every ScriptStrings member: the member's name says which string.
void StringMember(asIScriptGeneric* gen) {
  // A string without placeholders is declared as a property: only that one "get_" in front
  // is not part of its name.
  const int count = gen->GetArgCount();
  std::string name = gen->GetFunction()->GetName();
  // A zero-argument member without "get_" is not stripped, though Declaration never produces one.
  if (count == 0 && name.starts_with("get_")) name.erase(0, 4);
  QString value = Self(gen).Lookup(name);
  if (count > 0) {
    std::vector<KyrnFormatArg> args;
    // Arguments past kMaxParameters are dropped, matching the cap Declaration applies when it
    // builds the signature.
    for (int i = 0; i < count && i < TKyrnScriptResourceStrings::kMaxParameters; ++i) {
      // Declaration only ever emits int or float parameters, so anything that is not float is read
      // as a 32-bit int.
      if (gen->GetArgTypeId(asUINT(i)) == AngelScript::asTYPEID_FLOAT) {
        args.push_back(KyrnFormatArg::Real(gen->GetArgFloat(asUINT(i))));
      } else {
        args.push_back(KyrnFormatArg::Int(int32_t(gen->GetArgDWord(asUINT(i)))));
      }
    }
    value = KyrnFormat(value, args);
  }
  ReturnString(gen, value);
}

void ScriptGetLanguageCount(asIScriptGeneric* gen) { gen->SetReturnDWord(asDWORD(Self(gen).GetLanguageCount())); }
void ScriptGetLanguageIndex(asIScriptGeneric* gen) { gen->SetReturnDWord(asDWORD(Self(gen).GetLanguageIndex())); }
// The bool from SetLanguageIndex is discarded, so an out-of-range index from a script changes
// nothing and reports nothing.
void ScriptSetLanguageIndex(asIScriptGeneric* gen) { Self(gen).SetLanguageIndex(int(gen->GetArgDWord(0))); }
void ScriptGetLanguageCode(asIScriptGeneric* gen) { ReturnString(gen, Utf8(Self(gen).GetLanguageCode())); }
void ScriptSetLanguageCode(asIScriptGeneric* gen) {
  Self(gen).SetLanguageCode(*static_cast<const std::string*>(gen->GetArgObject(0)));
}
void ScriptGetLanguageName(asIScriptGeneric* gen) { ReturnString(gen, Self(gen).GetLanguageName()); }
void ScriptGetStrings(asIScriptGeneric* gen) { gen->SetReturnAddress(Self(gen).GetStrings()); }

// A strings file inside the folder, also once links are followed.
bool InsideFolder(const QString& file, const QString& folder) {
  // Both paths are resolved first, so a link inside the folder that points outside it is refused.
  return TKyrnFileAccess::IsInside(TKyrnFileAccess::Resolve(file), TKyrnFileAccess::Resolve(folder));
}

// The message carries the reader's line number and error text, and the throw leaves LoadLanguage
// before the language is stored.
[[noreturn]] void Malformed(const QString& file, const QXmlStreamReader& xml) {
  throw TKyrnScriptResourceError(QString("%1 is not a valid strings file (line %2: %3)")
                                     .arg(file)
                                     .arg(xml.lineNumber())
                                     .arg(xml.errorString())
                                     .toStdString());
}

}  // namespace

const char* const TKyrnScriptResourceStrings::kNotFound = "!!NOTFOUND!!";

const TKyrnScriptResourceString* TKyrnScriptResourceLanguage::Find(const std::string& name) const {
  for (const TKyrnScriptResourceString& string : Strings) {
    if (string.Name == name) return &string;
  }
  return nullptr;
}

// With no languages the constructor only logs and registers no types, leaving scripts without
// Localization or ScriptStrings.
TKyrnScriptResourceStrings::TKyrnScriptResourceStrings(TKyrnScript& host, const QString& folder) : m_host(host) {
  LoadAll(folder);
  if (m_languages.empty()) {
    m_host.Log("  ** WARNING ** No language ressources for this script, no localization class registered");
    return;
  }
  RegisterTypes();
  RegisterStrings();
}

void TKyrnScriptResourceStrings::Reload(const QString& folder) {
  // The old tables are moved aside so that a load that throws puts them back unchanged before
  // rethrowing.
  std::vector<TKyrnScriptResourceLanguage> previous = std::move(m_languages);
  m_languages.clear();
  try {
    LoadAll(folder);
  } catch (...) {
    m_languages = std::move(previous);
    throw;
  }
  // An empty reload keeps the members already registered, but m_current of -1 sends every lookup
  // to its "!!name" fallback.
  if (m_languages.empty()) {
    m_current = -1;
    m_host.Log("  ** WARNING ** No language ressources for this script, no localization class registered");
    return;
  }
  // RegisterStrings skips names it has registered before, so a reload only adds members for new
  // default strings.
  if (!m_registered) RegisterTypes();
  RegisterStrings();
}

void TKyrnScriptResourceStrings::LoadAll(const QString& folder) {
  // The folder is joined with no separator, so it is expected to end in '/'; the root file is
  // loaded first so it becomes the default.
  LoadLanguage(folder, folder + kStringsFile);
  const QDir dir(folder);
  // Subfolders are read in name order, which fixes the index of each non-default language.
  const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.fileName().startsWith('.')) continue;
    LoadLanguage(folder, folder + entry.fileName() + '/' + kStringsFile);
  }
  m_current = m_languages.empty() ? -1 : 0;
}

void TKyrnScriptResourceStrings::LoadLanguage(const QString& folder, const QString& path) {
  QFile file(path);
  // A missing, unreadable or outside-the-folder file is skipped without error, while an oversized
  // one throws.
  if (!QFileInfo(path).isFile() || !InsideFolder(path, folder) || !file.open(QIODevice::ReadOnly)) return;
  if (file.size() > kMaxFileSize) {
    throw TKyrnScriptResourceError(path.toStdString() + " is too large for a strings file");
  }
  QXmlStreamReader xml(&file);
  // The root element supplies the language's code and name attributes.
  if (!xml.readNextStartElement()) Malformed(path, xml);

  TKyrnScriptResourceLanguage language;
  language.Code = xml.attributes().value("code").toString().toUtf8().toStdString();
  language.Name = xml.attributes().value("name").toString();
  // While the default itself is being loaded this is null, so every name is accepted; the pointer
  // is not used after the push_back below.
  const TKyrnScriptResourceLanguage* defaults = m_languages.empty() ? nullptr : &m_languages.front();
  // Names seen so far, for lookups that stay fast however many strings a file holds.
  std::unordered_set<std::string> defaultNames;
  if (defaults != nullptr) {
    for (const TKyrnScriptResourceString& string : defaults->Strings) defaultNames.insert(string.Name);
  }
  std::unordered_set<std::string> names;
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("string")) {
      xml.skipCurrentElement();
      continue;
    }
    const std::string name = xml.attributes().value("name").toString().toUtf8().toStdString();
    const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
    if (xml.hasError()) break;
    // A name unknown to the default is dropped, since no script member exists for it.
    if (defaults != nullptr && !defaultNames.contains(name)) {
      m_host.Log("KyrnScriptResources Error: string undefined in default language is ignored (" + Utf8(name) +
                 ": " + text + ")");
    } else if (names.contains(name)) {
      m_host.Log("KyrnScriptResources Warning: string " + Utf8(name) + " is defined several times in language " +
                 Utf8(language.Code) + "-" + language.Name);
    } else {
      if (language.Strings.size() >= size_t(kMaxStrings)) {
        throw TKyrnScriptResourceError(path.toStdString() + " holds more strings than a strings file may");
      }
      names.insert(name);
      language.Strings.push_back({name, text});
    }
  }
  // The rest of the document must be well-formed too.
  while (!xml.atEnd() && !xml.hasError()) xml.readNext();
  if (xml.hasError()) Malformed(path, xml);

  if (defaults != nullptr) {
    for (const TKyrnScriptResourceString& string : defaults->Strings) {
      if (!names.contains(string.Name)) {
        m_host.Log("KyrnScriptResources Warning: string " + Utf8(string.Name) + " undefined in language " +
                   Utf8(language.Code) + "-" + language.Name);
      }
    }
  }
  m_languages.push_back(std::move(language));
}

std::string TKyrnScriptResourceStrings::Declaration(const TKyrnScriptResourceString& string) {
  std::string parameters;
  int count = 0;
  const QString& value = string.Value;
  // Each %d or %f adds one parameter and the scan jumps past its letter; "Got %d of %f" gives
  // "string Name(int var1,float var2)".
  for (int i = 0; i + 1 < value.size() && count < kMaxParameters; ++i) {
    if (value[i] != '%' || (value[i + 1] != 'd' && value[i + 1] != 'f')) continue;
    ++count;
    if (!parameters.empty()) parameters += ',';
    parameters += (value[i + 1] == 'd' ? "int var" : "float var") + std::to_string(count);
    ++i;
  }
  // A string with no placeholders becomes a read-only property, which is why StringMember strips
  // "get_".
  if (count == 0) return "string get_" + string.Name + "()";
  return "string " + string.Name + "(" + parameters + ")";
}

void TKyrnScriptResourceStrings::RegisterTypes() {
  TKyrnScriptBuildHelper& helper = m_host.BuildHelper();
  asIScriptEngine* engine = helper.Engine();
  helper.RegisterType(kStringsType);
  // Registered as a handle-less reference type, so scripts cannot create or hold one and reach it
  // only through the global below.
  engine->RegisterObjectType(kLocalizationType, 0, AngelScript::asOBJ_REF | AngelScript::asOBJ_NOHANDLE);
  helper.RegisterMethod(kLocalizationType, "int get_LanguageCount()", KyrnGeneric<&ScriptGetLanguageCount>());
  helper.RegisterMethod(kLocalizationType, "int get_LanguageIndex()", KyrnGeneric<&ScriptGetLanguageIndex>());
  helper.RegisterMethod(kLocalizationType, "void set_LanguageIndex(int)", KyrnGeneric<&ScriptSetLanguageIndex>());
  helper.RegisterMethod(kLocalizationType, "string get_LanguageCode()", KyrnGeneric<&ScriptGetLanguageCode>());
  helper.RegisterMethod(kLocalizationType, "void set_LanguageCode(string)", KyrnGeneric<&ScriptSetLanguageCode>());
  helper.RegisterMethod(kLocalizationType, "string get_LanguageName()", KyrnGeneric<&ScriptGetLanguageName>());
  helper.RegisterMethod(kLocalizationType, "ScriptStrings@ get_Strings()", KyrnGeneric<&ScriptGetStrings>());
  // The global is bound to this object's address, so the object must live as long as the engine
  // does.
  helper.RegisterGlobalProperty("ScriptLocalization Localization", this);
  m_registered = true;
}

void TKyrnScriptResourceStrings::RegisterStrings() {
  TKyrnScriptBuildHelper& helper = m_host.BuildHelper();
  // Only default-language names become members; each uses the same native, which recovers the name
  // from the called function.
  for (const TKyrnScriptResourceString& string : m_languages.front().Strings) {
    if (!m_registeredNames.insert(string.Name).second) continue;
    helper.RegisterMethod(kStringsType, Declaration(string), KyrnGeneric<&StringMember>());
  }
}

QString TKyrnScriptResourceStrings::FindString(const TKyrnScriptResourceLanguage& language,
                                               const std::string& name) const {
  const TKyrnScriptResourceString* string = language.Find(name);
  return string != nullptr ? string->Value : QString::fromLatin1(kNotFound);
}

QString TKyrnScriptResourceStrings::GetString(int languageIndex, const std::string& name) const {
  // m_current of -1 lands here and yields kNotFound, so Lookup falls back to the default.
  if (languageIndex < 0 || languageIndex >= GetLanguageCount()) return QString::fromLatin1(kNotFound);
  return FindString(m_languages[size_t(languageIndex)], name);
}

bool TKyrnScriptResourceStrings::SetLanguageIndex(int index) {
  if (index < 0 || index >= GetLanguageCount()) return false;
  m_current = index;
  return true;
}

std::string TKyrnScriptResourceStrings::GetLanguageCode() const {
  return m_current >= 0 && m_current < GetLanguageCount() ? m_languages[size_t(m_current)].Code : std::string();
}

bool TKyrnScriptResourceStrings::SetLanguageCode(const std::string& code) {
  // The first language whose code matches wins; an unknown code leaves the current language as it
  // was.
  for (size_t i = 0; i < m_languages.size(); ++i) {
    if (m_languages[i].Code == code) {
      m_current = int(i);
      return true;
    }
  }
  return false;
}

QString TKyrnScriptResourceStrings::GetLanguageName() const {
  return m_current >= 0 && m_current < GetLanguageCount() ? m_languages[size_t(m_current)].Name : QString();
}

QString TKyrnScriptResourceStrings::Lookup(const std::string& name) {
  const QString notFound = QString::fromLatin1(kNotFound);
  QString value = GetString(m_current, name);
  // A string whose real text equals kNotFound is treated as missing.
  if (value != notFound) return value;
  const QString language = Utf8(GetLanguageCode()) + "-" + GetLanguageName();
  // Index 0 is the default because LoadAll reads the root strings.xml first.
  value = GetString(0, name);
  if (value != notFound) {
    m_host.Log("String " + Utf8(name) + " undefined in language " + language + ", using default language");
    return value;
  }
  m_host.Log("String " + Utf8(name) + " undefined in both language " + language + " and the default language");
  // The "!!" prefix marks the missing string visibly in script output rather than failing the
  // call.
  return "!!" + Utf8(name);
}

namespace {

// The engine user-data slot that owns a host's strings ("KYRS"): the script types point at
// the object, so it lives as long as the engine, whatever the host does with its view.
constexpr AngelScript::asPWORD kStringsSlot = 0x4B595253;

// Installed as the engine cleanup callback for this slot, so the strings are deleted with the
// engine.
void ReleaseStrings(asIScriptEngine* engine) {
  delete static_cast<TKyrnScriptResourceStrings*>(engine->GetUserData(kStringsSlot));
}

// The host's view of the strings.
class LanguagesView final : public TKyrnScriptLanguages {
 public:
  explicit LanguagesView(TKyrnScriptResourceStrings& strings) : m_strings(strings) {}
  bool SetLanguageCode(const std::string& code) override { return m_strings.SetLanguageCode(code); }
  std::string GetLanguageCode() const override { return m_strings.GetLanguageCode(); }

 private:
  TKyrnScriptResourceStrings& m_strings;
};

TKyrnScriptLanguages* MakeLanguages(TKyrnScriptInstance& instance, const QString& folder) {
  auto& host = static_cast<TKyrnScript&>(instance);
  asIScriptEngine* engine = host.Engine();
  auto* strings = static_cast<TKyrnScriptResourceStrings*>(engine->GetUserData(kStringsSlot));
  if (strings == nullptr) {
    // The unique_ptr frees the object if construction throws; ownership passes to the engine only
    // after it succeeds.
    auto made = std::make_unique<TKyrnScriptResourceStrings>(host, folder);
    strings = made.release();
    engine->SetUserData(strings, kStringsSlot);
    engine->SetEngineUserDataCleanupCallback(&ReleaseStrings, kStringsSlot);
  } else {
    // A later call on the same engine reloads the existing object in place, keeping the addresses
    // registered with the script types valid.
    strings->Reload(folder);
  }
  // A new view is returned on each call, and every view on one engine refers to the same strings
  // object.
  return new LanguagesView(*strings);
}

// The comma expression installs MakeLanguages during static initialization and keeps true so there
// is a value to initialize with.
const bool kLanguagesMakerInstalled = (KyrnScriptServices().MakeLanguages = &MakeLanguages, true);

}  // namespace
