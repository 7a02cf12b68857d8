#pragma once
// TOwningList: a client list that owns its items apart from the TKyrnList items, which are
// only the script's view of them. A script that reaches the list as a plain List may clear or
// change that view; the items the client holds, finds and frees stay its own.
//
// Adding an item, taking one out by the handle its adding gave and dropping the oldest each
// cost O(1) amortised, in the client's own order and in the script's view (an indexed
// TKyrnList): a list that grows and shrinks one item at a time over a long session stays flat
// per item.

#include <iterator>
#include <list>
#include <memory>

#include <KyrnScriptList.h>

namespace velmora {

template <class Item>
class TOwningList : public TKyrnList {
 public:
  // Names an item while the list holds it.
  using THandle = typename std::list<std::unique_ptr<Item>>::iterator;

  TOwningList() { IndexEntries(); }

  int Count() const { return int(m_owned.size()); }
  // The item at `index` in the order added (a walk: for tests and short lists).
  Item* At(int index) const { return std::next(m_owned.begin(), index)->get(); }

  // Frees every item.
  void Clear() {
    ScriptClear();
    m_owned.clear();
  }

 protected:
  THandle AddOwned(std::unique_ptr<Item> item) {
    m_owned.push_back(std::move(item));
    ScriptAdd(m_owned.back().get());
    return std::prev(m_owned.end());
  }
  // Hands the item of `held`, which the list holds, to the caller.
  std::unique_ptr<Item> TakeOwned(THandle held) {
    std::unique_ptr<Item> taken = std::move(*held);
    m_owned.erase(held);
    ScriptRemove(taken.get());
    return taken;
  }
  // The item added first, or null; TakeOldest hands it to the caller.
  Item* Oldest() const { return m_owned.empty() ? nullptr : m_owned.front().get(); }
  std::unique_ptr<Item> TakeOldest() { return TakeOwned(m_owned.begin()); }

 private:
  std::list<std::unique_ptr<Item>> m_owned;
};

}  // namespace velmora
