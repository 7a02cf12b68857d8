#pragma once
// TOwningList: a client list that owns its items apart from the TKyrnList items, which are
// only the script's view of them. A script that reaches the list as a plain List may clear or
// change that view; the items the client holds, finds and frees stay its own.
//
// Adding an item, taking one out and dropping the oldest each cost O(1) amortised, in the
// client's own order and in the script's view (an indexed TKyrnList): a list that grows and
// shrinks one item at a time over a long session stays flat per item.

#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <unordered_map>

#include <KyrnScriptList.h>

namespace velmora {

template <class Item>
class TOwningList : public TKyrnList {
 public:
  TOwningList() { IndexEntries(); }

  int Count() const { return int(m_owned.size()); }
  // The item at `index` in the order added (a walk: for tests and short lists).
  Item* At(int index) const { return std::next(m_owned.begin(), index)->get(); }

  // Frees every item.
  void Clear() {
    ScriptClear();
    m_where.clear();
    m_owned.clear();
  }

 protected:
  Item* AddOwned(std::unique_ptr<Item> item) {
    Item* added = item.get();
    m_owned.push_back(std::move(item));
    m_where[added] = std::prev(m_owned.end());
    ScriptAdd(added);
    return added;
  }
  // Hands `item` to the caller; null when the list does not hold it.
  std::unique_ptr<Item> TakeOwned(const Item* item) {
    const auto where = m_where.find(item);
    if (where == m_where.end()) return nullptr;
    std::unique_ptr<Item> taken = std::move(*where->second);
    m_owned.erase(where->second);
    m_where.erase(where);
    ScriptRemove(taken.get());
    return taken;
  }
  // The item added first, or null.
  Item* Oldest() const { return m_owned.empty() ? nullptr : m_owned.front().get(); }

 private:
  std::list<std::unique_ptr<Item>> m_owned;
  std::unordered_map<const Item*, typename std::list<std::unique_ptr<Item>>::iterator> m_where;
};

}  // namespace velmora
