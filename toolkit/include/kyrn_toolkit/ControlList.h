#pragma once

// An ordered list of controls (a control's children, or its owned components) where adding at
// the end and removing any member take constant amortised time. Each member keeps its slot in
// the list in a field of its own; a removal leaves a hole, holes at the end go at once, and the
// others go together when they make up half the list or when an ordered read needs it dense.

#include <cstddef>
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
    // Position in items(); -1 when not a member.
    int indexOf(const Control* control) const;
    // Moves a member to the front or to the end (linear: the slots after it change).
    void moveToFront(Control* control);
    void moveToEnd(Control* control);

private:
    void compact() const;
    void renumber(std::size_t from) const;

    SlotField m_slot;
    mutable std::vector<Control*> m_items;
    mutable std::size_t m_holes = 0;
};

} // namespace kyrn::ui
