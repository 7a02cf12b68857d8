/*
 * Gives the script's base Object its native side. Every TKyrnObject records its address with
 * TKyrnLiveObjects from construction, copies included, until destruction. It is deleted by its
 * last script release only when script owned, and it compares and assigns by identity.
 * TKyrnScriptObject holds one reference to a script object for its whole life, so natives reach it
 * as ScriptObject.
 */
#include "KyrnScriptCommon.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptInstance.h"

TKyrnObject::TKyrnObject() { TKyrnLiveObjects::Add(this); }

TKyrnObject::TKyrnObject(const TKyrnObject&) { TKyrnLiveObjects::Add(this); }

void TKyrnObject::ScriptRelease() noexcept {
  // fetch_sub returns the count before the decrement, so 1 means this release dropped the last
  // script reference.
  if (m_scriptRefs.fetch_sub(1, std::memory_order_acq_rel) == 1 && IsScriptOwned()) delete this;
}

TKyrnObject::~TKyrnObject() { TKyrnLiveObjects::Remove(this); }

void TKyrnObject::HoldForScript(size_t before, size_t after) {
  // before is clamped to m_held so the subtraction cannot wrap. With m_held 100, before 30 and
  // after 50, held is 120, which is more than 100, so the charge grows to 120. With a charge of
  // 60, a held of 80 changes nothing, while a held of 40 drops the charge to 40.
  const size_t held = m_held - std::min(before, m_held) + after;
  // Shrinking never charges (what was held outside any script call stays uncharged).
  if (held > m_held || held < m_heldCharge.Bytes()) m_heldCharge.Resize(held);
  m_held = held;
}

TKyrnObject* TKyrnObject::ScriptAssign(const TKyrnObject& other) {
  // Handle assignment: nothing is copied into this object, and the result is the other one.
  return const_cast<TKyrnObject*>(&other);
}

bool TKyrnObject::ScriptEquals(const TKyrnObject& other) const { return this == &other; }

std::string TKyrnObject::ScriptToString() const {
  // Room for 0x, two hex digits per pointer byte and the terminator: 19 bytes for an 8-byte
  // pointer, which is printed zero-padded to 16 digits.
  char text[2 + 2 * sizeof(void*) + 1];
  std::snprintf(text, sizeof text, "0x%0*" PRIXPTR, int(2 * sizeof(void*)),
                reinterpret_cast<uintptr_t>(this));
  return text;
}

void TKyrnObject::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  helper.RegisterType("Object");
  helper.RegisterMethod("Object", "Object@ opAssign(const Object &in)", KyrnMethod<&TKyrnObject::ScriptAssign>());
  helper.RegisterMethod("Object", "bool opEquals(const Object &in)", KyrnMethod<&TKyrnObject::ScriptEquals>());
  helper.RegisterMethod("Object", "string toString()", KyrnMethod<&TKyrnObject::ScriptToString>());
  helper.RegisterFuncdef("void NotifyEvent(Object @Caller)");
}

TKyrnScriptObject::TKyrnScriptObject(asIScriptObject* object) : m_object(object) {
  if (m_object != nullptr) m_object->AddRef();
}

TKyrnScriptObject::~TKyrnScriptObject() {
  // Releasing may run the script object's destructor, which must find this wrapper empty.
  if (asIScriptObject* object = std::exchange(m_object, nullptr)) object->Release();
}

TKyrnScriptObject* TKyrnScriptObject::Factory(asIScriptObject& object) {
  return KyrnMakeForScript<TKyrnScriptObject>(&object);
}

asIScriptObject* TKyrnScriptObject::GetInterface() const {
  // The returned handle carries its own reference, so the wrapper keeps the one taken in the
  // constructor.
  if (m_object != nullptr) m_object->AddRef();
  return m_object;
}

bool TKyrnScriptObject::SameAs(asIScriptObject* object) const { return object == m_object; }

void TKyrnScriptObject::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  helper.RegisterInterface("Interface");
  helper.RegisterType("ScriptObject");
  helper.RegisterFactory("ScriptObject", "ScriptObject@ ScriptObject(Interface &ScriptObject)",
                         KyrnFunction<&TKyrnScriptObject::Factory>());
  helper.RegisterMethod("ScriptObject", "Interface@ GetInterface()", KyrnMethod<&TKyrnScriptObject::GetInterface>());
  helper.RegisterMethod("ScriptObject", "bool SameAs(Interface@)", KyrnMethod<&TKyrnScriptObject::SameAs>());
  helper.RegisterCasts<TKyrnObject, TKyrnScriptObject>("Object", "ScriptObject");
}

namespace {

void RegisterBaseTypes(TKyrnScriptInstance& instance) {
  TKyrnObject::Register(instance);
  TKyrnScriptObject::Register(instance);
}

}  // namespace

KYRN_SCRIPT_REGISTRATION(kyrnOrderBaseTypes, RegisterBaseTypes)
