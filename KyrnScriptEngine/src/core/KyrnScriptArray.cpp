#include "core/KyrnScriptArray.h"

#include <angelscript/scriptarray.h>
#include <kyrn_toolkit/StableMergeSort.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "memory/KyrnArrayAllocator.h"
#include "core/KyrnScript.h"
#include "KyrnScriptCallClock.h"
#include "memory/KyrnScriptMemoryAccounts.h"
#include "core/KyrnScriptTimeLimit.h"
#include "KyrnScriptUserWait.h"

using namespace AngelScript;

namespace kyrn_script_array {
namespace {

// The type user data slot the add-on keeps its comparison cache in. The add-on fills the slot
// when an array is made and it is empty, and frees what it put there only through the clean-up
// callback its own registration installs; the slot is therefore always filled here first, by
// the factories, and freed by our callback.
//
// Neither the slot nor the cache's layout is part of the add-on's interface: they are those of
// the add-on of 2.35, which a build against another version stops at (below), and which each
// start checks against the add-on actually loaded (CheckTheAddOnsCache).
constexpr asPWORD kArrayCacheSlot = kKyrnScriptArrayCacheSlot;
static_assert(ANGELSCRIPT_VERSION / 100 == 235,
              "array<T> shares the array add-on's comparison cache as AngelScript 2.35 keeps it (type user data "
              "slot 1000, TKyrnArrayCache's layout): check both in the new add-on first");

// The element type's comparison methods, in the add-on's layout: opCmp and opEquals when the
// type has exactly one usable method of each (a code of asMULTIPLE_FUNCTIONS or asNO_FUNCTION
// says why one is missing).
struct TKyrnArrayCache {
  asIScriptFunction* CmpFunc = nullptr;
  asIScriptFunction* EqFunc = nullptr;
  int CmpFuncReturnCode = 0;
  int EqFuncReturnCode = 0;
};

// The method's parameter takes the element type the way the add-on accepts it: a reference to
// it (const when the elements are handles to const) or a handle to it.
bool TakesElement(asIScriptFunction* method, int elementTypeId, bool mustBeConst) {
  int paramTypeId = 0;
  asDWORD flags = 0;
  method->GetParam(0, &paramTypeId, &flags);
  constexpr int kHandleBits = asTYPEID_OBJHANDLE | asTYPEID_HANDLETOCONST;
  if ((paramTypeId & ~kHandleBits) != (elementTypeId & ~kHandleBits)) return false;
  if (flags & asTM_INREF) return !(paramTypeId & asTYPEID_OBJHANDLE) && (!mustBeConst || (flags & asTM_CONST));
  if (paramTypeId & asTYPEID_OBJHANDLE) return !mustBeConst || (paramTypeId & asTYPEID_HANDLETOCONST);
  return false;
}

// Keeps `method` in `slot`, or marks the slot ambiguous when it already holds one.
void Keep(asIScriptFunction* method, asIScriptFunction*& slot, int& code) {
  if (slot != nullptr || code != 0) {
    slot = nullptr;
    code = asMULTIPLE_FUNCTIONS;
  } else {
    slot = method;
  }
}

TKyrnArrayCache* NewCache(asITypeInfo* arrayType) {
  auto* cache = new TKyrnArrayCache;
  const int elementTypeId = arrayType->GetSubTypeId();
  const bool mustBeConst = (elementTypeId & asTYPEID_HANDLETOCONST) != 0;
  if (asITypeInfo* element = arrayType->GetEngine()->GetTypeInfoById(elementTypeId)) {
    for (asUINT i = 0; i < element->GetMethodCount(); ++i) {
      asIScriptFunction* method = element->GetMethodByIndex(i);
      if (method->GetParamCount() != 1 || (mustBeConst && !method->IsReadOnly())) continue;
      asDWORD returnFlags = 0;
      const int returnTypeId = method->GetReturnTypeId(&returnFlags);
      if (returnFlags != asTM_NONE) continue;
      const bool isCmp = returnTypeId == asTYPEID_INT32 && std::strcmp(method->GetName(), "opCmp") == 0;
      const bool isEq = returnTypeId == asTYPEID_BOOL && std::strcmp(method->GetName(), "opEquals") == 0;
      if ((!isCmp && !isEq) || !TakesElement(method, elementTypeId, mustBeConst)) continue;
      if (isCmp) Keep(method, cache->CmpFunc, cache->CmpFuncReturnCode);
      if (isEq) Keep(method, cache->EqFunc, cache->EqFuncReturnCode);
    }
  }
  if (cache->EqFunc == nullptr && cache->EqFuncReturnCode == 0) cache->EqFuncReturnCode = asNO_FUNCTION;
  if (cache->CmpFunc == nullptr && cache->CmpFuncReturnCode == 0) cache->CmpFuncReturnCode = asNO_FUNCTION;
  return cache;
}

// ---- the add-on's own cache ----------------------------------------------------------------

// A value type whose arrays the add-on can compare; its methods never run.
void ProbeMethod(asIScriptGeneric*) {}

// Whether the add-on, left to itself, keeps the comparison cache of an array type in `slot`, laid
// out as TKyrnArrayCache: on an engine of its own with the add-on's registration, what the add-on
// puts there as it makes an array of a type with opCmp and opEquals is what NewCache finds.
bool AddOnKeepsItsCacheIn(asPWORD slot) {
  asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
  if (engine == nullptr) return false;
  RegisterScriptArray(engine, false);
  bool same = false;
  if (engine->RegisterObjectType("Probe", sizeof(int), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_PRIMITIVE) >= 0 &&
      engine->RegisterObjectMethod("Probe", "int opCmp(const Probe &in) const", asFUNCTION(ProbeMethod),
                                   asCALL_GENERIC) >= 0 &&
      engine->RegisterObjectMethod("Probe", "bool opEquals(const Probe &in) const", asFUNCTION(ProbeMethod),
                                   asCALL_GENERIC) >= 0) {
    if (asITypeInfo* arrayType = engine->GetTypeInfoByDecl("array<Probe>")) {
      if (CScriptArray* array = CScriptArray::Create(arrayType)) {
        const auto* kept = static_cast<const TKyrnArrayCache*>(arrayType->GetUserData(slot));
        const TKyrnArrayCache* found = NewCache(arrayType);
        same = kept != nullptr && found->CmpFunc != nullptr && found->EqFunc != nullptr &&
               kept->CmpFunc == found->CmpFunc && kept->EqFunc == found->EqFunc &&
               kept->CmpFuncReturnCode == found->CmpFuncReturnCode && kept->EqFuncReturnCode == found->EqFuncReturnCode;
        delete found;
        array->Release();
      }
    }
  }
  engine->ShutDownAndRelease();
  // The engine keeps data for the thread that made the array (the first host may be made on a
  // worker that never runs a script): given back now, as no context runs here.
  asThreadCleanup();
  return same;
}

// Says once, loudly, when the add-on loaded keeps its cache elsewhere or otherwise: the add-on
// would then keep a cache of its own beside ours that nothing frees, or read ours wrongly.
void CheckTheAddOnsCache() {
  static const bool checked = KyrnCheckScriptArrayCacheSlot(kArrayCacheSlot);
  (void)checked;
}

void FreeCache(asITypeInfo* arrayType) {
  delete static_cast<TKyrnArrayCache*>(arrayType->GetUserData(kArrayCacheSlot));
}

// The comparison methods of the element type, looked up at the first array made of the type
// (when every method of a script class is known). Arrays of primitives and enums have none.
void EnsureCache(asITypeInfo* arrayType) {
  if (!(arrayType->GetSubTypeId() & ~asTYPEID_MASK_SEQNBR)) return;
  if (arrayType->GetUserData(kArrayCacheSlot) != nullptr) return;
  asAcquireExclusiveLock();
  if (arrayType->GetUserData(kArrayCacheSlot) == nullptr) arrayType->SetUserData(NewCache(arrayType), kArrayCacheSlot);
  asReleaseExclusiveLock();
}

// ---- factories -----------------------------------------------------------------------------

// Bytes of one element of arrays of `arrayType`: objects are kept by their address.
size_t ElementBytesOf(asITypeInfo* arrayType) {
  const int typeId = arrayType->GetSubTypeId();
  if (typeId & asTYPEID_MASK_OBJECT) return sizeof(void*);
  return size_t(std::max(arrayType->GetEngine()->GetSizeOfPrimitiveType(typeId), 1));
}

// The add-on's factory `create` for an array of `length` elements, once there is room for it
// (KyrnArrayAllocator.h): the constructors that fill their elements write through a buffer the
// allocator refused. Null, with a script exception, when there is none.
template <class Create>
CScriptArray* CreateWithRoom(asITypeInfo* arrayType, asUINT length, Create&& create) {
  EnsureCache(arrayType);
  if (!KyrnArrayRoomFor(uint64_t(length) * ElementBytesOf(arrayType))) return nullptr;
  const TKyrnArrayAllocationsGranted granted;
  return create();
}

CScriptArray* CreateEmpty(asITypeInfo* arrayType) {
  return CreateWithRoom(arrayType, 0, [&] { return CScriptArray::Create(arrayType); });
}

CScriptArray* CreateOfLength(asITypeInfo* arrayType, asUINT length) {
  return CreateWithRoom(arrayType, length, [&] { return CScriptArray::Create(arrayType, length); });
}

CScriptArray* CreateFilled(asITypeInfo* arrayType, asUINT length, void* value) {
  return CreateWithRoom(arrayType, length, [&] { return CScriptArray::Create(arrayType, length, value); });
}

// The engine's list buffer starts with the count of its elements.
CScriptArray* CreateFromList(asITypeInfo* arrayType, void* list) {
  asUINT length = 0;
  std::memcpy(&length, list, sizeof length);
  return CreateWithRoom(arrayType, length, [&] { return CScriptArray::Create(arrayType, list); });
}

// Whether the element type can be made without arguments; which instances need the garbage
// collector (those whose elements can lead back to the array).
bool CheckElementType(asITypeInfo* arrayType, bool& dontGarbageCollect) {
  const int typeId = arrayType->GetSubTypeId();
  if (typeId == asTYPEID_VOID) return false;
  asIScriptEngine* engine = arrayType->GetEngine();
  if (!(typeId & asTYPEID_MASK_OBJECT)) {
    dontGarbageCollect = true;  // primitives form no cycle
    return true;
  }
  asITypeInfo* element = engine->GetTypeInfoById(typeId);
  const asDWORD flags = element->GetFlags();
  if (typeId & asTYPEID_OBJHANDLE) {
    // A handle to a script class that is not final may hold a derived class that is collected.
    if (!(flags & asOBJ_GC) && (!(flags & asOBJ_SCRIPT_OBJECT) || (flags & asOBJ_NOINHERIT))) {
      dontGarbageCollect = true;
    }
    return true;
  }
  if ((flags & asOBJ_VALUE) && !(flags & asOBJ_POD)) {
    bool found = false;
    for (asUINT i = 0; i < element->GetBehaviourCount() && !found; ++i) {
      asEBehaviours behaviour = asBEHAVE_CONSTRUCT;
      asIScriptFunction* function = element->GetBehaviourByIndex(i, &behaviour);
      found = behaviour == asBEHAVE_CONSTRUCT && function->GetParamCount() == 0;
    }
    if (!found) {
      engine->WriteMessage("array", 0, 0, asMSGTYPE_ERROR, "The subtype has no default constructor");
      return false;
    }
  } else if (flags & asOBJ_REF) {
    bool found = false;
    if (!engine->GetEngineProperty(asEP_DISALLOW_VALUE_ASSIGN_FOR_REF_TYPE)) {
      for (asUINT i = 0; i < element->GetFactoryCount() && !found; ++i) {
        found = element->GetFactoryByIndex(i)->GetParamCount() == 0;
      }
    }
    if (!found) {
      engine->WriteMessage("array", 0, 0, asMSGTYPE_ERROR, "The subtype has no default factory");
      return false;
    }
  }
  if (!(flags & asOBJ_GC)) dontGarbageCollect = true;
  return true;
}

// ---- arrays whose native calls the script back ---------------------------------------------

// The arrays of this thread whose native runs script code in the middle of its work (an
// element's constructor, destructor, opAssign, opCmp or opEquals, a sort's callback), innermost
// last. The native holds on to the array's buffer across that code, so until it returns the
// array takes no change: one raises a script exception instead.
std::vector<const CScriptArray*>& BusyArrays() {
  thread_local std::vector<const CScriptArray*> arrays;
  return arrays;
}

class TBusyArray {
 public:
  explicit TBusyArray(const CScriptArray* array) : m_array(array) { BusyArrays().push_back(array); }
  ~TBusyArray() {
    std::vector<const CScriptArray*>& arrays = BusyArrays();
    arrays.erase(std::find(arrays.rbegin(), arrays.rend(), m_array).base() - 1);
  }
  TBusyArray(const TBusyArray&) = delete;
  TBusyArray& operator=(const TBusyArray&) = delete;

 private:
  const CScriptArray* m_array;
};

void RaiseScriptException(const char* text) {
  if (asIScriptContext* context = asGetActiveContext()) context->SetException(text);
}

// False, with a script exception, when a native of the array is running script code.
bool Changeable(const CScriptArray* array) {
  const std::vector<const CScriptArray*>& arrays = BusyArrays();
  if (std::find(arrays.begin(), arrays.end(), array) == arrays.end()) return true;
  RaiseScriptException("An array cannot be changed while one of its own operations calls the script");
  return false;
}

bool HoldsObjects(const CScriptArray* array) { return (array->GetElementTypeId() & asTYPEID_MASK_OBJECT) != 0; }
bool HoldsHandles(const CScriptArray* array) { return (array->GetElementTypeId() & asTYPEID_OBJHANDLE) != 0; }

// One change of `self` (reading `source`, another array or itself, along): neither takes
// another change until it is done, and the script code it runs (the elements' constructors,
// destructors and opAssign) waits for the user nowhere.
template <class Change>
void ChangeArray(CScriptArray* self, const CScriptArray* source, Change&& change) {
  if (!Changeable(self)) return;
  const TBusyArray busySelf(self);
  const TBusyArray busySource(source);
  if (!HoldsObjects(self)) {
    change();
    return;
  }
  const TKyrnScriptCallback callback;
  change();
}

// ---- script code a native calls back ----------------------------------------------------------

// The script calls a native makes while it runs: nested on the context that called the native,
// as the add-on does, or on a context of the engine's pool when there is none. A call that is
// aborted (the time limit, a close request) stops the native: every later Run fails, and the
// abort passes on to the calling context once the native's calls are over.
class TCallbacks {
 public:
  explicit TCallbacks(asIScriptEngine* engine) : m_engine(engine) {
    m_context = asGetActiveContext();
    if (m_context != nullptr && m_context->GetEngine() == engine && m_context->PushState() >= 0) {
      m_nested = true;
    } else {
      m_context = engine->RequestContext();
    }
  }
  ~TCallbacks() {
    if (m_context == nullptr) return;
    if (!m_nested) {
      m_engine->ReturnContext(m_context);
      return;
    }
    m_context->PopState();
    if (m_aborted) m_context->Abort();
  }
  TCallbacks(const TCallbacks&) = delete;
  TCallbacks& operator=(const TCallbacks&) = delete;

  // Runs `function` on `object` (null for a global function) with the arguments `setArguments`
  // gives the context; false when it did not finish. A script exception only fails this call,
  // as the add-on answers "not less" or "not equal" then.
  template <class SetArguments>
  bool Run(asIScriptFunction* function, void* object, SetArguments&& setArguments) {
    if (m_context == nullptr || m_aborted || m_context->Prepare(function) < 0) return false;
    if (object != nullptr) m_context->SetObject(object);
    setArguments(m_context);
    const int state = m_context->Execute();
    m_aborted = state == asEXECUTION_ABORTED;
    return state == asEXECUTION_FINISHED;
  }
  bool Aborted() const { return m_aborted || m_context == nullptr; }
  asIScriptContext* Context() const { return m_context; }

 private:
  const TKyrnScriptCallback m_callback;
  asIScriptEngine* m_engine;
  asIScriptContext* m_context = nullptr;
  bool m_nested = false;
  bool m_aborted = false;
};

// The clock of a native's loop: every few steps it asks whether the script call must end (its
// limit is past, or a close request came); once it must, Step throws SortAborted, and Finish
// (once the native's callbacks are over) aborts the call.
class TLoopClock {
 public:
  void Step() {
    if (++m_steps % kStepsPerReading != 0) return;
    if (KyrnScriptCallsMustEnd()) {
      m_late = true;
      throw kyrn::ui::SortAborted();
    }
  }
  void Finish() const {
    if (m_late) KyrnScriptCallOverdue();
  }

 private:
  static constexpr unsigned kStepsPerReading = 1024;
  unsigned m_steps = 0;
  bool m_late = false;
};

// References to the elements of a range of an array of counted objects, held while a native
// works on them: what the script does to the array meanwhile frees none of them.
class THeldElements {
 public:
  THeldElements(const CScriptArray* array, const std::vector<void*>& elements)
      : m_elements(elements), m_type(array->GetArrayObjectType()->GetSubType()) {
    const asDWORD flags = m_type != nullptr ? m_type->GetFlags() : 0;
    m_counted = (flags & asOBJ_REF) && !(flags & asOBJ_NOCOUNT);
    if (!m_counted) return;
    for (void* element : m_elements) {
      if (element != nullptr) m_type->GetEngine()->AddRefScriptObject(element, m_type);
    }
  }
  ~THeldElements() {
    if (!m_counted) return;
    for (void* element : m_elements) {
      if (element != nullptr) m_type->GetEngine()->ReleaseScriptObject(element, m_type);
    }
  }
  THeldElements(const THeldElements&) = delete;
  THeldElements& operator=(const THeldElements&) = delete;

 private:
  const std::vector<void*> m_elements;
  asITypeInfo* m_type;
  bool m_counted = false;
};

// ---- comparing elements ----------------------------------------------------------------------

TKyrnArrayCache* CacheOf(const CScriptArray* array) {
  asITypeInfo* type = array->GetArrayObjectType();
  EnsureCache(type);
  return static_cast<TKyrnArrayCache*>(type->GetUserData(kArrayCacheSlot));
}

// The add-on's exception for an element type without the method a comparison needs.
void RaiseMissingMethod(const CScriptArray* array, const char* methods, bool ambiguous) {
  asITypeInfo* element = array->GetArrayObjectType()->GetEngine()->GetTypeInfoById(array->GetElementTypeId());
  char text[512];
  std::snprintf(text, sizeof text, ambiguous ? "Type '%s' has multiple matching %s methods"
                                             : "Type '%s' does not have a matching %s method",
                element != nullptr ? element->GetName() : "", methods);
  RaiseScriptException(text);
}

// A primitive or enum element by its type id (enums and unknown ids as int, as the add-on).
template <class Visit>
decltype(auto) WithValueType(int typeId, Visit&& visit) {
  switch (typeId) {
    case asTYPEID_BOOL: return visit(bool{});
    case asTYPEID_INT8: return visit(int8_t{});
    case asTYPEID_UINT8: return visit(uint8_t{});
    case asTYPEID_INT16: return visit(int16_t{});
    case asTYPEID_UINT16: return visit(uint16_t{});
    case asTYPEID_INT32: return visit(int32_t{});
    case asTYPEID_UINT32: return visit(uint32_t{});
    case asTYPEID_INT64: return visit(int64_t{});
    case asTYPEID_UINT64: return visit(uint64_t{});
    case asTYPEID_FLOAT: return visit(float{});
    case asTYPEID_DOUBLE: return visit(double{});
    default: return visit(int32_t{});
  }
}

// opCmp of two object elements given as their unsorted (the object, or the handle): `a` before
// `b`. With handles a null one goes first.
bool ObjectBefore(TCallbacks& calls, asIScriptFunction* cmp, bool handles, void* a, void* b) {
  if (handles && a == nullptr) return true;
  if (handles && b == nullptr) return false;
  int order = 0;
  const bool ran = calls.Run(cmp, a, [b](asIScriptContext* context) { context->SetArgObject(0, b); });
  if (calls.Aborted()) throw kyrn::ui::SortAborted();
  if (ran) order = static_cast<int>(calls.Context()->GetReturnDWord());
  return order < 0;
}

// opEquals (else opCmp) of two object elements given as their unsorted.
bool ObjectEquals(TCallbacks& calls, const TKyrnArrayCache& cache, bool handles, void* a, void* b) {
  if (handles && a == b) return true;
  if (a == nullptr) return false;  // no method runs on a null handle
  asIScriptFunction* method = cache.EqFunc != nullptr ? cache.EqFunc : cache.CmpFunc;
  if (method == nullptr) return false;
  if (!calls.Run(method, a, [b](asIScriptContext* context) { context->SetArgObject(0, b); })) return false;
  return cache.EqFunc != nullptr ? calls.Context()->GetReturnByte() != 0
                                 : static_cast<int>(calls.Context()->GetReturnDWord()) == 0;
}

// ---- sorting ----------------------------------------------------------------------------------

// The unsorted [Start, End) of an array: its elements' values for primitives, their addresses or
// handles for objects.
struct TRange {
  asUINT Start;
  asUINT End;
};

template <class Slot>
Slot* SlotsOf(CScriptArray* array, TRange range) {
  return static_cast<Slot*>(array->GetBuffer()) + range.Start;
}

// A private copy of the range's unsorted sorted by `before` (stable: equal elements keep their
// order); nothing when the sort stopped.
template <class Slot, class Before>
std::optional<std::vector<Slot>> SortedCopy(const std::vector<Slot>& unsorted, TLoopClock& clock, Before&& before) {
  std::vector<Slot> order = unsorted;
  try {
    kyrn::ui::stableMergeSort(order, [&](const Slot& a, const Slot& b) {
      clock.Step();
      return before(a, b) ? -1 : 0;
    });
  } catch (const kyrn::ui::SortAborted&) {
    return std::nullopt;
  }
  return order;
}

// Writes the sorted copy back over the range, unless the script changed the range while it was
// sorted (a script exception then).
template <class Slot>
void WriteBack(CScriptArray* self, TRange range, const std::vector<Slot>& before, const std::vector<Slot>& sorted) {
  const size_t bytes = before.size() * sizeof(Slot);
  if (self->GetSize() < range.End || std::memcmp(SlotsOf<Slot>(self, range), before.data(), bytes) != 0) {
    RaiseScriptException("The array was changed while it was sorted");
    return;
  }
  std::memcpy(SlotsOf<Slot>(self, range), sorted.data(), bytes);
}

// Sorts the range by script code, `compare(calls, a, b)` telling whether a goes before b, on a
// private copy of its unsorted that holds a reference to each object: whatever the script does to
// the array meanwhile, the sort reads no freed element, and the array takes the order only when
// it was not changed.
template <class Slot, class Compare>
void SortCallingBack(CScriptArray* self, TRange range, Compare&& compare) {
  const TBusyArray busy(self);
  const std::vector<Slot> unsorted(SlotsOf<Slot>(self, range), SlotsOf<Slot>(self, range) + (range.End - range.Start));
  std::optional<THeldElements> held;
  if constexpr (std::is_same_v<Slot, void*>) held.emplace(self, unsorted);
  TLoopClock clock;
  std::optional<std::vector<Slot>> sorted;
  {
    TCallbacks calls(self->GetArrayObjectType()->GetEngine());
    sorted = SortedCopy(unsorted, clock, [&](const Slot& a, const Slot& b) { return compare(calls, a, b); });
  }
  clock.Finish();
  if (sorted) WriteBack(self, range, unsorted, *sorted);
}

// The range of sortAsc/sortDesc (startAt, count): nothing to sort below two elements, a script
// exception when it leaves the array.
std::optional<TRange> OrderRange(const CScriptArray* self, asUINT startAt, asUINT count) {
  if (count < 2) return std::nullopt;
  const uint64_t end = uint64_t(startAt) + count;
  if (startAt >= self->GetSize() || end > self->GetSize()) {
    RaiseScriptException("Index out of bounds");
    return std::nullopt;
  }
  return TRange{startAt, asUINT(end)};
}

void SortByOrder(asUINT startAt, asUINT count, bool ascending, CScriptArray* self) {
  if (!Changeable(self)) return;
  const TKyrnArrayCache* cache = HoldsObjects(self) ? CacheOf(self) : nullptr;
  if (HoldsObjects(self) && (cache == nullptr || cache->CmpFunc == nullptr)) {
    RaiseMissingMethod(self, "opCmp", cache != nullptr && cache->CmpFuncReturnCode == asMULTIPLE_FUNCTIONS);
    return;
  }
  const std::optional<TRange> range = OrderRange(self, startAt, count);
  if (!range) return;
  if (cache != nullptr) {
    const bool handles = HoldsHandles(self);
    SortCallingBack<void*>(self, *range, [&](TCallbacks& calls, void* a, void* b) {
      return ascending ? ObjectBefore(calls, cache->CmpFunc, handles, a, b)
                       : ObjectBefore(calls, cache->CmpFunc, handles, b, a);
    });
    return;
  }
  // Primitives: no script code runs, nothing can change the array meanwhile.
  WithValueType(self->GetElementTypeId(), [&](auto type) {
    using Value = decltype(type);
    Value* values = SlotsOf<Value>(self, *range);
    const std::vector<Value> copy(values, values + (range->End - range->Start));
    TLoopClock clock;
    const auto sorted = SortedCopy(copy, clock, [ascending](Value a, Value b) { return ascending ? a < b : b < a; });
    clock.Finish();
    if (sorted) std::copy(sorted->begin(), sorted->end(), values);
  });
}

void SortAscAll(CScriptArray* self) { SortByOrder(0, self->GetSize(), true, self); }
void SortAscRange(asUINT startAt, asUINT count, CScriptArray* self) { SortByOrder(startAt, count, true, self); }
void SortDescAll(CScriptArray* self) { SortByOrder(0, self->GetSize(), false, self); }
void SortDescRange(asUINT startAt, asUINT count, CScriptArray* self) { SortByOrder(startAt, count, false, self); }

// sort(less, startAt, count): `less(a, b)` says a goes before b. The range ends at the array's
// end at the latest.
void SortWith(asIScriptFunction* less, asUINT startAt, asUINT count, CScriptArray* self) {
  if (count < 2 || !Changeable(self)) return;
  if (startAt >= self->GetSize()) {
    RaiseScriptException("Index out of bounds");
    return;
  }
  const TRange range{startAt, asUINT(std::min<uint64_t>(uint64_t(startAt) + count, self->GetSize()))};
  const auto ask = [less](TCallbacks& calls, void* a, void* b) {
    const bool ran = calls.Run(less, nullptr, [a, b](asIScriptContext* context) {
      context->SetArgAddress(0, a);
      context->SetArgAddress(1, b);
    });
    if (calls.Aborted()) throw kyrn::ui::SortAborted();
    return ran && *static_cast<bool*>(calls.Context()->GetAddressOfReturnValue());
  };
  if (HoldsObjects(self)) {
    // A handle is passed by its address, an object as itself.
    const bool handles = HoldsHandles(self);
    SortCallingBack<void*>(self, range, [&](TCallbacks& calls, void* const& a, void* const& b) {
      return handles ? ask(calls, const_cast<void**>(&a), const_cast<void**>(&b)) : ask(calls, a, b);
    });
    return;
  }
  // A primitive is passed by its address; the sort moves its bytes.
  const auto sortBytes = [&](auto storage) {
    using Bytes = decltype(storage);
    SortCallingBack<Bytes>(self, range, [&](TCallbacks& calls, const Bytes& a, const Bytes& b) {
      return ask(calls, const_cast<Bytes*>(&a), const_cast<Bytes*>(&b));
    });
  };
  const int size = self->GetArrayObjectType()->GetEngine()->GetSizeOfPrimitiveType(self->GetElementTypeId());
  if (size == 1) sortBytes(uint8_t{});
  if (size == 2) sortBytes(uint16_t{});
  if (size == 4) sortBytes(uint32_t{});
  if (size == 8) sortBytes(uint64_t{});
}

// ---- searching --------------------------------------------------------------------------------

int FindFrom(asUINT startAt, void* value, const CScriptArray* self) {
  if (!HoldsObjects(self)) {
    return WithValueType(self->GetElementTypeId(), [&](auto type) {
      using Value = decltype(type);
      const Value wanted = *static_cast<const Value*>(value);
      for (asUINT i = startAt; i < self->GetSize(); ++i) {
        if (*static_cast<const Value*>(self->At(i)) == wanted) return int(i);
      }
      return -1;
    });
  }
  const TKyrnArrayCache* cache = CacheOf(self);
  if (cache == nullptr || (cache->CmpFunc == nullptr && cache->EqFunc == nullptr)) {
    RaiseMissingMethod(self, "opEquals or opCmp", cache != nullptr && cache->EqFuncReturnCode == asMULTIPLE_FUNCTIONS);
    return -1;
  }
  const bool handles = HoldsHandles(self);
  void* wanted = handles ? *static_cast<void**>(value) : value;
  const TBusyArray busy(self);
  int found = -1;
  TLoopClock clock;
  {
    TCallbacks calls(self->GetArrayObjectType()->GetEngine());
    try {
      for (asUINT i = startAt; i < self->GetSize() && found < 0; ++i) {
        clock.Step();
        void* element = static_cast<void* const*>(const_cast<CScriptArray*>(self)->GetBuffer())[i];
        const THeldElements held(self, {element});
        if (ObjectEquals(calls, *cache, handles, element, wanted)) found = int(i);
        if (calls.Aborted()) break;
      }
    } catch (const kyrn::ui::SortAborted&) {
      found = -1;
    }
  }
  clock.Finish();
  return found;
}

int Find(void* value, const CScriptArray* self) { return FindFrom(0, value, self); }

bool Equals(const CScriptArray& other, const CScriptArray* self) {
  if (other.GetArrayObjectType() != self->GetArrayObjectType() || other.GetSize() != self->GetSize()) return false;
  if (!HoldsObjects(self)) {
    return WithValueType(self->GetElementTypeId(), [&](auto type) {
      using Value = decltype(type);
      for (asUINT i = 0; i < self->GetSize(); ++i) {
        if (!(*static_cast<const Value*>(self->At(i)) == *static_cast<const Value*>(other.At(i)))) return false;
      }
      return true;
    });
  }
  const TKyrnArrayCache* cache = CacheOf(self);
  const bool handles = HoldsHandles(self);
  const TBusyArray busySelf(self);
  const TBusyArray busyOther(&other);
  bool equal = true;
  TLoopClock clock;
  {
    TCallbacks calls(self->GetArrayObjectType()->GetEngine());
    try {
      for (asUINT i = 0; equal && i < self->GetSize() && i < other.GetSize(); ++i) {
        clock.Step();
        void* a = static_cast<void* const*>(const_cast<CScriptArray*>(self)->GetBuffer())[i];
        void* b = static_cast<void* const*>(const_cast<CScriptArray&>(other).GetBuffer())[i];
        const THeldElements held(self, {a, b});
        equal = cache != nullptr && ObjectEquals(calls, *cache, handles, a, b);
        if (calls.Aborted()) equal = false;
      }
    } catch (const kyrn::ui::SortAborted&) {
      equal = false;
    }
  }
  clock.Finish();
  return equal;
}

// ---- changing -----------------------------------------------------------------------------------

size_t ElementBytes(const CScriptArray* array) { return ElementBytesOf(array->GetArrayObjectType()); }

// The room to take for `needed` elements in an array of `size`. The array's own growth gives
// the buffer exactly the elements asked for, so an array built a few elements at a time would
// copy all of them at every step: growth by at most the array's size takes a buffer of the
// next power of two instead (copies then cost a constant per element), within what one array
// may hold and what the script's budget still allows. Larger steps take what they ask for.
asUINT GrownCapacity(asUINT size, asUINT needed, size_t elementBytes, size_t headroomBytes) {
  if (needed <= size || uint64_t(needed) > 2 * uint64_t(size)) return needed;
  // The buffer's own header and the allocator's come on top of the elements.
  constexpr size_t kBufferOverhead = 64;
  uint64_t capacity = std::bit_ceil(uint64_t(needed));
  capacity = std::min<uint64_t>(capacity, kKyrnScriptPieceBytes / elementBytes);
  capacity = std::min<uint64_t>(capacity, headroomBytes > kBufferOverhead ? (headroomBytes - kBufferOverhead) / elementBytes : 0);
  return asUINT(std::max<uint64_t>(capacity, needed));
}

// Makes room for `needed` elements ahead of a change that grows `self` to them: false, with the
// add-on's script exception, when the allocator refused it. Reserve keeps a buffer that is large
// enough already, moves the elements' addresses, calls no script and takes a refusal; the
// growth after it then allocates nothing, so no refusal reaches the add-on's insertions, which
// would write the inserted values over the elements in place of the room they did not get.
bool RoomForGrowth(CScriptArray* self, uint64_t needed) {
  if (needed > UINT32_MAX) return true;  // the array's own change refuses it
  if (needed <= self->GetSize()) return true;
  const asUINT capacity = GrownCapacity(self->GetSize(), asUINT(needed), ElementBytes(self),
                                        TKyrnScriptMemory::Headroom(TKyrnScriptMemory::Active()));
  const uint64_t refusals = KyrnArrayRefusals();
  self->Reserve(capacity);
  if (KyrnArrayRefusals() == refusals) return true;
  if (capacity > needed) {
    // The spare room was too much: exactly the elements may still fit.
    const uint64_t again = KyrnArrayRefusals();
    self->Reserve(asUINT(needed));
    if (KyrnArrayRefusals() == again) return true;
  }
  return false;
}

CScriptArray& Assign(const CScriptArray& other, CScriptArray* self) {
  ChangeArray(self, &other, [&] {
    if (RoomForGrowth(self, other.GetSize())) *self = other;
  });
  return *self;
}
void InsertValueAt(asUINT index, void* value, CScriptArray* self) {
  ChangeArray(self, self, [&] {
    if (RoomForGrowth(self, uint64_t(self->GetSize()) + 1)) self->InsertAt(index, value);
  });
}
void InsertArrayAt(asUINT index, const CScriptArray& other, CScriptArray* self) {
  ChangeArray(self, &other, [&] {
    if (RoomForGrowth(self, uint64_t(self->GetSize()) + other.GetSize())) self->InsertAt(index, other);
  });
}
void InsertLast(void* value, CScriptArray* self) {
  ChangeArray(self, self, [&] {
    if (RoomForGrowth(self, uint64_t(self->GetSize()) + 1)) self->InsertLast(value);
  });
}
void RemoveAt(asUINT index, CScriptArray* self) {
  ChangeArray(self, self, [&] { self->RemoveAt(index); });
}
void RemoveLast(CScriptArray* self) {
  ChangeArray(self, self, [&] { self->RemoveLast(); });
}
void RemoveRange(asUINT start, asUINT count, CScriptArray* self) {
  ChangeArray(self, self, [&] { self->RemoveRange(start, count); });
}
void Reserve(asUINT length, CScriptArray* self) {
  ChangeArray(self, self, [&] { self->Reserve(length); });
}
void Resize(asUINT length, CScriptArray* self) {
  ChangeArray(self, self, [&] {
    if (RoomForGrowth(self, length)) self->Resize(length);
  });
}
void Reverse(CScriptArray* self) {
  ChangeArray(self, self, [&] { self->Reverse(); });
}
// The garbage collector empties an array of a cycle: what its elements' destructors do to it
// waits until it is empty.
void ReleaseAllHandles(asIScriptEngine* engine, CScriptArray* self) {
  const TBusyArray busy(self);
  self->ReleaseAllHandles(engine);
}

// ---- registration --------------------------------------------------------------------------

// The declarations are fixed: one the engine refuses is a fault of this unit.
void Check(int result) {
  if (result < 0) throw std::logic_error("array<T> could not be registered (" + std::to_string(result) + ")");
}

void RegisterBehaviours(asIScriptEngine* engine) {
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)",
                                        asFUNCTION(CheckElementType), asCALL_CDECL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_FACTORY, "array<T>@ f(int&in)", asFUNCTION(CreateEmpty),
                                        asCALL_CDECL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_FACTORY, "array<T>@ f(int&in, uint length) explicit",
                                        asFUNCTION(CreateOfLength), asCALL_CDECL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_FACTORY,
                                        "array<T>@ f(int&in, uint length, const T &in value)",
                                        asFUNCTION(CreateFilled), asCALL_CDECL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_LIST_FACTORY,
                                        "array<T>@ f(int&in type, int&in list) {repeat T}",
                                        asFUNCTION(CreateFromList), asCALL_CDECL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_ADDREF, "void f()", asMETHOD(CScriptArray, AddRef),
                                        asCALL_THISCALL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_RELEASE, "void f()", asMETHOD(CScriptArray, Release),
                                        asCALL_THISCALL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_GETREFCOUNT, "int f()",
                                        asMETHOD(CScriptArray, GetRefCount), asCALL_THISCALL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_SETGCFLAG, "void f()", asMETHOD(CScriptArray, SetFlag),
                                        asCALL_THISCALL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_GETGCFLAG, "bool f()", asMETHOD(CScriptArray, GetFlag),
                                        asCALL_THISCALL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_ENUMREFS, "void f(int&in)",
                                        asMETHOD(CScriptArray, EnumReferences), asCALL_THISCALL));
  Check(engine->RegisterObjectBehaviour("array<T>", asBEHAVE_RELEASEREFS, "void f(int&in)",
                                        asFUNCTION(ReleaseAllHandles), asCALL_CDECL_OBJLAST));
}

void RegisterMethods(asIScriptEngine* engine) {
  const auto method = [engine](const char* declaration, const asSFuncPtr& function, asDWORD convention) {
    Check(engine->RegisterObjectMethod("array<T>", declaration, function, convention));
  };
  method("T &opIndex(uint index)", asMETHODPR(CScriptArray, At, (asUINT), void*), asCALL_THISCALL);
  method("const T &opIndex(uint index) const", asMETHODPR(CScriptArray, At, (asUINT) const, const void*),
         asCALL_THISCALL);
  method("array<T> &opAssign(const array<T>&in)", asFUNCTION(Assign), asCALL_CDECL_OBJLAST);
  method("void insertAt(uint index, const T&in value)", asFUNCTION(InsertValueAt), asCALL_CDECL_OBJLAST);
  method("void insertAt(uint index, const array<T>& arr)", asFUNCTION(InsertArrayAt), asCALL_CDECL_OBJLAST);
  method("void insertLast(const T&in value)", asFUNCTION(InsertLast), asCALL_CDECL_OBJLAST);
  method("void removeAt(uint index)", asFUNCTION(RemoveAt), asCALL_CDECL_OBJLAST);
  method("void removeLast()", asFUNCTION(RemoveLast), asCALL_CDECL_OBJLAST);
  method("void removeRange(uint start, uint count)", asFUNCTION(RemoveRange), asCALL_CDECL_OBJLAST);
  method("uint length() const", asMETHOD(CScriptArray, GetSize), asCALL_THISCALL);
  method("void reserve(uint length)", asFUNCTION(Reserve), asCALL_CDECL_OBJLAST);
  method("void resize(uint length)", asFUNCTION(Resize), asCALL_CDECL_OBJLAST);
  method("void sortAsc()", asFUNCTION(SortAscAll), asCALL_CDECL_OBJLAST);
  method("void sortAsc(uint startAt, uint count)", asFUNCTION(SortAscRange), asCALL_CDECL_OBJLAST);
  method("void sortDesc()", asFUNCTION(SortDescAll), asCALL_CDECL_OBJLAST);
  method("void sortDesc(uint startAt, uint count)", asFUNCTION(SortDescRange), asCALL_CDECL_OBJLAST);
  method("void reverse()", asFUNCTION(Reverse), asCALL_CDECL_OBJLAST);
  // if_handle_then_const: when T is a handle, the value refers to a read-only object.
  method("int find(const T&in if_handle_then_const value) const", asFUNCTION(Find), asCALL_CDECL_OBJLAST);
  method("int find(uint startAt, const T&in if_handle_then_const value) const", asFUNCTION(FindFrom),
         asCALL_CDECL_OBJLAST);
  method("int findByRef(const T&in if_handle_then_const value) const",
         asMETHODPR(CScriptArray, FindByRef, (void*) const, int), asCALL_THISCALL);
  method("int findByRef(uint startAt, const T&in if_handle_then_const value) const",
         asMETHODPR(CScriptArray, FindByRef, (asUINT, void*) const, int), asCALL_THISCALL);
  method("bool opEquals(const array<T>&in) const", asFUNCTION(Equals), asCALL_CDECL_OBJLAST);
  method("bool isEmpty() const", asMETHOD(CScriptArray, IsEmpty), asCALL_THISCALL);
  Check(engine->RegisterFuncdef("bool array<T>::less(const T&in if_handle_then_const a, const T&in if_handle_then_const b)"));
  method("void sort(const less &in, uint startAt = 0, uint count = uint(-1))", asFUNCTION(SortWith),
         asCALL_CDECL_OBJLAST);
}

}  // namespace
}  // namespace kyrn_script_array

bool KyrnScriptArrayCacheIsTheAddOns(AngelScript::asPWORD slot) { return kyrn_script_array::AddOnKeepsItsCacheIn(slot); }

bool KyrnCheckScriptArrayCacheSlot(AngelScript::asPWORD slot) {
  if (kyrn_script_array::AddOnKeepsItsCacheIn(slot)) return true;
  qCCritical(lcKyrnScript,
             "The array add-on of AngelScript %s does not keep its comparison cache in type user data slot %u "
             "as the package expects (that of 2.35): arrays may leak or misread it",
             asGetLibraryVersion(), unsigned(slot));
  return false;
}

void KyrnRegisterScriptArray(asIScriptEngine* engine) {
  using namespace kyrn_script_array;
  CheckTheAddOnsCache();
  engine->SetTypeInfoUserDataCleanupCallback(FreeCache, kArrayCacheSlot);
  Check(engine->RegisterObjectType("array<class T>", 0, asOBJ_REF | asOBJ_GC | asOBJ_TEMPLATE));
  RegisterBehaviours(engine);
  RegisterMethods(engine);
  Check(engine->RegisterDefaultArrayType("array<T>"));
}
