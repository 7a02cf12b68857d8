#include "KyrnScriptArray.h"

#include <angelscript/scriptarray.h>
#include <cstring>
#include <stdexcept>
#include <string>

using namespace AngelScript;

namespace {

// The type user data slot the add-on keeps its comparison cache in. The add-on fills the slot
// when an array is made and it is empty, and frees what it put there only through the clean-up
// callback its own registration installs; the slot is therefore always filled here first, by
// the factories, and freed by our callback.
constexpr asPWORD kArrayCacheSlot = 1000;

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

CScriptArray* CreateEmpty(asITypeInfo* arrayType) {
  EnsureCache(arrayType);
  return CScriptArray::Create(arrayType);
}

CScriptArray* CreateOfLength(asITypeInfo* arrayType, asUINT length) {
  EnsureCache(arrayType);
  return CScriptArray::Create(arrayType, length);
}

CScriptArray* CreateFilled(asITypeInfo* arrayType, asUINT length, void* value) {
  EnsureCache(arrayType);
  return CScriptArray::Create(arrayType, length, value);
}

CScriptArray* CreateFromList(asITypeInfo* arrayType, void* list) {
  EnsureCache(arrayType);
  return CScriptArray::Create(arrayType, list);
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

// ---- members that compare elements ----------------------------------------------------------

void SortAscAll(CScriptArray* self) {
  EnsureCache(self->GetArrayObjectType());
  self->SortAsc();
}
void SortAscRange(asUINT startAt, asUINT count, CScriptArray* self) {
  EnsureCache(self->GetArrayObjectType());
  self->SortAsc(startAt, count);
}
void SortDescAll(CScriptArray* self) {
  EnsureCache(self->GetArrayObjectType());
  self->SortDesc();
}
void SortDescRange(asUINT startAt, asUINT count, CScriptArray* self) {
  EnsureCache(self->GetArrayObjectType());
  self->SortDesc(startAt, count);
}
void SortWith(asIScriptFunction* less, asUINT startAt, asUINT count, CScriptArray* self) {
  self->Sort(less, startAt, count);
}
int FindFrom(asUINT startAt, void* value, const CScriptArray* self) {
  EnsureCache(self->GetArrayObjectType());
  return self->Find(startAt, value);
}
int Find(void* value, const CScriptArray* self) { return FindFrom(0, value, self); }
bool Equals(const CScriptArray& other, const CScriptArray* self) {
  EnsureCache(self->GetArrayObjectType());
  return *self == other;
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
                                        asMETHOD(CScriptArray, ReleaseAllHandles), asCALL_THISCALL));
}

void RegisterMethods(asIScriptEngine* engine) {
  const auto method = [engine](const char* declaration, const asSFuncPtr& function, asDWORD convention) {
    Check(engine->RegisterObjectMethod("array<T>", declaration, function, convention));
  };
  method("T &opIndex(uint index)", asMETHODPR(CScriptArray, At, (asUINT), void*), asCALL_THISCALL);
  method("const T &opIndex(uint index) const", asMETHODPR(CScriptArray, At, (asUINT) const, const void*),
         asCALL_THISCALL);
  method("array<T> &opAssign(const array<T>&in)", asMETHOD(CScriptArray, operator=), asCALL_THISCALL);
  method("void insertAt(uint index, const T&in value)", asMETHODPR(CScriptArray, InsertAt, (asUINT, void*), void),
         asCALL_THISCALL);
  method("void insertAt(uint index, const array<T>& arr)",
         asMETHODPR(CScriptArray, InsertAt, (asUINT, const CScriptArray&), void), asCALL_THISCALL);
  method("void insertLast(const T&in value)", asMETHOD(CScriptArray, InsertLast), asCALL_THISCALL);
  method("void removeAt(uint index)", asMETHOD(CScriptArray, RemoveAt), asCALL_THISCALL);
  method("void removeLast()", asMETHOD(CScriptArray, RemoveLast), asCALL_THISCALL);
  method("void removeRange(uint start, uint count)", asMETHOD(CScriptArray, RemoveRange), asCALL_THISCALL);
  method("uint length() const", asMETHOD(CScriptArray, GetSize), asCALL_THISCALL);
  method("void reserve(uint length)", asMETHOD(CScriptArray, Reserve), asCALL_THISCALL);
  method("void resize(uint length)", asMETHODPR(CScriptArray, Resize, (asUINT), void), asCALL_THISCALL);
  method("void sortAsc()", asFUNCTION(SortAscAll), asCALL_CDECL_OBJLAST);
  method("void sortAsc(uint startAt, uint count)", asFUNCTION(SortAscRange), asCALL_CDECL_OBJLAST);
  method("void sortDesc()", asFUNCTION(SortDescAll), asCALL_CDECL_OBJLAST);
  method("void sortDesc(uint startAt, uint count)", asFUNCTION(SortDescRange), asCALL_CDECL_OBJLAST);
  method("void reverse()", asMETHOD(CScriptArray, Reverse), asCALL_THISCALL);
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

void KyrnRegisterScriptArray(asIScriptEngine* engine) {
  engine->SetTypeInfoUserDataCleanupCallback(FreeCache, kArrayCacheSlot);
  Check(engine->RegisterObjectType("array<class T>", 0, asOBJ_REF | asOBJ_GC | asOBJ_TEMPLATE));
  RegisterBehaviours(engine);
  RegisterMethods(engine);
  Check(engine->RegisterDefaultArrayType("array<T>"));
}
