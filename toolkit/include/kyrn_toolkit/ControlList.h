#pragma once

// An ordered list of controls (a control's children, or its owned components) where adding at
// the end and removing any member take constant amortised time, and finding a member's position
// or the member at a position takes logarithmic time, whatever was removed before. Each member
// keeps its slot in the list in a field of its own; a removal leaves a hole, holes at the end
// go at once, and the others go together when they make up half the list or when an ordered
// read of the whole list needs it dense. A count of the members in each span of slots (a
// Fenwick tree) finds positions across the holes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyrn::ui {

class Control;

class ControlList {
public:
    using SlotField = std::size_t Control::*;

    explicit ControlList(SlotField slot)
        : m_slot(slot)
    {
    }

    void append(Control* control);
    // Does nothing when the control is not in the list.
    void remove(Control* control);
    bool contains(const Control* control) const;
    std::size_t size() const { return m_items.size() - m_holes; }
    bool empty() const { return size() == 0; }
    // The last member; the list must not be empty.
    Control* last() const { return m_items.back(); }
    // The members in order, without holes.
    const std::vector<Control*>& items() const;
    // The member at `index` (0 .. size() - 1).
    Control* at(std::size_t index) const;
    // Position in items(); -1 when not a member.
    int indexOf(const Control* control) const;
    // Moves a member to the front or to the end (linear: the slots after it change).
    void moveToFront(Control* control);
    void moveToEnd(Control* control);

private:
    void compact() const;
    void renumber(std::size_t from) const;
    // The Fenwick tree over the slots (1 for a member, 0 for a hole).
    void countAppend(std::uint32_t value) const;
    void countAdd(std::size_t slot, int delta);
    std::size_t membersUpTo(std::size_t slot) const; // members in slots 0 .. slot
    void recount() const;

    SlotField m_slot;
    mutable std::vector<Control*> m_items;
    mutable std::vector<std::uint32_t> m_counts;
    mutable std::size_t m_holes = 0;
};

} // namespace kyrn::ui
