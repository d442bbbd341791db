// The helper threads that take an engine's heavy work off the caller's thread.
#include "workbook/Background.h"
#include "workbook/Workbook.h"
#include "workbook/Yield.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace workbook {
namespace {

TEST(Background, JobsRunOnceOnAHelperOrWhereTheyAreAwaitedAndPassOnFailures) {
    Background background(2);
    std::atomic<int> runs{0};
    std::vector<std::shared_ptr<Background::Job>> jobs;
    for (int i = 0; i < 50; ++i)
        jobs.push_back(background.submit([&] { ++runs; }));
    for (const auto& job : jobs)
        job->wait();
    EXPECT_EQ(runs.load(), 50);

    const auto failing = background.submit([] { throw Error("no room"); });
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            failing->wait();
            ADD_FAILURE() << "no failure";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "no room");
        }
    }

    // Waiting with a hook yields instead of taking the work over.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> ranOnCaller{false};
    const std::function<void()> hook = [] {};
    const YieldScope scope(hook);
    const auto job = background.submit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ranOnCaller = std::this_thread::get_id() == caller;
    });
    job->wait();
    EXPECT_FALSE(ranOnCaller.load());
}

} // namespace
} // namespace workbook
