#pragma once

// A stable sort that stays sound whatever the comparison answers, for comparisons that run
// code of others (a script's) and may stop the sort.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <vector>

namespace kyrn::ui {

// Thrown by a comparison to stop a sort; the sort then leaves the order as it was.
class SortAborted : public std::exception {
public:
    const char* what() const noexcept override { return "sort aborted"; }
};

// Stable bottom-up merge sort with a three-way comparison (negative: a before b). Every
// comparison is made between two elements of the range, so a comparison that contradicts
// itself (random answers) only gives an odd order: never a read out of the range, never a
// lost or doubled element. If `compare` throws, `items` is left untouched and the exception
// goes on.
template <typename T, typename Compare>
void stableMergeSort(std::vector<T>& items, Compare&& compare)
{
    const std::size_t n = items.size();
    if (n < 2)
        return;
    std::vector<T> from = items;
    std::vector<T> to(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t k = lo;
            while (i < mid && j < hi)
                to[k++] = compare(from[j], from[i]) < 0 ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        from.swap(to);
    }
    items.swap(from);
}

} // namespace kyrn::ui
