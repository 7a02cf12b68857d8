#pragma once

// A stable sort that stays sound whatever the comparison answers, for comparisons that run
// code of others (a script's) and may stop the sort.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <type_traits>
#include <vector>

namespace kyrn::ui {

// Thrown by a comparison to stop a sort; the sort then leaves the order as it was.
class SortAborted : public std::exception {
public:
    const char* what() const noexcept override { return "sort aborted"; }
};

namespace sort_detail {

// Runs shorter than this are lengthened by binary insertion before they are merged.
constexpr std::size_t kMinRun = 32;

// Where `x` goes in the sorted [lo, hi) of `items`: after the elements it is not less than
// (`afterEqual`, for an element that came later) or before those not less than it.
template <typename T, typename Less>
std::size_t searchPlace(const std::vector<T>& items, std::size_t lo, std::size_t hi, const std::type_identity_t<T>& x,
                        bool afterEqual, Less& less)
{
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (afterEqual ? !less(x, items[mid]) : less(items[mid], x))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The end of the run that starts at `start`: the longest stretch in order, or the longest
// strictly falling one, reversed (strictly: reversing equal elements would swap them).
template <typename T, typename Less>
std::size_t takeRun(std::vector<T>& items, std::size_t start, Less& less)
{
    const std::size_t n = items.size();
    std::size_t end = start + 1;
    if (end == n)
        return end;
    if (less(items[end], items[start])) {
        while (++end < n && less(items[end], items[end - 1])) {
        }
        std::reverse(items.begin() + std::ptrdiff_t(start), items.begin() + std::ptrdiff_t(end));
    } else {
        while (++end < n && !less(items[end], items[end - 1])) {
        }
    }
    return end;
}

// Sorts [sortedEnd, end) into the sorted [start, sortedEnd), one element at a time.
template <typename T, typename Less>
void insertInto(std::vector<T>& items, std::size_t start, std::size_t sortedEnd, std::size_t end, Less& less)
{
    for (std::size_t k = sortedEnd; k < end; ++k) {
        const std::size_t place = searchPlace(items, start, k, items[k], true, less);
        std::rotate(items.begin() + std::ptrdiff_t(place), items.begin() + std::ptrdiff_t(k),
                    items.begin() + std::ptrdiff_t(k + 1));
    }
}

// The bits of a ceiling log2, at least 1: what a binary search over `n` elements compares.
inline std::size_t searchCost(std::size_t n) { return std::size_t(std::bit_width(n)); }

// Merges the sorted [lo, mid) and [mid, hi), the left first among equals. A run much shorter
// than the other has each of its elements placed by a binary search of what is left of the
// longer one; runs of like lengths go through a plain merge. Already in order: one comparison.
template <typename T, typename Less>
void mergeRuns(std::vector<T>& items, std::size_t lo, std::size_t mid, std::size_t hi, std::vector<T>& buffer,
               Less& less)
{
    if (!less(items[mid], items[mid - 1]))
        return;
    const std::size_t left = mid - lo;
    const std::size_t right = hi - mid;
    const auto at = [&](std::size_t i) { return items.begin() + std::ptrdiff_t(i); };
    if (right <= left && right * searchCost(left) < left + right) {
        // Right to left: each element of the right run goes after the left's equal ones.
        buffer.assign(std::make_move_iterator(at(mid)), std::make_move_iterator(at(hi)));
        std::size_t leftEnd = mid;
        std::size_t out = hi;
        for (std::size_t k = right; k-- > 0;) {
            const std::size_t place = searchPlace(items, lo, leftEnd, buffer[k], true, less);
            out = std::size_t(std::move_backward(at(place), at(leftEnd), at(out)) - items.begin());
            leftEnd = place;
            items[--out] = std::move(buffer[k]);
        }
        return;
    }
    if (left < right && left * searchCost(right) < left + right) {
        // Left to right: each element of the left run goes before the right's equal ones.
        buffer.assign(std::make_move_iterator(at(lo)), std::make_move_iterator(at(mid)));
        std::size_t rightStart = mid;
        std::size_t out = lo;
        for (std::size_t k = 0; k < left; ++k) {
            const std::size_t place = searchPlace(items, rightStart, hi, buffer[k], false, less);
            out = std::size_t(std::move(at(rightStart), at(place), at(out)) - items.begin());
            rightStart = place;
            items[out++] = std::move(buffer[k]);
        }
        return;
    }
    buffer.assign(std::make_move_iterator(at(lo)), std::make_move_iterator(at(mid)));
    std::size_t i = 0;
    std::size_t j = mid;
    std::size_t out = lo;
    while (i < left && j < hi)
        items[out++] = less(items[j], buffer[i]) ? std::move(items[j++]) : std::move(buffer[i++]);
    while (i < left)
        items[out++] = std::move(buffer[i++]);
}

// The depth at which the boundary between the runs [a, b) and [b, c) of n elements splits a
// balanced merge tree (the powersort rule): runs merge bottom up in that order, so that the
// merges cost close to the entropy of the run lengths.
inline int boundaryPower(std::size_t n, std::size_t a, std::size_t b, std::size_t c)
{
    const uint64_t twiceN = uint64_t(n) * 2;
    const auto scaled = [&](uint64_t twiceMiddle) { return uint32_t((twiceMiddle << 30) / twiceN); };
    return std::countl_zero(scaled(uint64_t(a) + b) ^ scaled(uint64_t(b) + c));
}

} // namespace sort_detail

// Stable adaptive merge sort with a three-way comparison (negative: a before b): the runs
// already in order (or strictly in reverse) are found with a comparison per element and
// merged, so that a sorted list with a few elements added after it costs little more than a
// pass over it, and shuffled input about log2(n!) comparisons. Every comparison is made
// between two elements of the range, so a comparison that contradicts itself (random
// answers) only gives an odd order: never a read out of the range, never a lost or doubled
// element. If `compare` throws, `items` is left untouched and the exception goes on.
template <typename T, typename Compare>
void stableMergeSort(std::vector<T>& items, Compare&& compare)
{
    using namespace sort_detail;
    const std::size_t n = items.size();
    if (n < 2)
        return;
    auto less = [&compare](const T& a, const T& b) { return compare(a, b) < 0; };
    std::vector<T> work = items;
    std::vector<T> buffer;
    struct Run {
        std::size_t start;
        int power; // of the boundary with the run below it on the stack
    };
    std::vector<Run> stack;
    const auto mergeTop = [&](std::size_t end) {
        const Run upper = stack.back();
        stack.pop_back();
        mergeRuns(work, stack.back().start, upper.start, end, buffer, less);
    };
    std::size_t start = 0;
    while (start < n) {
        std::size_t end = takeRun(work, start, less);
        if (end - start < kMinRun && end < n) {
            const std::size_t longer = std::min(n, start + kMinRun);
            insertInto(work, start, end, longer, less);
            end = longer;
        }
        if (stack.empty()) {
            stack.push_back({start, 0});
        } else {
            const int power = boundaryPower(n, stack.back().start, start, end);
            while (stack.size() > 1 && stack.back().power > power)
                mergeTop(start);
            stack.push_back({start, power});
        }
        start = end;
    }
    while (stack.size() > 1)
        mergeTop(n);
    items.swap(work);
}

} // namespace kyrn::ui
