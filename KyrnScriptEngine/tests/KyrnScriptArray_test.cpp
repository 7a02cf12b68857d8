// The script's array<T>: registered by the package, it declares exactly what the add-on's own
// registration declares, for arrays of primitives, of value types, of handles and of script
// classes alike.
#include <angelscript/scriptarray.h>
#include <angelscript/scriptstdstring.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KyrnScriptArray.h"

using namespace AngelScript;

namespace {

struct EngineDeleter {
  void operator()(asIScriptEngine* engine) const { engine->ShutDownAndRelease(); }
};
using EnginePtr = std::unique_ptr<asIScriptEngine, EngineDeleter>;

// An engine with strings, a reference type "Thing" and a script class with opCmp and
// opEquals, and the array registered by `registerArray`.
EnginePtr MakeEngine(void (*registerArray)(asIScriptEngine*)) {
  EnginePtr engine(asCreateScriptEngine(ANGELSCRIPT_VERSION));
  engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
  RegisterStdString(engine.get());
  registerArray(engine.get());
  engine->RegisterObjectType("Thing", 0, asOBJ_REF | asOBJ_NOCOUNT);
  asIScriptModule* module = engine->GetModule("m", asGM_ALWAYS_CREATE);
  module->AddScriptSection("s", R"(
    class Item { int v; int opCmp(const Item &in o) const { return v - o.v; } bool opEquals(const Item &in o) const { return v == o.v; } }
    array<int> a; array<double> b; array<string> c; array<Thing@> d; array<Item> e; array<Item@> f; array<array<int>> g;
  )");
  EXPECT_GE(module->Build(), 0);
  return engine;
}

// Every declaration an instance of array shows: its flags, behaviours, factories, methods and
// funcdefs, with the marks the declaration text leaves out.
std::vector<std::string> Declarations(asIScriptEngine* engine, const char* instance) {
  std::vector<std::string> lines;
  asITypeInfo* type = engine->GetModule("m")->GetTypeInfoByDecl(instance);
  if (type == nullptr) return {"no such type"};
  lines.push_back("flags " + std::to_string(type->GetFlags()));
  const auto describe = [](asIScriptFunction* function) {
    return std::string(function->GetDeclaration(true, false, true)) + (function->IsExplicit() ? " explicit" : "") +
           (function->IsReadOnly() ? " readonly" : "");
  };
  for (asUINT i = 0; i < type->GetBehaviourCount(); ++i) {
    asEBehaviours behaviour = asBEHAVE_CONSTRUCT;
    asIScriptFunction* function = type->GetBehaviourByIndex(i, &behaviour);
    lines.push_back("behaviour " + std::to_string(behaviour) + " " + describe(function));
  }
  for (asUINT i = 0; i < type->GetFactoryCount(); ++i) lines.push_back("factory " + describe(type->GetFactoryByIndex(i)));
  for (asUINT i = 0; i < type->GetMethodCount(); ++i) {
    asIScriptFunction* method = type->GetMethodByIndex(i);
    std::string line = "method " + describe(method);
    for (asUINT p = 0; p < method->GetParamCount(); ++p) {
      int typeId = 0;
      asDWORD flags = 0;
      const char* defaultArg = nullptr;
      method->GetParam(p, &typeId, &flags, nullptr, &defaultArg);
      line += " [" + std::to_string(typeId) + "/" + std::to_string(flags) + "/" + (defaultArg ? defaultArg : "") + "]";
    }
    lines.push_back(line);
  }
  for (asUINT i = 0; i < type->GetChildFuncdefCount(); ++i) {
    lines.push_back("funcdef " + describe(type->GetChildFuncdef(i)->GetFuncdefSignature()));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void AddOnArray(asIScriptEngine* engine) { RegisterScriptArray(engine, true); }

}  // namespace

TEST(ScriptArrayRegistration, DeclaresWhatTheAddOnDeclares) {
  const EnginePtr ours = MakeEngine(&KyrnRegisterScriptArray);
  const EnginePtr addOn = MakeEngine(&AddOnArray);
  EXPECT_EQ(ours->GetDefaultArrayTypeId(), addOn->GetDefaultArrayTypeId());
  for (const char* instance : {"array<int>", "array<double>", "array<string>", "array<Thing@>", "array<Item>",
                               "array<Item@>", "array<array<int>>", "int[]"}) {
    SCOPED_TRACE(instance);
    EXPECT_EQ(Declarations(ours.get(), instance), Declarations(addOn.get(), instance));
  }
}
