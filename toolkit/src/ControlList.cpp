#include "kyrn_toolkit/ControlList.h"

#include "kyrn_toolkit/Control.h"

#include <algorithm>

namespace kyrn::ui {

void ControlList::append(Control* control)
{
    control->*m_slot = m_items.size();
    m_items.push_back(control);
}

bool ControlList::contains(const Control* control) const
{
    const std::size_t slot = control->*m_slot;
    return slot < m_items.size() && m_items[slot] == control;
}

void ControlList::remove(Control* control)
{
    if (!contains(control))
        return;
    m_items[control->*m_slot] = nullptr;
    ++m_holes;
    while (!m_items.empty() && m_items.back() == nullptr) {
        m_items.pop_back();
        --m_holes;
    }
    if (m_holes * 2 > m_items.size())
        compact();
}

const std::vector<Control*>& ControlList::items() const
{
    compact();
    return m_items;
}

int ControlList::indexOf(const Control* control) const
{
    if (!control || !contains(control))
        return -1;
    compact();
    return static_cast<int>(control->*m_slot);
}

void ControlList::moveToFront(Control* control)
{
    if (!contains(control))
        return;
    compact();
    const auto at = m_items.begin() + static_cast<std::ptrdiff_t>(control->*m_slot);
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
    renumber(0);
}

void ControlList::renumber(std::size_t from) const
{
    for (std::size_t i = from; i < m_items.size(); ++i)
        m_items[i]->*m_slot = i;
}

} // namespace kyrn::ui
