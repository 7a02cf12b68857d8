#pragma once
// The registration layer every script type of the package goes through. It fixes how natives
// are bound and builds the declarations of properties, factories and casts from one set of
// templates, so that every script type looks alike to a script: a reference type without
// reference counting, properties as get_/set_ accessor pairs, casts to and from Object.
//
// Natives are generic-convention thunks (KyrnScriptNative.h): KyrnMethod<&T::F>() for the
// "method" operations, KyrnObjLast<&F>() for the "ObjLast" ones, KyrnFunction<&F>() for
// factories and global functions. The thunk checks the object and the object arguments in
// the live-object registry, so registering through these operations is all a unit needs.

#include <string>

#include "KyrnScriptExport.h"
#include "KyrnScriptNative.h"

class TKyrnScriptInstance;

class KYRN_SCRIPT_EXPORT TKyrnScriptBuildHelper {
 public:
  explicit TKyrnScriptBuildHelper(asIScriptEngine* engine) : m_engine(engine) {}

  asIScriptEngine* Engine() const { return m_engine; }

  // Reference type without reference counting (asOBJ_REF | asOBJ_NOCOUNT).
  int RegisterType(const std::string& type);
  // Reference type whose handles the engine counts, for the types that hold a script's values
  // (TKyrnObject::ScriptAddRef and ScriptRelease; a destroyed object's handles count nothing).
  int RegisterCountedType(const std::string& type);
  // A counted type whose objects hold handles of the script (a script object, a handler), which
  // may lead back to the object: the engine's garbage collector finds such cycles. T tells what
  // it holds with EnumScriptReferences(asIScriptEngine*) and lets go of it with
  // ReleaseScriptReferences(). An object joins the collector the first time a native hands it
  // to a script; one the host keeps (KeepForScript) is never taken for garbage.
  template <class T>
  int RegisterCollectedType(const std::string& type) {
    return RegisterCollectedType(type, &CollectedThunks<T>::Enumerate, &CollectedThunks<T>::Release);
  }
  int RegisterInterface(const std::string& name);
  // T + "@ " + T + "()"
  int RegisterDefaultFactory(const std::string& type, TKyrnScriptNative fn);
  // A factory with exactly one parameter is registered "explicit", so that it never serves as
  // an implicit conversion.
  int RegisterFactory(const std::string& type, const std::string& declaration, TKyrnScriptNative fn);

  int RegisterMethodObjLast(const std::string& type, const std::string& declaration, TKyrnScriptNative fn);
  // V + " get_" + N + "()" and "void set_" + N + "(" + V + ")"
  void RegisterPropertyObjLast(const std::string& type, const std::string& name,
                               const std::string& valueType, TKyrnScriptNative getter,
                               TKyrnScriptNative setter);
  void RegisterReadOnlyPropertyObjLast(const std::string& type, const std::string& name,
                                       const std::string& valueType, TKyrnScriptNative getter);

  int RegisterMethod(const std::string& type, const std::string& declaration, TKyrnScriptNative fn);
  void RegisterProperty(const std::string& type, const std::string& name, const std::string& valueType,
                        TKyrnScriptNative getter, TKyrnScriptNative setter);
  void RegisterReadOnlyProperty(const std::string& type, const std::string& name,
                                const std::string& valueType, TKyrnScriptNative getter);
  // setter "void set_" + N + "(" + V + " &in)": strings, handles and event properties
  void RegisterRefProperty(const std::string& type, const std::string& name, const std::string& valueType,
                           TKyrnScriptNative getter, TKyrnScriptNative setter);
  void RegisterReadOnlyRefProperty(const std::string& type, const std::string& name,
                                   const std::string& valueType, TKyrnScriptNative getter);

  // A funcdef whose name is already registered is skipped (the result is then 0).
  int RegisterFuncdef(const std::string& declaration);
  int RegisterGlobalFunction(const std::string& declaration, TKyrnScriptNative fn);
  int RegisterGlobalProperty(const std::string& declaration, void* address);

  // On base B the explicit cast "D@ opCast()", on derived D the implicit cast "B@ opImplCast()".
  void RegisterCasts(const std::string& base, const std::string& derived, TKyrnScriptNative toDerived,
                     TKyrnScriptNative toBase);
  // The same with the package's checked casts: the explicit cast gives null for an object of
  // another class, the implicit one the same object.
  template <class Base, class Derived>
  void RegisterCasts(const std::string& base, const std::string& derived) {
    using Casts = kyrn_script_detail::CastThunks<Base, Derived>;
    RegisterCasts(base, derived, KyrnObjLast<&Casts::ToDerivedObjLast>(),
                  KyrnObjLast<&Casts::ToBaseObjLast>());
  }
  // Only the implicit cast of D to target: "target@ opImplCast()".
  int RegisterImplicitCast(const std::string& type, const std::string& target, TKyrnScriptNative fn);

  int RegisterEnum(const std::string& name);
  int RegisterEnumValue(const std::string& enumName, const std::string& name, int value);

 private:
  template <class T>
  struct CollectedThunks {
    static void Enumerate(asIScriptGeneric* gen) {
      if (T* object = KyrnLiveObject<T>(gen->GetObject())) object->EnumScriptReferences(gen->GetEngine());
    }
    static void Release(asIScriptGeneric* gen) {
      if (T* object = KyrnLiveObject<T>(gen->GetObject())) object->ReleaseScriptReferences();
    }
  };
  int RegisterCollectedType(const std::string& type, AngelScript::asGENFUNC_t enumerate,
                            AngelScript::asGENFUNC_t release);

  asIScriptEngine* m_engine;
};

// The build helper of a host, for the Register functions of the package's units.
KYRN_SCRIPT_EXPORT TKyrnScriptBuildHelper& KyrnBuildHelper(TKyrnScriptInstance& instance);

// Registration steps of the package's units, run by every new host in ascending order after
// the global functions (the units add themselves with KYRN_SCRIPT_REGISTRATION in their .cpp).
using TKyrnScriptRegistrar = void (*)(TKyrnScriptInstance& instance);

enum TKyrnScriptRegistrationOrder : int {
  kyrnOrderBaseTypes = 100,      // Object, NotifyEvent, Interface, ScriptObject
  kyrnOrderDateTime = 200,
  kyrnOrderURI = 300,            // URIExtensionFilter, URI
  kyrnOrderFileAndBlobTypes = 400,  // the type names File and DataBlob only
  kyrnOrderFile = 410,
  kyrnOrderDataBlob = 420,
  kyrnOrderList = 500,
  kyrnOrderGUI = 600,
  kyrnOrderScriptInstance = 900  // the type ScriptInstance and the global Script
};

KYRN_SCRIPT_EXPORT void KyrnAddScriptRegistration(int order, const char* name, TKyrnScriptRegistrar registrar);
// Runs every registration step in order (the host's constructor calls it).
KYRN_SCRIPT_EXPORT void KyrnRunScriptRegistrations(TKyrnScriptInstance& instance);

#define KYRN_SCRIPT_REGISTRATION_CAT2(a, b) a##b
#define KYRN_SCRIPT_REGISTRATION_CAT(a, b) KYRN_SCRIPT_REGISTRATION_CAT2(a, b)
#define KYRN_SCRIPT_REGISTRATION(order, registrar)                                         \
  namespace {                                                                              \
  const bool KYRN_SCRIPT_REGISTRATION_CAT(kyrnScriptRegistration, __COUNTER__) =              \
      (KyrnAddScriptRegistration((order), #registrar, (registrar)), true);                 \
  }
