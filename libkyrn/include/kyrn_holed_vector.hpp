#pragma once
// kyrn::HoledVector: items kept in their order in one vector, for the C++ users of the family
// whose lists are long and lose items anywhere (the oldest as often as the newest). Each item
// knows its place (the policy writes it); taking an item out by its place leaves a hole instead
// of moving every item behind it, and the holes are squeezed out, every item told its new place,
// once they are as many as the items, so that a removal costs the same, averaged, however many
// items there are. Whoever needs the items by position asks for them without holes (Dense()),
// which squeezes what holes there are first.
//
// The policy:
//   static void SetPlace(T&, size_t place);   the item's place in the vector, holes counted
// T is default-constructible (an empty T is a hole) and tests true when it holds an item.

#include <cstddef>
#include <utility>
#include <vector>

namespace kyrn {

template <class T, class Policy>
class HoledVector {
 public:
  // The items held.
  size_t Size() const { return m_items.size() - m_holes; }
  bool Empty() const { return Size() == 0; }

  // Appends `item`; its place is told to it.
  void Append(T item) {
    m_items.push_back(std::move(item));
    Policy::SetPlace(m_items.back(), m_items.size() - 1);
  }

  // Takes the item at `place` out; the others keep their order.
  T Take(size_t place) {
    T item = std::move(m_items[place]);
    m_items[place] = T{};
    if (place + 1 == m_items.size()) {
      m_items.pop_back();
      while (!m_items.empty() && !m_items.back()) {
        m_items.pop_back();
        --m_holes;
      }
    } else {
      ++m_holes;
      if (m_holes * 2 > m_items.size()) Squeeze();
    }
    return item;
  }

  // The items in order, without holes. Whoever changes the order or the items through it
  // keeps every moved item's place right (or calls Renumber).
  std::vector<T>& Dense() {
    if (m_holes != 0) Squeeze();
    return m_items;
  }
  // The items in order with the holes between them (empty Ts), for a walk that skips them.
  const std::vector<T>& WithHoles() const { return m_items; }

  // Tells every item from `first` on its place again.
  void Renumber(size_t first = 0) {
    for (size_t i = first; i < m_items.size(); ++i) Policy::SetPlace(m_items[i], i);
  }

  void Clear() {
    m_items.clear();
    m_holes = 0;
  }

 private:
  void Squeeze() {
    size_t kept = 0;
    for (T& item : m_items) {
      if (!item) continue;
      if (&m_items[kept] != &item) m_items[kept] = std::move(item);
      Policy::SetPlace(m_items[kept], kept);
      ++kept;
    }
    m_items.resize(kept);
    m_holes = 0;
  }

  std::vector<T> m_items;
  size_t m_holes = 0;
};

}  // namespace kyrn
