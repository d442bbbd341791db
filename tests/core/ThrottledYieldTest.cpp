/*
 * Checks that ThrottledYield calls its function only after its interval has passed since it was
 * made or last called, while now() calls it at once.
 */
#include "core/ThrottledYield.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ThrottledYield, YieldsOnlyWhenTheIntervalHasPassed) {
    int yields = 0;
    core::ThrottledYield slow([&] { ++yields; }, std::chrono::hours(1));
    for (int i = 0; i < 1000; ++i)
        slow();
    EXPECT_EQ(yields, 0);
    slow.now();
    EXPECT_EQ(yields, 1);

    core::ThrottledYield quick([&] { ++yields; }, std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    quick();
    EXPECT_EQ(yields, 2);
    quick();
    EXPECT_EQ(yields, 2);
}
