#pragma once
// Base script types: Object (TKyrnObject, the base of every native class a script sees),
// Interface and ScriptObject (TKyrnScriptObject, a native wrapper of a script-class object).

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "KyrnLiveObjects.h"
#include "KyrnScriptExport.h"
#include "KyrnScriptMemory.h"

class TKyrnScriptInstance;

// Thrown by a native to end the running script call with this exact exception text. Any other
// C++ exception becomes the script exception "Caught an exception from the application".
class KYRN_SCRIPT_EXPORT TKyrnScriptException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The native side of the script type Object. Every class behind a script type derives from it,
// as its FIRST base class, so that the address a script holds is the address of this
// subobject (the thunks check that at registration). Constructing registers the object in
// TKyrnLiveObjects, destroying unregisters it; the storage of one made with new comes from the
// registry, which hands its address to no later object while a script host lives.
class KYRN_SCRIPT_EXPORT TKyrnObject {
 public:
  TKyrnObject();
  TKyrnObject(const TKyrnObject&);
  TKyrnObject& operator=(const TKyrnObject&) { return *this; }
  virtual ~TKyrnObject();

  static void* operator new(std::size_t size) { return TKyrnLiveObjects::Allocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept { TKyrnLiveObjects::Release(block, size); }

  // Registers Object, its methods and the funcdef NotifyEvent.
  static void Register(TKyrnScriptInstance& instance);

  // Natives of Object.
  TKyrnObject* ScriptAssign(const TKyrnObject& other);
  bool ScriptEquals(const TKyrnObject& other) const;
  std::string ScriptToString() const;

  // Script references. The types that hold a script's values (Bitmap, DataBlob, File, DateTime,
  // URI, URIExtensionFilter, List) and those that hold handles of the script (ScriptObject,
  // GraphicComposer) are reference counted by the engine; every other type is not, and its
  // objects are owned by native code. An object a script made for itself (GiveToScript) is
  // freed when the last script reference to it goes. Once it is seen as a handle of an uncounted
  // type (an Object@, which the engine does not count), nothing tells when the script lets go
  // of it: the script's host then keeps it (KeepForScript) and frees it as the host ends. An
  // object native code owns ignores the count; native code may free it whenever it likes, and
  // the script's handles to it then raise the stale-handle exception, as for every other type.
  void ScriptAddRef() noexcept {
    m_scriptMark.store(false, std::memory_order_relaxed);
    m_scriptRefs.fetch_add(1, std::memory_order_relaxed);
  }
  void ScriptRelease() noexcept;
  void GiveToScript() noexcept { m_scriptOwned.store(true, std::memory_order_relaxed); }
  void KeepForScript() noexcept { m_scriptOwned.store(false, std::memory_order_relaxed); }
  bool IsScriptOwned() const noexcept { return m_scriptOwned.load(std::memory_order_relaxed); }
  int ScriptRefCount() const noexcept { return m_scriptRefs.load(std::memory_order_relaxed); }
  // The engine's garbage collector keeps the objects of the collected types (those that hold
  // handles of the script: TKyrnScriptBuildHelper::RegisterCollectedType) from the first time
  // a script gets one, and marks them as it looks for cycles; a change of the count clears the
  // mark.
  bool EnterScriptCollector() noexcept { return !m_inScriptCollector.exchange(true, std::memory_order_relaxed); }
  void SetScriptMark() noexcept { m_scriptMark.store(true, std::memory_order_relaxed); }
  bool ScriptMark() const noexcept { return m_scriptMark.load(std::memory_order_relaxed); }

  // What the object holds for scripts beyond what every object of its class holds, one
  // charge per thing it holds (KyrnScriptMemory.h): the copy of a text they handed it, the
  // entries they put into it, and for an object a script made for itself the object. `thing`
  // names the thing by an address: the member that keeps it, or a tag (KyrnScriptHeldText.h).
  // Set the charge to what the thing holds whenever that changes; it is charged to the script
  // call that makes it grow (nothing outside a script call) and given back when it shrinks and
  // when the object goes.
  TKyrnScriptMemoryCharge& ScriptCharge(const void* thing);
  // What all of them hold now.
  size_t ChargedForScript() const noexcept;

 private:
  struct THeldCharges;
  std::atomic<int> m_scriptRefs{0};
  std::atomic<bool> m_scriptOwned{false};
  std::atomic<bool> m_inScriptCollector{false};
  std::atomic<bool> m_scriptMark{false};
  std::unique_ptr<THeldCharges> m_charges;
};

// Holds a script reference to an object while a native runs script code that may drop the
// script's last handle to it (a handler the native raises, a wait for the user): the object
// goes, if the script let go of it, only once the native let go of it too, never under it.
class TKyrnHeldWhileScriptRuns {
 public:
  explicit TKyrnHeldWhileScriptRuns(TKyrnObject& object) noexcept : m_object(object) { m_object.ScriptAddRef(); }
  ~TKyrnHeldWhileScriptRuns() { m_object.ScriptRelease(); }
  TKyrnHeldWhileScriptRuns(const TKyrnHeldWhileScriptRuns&) = delete;
  TKyrnHeldWhileScriptRuns& operator=(const TKyrnHeldWhileScriptRuns&) = delete;

 private:
  TKyrnObject& m_object;
};

// A new object of class T that belongs to the script it is handed to (the factories, and the
// natives that make an object for the script): it is charged to the script's memory budget
// (TKyrnObject::ScriptCharge, the object naming itself) and, when the script sees it through a handle the engine does
// not count, kept by the script's host until the host ends.
// Besides its own size an object holds its block's rounding, its entry in the live-object
// registry, its place among the objects its host keeps, and the bookkeeping of its charges
// (three small blocks with their allocator headers, some 120 bytes).
inline constexpr size_t kKyrnObjectUpkeepBytes = 192;

template <class T, class... Args>
T* KyrnMakeForScript(Args&&... args) {
  std::unique_ptr<T> object(new T(std::forward<Args>(args)...));
  object->ScriptCharge(object.get()).Resize(sizeof(T) + kKyrnObjectUpkeepBytes);
  object->GiveToScript();
  return object.release();
}

// The object of class T at `address`, which the registry has just found live; null when the
// object there is of another class.
template <class T>
T* KyrnLiveObjectAs(const void* address) {
  auto* live = static_cast<TKyrnObject*>(const_cast<void*>(address));
  if constexpr (std::is_same_v<std::remove_cv_t<T>, TKyrnObject>) {
    return live;
  } else {
    T* object = dynamic_cast<T*>(live);
    return static_cast<const void*>(object) == address ? object : nullptr;
  }
}

// The live object of class T at `address` (the address of its TKyrnObject subobject, as a
// script holds it); null when nothing is registered there or the object there is of another
// class. The registry is asked before anything reads the object. Every native check of a
// script-supplied or script-editable object goes through here (a walk over many through
// TKyrnLiveObjects::AreLive and KyrnLiveObjectAs).
template <class T>
T* KyrnLiveObject(const void* address) {
  return TKyrnLiveObjects::IsLive(address) ? KyrnLiveObjectAs<T>(address) : nullptr;
}

// The native side of the script type ScriptObject: holds one reference to a script object
// whose class implements Interface.
class KYRN_SCRIPT_EXPORT TKyrnScriptObject : public TKyrnObject {
 public:
  explicit TKyrnScriptObject(asIScriptObject* object);
  ~TKyrnScriptObject() override;
  TKyrnScriptObject(const TKyrnScriptObject&) = delete;
  TKyrnScriptObject& operator=(const TKyrnScriptObject&) = delete;

  // Registers Interface and ScriptObject.
  static void Register(TKyrnScriptInstance& instance);

  static TKyrnScriptObject* Factory(asIScriptObject& object);
  asIScriptObject* GetInterface() const;  // one reference for the caller
  bool SameAs(asIScriptObject* object) const;
  asIScriptObject* Object() const { return m_object; }
  // What the garbage collector sees it hold, and lets go of in a cycle.
  void EnumScriptReferences(asIScriptEngine* engine) const;
  void ReleaseScriptReferences();

 private:
  asIScriptObject* m_object;
};
