// The turns of the event loop and the processor time the UI thread spends in one: a turn ends
// when the loop delivers posted events, what the thread does in it counts from its opening on,
// and a new turn starts from nothing.
#include "kyrn_toolkit/TurnClock.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

namespace kyrn::ui {
namespace {

// Takes at least `ns` of the thread's processor time.
void Burn(std::uint64_t ns)
{
    const std::uint64_t end = TurnClock::threadNs() + ns;
    while (TurnClock::threadNs() < end) {
    }
}

constexpr std::uint64_t k_burnNs = 2'000'000;

TEST(TurnClock, ATurnEndsWhenTheLoopDeliversPostedEvents)
{
    QCoreApplication::processEvents();
    const std::uint64_t turn = TurnClock::turn();
    EXPECT_EQ(TurnClock::turn(), turn);
    QCoreApplication::processEvents();
    EXPECT_EQ(TurnClock::turn(), turn + 1);
}

TEST(TurnClock, TheThreadsTimeCountsFromTheTurnsOpeningAndTheBudgetIsSpentAtIt)
{
    const std::uint64_t budget = TurnClock::budgetNs();
    TurnClock::setBudgetNs(2 * k_burnNs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(TurnClock::spent());
    Burn(k_burnNs);
    EXPECT_GE(TurnClock::spentNs(), k_burnNs);
    EXPECT_FALSE(TurnClock::spent());
    Burn(k_burnNs);
    EXPECT_TRUE(TurnClock::spent());
    // The next turn starts from nothing (a margin of a whole burn for what opening it takes).
    QCoreApplication::processEvents();
    EXPECT_LT(TurnClock::spentNs(), k_burnNs);
    EXPECT_FALSE(TurnClock::spent());
    TurnClock::setBudgetNs(budget);
}

} // namespace
} // namespace kyrn::ui
