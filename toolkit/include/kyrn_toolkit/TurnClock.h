#pragma once

// The turns of the UI thread's event loop, and the processor time the UI thread has spent in the
// current one.
//
// A turn opens when something first asks for it (a painting, a script event) and ends when the
// event loop next delivers posted events, which it does once it has handled what was pending:
// input, timers and update requests posted meanwhile share the turn. All the UI thread does in
// a turn from its opening on (paintings, layout passes, input, script events raised outside a
// script call) shares one budget of the thread's processor time, never of the wall clock, so
// that a busy machine changes nothing: the work that may wait for a later turn (the script
// events past the first of a turn) waits once the turn has spent the budget, so that the event
// loop serves input, timers, paints and a close between. The paintings bound themselves by a
// count of work as well (PaintBudget).

#include <cstdint>

namespace kyrn::ui {

class TurnClock {
public:
    // The processor time a turn may spend before the work that can wait is left to the next
    // turns: a few times what a busy window's layout and paint take, and short enough that the
    // window answers input between turns.
    static constexpr std::uint64_t k_budgetNs = 200'000'000;

    // The current turn (asking opens it): a number that grows by one each turn.
    static std::uint64_t turn();
    // The UI thread's processor time since the current turn opened.
    static std::uint64_t spentNs();
    // True once the current turn has spent its budget (reads the processor clock, a system call,
    // only once the budget has passed on the steady clock).
    static bool spent();
    // The budget of every turn from now on (k_budgetNs unless changed): tests make it 0 to see
    // the turns one script event each.
    static void setBudgetNs(std::uint64_t budget);
    static std::uint64_t budgetNs();
    // The calling thread's processor time, in nanoseconds.
    static std::uint64_t threadNs();
    // `listener` is called once as each turn ends, in the order of adding (added once each).
    static void addEndListener(void (*listener)());
};

} // namespace kyrn::ui
