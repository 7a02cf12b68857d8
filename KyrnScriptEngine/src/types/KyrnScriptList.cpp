#include "KyrnScriptList.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptHeldText.h"
#include "KyrnScriptInstance.h"

namespace {

// What an indexed list leaves in the slot of an entry taken out: the address of no object.
char g_kyrnListHoleMark;
TKyrnObject* const kKyrnListHole = reinterpret_cast<TKyrnObject*>(&g_kyrnListHoleMark);
// Holes are squeezed out once there are at least this many and they fill half the slots.
constexpr qsizetype kKyrnListHolesToSqueeze = 64;

}  // namespace

TKyrnList::TKyrnList() = default;

TKyrnList::~TKyrnList() {
  if (OwnsObjects) {
    for (TKyrnObject* object : m_items) {
      if (object != kKyrnListHole) delete object;
    }
  }
}

QList<TKyrnObject*>& TKyrnList::Items() {
  if (m_indexed) {
    TKyrnLockGuard guard(m_lock);
    Squeeze();
    m_stale = true;
  }
  return m_items;
}

const QList<TKyrnObject*>& TKyrnList::Items() const {
  if (m_indexed) {
    TKyrnLockGuard guard(m_lock);
    Squeeze();
  }
  return m_items;
}

void TKyrnList::IndexEntries() {
  TKyrnLockGuard guard(m_lock);
  m_indexed = true;
  m_stale = true;
}

void TKyrnList::Squeeze() const {
  if (m_holes == 0) return;
  m_items.removeIf([](TKyrnObject* object) { return object == kKyrnListHole; });
  m_holes = 0;
  Reindex();
}

void TKyrnList::Reindex() const {
  m_stale = false;
  m_slots.clear();
  // Every slot is live: node i of the tree covers the lowest set bit of i slots.
  m_tree.assign(size_t(m_items.size()) + 1, 0);
  for (qsizetype node = 1; node <= m_items.size(); ++node) m_tree[size_t(node)] = int32_t(node & -node);
  for (qsizetype slot = 0; slot < m_items.size(); ++slot) Remember(m_items[slot], slot);
}

void TKyrnList::TreeAdd(qsizetype slot, int delta) const {
  for (qsizetype node = slot + 1; node < qsizetype(m_tree.size()); node += node & -node) m_tree[size_t(node)] += delta;
}

qsizetype TKyrnList::LiveBefore(qsizetype slot) const {
  qsizetype live = 0;
  for (qsizetype node = slot; node > 0; node -= node & -node) live += m_tree[size_t(node)];
  return live;
}

qsizetype TKyrnList::SlotOf(qsizetype index) const {
  // The slot with `index` live slots before it: descend the tree by powers of two.
  const qsizetype nodes = qsizetype(m_tree.size()) - 1;
  qsizetype step = 1;
  while (step * 2 <= nodes) step *= 2;
  qsizetype node = 0;
  qsizetype left = index + 1;
  for (; step > 0; step /= 2) {
    if (node + step <= nodes && m_tree[size_t(node + step)] < left) {
      node += step;
      left -= m_tree[size_t(node)];
    }
  }
  return node;
}

void TKyrnList::Remember(TKyrnObject* object, qsizetype slot) const {
  TSlots& entry = m_slots.try_emplace(object, TSlots{slot, 0}).first->second;
  if (slot < entry.First) entry.First = slot;
  ++entry.Count;
}

void TKyrnList::Forget(TKyrnObject* object, qsizetype slot) const {
  const auto found = m_slots.find(object);
  if (found == m_slots.end()) return;
  TSlots& entry = found->second;
  if (--entry.Count == 0) {
    m_slots.erase(found);
    return;
  }
  if (entry.First != slot) return;
  // Only an object entered more than once is looked for further on.
  for (qsizetype next = slot + 1; next < m_items.size(); ++next) {
    if (m_items[next] == object) {
      entry.First = next;
      return;
    }
  }
}

void TKyrnList::Append(TKyrnObject* object) {
  m_items.append(object);
  if (!m_indexed || m_stale) return;
  // The new node covers the slots from the one after its lowest set bit's reach.
  const qsizetype node = m_items.size();
  m_tree.push_back(int32_t(1 + LiveBefore(node - 1) - LiveBefore(node - (node & -node))));
  Remember(object, node - 1);
}

TKyrnObject* TKyrnList::Hole(qsizetype slot) {
  TKyrnObject* object = m_items[slot];
  m_items[slot] = kKyrnListHole;
  ++m_holes;
  TreeAdd(slot, -1);
  Forget(object, slot);
  if (m_holes >= kKyrnListHolesToSqueeze && m_holes * 2 >= m_items.size()) Squeeze();
  return object;
}

void TKyrnList::Release(TKyrnObject* object) {
  if (!OwnsObjects || object == nullptr) return;
  const bool held = m_indexed ? m_slots.contains(object) : m_items.contains(object);
  if (!held) delete object;
}

void TKyrnList::ScriptAdd(TKyrnObject* object) {
  TKyrnLockGuard guard(m_lock);
  Append(object);
}

void TKyrnList::ScriptRemove(TKyrnObject* object) {
  TKyrnLockGuard guard(m_lock);
  if (m_indexed) {
    if (m_stale) Reindex();
    const auto found = m_slots.find(object);
    if (found == m_slots.end()) return;
    Hole(found->second.First);
  } else {
    const qsizetype index = m_items.indexOf(object);
    if (index < 0) return;
    m_items.removeAt(index);
  }
  ++m_reshapes;
  Release(object);
}

void TKyrnList::ScriptDelete(int index) {
  TKyrnLockGuard guard(m_lock);
  if (index < 0 || index >= ScriptGetCount()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  TKyrnObject* object = nullptr;
  if (m_indexed) {
    if (m_stale) Reindex();
    object = Hole(SlotOf(index));
  } else {
    object = m_items.takeAt(index);
  }
  ++m_reshapes;
  Release(object);
}

void TKyrnList::ScriptClear() {
  QList<TKyrnObject*> items;
  {
    TKyrnLockGuard guard(m_lock);
    items.swap(m_items);
    m_holes = 0;
    if (m_indexed) Reindex();
    ++m_reshapes;
  }
  // Outside the lock: an entry's destructor may let go of a script object.
  if (OwnsObjects) {
    for (TKyrnObject* object : items) {
      if (object != kKyrnListHole) delete object;
    }
  }
}

TKyrnObject* TKyrnList::ScriptGetItem(int index) {
  TKyrnLockGuard guard(m_lock);
  if (index < 0 || index >= ScriptGetCount()) return nullptr;
  if (!m_indexed) return m_items.at(index);
  if (m_stale) Reindex();
  return m_items.at(SlotOf(index));
}

void TKyrnList::ScriptSetItem(int index, TKyrnObject* object) {
  TKyrnLockGuard guard(m_lock);
  if (index < 0 || index >= ScriptGetCount()) return;
  qsizetype slot = index;
  if (m_indexed) {
    if (m_stale) Reindex();
    slot = SlotOf(index);
  }
  TKyrnObject* old = m_items.at(slot);
  if (m_indexed) Forget(old, slot);
  m_items[slot] = object;
  if (m_indexed) Remember(object, slot);
  ++m_reshapes;
  if (old != object) Release(old);
}

int TKyrnList::ScriptGetCount() const { return int(m_items.size() - m_holes); }

int TKyrnList::ScriptIndexOf(TKyrnObject* object) const {
  // Lock-free readers take GetLock() themselves; the read here still must not race with a
  // change that reallocates the storage, so it is taken briefly.
  TKyrnLockGuard guard(m_lock);
  if (!m_indexed) return int(m_items.indexOf(object));
  if (m_stale) Reindex();
  const auto found = m_slots.find(object);
  return found != m_slots.end() ? int(LiveBefore(found->second.First)) : -1;
}

bool TKyrnList::ScriptContains(TKyrnObject* object) const { return ScriptIndexOf(object) >= 0; }

void TKyrnList::Changed() {
  // The listener is called without the lock: it may run script code.
  std::function<void(TKyrnList*)> listener;
  {
    TKyrnLockGuard guard(m_lock);
    listener = OnChanged;
  }
  if (listener) listener(this);
}

TKyrnList* TKyrnList::Factory() { return KyrnMakeForScript<TKyrnList>(); }

namespace {

// What one entry a script puts into a List holds: its slot, with room for the list's growth.
// The entries are one thing the list keeps (TKyrnObject::ScriptCharge(&kKyrnHeldItems)), charged
// at what those of the script hold; the natives below change the list for scripts; native code
// filling a list of its own is not charged.
constexpr size_t kKyrnListEntryBytes = 2 * sizeof(TKyrnObject*);

void AddForScript(TKyrnObject* object, TKyrnList* list) {
  // Charged before the lock is taken: the charge may run the script's collection.
  TKyrnScriptMemoryCharge& entries = list->ScriptCharge(&kKyrnHeldItems);
  entries.Resize(entries.Bytes() + kKyrnListEntryBytes);
  list->ScriptAdd(object);
}

// Runs a change of the list and gives back what the entries it took out held.
template <class Change>
void TakeOutForScript(TKyrnList* list, Change&& change) {
  TKyrnLockGuard guard(list->GetLock());
  const int before = list->ScriptGetCount();
  change();
  const int after = list->ScriptGetCount();
  if (after < before) {
    TKyrnScriptMemoryCharge& entries = list->ScriptCharge(&kKyrnHeldItems);
    entries.Resize(entries.Bytes() - std::min(entries.Bytes(), size_t(before - after) * kKyrnListEntryBytes));
  }
}

void RemoveForScript(TKyrnObject* object, TKyrnList* list) {
  TakeOutForScript(list, [&] { list->ScriptRemove(object); });
}
void DeleteForScript(int index, TKyrnList* list) {
  TakeOutForScript(list, [&] { list->ScriptDelete(index); });
}
void ClearForScript(TKyrnList* list) {
  TakeOutForScript(list, [&] { list->ScriptClear(); });
}

}  // namespace

void TKyrnList::RegisterCommonProperties(TKyrnScriptInstance& instance, const std::string& listType,
                                         const std::string& itemType) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  helper.RegisterMethod(listType, "int IndexOf(" + itemType + "@ value)", KyrnMethod<&TKyrnList::ScriptIndexOf>());
  helper.RegisterMethod(listType, "bool Contains(" + itemType + "@ value)",
                        KyrnMethod<&TKyrnList::ScriptContains>());
  helper.RegisterMethod(listType, itemType + "@ " + itemType + "(int index)", KyrnMethod<&TKyrnList::ScriptGetItem>());
  helper.RegisterReadOnlyProperty(listType, "Count", "int", KyrnMethod<&TKyrnList::ScriptGetCount>());
}

void TKyrnList::RegisterClientList(TKyrnScriptInstance& instance, const std::string& listType,
                                   const std::string& itemType, TKyrnScriptNative fromObject,
                                   TKyrnScriptNative toObject) {
  // The client's lists convert implicitly both ways with Object (scripts may still write the
  // cast).
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  helper.RegisterImplicitCast("Object", listType, fromObject);
  helper.RegisterImplicitCast(listType, "Object", toObject);
  RegisterCommonProperties(instance, listType, itemType);
}

void TKyrnList::RegisterBase(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  helper.RegisterCountedType("List");
  helper.RegisterDefaultFactory("List", KyrnFunction<&TKyrnList::Factory>());
  helper.RegisterCasts<TKyrnObject, TKyrnList>("Object", "List");
  RegisterCommonProperties(instance, "List", "Object");
  helper.RegisterMethod("List", "void Add(Object@ value)", KyrnObjLast<&AddForScript>());
  helper.RegisterMethod("List", "void Remove(Object@ value)", KyrnObjLast<&RemoveForScript>());
  helper.RegisterMethod("List", "void Delete(int index)", KyrnObjLast<&DeleteForScript>());
  helper.RegisterMethod("List", "void Clear()", KyrnObjLast<&ClearForScript>());
  helper.RegisterMethod("List", "void SetItem(int index, Object@ value)", KyrnMethod<&TKyrnList::ScriptSetItem>());
}

KYRN_SCRIPT_REGISTRATION(kyrnOrderList, TKyrnList::RegisterBase)
