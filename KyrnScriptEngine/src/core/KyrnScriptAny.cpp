/*
 * Registers the script type `any` with generic-convention natives that forward to the add-on's
 * CScriptAny, but builds each instance as a TKyrnChargedAny so that the memory charge is taken
 * before the add-on's part exists. The four factories share NewAny, and only they are wrapped with
 * KyrnGeneric. Every method and behaviour reaches the instance through ThisAny. The charge lives
 * in a private base class, so it is released only after the CScriptAny part has been destroyed.
 */
#include "core/KyrnScriptAny.h"

#include <angelscript/scriptany.h>

#include "KyrnScriptMemory.h"
#include "KyrnScriptNative.h"

using namespace AngelScript;

namespace {

// Charged before the add-on's part is made: CScriptAny hands itself to the garbage collector as
// it is constructed, so a refusal must come first.
struct TAnyCharge {
  // The charge member is default-constructed first and then sized. The size comes from
  // KyrnScriptAnyBytes, so it stays the same for every `any`.
  explicit TAnyCharge(size_t bytes) { charge.Resize(bytes); }
  TKyrnScriptMemoryCharge charge;
};

// Released by the add-on's Release through its virtual destructor.
class TKyrnChargedAny final : private TAnyCharge, public CScriptAny {
 public:
  // Bases are initialised in declaration order, not list order. Declaring TAnyCharge first is what
  // makes the charge run before CScriptAny's constructor.
  explicit TKyrnChargedAny(asIScriptEngine* engine) : TAnyCharge(KyrnScriptAnyBytes()), CScriptAny(engine) {}

 private:
  // Being private, this destructor cannot be reached by a direct delete of this type. Release goes
  // through CScriptAny's virtual destructor, then runs TAnyCharge's, which ends the charge.
  ~TKyrnChargedAny() override = default;
};

// A malloc block's header and rounding.
constexpr size_t kAnyBlockUpkeep = 32;

CScriptAny* NewAny(asIScriptGeneric* gen) { return new TKyrnChargedAny(gen->GetEngine()); }
CScriptAny* ThisAny(asIScriptGeneric* gen) { return static_cast<CScriptAny*>(gen->GetObject()); }

void AnyMake(asIScriptGeneric* gen) { gen->SetReturnAddress(NewAny(gen)); }

void AnyMakeOf(asIScriptGeneric* gen) {
  CScriptAny* any = NewAny(gen);
  // The `?&in` argument gives an address plus a type id, and Store copies the value according to
  // that type.
  any->Store(gen->GetArgAddress(0), gen->GetArgTypeId(0));
  gen->SetReturnAddress(any);
}

void AnyMakeOfInteger(asIScriptGeneric* gen) {
  CScriptAny* any = NewAny(gen);
  // The declaration takes `const int64&in`, so the argument address points at the caller's 64-bit
  // value.
  asINT64 value = *static_cast<const asINT64*>(gen->GetArgAddress(0));
  any->Store(value);
  gen->SetReturnAddress(any);
}

void AnyMakeOfReal(asIScriptGeneric* gen) {
  CScriptAny* any = NewAny(gen);
  double value = *static_cast<const double*>(gen->GetArgAddress(0));
  any->Store(value);
  gen->SetReturnAddress(any);
}

void AnyAddRef(asIScriptGeneric* gen) { ThisAny(gen)->AddRef(); }
void AnyRelease(asIScriptGeneric* gen) { ThisAny(gen)->Release(); }

void AnyAssign(asIScriptGeneric* gen) {
  // This copies the other `any`'s value into this one. Returning self lets the script chain
  // assignments.
  CScriptAny* self = ThisAny(gen);
  *self = *static_cast<const CScriptAny*>(gen->GetArgObject(0));
  gen->SetReturnAddress(self);
}

void AnyStore(asIScriptGeneric* gen) { ThisAny(gen)->Store(gen->GetArgAddress(0), gen->GetArgTypeId(0)); }

void AnyStoreInteger(asIScriptGeneric* gen) {
  asINT64 value = *static_cast<const asINT64*>(gen->GetArgAddress(0));
  ThisAny(gen)->Store(value);
}

void AnyStoreReal(asIScriptGeneric* gen) {
  double value = *static_cast<const double*>(gen->GetArgAddress(0));
  ThisAny(gen)->Store(value);
}

void AnyRetrieve(asIScriptGeneric* gen) {
  // The bool result goes back as a byte, 1 or 0.
  gen->SetReturnByte(ThisAny(gen)->Retrieve(gen->GetArgAddress(0), gen->GetArgTypeId(0)) ? 1 : 0);
}

void AnyRetrieveInteger(asIScriptGeneric* gen) {
  gen->SetReturnByte(ThisAny(gen)->Retrieve(*static_cast<asINT64*>(gen->GetArgAddress(0))) ? 1 : 0);
}

void AnyRetrieveReal(asIScriptGeneric* gen) {
  gen->SetReturnByte(ThisAny(gen)->Retrieve(*static_cast<double*>(gen->GetArgAddress(0))) ? 1 : 0);
}

void AnyRefCount(asIScriptGeneric* gen) { gen->SetReturnDWord(asDWORD(ThisAny(gen)->GetRefCount())); }
void AnySetFlag(asIScriptGeneric* gen) { ThisAny(gen)->SetFlag(); }
void AnyFlag(asIScriptGeneric* gen) { gen->SetReturnByte(ThisAny(gen)->GetFlag() ? 1 : 0); }
void AnyEnumReferences(asIScriptGeneric* gen) { ThisAny(gen)->EnumReferences(gen->GetEngine()); }
void AnyReleaseHandles(asIScriptGeneric* gen) { ThisAny(gen)->ReleaseAllHandles(gen->GetEngine()); }

}  // namespace

// For example, if the object were 80 bytes, each `any` would be charged 80 + 32 = 112 bytes.
size_t KyrnScriptAnyBytes() { return sizeof(TKyrnChargedAny) + kAnyBlockUpkeep; }

void KyrnRegisterScriptAny(asIScriptEngine* engine) {
  const auto behaviour = [engine](asEBehaviours kind, const char* declaration, TKyrnScriptNative fn) {
    engine->RegisterObjectBehaviour("any", kind, declaration, asFUNCTION(fn), asCALL_GENERIC);
  };
  const auto method = [engine](const char* declaration, TKyrnScriptNative fn) {
    engine->RegisterObjectMethod("any", declaration, asFUNCTION(fn), asCALL_GENERIC);
  };
  // asOBJ_GC lets the collector find cycles formed by handles an `any` holds, and it needs the
  // five collector behaviours registered below.
  engine->RegisterObjectType("any", sizeof(CScriptAny), asOBJ_REF | asOBJ_GC);
  // The factories may be refused by the budget: guarded, a refusal is a script exception.
  behaviour(asBEHAVE_FACTORY, "any@ f()", KyrnGeneric<&AnyMake>());
  behaviour(asBEHAVE_FACTORY, "any@ f(?&in) explicit", KyrnGeneric<&AnyMakeOf>());
  behaviour(asBEHAVE_FACTORY, "any@ f(const int64&in) explicit", KyrnGeneric<&AnyMakeOfInteger>());
  behaviour(asBEHAVE_FACTORY, "any@ f(const double&in) explicit", KyrnGeneric<&AnyMakeOfReal>());
  // These behaviours and the methods below allocate nothing, so they are registered without the
  // KyrnGeneric wrapper.
  behaviour(asBEHAVE_ADDREF, "void f()", &AnyAddRef);
  behaviour(asBEHAVE_RELEASE, "void f()", &AnyRelease);
  method("any &opAssign(any&in)", &AnyAssign);
  method("void store(?&in)", &AnyStore);
  method("void store(const int64&in)", &AnyStoreInteger);
  method("void store(const double&in)", &AnyStoreReal);
  method("bool retrieve(?&out)", &AnyRetrieve);
  method("bool retrieve(int64&out)", &AnyRetrieveInteger);
  method("bool retrieve(double&out)", &AnyRetrieveReal);
  behaviour(asBEHAVE_GETREFCOUNT, "int f()", &AnyRefCount);
  behaviour(asBEHAVE_SETGCFLAG, "void f()", &AnySetFlag);
  behaviour(asBEHAVE_GETGCFLAG, "bool f()", &AnyFlag);
  // The collector uses these two: the first to list the handle the value holds, the second to drop
  // it and break a cycle.
  behaviour(asBEHAVE_ENUMREFS, "void f(int&in)", &AnyEnumReferences);
  behaviour(asBEHAVE_RELEASEREFS, "void f(int&in)", &AnyReleaseHandles);
}
