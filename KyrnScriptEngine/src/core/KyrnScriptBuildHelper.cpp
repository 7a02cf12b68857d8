/*
 * Registers the package's native types, methods, properties, factories, funcdefs, casts and enums
 * with an AngelScript engine, binding every native through the generic calling convention. It also
 * provides the helpers natives use when objects cross into script: reading arguments, releasing
 * handle arguments, handing out returned objects and checking that a raw pointer still names a
 * live object. The behaviours of counted and collected types look an object up in TKyrnLiveObjects
 * first, so handles to an object native code destroyed count nothing. Registrars added with
 * KyrnAddScriptRegistration go into one process-wide list, and KyrnRunScriptRegistrations runs
 * them for a host, sorted by order and then by name.
 */
#include "KyrnScriptBuildHelper.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/KyrnScript.h"

using namespace AngelScript;

namespace kyrn_script_detail {

// Texts set as script exceptions; CheckRawObject below throws the second one.
const char* const kAppExceptionText = "Caught an exception from the application";
const char* const kDeadObjectText = "Access to a destroyed object";
const char* const kWrongObjectText = "Access to an object of another type";

// Sets the exception only when a script context is active on this thread; called outside a script
// call it does nothing.
void SetScriptException(const char* text) noexcept {
  if (asIScriptContext* context = asGetActiveContext()) context->SetException(text);
}

// For a reference parameter (&in, &out or &inout, all covered by asTM_INOUTREF) this gives the
// address the reference points at; for any other parameter it gives the object pointer the
// argument carries.
void* ArgAddress(asIScriptGeneric* gen, unsigned i) {
  asDWORD flags = 0;
  gen->GetFunction()->GetParam(i, nullptr, &flags);
  if ((flags & asTM_INOUTREF) != 0) return gen->GetArgAddress(i);
  return gen->GetArgObject(i);
}

// Gives back one reference for each counted handle the generic call received by value, skipping
// null handles.
void ReleaseHandleArgs(asIScriptGeneric* gen) noexcept {
  asIScriptFunction* function = gen->GetFunction();
  asIScriptEngine* engine = gen->GetEngine();
  for (asUINT i = 0; i < function->GetParamCount(); ++i) {
    int typeId = 0;
    asDWORD flags = 0;
    function->GetParam(i, &typeId, &flags);
    // Reference parameters and values that are not handles are skipped.
    if ((flags & asTM_INOUTREF) != 0 || (typeId & asTYPEID_OBJHANDLE) == 0) continue;
    asITypeInfo* type = engine->GetTypeInfoById(typeId);
    // A type registered asOBJ_NOCOUNT has no release behaviour, so nothing is released for it.
    if (type == nullptr || (type->GetFlags() & asOBJ_NOCOUNT) != 0) continue;
    void* object = gen->GetArgObject(i);
    if (object == nullptr) continue;
    // A funcdef handle points at an asIScriptFunction, which is released through its own Release
    // rather than through the engine.
    if (type->GetFuncdefSignature() != nullptr) {
      static_cast<asIScriptFunction*>(object)->Release();
    } else {
      engine->ReleaseScriptObject(object, type);
    }
  }
}

void HandOutObject(asIScriptGeneric* gen, TKyrnObject* object) noexcept {
  // A native may hand out what a list still names after native code destroyed it: the script's
  // handle is then stale, and nothing of the object is touched.
  if (object == nullptr || !TKyrnLiveObjects::IsLive(object)) return;
  // The declared return type decides the path: a handle to a counted type takes a script
  // reference, and anything else takes none.
  asDWORD flags = 0;
  const int typeId = gen->GetFunction()->GetReturnTypeId(&flags);
  asITypeInfo* type = (typeId & asTYPEID_OBJHANDLE) != 0 ? gen->GetEngine()->GetTypeInfoById(typeId) : nullptr;
  if (type != nullptr && (type->GetFlags() & asOBJ_NOCOUNT) == 0) {
    // The collector takes a reference of its own.
    if ((type->GetFlags() & asOBJ_GC) != 0 && object->EnterScriptCollector()) {
      gen->GetEngine()->NotifyGarbageCollectorOfNewObject(object, type);
    }
    // This is the reference the returned handle holds, and ReleaseScriptRef gives it back.
    object->ScriptAddRef();
  } else if (object->IsScriptOwned()) {
    // Nothing tells any more when the script lets go of it: its host keeps it.
    object->KeepForScript();
    // When the engine belongs to no TKyrnScript host, the object is only marked as kept and is put
    // on no list.
    if (TKyrnScript* host = TKyrnScript::FromEngine(gen->GetEngine())) host->KeptObjects().Keep(object);
  }
}

// Natives call this before dereferencing a pointer that came from script; an address absent from
// the live set becomes a TKyrnScriptException.
void CheckRawObject(const void* object) {
  if (!TKyrnLiveObjects::IsLive(object)) throw TKyrnScriptException(kDeadObjectText);
}

}  // namespace kyrn_script_detail

namespace {

// The pointer stays valid for as long as the string argument, which outlives each engine call
// below.
const char* Text(const std::string& text) { return text.c_str(); }  // never null

// Number of parameters of a declaration (top-level commas between its outer parentheses).
int ParameterCount(const std::string& declaration) {
  const size_t open = declaration.find('(');
  const size_t close = declaration.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) return 0;
  const std::string inside = declaration.substr(open + 1, close - open - 1);
  // Blank text or "void" between the parentheses means there are no parameters.
  if (inside.find_first_not_of(" \t") == std::string::npos || inside == "void") return 0;
  // Example: for "T@ f(map<int, int> a, int b)", the comma inside <...> sits at depth 1 and is
  // skipped, while the one after "a" sits at depth 0, so the count is 2.
  int depth = 0;
  int count = 1;
  for (char c : inside) {
    if (c == '<' || c == '(' || c == '[') ++depth;
    if (c == '>' || c == ')' || c == ']') --depth;
    if (c == ',' && depth == 0) ++count;
  }
  return count;
}

// The name of a funcdef declaration: after the first blank up to the first "(" after it.
std::string FuncdefName(const std::string& declaration) {
  const size_t blank = declaration.find(' ');
  if (blank == std::string::npos) return {};
  const size_t open = declaration.find('(', blank);
  // Without a "(", the name runs to the end of the declaration.
  std::string name = declaration.substr(blank + 1, open == std::string::npos ? std::string::npos
                                                                               : open - blank - 1);
  // Example: "Object @Caller(int)" yields "@Caller" here and "Caller" once the leading '@' is
  // stripped; "void NotifyEvent(Object @Caller)" yields "NotifyEvent".
  name.erase(0, name.find_first_not_of(" @&"));
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

}  // namespace

// The engine calls no AddRef or Release for this type, so the lifetime of its objects stays with
// native code or with the host's kept list (see HandOutObject). The result is the engine's type
// id, or a negative error code.
int TKyrnScriptBuildHelper::RegisterType(const std::string& type) {
  return m_engine->RegisterObjectType(Text(type), 0, asOBJ_REF | asOBJ_NOCOUNT);
}

namespace {

// The behaviours of the counted types. The engine still holds handles to an object native
// code destroyed: they count nothing.
void AddScriptRef(asIScriptGeneric* gen) {
  if (TKyrnObject* object = KyrnLiveObject<TKyrnObject>(gen->GetObject())) object->ScriptAddRef();
}

void ReleaseScriptRef(asIScriptGeneric* gen) {
  if (TKyrnObject* object = KyrnLiveObject<TKyrnObject>(gen->GetObject())) object->ScriptRelease();
}

}  // namespace

// The behaviours are registered only if the type itself registered; their own results are dropped,
// and only the type's result is returned.
int TKyrnScriptBuildHelper::RegisterCountedType(const std::string& type) {
  const int result = m_engine->RegisterObjectType(Text(type), 0, asOBJ_REF);
  if (result < 0) return result;
  m_engine->RegisterObjectBehaviour(Text(type), asBEHAVE_ADDREF, "void f()", asFUNCTION(AddScriptRef), asCALL_GENERIC);
  m_engine->RegisterObjectBehaviour(Text(type), asBEHAVE_RELEASE, "void f()", asFUNCTION(ReleaseScriptRef),
                                    asCALL_GENERIC);
  return result;
}

namespace {

// The collector's behaviours. An object the host keeps counts one reference more than its
// handles, so that the collector never takes it for garbage; a destroyed one counts only the
// collector's, which then lets go of it.
void CollectedRefCount(asIScriptGeneric* gen) {
  const TKyrnObject* object = KyrnLiveObject<TKyrnObject>(gen->GetObject());
  // Worked example with 2 script references: an object whose IsScriptOwned is false reports 3 and
  // one whose IsScriptOwned is true reports 2, while a destroyed object always reports 1.
  const int count = object == nullptr ? 1 : object->ScriptRefCount() + (object->IsScriptOwned() ? 0 : 1);
  gen->SetReturnDWord(asDWORD(count));
}

// ScriptRelease clears this mark, which is how the collector learns that the object was touched
// after it set the mark.
void SetCollectedMark(asIScriptGeneric* gen) {
  if (TKyrnObject* object = KyrnLiveObject<TKyrnObject>(gen->GetObject())) object->SetScriptMark();
}

void CollectedMark(asIScriptGeneric* gen) {
  const TKyrnObject* object = KyrnLiveObject<TKyrnObject>(gen->GetObject());
  // A destroyed object always reads as marked, that is, as untouched since the collector marked
  // it.
  gen->SetReturnByte(object == nullptr || object->ScriptMark() ? 1 : 0);
}

}  // namespace

// Registered the same way as a counted type, plus the collector's behaviours; `enumerate` and
// `release` are the type's own natives for reporting and dropping the handles it holds.
int TKyrnScriptBuildHelper::RegisterCollectedType(const std::string& type, asGENFUNC_t enumerate,
                                                  asGENFUNC_t release) {
  const int result = m_engine->RegisterObjectType(Text(type), 0, asOBJ_REF | asOBJ_GC);
  if (result < 0) return result;
  m_engine->RegisterObjectBehaviour(Text(type), asBEHAVE_ADDREF, "void f()", asFUNCTION(AddScriptRef), asCALL_GENERIC);
  m_engine->RegisterObjectBehaviour(Text(type), asBEHAVE_RELEASE, "void f()", asFUNCTION(ReleaseScriptRef),
                                    asCALL_GENERIC);
  m_engine->RegisterObjectBehaviour(Text(type), asBEHAVE_GETREFCOUNT, "int f()", asFUNCTION(CollectedRefCount),
                                    asCALL_GENERIC);
  m_engine->RegisterObjectBehaviour(Text(type), asBEHAVE_SETGCFLAG, "void f()", asFUNCTION(SetCollectedMark),
                                    asCALL_GENERIC);
  m_engine->RegisterObjectBehaviour(Text(type), asBEHAVE_GETGCFLAG, "bool f()", asFUNCTION(CollectedMark),
                                    asCALL_GENERIC);
  m_engine->RegisterObjectBehaviour(Text(type), asBEHAVE_ENUMREFS, "void f(int&in)", asFUNCTION(enumerate),
                                    asCALL_GENERIC);
  m_engine->RegisterObjectBehaviour(Text(type), asBEHAVE_RELEASEREFS, "void f(int&in)", asFUNCTION(release),
                                    asCALL_GENERIC);
  return result;
}

int TKyrnScriptBuildHelper::RegisterInterface(const std::string& name) {
  return m_engine->RegisterInterface(Text(name));
}

// Example: for type "Button", the declaration becomes "Button@ Button()".
int TKyrnScriptBuildHelper::RegisterDefaultFactory(const std::string& type, TKyrnScriptNative fn) {
  return RegisterFactory(type, type + "@ " + type + "()", fn);
}

// A one-parameter factory gets "explicit" appended so that the engine never uses it as an implicit
// conversion. For example, "Foo@ Foo(int)" becomes "Foo@ Foo(int) explicit", while "Foo@ Foo(int,
// int)" and a declaration that already contains the word stay unchanged.
int TKyrnScriptBuildHelper::RegisterFactory(const std::string& type, const std::string& declaration,
                                            TKyrnScriptNative fn) {
  std::string full = declaration;
  if (ParameterCount(declaration) == 1 && declaration.find("explicit") == std::string::npos) {
    full += " explicit";
  }
  return m_engine->RegisterObjectBehaviour(Text(type), asBEHAVE_FACTORY, Text(full), asFUNCTION(fn),
                                           asCALL_GENERIC);
}

// Makes the same engine call as RegisterMethod, passing the declaration and the generic native
// through unchanged.
int TKyrnScriptBuildHelper::RegisterMethodObjLast(const std::string& type, const std::string& declaration,
                                                  TKyrnScriptNative fn) {
  return m_engine->RegisterObjectMethod(Text(type), Text(declaration), asFUNCTION(fn), asCALL_GENERIC);
}

// A property becomes a pair of accessor methods: name "Width" with type "int" gives "int
// get_Width()" and "void set_Width(int)". Both registration results are dropped.
void TKyrnScriptBuildHelper::RegisterPropertyObjLast(const std::string& type, const std::string& name,
                                                     const std::string& valueType, TKyrnScriptNative getter,
                                                     TKyrnScriptNative setter) {
  RegisterMethodObjLast(type, valueType + " get_" + name + "()", getter);
  RegisterMethodObjLast(type, "void set_" + name + "(" + valueType + ")", setter);
}

void TKyrnScriptBuildHelper::RegisterReadOnlyPropertyObjLast(const std::string& type, const std::string& name,
                                                             const std::string& valueType,
                                                             TKyrnScriptNative getter) {
  RegisterMethodObjLast(type, valueType + " get_" + name + "()", getter);
}

int TKyrnScriptBuildHelper::RegisterMethod(const std::string& type, const std::string& declaration,
                                           TKyrnScriptNative fn) {
  return m_engine->RegisterObjectMethod(Text(type), Text(declaration), asFUNCTION(fn), asCALL_GENERIC);
}

void TKyrnScriptBuildHelper::RegisterProperty(const std::string& type, const std::string& name,
                                              const std::string& valueType, TKyrnScriptNative getter,
                                              TKyrnScriptNative setter) {
  RegisterMethod(type, valueType + " get_" + name + "()", getter);
  RegisterMethod(type, "void set_" + name + "(" + valueType + ")", setter);
}

void TKyrnScriptBuildHelper::RegisterReadOnlyProperty(const std::string& type, const std::string& name,
                                                      const std::string& valueType, TKyrnScriptNative getter) {
  RegisterMethod(type, valueType + " get_" + name + "()", getter);
}

// Unlike RegisterProperty, the setter takes its value by "&in", as in "void set_Text(string &in)".
void TKyrnScriptBuildHelper::RegisterRefProperty(const std::string& type, const std::string& name,
                                                 const std::string& valueType, TKyrnScriptNative getter,
                                                 TKyrnScriptNative setter) {
  RegisterMethod(type, valueType + " get_" + name + "()", getter);
  RegisterMethod(type, "void set_" + name + "(" + valueType + " &in)", setter);
}

// Registered exactly like a read-only property, with a getter only.
void TKyrnScriptBuildHelper::RegisterReadOnlyRefProperty(const std::string& type, const std::string& name,
                                                         const std::string& valueType,
                                                         TKyrnScriptNative getter) {
  RegisterReadOnlyProperty(type, name, valueType, getter);
}

int TKyrnScriptBuildHelper::RegisterFuncdef(const std::string& declaration) {
  const std::string name = FuncdefName(declaration);
  // The engine of this version aborts on a second registration of one funcdef.
  for (asUINT i = 0; !name.empty() && i < m_engine->GetFuncdefCount(); ++i) {
    asITypeInfo* funcdef = m_engine->GetFuncdefByIndex(i);
    if (funcdef != nullptr && funcdef->GetParentType() == nullptr && name == funcdef->GetName()) return 0;
  }
  return m_engine->RegisterFuncdef(Text(declaration));
}

int TKyrnScriptBuildHelper::RegisterGlobalFunction(const std::string& declaration, TKyrnScriptNative fn) {
  return m_engine->RegisterGlobalFunction(Text(declaration), asFUNCTION(fn), asCALL_GENERIC);
}

// The engine reads and writes the variable at `address`, so it must stay valid for as long as the
// engine may use the property.
int TKyrnScriptBuildHelper::RegisterGlobalProperty(const std::string& declaration, void* address) {
  return m_engine->RegisterGlobalProperty(Text(declaration), address);
}

// Example with base "Object" and derived "ScriptObject": "ScriptObject@ opCast()" is registered on
// Object for explicit casts, and "Object@ opImplCast()" on ScriptObject for implicit ones. The
// result of the first registration is dropped.
void TKyrnScriptBuildHelper::RegisterCasts(const std::string& base, const std::string& derived,
                                           TKyrnScriptNative toDerived, TKyrnScriptNative toBase) {
  m_engine->RegisterObjectMethod(Text(base), Text(derived + "@ opCast()"), asFUNCTION(toDerived),
                                 asCALL_GENERIC);
  RegisterImplicitCast(derived, base, toBase);
}

int TKyrnScriptBuildHelper::RegisterImplicitCast(const std::string& type, const std::string& target,
                                                 TKyrnScriptNative fn) {
  return m_engine->RegisterObjectMethod(Text(type), Text(target + "@ opImplCast()"), asFUNCTION(fn),
                                        asCALL_GENERIC);
}

int TKyrnScriptBuildHelper::RegisterEnum(const std::string& name) { return m_engine->RegisterEnum(Text(name)); }

int TKyrnScriptBuildHelper::RegisterEnumValue(const std::string& enumName, const std::string& name, int value) {
  return m_engine->RegisterEnumValue(Text(enumName), Text(name), value);
}

// The cast is unchecked: it relies on the instance being a TKyrnScript, which is what
// TKyrnScriptInstance::Create makes.
TKyrnScriptBuildHelper& KyrnBuildHelper(TKyrnScriptInstance& instance) {
  return static_cast<TKyrnScript&>(instance).BuildHelper();
}

namespace {

// One registrar waiting to run; `name` is stored as the pointer given and compared as text, so it
// must stay valid and must not be null.
struct Registration {
  int order;
  const char* name;
  TKyrnScriptRegistrar registrar;
};

// The list is built on first use and never deleted, so registrars from any unit may add themselves
// during static initialisation, and the list outlives static destruction.
std::vector<Registration>& Registrations() {
  static std::vector<Registration>* registrations = new std::vector<Registration>;
  return *registrations;
}

}  // namespace

// Entries are only appended: a duplicate runs twice.
void KyrnAddScriptRegistration(int order, const char* name, TKyrnScriptRegistrar registrar) {
  Registrations().push_back({order, name, registrar});
}

void KyrnRunScriptRegistrations(TKyrnScriptInstance& instance) {
  // Works on a copy, so a registrar that adds registrations does not disturb this loop; entries
  // added that way do not run in this pass.
  std::vector<Registration> steps = Registrations();
  // Example: entries (2,"b"), (1,"z") and (2,"a") run in the order z, a, b. The sort is stable, so
  // entries equal in both order and name keep the order in which they were added.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const Registration& a, const Registration& b) {
                     if (a.order != b.order) return a.order < b.order;
                     return std::string_view(a.name) < std::string_view(b.name);
                   });
  for (const Registration& step : steps) step.registrar(instance);
}
