// Two faults of the engine's library, repaired where the library runs into them.
//
// A caught exception. AngelScript 2.35 moves to a catch block without popping what the catching
// function had pushed for the call that raised the exception: the arguments of a script
// function, the object and arguments of a method called on a null handle, the handle of a null
// function. Every exception caught in one run of a function moves its stack pointer further
// down, and the function's next pushes write below its stack block into whatever the heap holds
// there: a few hundred null calls caught in a loop corrupt the heap. A native method called on
// a null handle also leaves its arguments where it found them: a handle among them (a handler
// bound to a script object) is never released, and the object can never be collected.
//
// A script object released again by its own destructor. The engine runs a script class's
// destructor from the release of the object's last reference, before it counts that reference
// off, and while the holder of the reference still holds it (a handle being assigned, a global
// being cleared): a destructor that empties that holder (`@g_last = null`, or keeps itself in
// it, `@g_last = this`) releases the same reference again, the object is freed under its running
// destructor, and the first release then counts down freed memory.
//
// The library calls the members below through its procedure linkage table, so the definitions
// here, exported by a library the programs load before AngelScript's (as the engine's reference
// counters, KyrnEngineCounters.cpp), take their place and call the library's own:
// - a call of a system method on a null object first marks the call's arguments for the
//   cleaning the engine does for a script method on a null handle;
// - a frame that catches an exception gets its stack pointer back where every statement of the
//   function starts (below its variables);
// - a script object's destructor runs with a reference of its own on the object: a release the
//   destructor makes of the reference being released then leaves the object alive, and the
//   reference of the destructor stands in for it afterwards, so that the release that ran the
//   destructor counts the last reference off and frees the object once.
// They read the engine's objects at the offsets of Debian's 2.35.1 build for 64-bit machines,
// and change nothing unless what they read there checks out: against the engine's public
// interface (the context's registers name the context itself, its current function is the one
// the context reports, the function's byte code is the one the function reports, the object's
// engine is the one its type reports) and against what the engine does at that point (the stack
// pointer only moves up, to no further than the frame's start; a destructor starts on an object
// whose destructor has not run).

#include "core/KyrnEngineRepairs.h"

#include <angelscript.h>
#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "core/KyrnScript.h"
#include "memory/KyrnStartCheck.h"
#include "KyrnScriptExport.h"

static_assert(ANGELSCRIPT_VERSION == 23501, "the engine is repaired for AngelScript 2.35.1: check its layout first");
static_assert(sizeof(void*) == 8, "the engine's layout read here is that of 64-bit machines");

namespace {

using AngelScript::asDWORD;
using AngelScript::asSVMRegisters;
using AngelScript::asUINT;

// Where the data read here lies in the library's objects.
constexpr size_t kContextCurrentFunction = 0x20;   // asCContext::m_currentFunction
constexpr size_t kContextCleanArguments = 0x81;    // asCContext::m_needToCleanupArgs
constexpr size_t kContextRegisters = 0x1f8;        // asCContext::m_regs
constexpr size_t kFunctionScriptData = 0x140;      // asCScriptFunction::scriptData
constexpr size_t kScriptDataByteCode = 0x00;       // ScriptFunctionData::byteCode (its array)
constexpr size_t kScriptDataVariableSpace = 0x20;  // ScriptFunctionData::variableSpace (in DWORDs)
constexpr size_t kObjectType = 0x08;               // asCScriptObject::objType
constexpr size_t kObjectCount = 0x10;              // asCScriptObject::refCount
constexpr size_t kObjectDestructorCalled = 0x15;   // asCScriptObject::isDestructCalled

constexpr const char kCleanStackFrameName[] = "_ZN11AngelScript10asCContext15CleanStackFrameEb";
constexpr const char kCallSystemFunctionName[] = "_ZN11AngelScript18CallSystemFunctionEiPNS_10asCContextE";
constexpr const char kCallDestructorName[] = "_ZN11AngelScript15asCScriptObject14CallDestructorEv";

template <class T>
T& FieldAt(void* object, size_t offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(object) + offset);
}

bool KnownLibrary() {
  static const bool known = std::strcmp(AngelScript::asGetLibraryVersion(), "2.35.1") == 0;
  return known;
}

// The registers of `context` when the context's layout is the one read here, else null.
asSVMRegisters* KnownRegisters(void* context) {
  if (!KnownLibrary() || context == nullptr) return nullptr;
  auto* registers = &FieldAt<asSVMRegisters>(context, kContextRegisters);
  if (static_cast<void*>(registers->ctx) != context) return nullptr;
  return registers;
}

// The library's own definition of a member replaced here.
void* LibraryDefinition(const char* name) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&AngelScript::asGetLibraryVersion), &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  void* library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  void* definition = dlsym(library, name);
  dlclose(library);
  return definition;
}

template <class F>
F LibraryFunction(const char* name) {
  void* definition = LibraryDefinition(name);
  if (definition == nullptr) {
    qFatal("AngelScript's %s is not found in its library", name);
  }
  return reinterpret_cast<F>(definition);
}

// Whether the instruction the context runs is a call whose arguments the engine's cleaning knows
// how to find (it stops the program on any other).
bool RunsACleanableCall(asIScriptContext* context, const asSVMRegisters& registers) {
  asIScriptFunction* running = context->GetFunction(0);
  if (running == nullptr || registers.programPointer == nullptr) return false;
  asUINT length = 0;
  const asDWORD* byteCode = running->GetByteCode(&length);
  if (byteCode == nullptr || registers.programPointer < byteCode || registers.programPointer >= byteCode + length) {
    return false;
  }
  const auto instruction = static_cast<AngelScript::asEBCInstr>(*reinterpret_cast<const AngelScript::asBYTE*>(
      registers.programPointer));
  return instruction == AngelScript::asBC_CALLSYS || instruction == AngelScript::asBC_CallPtr;
}

// Marks the arguments of a system method about to be called on a null object for the cleaning
// of a call that raised an exception before it ran.
void MarkArgumentsOfANullCall(int functionId, void* context) {
  asSVMRegisters* registers = KnownRegisters(context);
  if (registers == nullptr || registers->stackPointer == nullptr) return;
  auto* scriptContext = static_cast<asIScriptContext*>(context);
  asIScriptFunction* function = scriptContext->GetEngine()->GetFunctionById(functionId);
  if (function == nullptr || function->GetObjectType() == nullptr) return;
  if (*reinterpret_cast<void**>(registers->stackPointer) != nullptr) return;
  if (!RunsACleanableCall(scriptContext, *registers)) return;
  FieldAt<bool>(context, kContextCleanArguments) = true;
}

// Pops what the frame that caught an exception had pushed when it was raised.
void PopTheCatchingFramesPushes(void* context) {
  asSVMRegisters* registers = KnownRegisters(context);
  if (registers == nullptr) return;
  auto* scriptContext = static_cast<asIScriptContext*>(context);
  void* current = FieldAt<void*>(context, kContextCurrentFunction);
  asIScriptFunction* function = scriptContext->GetFunction(0);
  if (current == nullptr || current != static_cast<void*>(function)) return;
  void* scriptData = FieldAt<void*>(current, kFunctionScriptData);
  if (scriptData == nullptr) return;
  asUINT length = 0;
  if (FieldAt<asDWORD*>(scriptData, kScriptDataByteCode) != function->GetByteCode(&length)) return;
  const asUINT variableSpace = FieldAt<asUINT>(scriptData, kScriptDataVariableSpace);
  asDWORD* frameStart = registers->stackFramePointer - variableSpace;
  if (registers->stackPointer <= frameStart && frameStart <= registers->stackFramePointer) {
    registers->stackPointer = frameStart;
  }
}

// The reference count of a script object whose destructor is about to run, when the object's
// layout is the one read here, else null.
asDWORD* KnownCountBeforeItsDestructor(void* object) {
  if (!KnownLibrary() || object == nullptr) return nullptr;
  auto* scriptObject = static_cast<asIScriptObject*>(object);
  asITypeInfo* type = scriptObject->GetObjectType();
  if (type == nullptr || FieldAt<void*>(object, kObjectType) != static_cast<void*>(type) ||
      type->GetEngine() != scriptObject->GetEngine() || FieldAt<bool>(object, kObjectDestructorCalled)) {
    return nullptr;
  }
  asDWORD* count = &FieldAt<asDWORD>(object, kObjectCount);
  return std::atomic_ref<asDWORD>(*count).load() != 0 ? count : nullptr;
}

}  // namespace

// The library's members, bound to these definitions (a member's calling convention is that of
// a function whose first parameter is the object).
extern "C" KYRN_SCRIPT_EXPORT bool KyrnEngineCleanStackFrame(void* context, bool catchException)
    __asm__("_ZN11AngelScript10asCContext15CleanStackFrameEb");
extern "C" KYRN_SCRIPT_EXPORT int KyrnEngineCallSystemFunction(int functionId, void* context)
    __asm__("_ZN11AngelScript18CallSystemFunctionEiPNS_10asCContextE");
extern "C" KYRN_SCRIPT_EXPORT void KyrnEngineCallDestructor(void* object)
    __asm__("_ZN11AngelScript15asCScriptObject14CallDestructorEv");

bool KyrnEngineCleanStackFrame(void* context, bool catchException) {
  static const auto library = LibraryFunction<bool (*)(void*, bool)>(kCleanStackFrameName);
  const bool caught = library(context, catchException);
  if (caught) PopTheCatchingFramesPushes(context);
  return caught;
}

int KyrnEngineCallSystemFunction(int functionId, void* context) {
  static const auto library = LibraryFunction<int (*)(int, void*)>(kCallSystemFunctionName);
  MarkArgumentsOfANullCall(functionId, context);
  return library(functionId, context);
}

void KyrnEngineCallDestructor(void* object) {
  static const auto library = LibraryFunction<void (*)(void*)>(kCallDestructorName);
  asDWORD* known = KnownCountBeforeItsDestructor(object);
  if (known == nullptr) {
    library(object);
    return;
  }
  std::atomic_ref<asDWORD> count(*known);
  count.fetch_add(1);
  library(object);
  // The destructor's reference goes, unless a release of the destructor's took the one being
  // released: then it is that one.
  asDWORD held = count.load();
  while (held >= 2 && !count.compare_exchange_weak(held, held - 1)) {
  }
}

bool KyrnEngineRepairsAreActive(asIScriptEngine* engine) {
  const bool bound = dlsym(RTLD_DEFAULT, kCleanStackFrameName) == reinterpret_cast<void*>(&KyrnEngineCleanStackFrame) &&
                     dlsym(RTLD_DEFAULT, kCallSystemFunctionName) == reinterpret_cast<void*>(&KyrnEngineCallSystemFunction) &&
                     dlsym(RTLD_DEFAULT, kCallDestructorName) == reinterpret_cast<void*>(&KyrnEngineCallDestructor);
  asIScriptContext* context = engine->CreateContext();
  if (context == nullptr) return false;
  const bool known = KnownRegisters(context) != nullptr;
  context->Release();
  // The engine keeps data for the thread that made the context.
  AngelScript::asThreadCleanup();
  return bound && known;
}

void KyrnCheckEngineRepairs(asIScriptEngine* engine) {
  static const bool holds = KyrnReportStartCheck(
      KyrnEngineRepairsAreActive(engine),
      "runs without the package's repairs: a script that catches many exceptions in one function, or whose "
      "destructor empties the handle that held its object, corrupts the program's memory");
  (void)holds;
}
