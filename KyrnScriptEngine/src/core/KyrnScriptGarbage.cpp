#include "core/KyrnScriptGarbage.h"

#include <angelscript.h>
#include <angelscript/scriptany.h>
#include <angelscript/scriptarray.h>

#include <cstdint>
#include <cstring>

#include "core/KyrnContextPool.h"
#include "core/KyrnScriptTimeLimit.h"

using namespace AngelScript;

namespace {

// Steps of the collector between two readings of the clock.
constexpr asUINT kStepsPerReading = 256;

struct CollectorCounts {
  asUINT Objects = 0;
  asUINT Destroyed = 0;
  asUINT Detected = 0;
};

CollectorCounts CountsOf(asIScriptEngine* engine) {
  CollectorCounts counts;
  engine->GetGCStatistics(&counts.Objects, &counts.Destroyed, &counts.Detected);
  return counts;
}

// Runs the collector in steps until it holds no object, or has found nothing to free for long
// enough to have looked at each object several times in each of its phases (what is left is
// still reached from outside the script), or `mayGoOn` says stop. True when it finished.
template <class MayGoOn>
bool CollectInSteps(asIScriptEngine* engine, MayGoOn&& mayGoOn) {
  CollectorCounts last = CountsOf(engine);
  uint64_t quietSteps = 0;
  while (last.Objects > 0) {
    if (!mayGoOn()) return false;
    engine->GarbageCollect(asGC_ONE_STEP | asGC_DETECT_GARBAGE | asGC_DESTROY_GARBAGE, kStepsPerReading);
    const CollectorCounts now = CountsOf(engine);
    const bool progress = now.Destroyed != last.Destroyed || now.Detected != last.Detected;
    quietSteps = progress ? 0 : quietSteps + kStepsPerReading;
    last = now;
    if (quietSteps > 8 * uint64_t(now.Objects) + 4 * kStepsPerReading) return true;
  }
  return true;
}

// Releases the handles a script object holds in its members.
void CutMembers(asIScriptEngine* engine, asIScriptObject* object) {
  for (asUINT i = 0; i < object->GetPropertyCount(); ++i) {
    const int typeId = object->GetPropertyTypeId(i);
    if (!(typeId & asTYPEID_OBJHANDLE)) continue;
    void** slot = static_cast<void**>(object->GetAddressOfProperty(i));
    if (slot == nullptr || *slot == nullptr) continue;
    void* held = *slot;
    *slot = nullptr;
    engine->ReleaseScriptObject(held, engine->GetTypeInfoById(typeId));
  }
}

// Releases every handle between the objects the collector holds: script objects' handle
// members, arrays' elements, `any` values. Objects held by value in a script object are
// objects of the collector themselves, and lose their own handles.
void CutLinks(asIScriptEngine* engine) {
  asITypeInfo* anyType = engine->GetTypeInfoByName("any");
  for (asUINT i = 0;; ++i) {
    void* object = nullptr;
    asITypeInfo* type = nullptr;
    if (engine->GetObjectInGC(i, nullptr, &object, &type) < 0) break;
    if (object == nullptr || type == nullptr) continue;
    if (type->GetFlags() & asOBJ_SCRIPT_OBJECT) {
      CutMembers(engine, static_cast<asIScriptObject*>(object));
    } else if ((type->GetFlags() & asOBJ_TEMPLATE) && std::strcmp(type->GetName(), "array") == 0) {
      static_cast<CScriptArray*>(object)->ReleaseAllHandles(engine);
    } else if (type == anyType && anyType != nullptr) {
      static_cast<CScriptAny*>(object)->ReleaseAllHandles(engine);
    }
  }
}

}  // namespace

void KyrnDiscardEndingModule(asIScriptModule* module) {
  module->GetEngine()->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, false);
  module->Discard();
}

void KyrnCollectEndingGarbage(asIScriptEngine* engine) {
  const TKyrnGarbageCollection collection;
  if (CollectInSteps(engine, [] { return !KyrnScriptCallsMustEnd(); })) return;
  CutLinks(engine);
  // No cycle is left: one full cycle frees everything at one pass over the objects.
  engine->GarbageCollect(asGC_FULL_CYCLE);
}
