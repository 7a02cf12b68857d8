#pragma once
// TOwningList: a client list that owns its items apart from the TKyrnList items, which are
// only the script's view of them. A script that reaches the list as a plain List may clear or
// change that view; the items the client holds, finds and frees stay its own.

#include <algorithm>
#include <memory>
#include <vector>

#include <KyrnScriptList.h>

namespace velmora {

template <class Item>
class TOwningList : public TKyrnList {
 public:
  int Count() const { return int(m_owned.size()); }
  Item* At(int index) const { return m_owned.at(size_t(index)).get(); }
  const std::vector<std::unique_ptr<Item>>& Owned() const { return m_owned; }

  // Frees every item.
  void Clear() {
    ScriptClear();
    m_owned.clear();
  }

 protected:
  Item* AddOwned(std::unique_ptr<Item> item) {
    Item* added = item.get();
    m_owned.push_back(std::move(item));
    ScriptAdd(added);
    return added;
  }
  // Hands `item` to the caller; null when the list does not hold it.
  std::unique_ptr<Item> TakeOwned(Item* item) {
    const auto held = std::find_if(m_owned.begin(), m_owned.end(), [item](const auto& owned) { return owned.get() == item; });
    if (held == m_owned.end()) return nullptr;
    std::unique_ptr<Item> taken = std::move(*held);
    m_owned.erase(held);
    ScriptRemove(item);
    return taken;
  }

 private:
  std::vector<std::unique_ptr<Item>> m_owned;
};

}  // namespace velmora
