/*
 * A script-visible list of TKyrnObject pointers kept in a QList. Each change through the script
 * methods takes m_lock and increments m_reshapes, except adding, which only takes the lock. When
 * OwnsObjects is set, the list deletes the objects it drops and, on destruction, its remaining
 * items; Release keeps an object that still appears at another index. RegisterBase gives the type
 * List the changing methods, while lists registered through RegisterClientList get only the
 * lookups of RegisterCommonProperties and implicit casts to and from Object.
 */
#include "KyrnScriptList.h"

#include <stdexcept>

#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptInstance.h"

TKyrnList::TKyrnList() = default;

TKyrnList::~TKyrnList() {
  if (OwnsObjects) {
    for (TKyrnObject* object : m_items) delete object;
  }
}

void TKyrnList::Release(TKyrnObject* object) {
  // A pointer may be stored more than once, and dropping one copy must not delete an object the
  // list still holds.
  if (OwnsObjects && object != nullptr && !m_items.contains(object)) delete object;
}

void TKyrnList::ScriptAdd(TKyrnObject* object) {
  std::lock_guard guard(m_lock);
  m_items.append(object);
}

void TKyrnList::ScriptRemove(TKyrnObject* object) {
  std::lock_guard guard(m_lock);
  // Only the first occurrence is removed, and an absent object is ignored without an error.
  const qsizetype index = m_items.indexOf(object);
  if (index < 0) return;
  m_items.removeAt(index);
  ++m_reshapes;
  Release(object);
}

void TKyrnList::ScriptDelete(int index) {
  std::lock_guard guard(m_lock);
  if (index < 0 || index >= m_items.size()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  TKyrnObject* object = m_items.takeAt(index);
  ++m_reshapes;
  Release(object);
}

void TKyrnList::ScriptClear() {
  std::lock_guard guard(m_lock);
  // Swapping first leaves m_items empty while the old items are deleted, so none of them is
  // reachable through the list during its destruction.
  QList<TKyrnObject*> items;
  items.swap(m_items);
  ++m_reshapes;
  if (OwnsObjects) {
    for (TKyrnObject* object : items) delete object;
  }
}

TKyrnObject* TKyrnList::ScriptGetItem(int index) {
  std::lock_guard guard(m_lock);
  // An index out of range gives a null handle rather than an error, unlike Delete.
  if (index < 0 || index >= m_items.size()) return nullptr;
  return m_items.at(index);
}

void TKyrnList::ScriptSetItem(int index, TKyrnObject* object) {
  std::lock_guard guard(m_lock);
  // An index out of range is ignored without an error.
  if (index < 0 || index >= m_items.size()) return;
  TKyrnObject* old = m_items.at(index);
  m_items[index] = object;
  ++m_reshapes;
  // Release would find the pointer still stored and keep it anyway; this check only skips that
  // scan.
  if (old != object) Release(old);
}

int TKyrnList::ScriptGetCount() const { return int(m_items.size()); }

int TKyrnList::ScriptIndexOf(TKyrnObject* object) const {
  // Lock-free readers take GetLock() themselves; the read here still must not race with a
  // change that reallocates the storage, so it is taken briefly.
  std::lock_guard guard(m_lock);
  return int(m_items.indexOf(object));
}

bool TKyrnList::ScriptContains(TKyrnObject* object) const { return ScriptIndexOf(object) >= 0; }

void TKyrnList::Changed() {
  std::lock_guard guard(m_lock);
  // OnChanged runs while m_lock is held, so the callback is serialized with the list's changes.
  if (OnChanged) OnChanged(this);
}

TKyrnList* TKyrnList::Factory() { return new TKyrnList; }

void TKyrnList::RegisterCommonProperties(TKyrnScriptInstance& instance, const std::string& listType,
                                         const std::string& itemType) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  helper.RegisterMethod(listType, "int IndexOf(" + itemType + "@ value)", KyrnMethod<&TKyrnList::ScriptIndexOf>());
  helper.RegisterMethod(listType, "bool Contains(" + itemType + "@ value)",
                        KyrnMethod<&TKyrnList::ScriptContains>());
  // The item accessor is a method named after the item type, for example Object@ Object(int index)
  // for List.
  helper.RegisterMethod(listType, itemType + "@ " + itemType + "(int index)", KyrnMethod<&TKyrnList::ScriptGetItem>());
  helper.RegisterReadOnlyProperty(listType, "Count", "int", KyrnMethod<&TKyrnList::ScriptGetCount>());
}

void TKyrnList::RegisterClientList(TKyrnScriptInstance& instance, const std::string& listType,
                                   const std::string& itemType, TKyrnScriptNative fromObject,
                                   TKyrnScriptNative toObject) {
  // The client's lists convert implicitly both ways with Object (scripts may still write the
  // cast).
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  // Each direction uses the client's own native: fromObject converts Object to the list type, and
  // toObject converts back.
  helper.RegisterImplicitCast("Object", listType, fromObject);
  helper.RegisterImplicitCast(listType, "Object", toObject);
  RegisterCommonProperties(instance, listType, itemType);
}

void TKyrnList::RegisterBase(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  helper.RegisterType("List");
  helper.RegisterDefaultFactory("List", KyrnFunction<&TKyrnList::Factory>());
  helper.RegisterCasts<TKyrnObject, TKyrnList>("Object", "List");
  RegisterCommonProperties(instance, "List", "Object");
  helper.RegisterMethod("List", "void Add(Object@ value)", KyrnMethod<&TKyrnList::ScriptAdd>());
  helper.RegisterMethod("List", "void Remove(Object@ value)", KyrnMethod<&TKyrnList::ScriptRemove>());
  helper.RegisterMethod("List", "void Delete(int index)", KyrnMethod<&TKyrnList::ScriptDelete>());
  helper.RegisterMethod("List", "void Clear()", KyrnMethod<&TKyrnList::ScriptClear>());
  helper.RegisterMethod("List", "void SetItem(int index, Object@ value)", KyrnMethod<&TKyrnList::ScriptSetItem>());
}

KYRN_SCRIPT_REGISTRATION(kyrnOrderList, TKyrnList::RegisterBase)
