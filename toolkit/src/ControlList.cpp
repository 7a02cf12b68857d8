/*
 * Keeps an ordered list of controls, each of which stores its own slot through the member pointer
 * `m_slot`. Removing a control leaves a null hole, and `m_holes` counts these holes. A Fenwick
 * tree in `m_counts` counts the live members per slot, so `at()` and `indexOf()` still work while
 * holes remain. `compact()` drops the holes, renumbers the slots and rebuilds the counts; this is
 * why even const methods change the mutable state.
 */
#include "kyrn_toolkit/ControlList.h"

#include "kyrn_toolkit/Control.h"

#include <algorithm>

namespace kyrn::ui {

namespace {

std::size_t lowestBit(std::size_t n)
{
    // Isolates the lowest set bit (n & -n): 12 (1100) gives 4.
    return n & (~n + 1);
}

} // namespace

void ControlList::countAppend(std::uint32_t value) const
{
    // Entry j (from 1) counts the slots j - lowestBit(j) + 1 .. j: the new slot and the spans
    // below it that end right before it.
    const std::size_t j = m_counts.size() + 1;
    std::uint32_t count = value;
    // For j = 6, lowestBit is 2, so the entry spans slots 5..6. The loop adds entry 5 and stops at
    // k = 4.
    for (std::size_t k = j - 1; k > j - lowestBit(j); k -= lowestBit(k))
        count += m_counts[k - 1];
    m_counts.push_back(count);
}

void ControlList::countAdd(std::size_t slot, int delta)
{
    // Raises every entry whose span covers the slot: for slot 2, entries 3, 4 and 8, up to the
    // size.
    for (std::size_t j = slot + 1; j <= m_counts.size(); j += lowestBit(j))
        m_counts[j - 1] = static_cast<std::uint32_t>(static_cast<int>(m_counts[j - 1]) + delta);
}

std::size_t ControlList::membersUpTo(std::size_t slot) const
{
    std::size_t count = 0;
    // Sums live members in slots 0..slot. For slot 5, entry 6 covers 5..6 and entry 4 covers 1..4.
    for (std::size_t j = slot + 1; j > 0; j -= lowestBit(j))
        count += m_counts[j - 1];
    return count;
}

void ControlList::recount() const
{
    m_counts.clear();
    m_counts.reserve(m_items.size());
    for (const Control* item : m_items)
        countAppend(item ? 1 : 0);
}

void ControlList::append(Control* control)
{
    // The slot is set before the push, so it equals the new index.
    control->*m_slot = m_items.size();
    m_items.push_back(control);
    countAppend(1);
}

bool ControlList::contains(const Control* control) const
{
    const std::size_t slot = control->*m_slot;
    // A control counts as a member only if its stored slot is in range and that slot holds it.
    return slot < m_items.size() && m_items[slot] == control;
}

void ControlList::remove(Control* control)
{
    if (!contains(control))
        return;
    const std::size_t slot = control->*m_slot;
    m_items[slot] = nullptr;
    countAdd(slot, -1);
    ++m_holes;
    while (!m_items.empty() && m_items.back() == nullptr) {
        m_items.pop_back();
        m_counts.pop_back(); // no entry below counts the slot above it
        --m_holes;
    }
    // Compacts once holes exceed half the slots, for example 3 holes in 5 slots.
    if (m_holes * 2 > m_items.size())
        compact();
}

const std::vector<Control*>& ControlList::items() const
{
    compact();
    return m_items;
}

Control* ControlList::at(std::size_t index) const
{
    // Without holes, the index is the slot.
    if (m_holes == 0)
        return m_items[index];
    // The slot holding the member after `index` others: down the tree from its widest span.
    std::size_t j = 0;
    std::size_t left = index + 1;
    std::size_t step = 1;
    while (step * 2 <= m_counts.size())
        step *= 2;
    for (; step > 0; step /= 2) {
        // Takes the widest prefix that still holds fewer than `index + 1` members. The slot right
        // after it holds the wanted one; `index` must be below the member count.
        if (j + step <= m_counts.size() && m_counts[j + step - 1] < left) {
            j += step;
            left -= m_counts[j - 1];
        }
    }
    return m_items[j];
}

int ControlList::indexOf(const Control* control) const
{
    if (!control || !contains(control))
        return -1;
    // The count includes the control itself.
    return static_cast<int>(membersUpTo(control->*m_slot)) - 1;
}

void ControlList::moveToFront(Control* control)
{
    if (!contains(control))
        return;
    compact();
    const auto at = m_items.begin() + static_cast<std::ptrdiff_t>(control->*m_slot);
    // The slots before the control shift by one, so renumbering starts at 0. The counts stay valid
    // because every slot still holds one member.
    std::rotate(m_items.begin(), at, at + 1);
    renumber(0);
}

void ControlList::moveToEnd(Control* control)
{
    if (!contains(control))
        return;
    compact();
    const std::size_t from = control->*m_slot;
    const auto at = m_items.begin() + static_cast<std::ptrdiff_t>(from);
    std::rotate(at, at + 1, m_items.end());
    renumber(from);
}

void ControlList::compact() const
{
    if (m_holes == 0)
        return;
    std::erase(m_items, nullptr);
    m_holes = 0;
    // The slots are renumbered first, then the counts are rebuilt from the dense list.
    renumber(0);
    recount();
}

void ControlList::renumber(std::size_t from) const
{
    for (std::size_t i = from; i < m_items.size(); ++i)
        m_items[i]->*m_slot = i;
}

} // namespace kyrn::ui
