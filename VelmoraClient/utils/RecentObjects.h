#pragma once
// TRecentObjects: keeps the most recent objects handed to the script, up to a bound. Keeping
// one more than the bound frees the oldest; a script handle to it is stale from then on (the
// live-object registry refuses it). Everything left goes with the keeper.

#include <cstddef>
#include <deque>
#include <memory>

namespace velmora {

template <class T, size_t Limit>
class TRecentObjects {
 public:
  // Keeps `object` and returns it.
  T* Keep(std::unique_ptr<T> object) {
    T* kept = object.get();
    m_objects.push_back(std::move(object));
    while (m_objects.size() > Limit) m_objects.pop_front();
    return kept;
  }
  size_t Size() const { return m_objects.size(); }

 private:
  std::deque<std::unique_ptr<T>> m_objects;  // oldest first
};

}  // namespace velmora
