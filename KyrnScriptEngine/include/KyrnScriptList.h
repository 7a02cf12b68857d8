#pragma once
// TKyrnList: the object list scripts see as List and the base of the client's lists. It never
// owns its items (unless a subclass sets the owning flag), has a recursive lock of its own and
// a change notification.

#include <QList>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "KyrnHeldLocks.h"
#include "KyrnScriptCommon.h"
#include "KyrnScriptNative.h"

class TKyrnScriptInstance;

class KYRN_SCRIPT_EXPORT TKyrnList : public TKyrnObject {
 public:
  TKyrnList();
  ~TKyrnList() override;
  TKyrnList(const TKyrnList&) = delete;
  TKyrnList& operator=(const TKyrnList&) = delete;

  std::recursive_mutex& GetLock() { return m_lock; }

  // Native members (also used by native code).
  void ScriptAdd(TKyrnObject* object);
  void ScriptRemove(TKyrnObject* object);
  void ScriptDelete(int index);  // throws std::out_of_range outside 0..Count-1
  void ScriptClear();
  TKyrnObject* ScriptGetItem(int index);
  void ScriptSetItem(int index, TKyrnObject* object);
  int ScriptGetCount() const;
  int ScriptIndexOf(TKyrnObject* object) const;
  bool ScriptContains(TKyrnObject* object) const;
  void Changed();

  // Items as native pointers, for subclasses and native callers (hold GetLock() across use).
  // On a list that keeps an index (IndexEntries), the native change of the items made through
  // the first form is taken over at the next change by the members above, at the cost of a
  // rebuild.
  QList<TKyrnObject*>& Items();
  const QList<TKyrnObject*>& Items() const;
  // Moves on with every change through the members above other than ScriptAdd (a removal, a
  // deletion, a replacement, a clear); appends show in the item count. An index of the items
  // kept beside the list rebuilds itself when it moved. Changes made through Items() do not count.
  uint64_t Reshapes() const { return m_reshapes; }

  // When set, removing, replacing or clearing an entry and destroying the list delete it.
  bool OwnsObjects = false;
  std::function<void(TKyrnList* sender)> OnChanged;

  // From now on, the list keeps an index of its entries, so that taking out an entry (by
  // object or by position), reading one by position and looking up an object's position each
  // cost O(log n) instead of a walk and a move of the entries behind it; adding stays O(log n).
  // Order and contents are as before. For long lists that natives change one entry at a time.
  void IndexEntries();

  static TKyrnList* Factory();
  static void RegisterBase(TKyrnScriptInstance& instance);
  static void RegisterCommonProperties(TKyrnScriptInstance& instance, const std::string& listType,
                                       const std::string& itemType);
  // For the client's list types, ListClass being the native class behind listType: implicit
  // casts both ways with Object, then the common read members for the item type. The cast
  // from Object checks the class: another list (or any other object) gives null.
  template <class ListClass>
  static void RegisterProperties(TKyrnScriptInstance& instance, const std::string& listType,
                                 const std::string& itemType) {
    static_assert(std::is_base_of_v<TKyrnList, ListClass>, "a client list derives from TKyrnList");
    using Casts = kyrn_script_detail::CastThunks<TKyrnObject, ListClass>;
    RegisterClientList(instance, listType, itemType, KyrnObjLast<&Casts::ToDerivedObjLast>(),
                       KyrnObjLast<&Casts::ToBaseObjLast>());
  }

 private:
  static void RegisterClientList(TKyrnScriptInstance& instance, const std::string& listType,
                                 const std::string& itemType, TKyrnScriptNative fromObject,
                                 TKyrnScriptNative toObject);
  void Release(TKyrnObject* object);

  // The index (IndexEntries): the entries stay in their slots of m_items, an entry taken out
  // leaves a hole there, and the holes are squeezed out together once they make up half the
  // slots (or before m_items is handed out); a Fenwick tree counts the live slots, and the
  // objects map to their first slot and their number of entries.
  struct TSlots {
    qsizetype First;
    qsizetype Count;
  };
  void Squeeze() const;
  void Reindex() const;
  void TreeAdd(qsizetype slot, int delta) const;
  qsizetype LiveBefore(qsizetype slot) const;
  qsizetype SlotOf(qsizetype index) const;
  void Remember(TKyrnObject* object, qsizetype slot) const;
  void Forget(TKyrnObject* object, qsizetype slot) const;
  void Append(TKyrnObject* object);
  TKyrnObject* Hole(qsizetype slot);

  mutable QList<TKyrnObject*> m_items;
  uint64_t m_reshapes = 0;
  mutable std::recursive_mutex m_lock;
  bool m_indexed = false;
  mutable bool m_stale = false;  // m_items was handed out for a change: the index is rebuilt
  mutable qsizetype m_holes = 0;
  mutable std::vector<int32_t> m_tree;  // 1-based Fenwick tree of the live slots
  mutable std::unordered_map<const TKyrnObject*, TSlots> m_slots;
};
