#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "HangWatch.h"

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // A test that hangs (a walk or a wait that never ends) stops the program with its name,
    // long before the time-out of its shard. The toolkit's tests take seconds at most: ten
    // minutes only bounds a hang.
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatchEachTest(std::chrono::minutes(10)));
    return RUN_ALL_TESTS();
}
