/*
 * Defines the base object the package's natives expose to scripts, plus a wrapper that lets native
 * code hold a script object. TKyrnObject enters the live set on construction and leaves it on
 * destruction, carries a script reference count and a collector mark, and deletes itself at its
 * last script release only when it is script-owned. Memory charged for the things an object holds
 * is kept per held pointer and summed on request. TKyrnScriptObject holds one reference to an
 * asIScriptObject and is registered as a collected type, so the collector can see and cut that
 * reference. Both are registered at kyrnOrderBaseTypes.
 */
#include "KyrnScriptCommon.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptInstance.h"

// Few objects hold more than two or three things for scripts: a short list, looked up in order.
struct TKyrnObject::THeldCharges {
  // Each entry pairs the held thing's address with its own charge; the unique_ptr keeps the charge
  // at a fixed address even when the vector grows.
  std::vector<std::pair<const void*, std::unique_ptr<TKyrnScriptMemoryCharge>>> charges;
};

TKyrnObject::TKyrnObject() { TKyrnLiveObjects::Add(this); }

// A copy enters the live set as its own object and starts with its own default state rather than
// the source's references or charges.
TKyrnObject::TKyrnObject(const TKyrnObject&) { TKyrnLiveObjects::Add(this); }

void TKyrnObject::ScriptRelease() noexcept {
  m_scriptMark.store(false, std::memory_order_relaxed);
  // fetch_sub returns the previous value, so 1 means this was the last script reference. An object
  // that is not script-owned survives reaching zero, because native code keeps it.
  if (m_scriptRefs.fetch_sub(1, std::memory_order_acq_rel) == 1 && IsScriptOwned()) delete this;
}

TKyrnObject::~TKyrnObject() { TKyrnLiveObjects::Remove(this); }

// The lookup is linear, and the first request for a given `thing` creates its charge; later
// requests return the same one.
TKyrnScriptMemoryCharge& TKyrnObject::ScriptCharge(const void* thing) {
  if (m_charges == nullptr) m_charges = std::make_unique<THeldCharges>();
  for (auto& [held, charge] : m_charges->charges) {
    if (held == thing) return *charge;
  }
  m_charges->charges.emplace_back(thing, std::make_unique<TKyrnScriptMemoryCharge>());
  return *m_charges->charges.back().second;
}

size_t TKyrnObject::ChargedForScript() const noexcept {
  size_t bytes = 0;
  if (m_charges != nullptr) {
    for (const auto& entry : m_charges->charges) bytes += entry.second->Bytes();
  }
  return bytes;
}

// Copies nothing: the result is simply the other object.
TKyrnObject* TKyrnObject::ScriptAssign(const TKyrnObject& other) {
  return const_cast<TKyrnObject*>(&other);
}

bool TKyrnObject::ScriptEquals(const TKyrnObject& other) const { return this == &other; }

std::string TKyrnObject::ScriptToString() const {
  char text[2 + 2 * sizeof(void*) + 1];
  // Writes "0x" followed by uppercase hex zero-padded to two digits per pointer byte; on a 64-bit
  // build that is 16 digits, which fills the buffer together with the terminator.
  std::snprintf(text, sizeof text, "0x%0*" PRIXPTR, int(2 * sizeof(void*)),
                reinterpret_cast<uintptr_t>(this));
  return text;
}

void TKyrnObject::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  // Object is registered uncounted, so script handles to it keep nothing alive.
  helper.RegisterType("Object");
  helper.RegisterMethod("Object", "Object@ opAssign(const Object &in)", KyrnMethod<&TKyrnObject::ScriptAssign>());
  helper.RegisterMethod("Object", "bool opEquals(const Object &in)", KyrnMethod<&TKyrnObject::ScriptEquals>());
  helper.RegisterMethod("Object", "string toString()", KyrnMethod<&TKyrnObject::ScriptToString>());
  helper.RegisterFuncdef("void NotifyEvent(Object @Caller)");
}

// The wrapper holds one reference to the script object for as long as it keeps it.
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
  // The added reference belongs to the handle the script receives.
  if (m_object != nullptr) m_object->AddRef();
  return m_object;
}

// Reports the single held reference to the collector; once ReleaseScriptReferences has run,
// nothing is reported.
void TKyrnScriptObject::EnumScriptReferences(asIScriptEngine* engine) const {
  if (m_object != nullptr) engine->GCEnumCallback(m_object);
}

void TKyrnScriptObject::ReleaseScriptReferences() {
  if (asIScriptObject* object = std::exchange(m_object, nullptr)) object->Release();
}

bool TKyrnScriptObject::SameAs(asIScriptObject* object) const { return object == m_object; }

void TKyrnScriptObject::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  helper.RegisterInterface("Interface");
  // ScriptObject is collected because the wrapper may sit in a cycle with the script object it
  // holds.
  helper.RegisterCollectedType<TKyrnScriptObject>("ScriptObject");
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
