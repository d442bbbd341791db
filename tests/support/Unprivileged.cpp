/*
 * When running as root, reruns only the current test as nobody from an UnprivilegedCopy and turns
 * that run's result into expectations here.
 */
#include "Unprivileged.h"

#include "UnprivilegedCopy.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

bool rerunAsUnprivilegedWhenRoot(const std::vector<std::string>& files) {
    if (::geteuid() != 0)
        return false;
    const UnprivilegedCopy copy(files);
    if (!copy.ready()) {
        // GTEST_SKIP returns from the function it appears in, and that must return void, so it
        // sits in a lambda.
        [&] { GTEST_SKIP() << copy.reason(); }();
        return true;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string output;
    const int status =
        copy.run({std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()}, &output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // This requires exactly one passed test, so a filter that matched nothing fails.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    return true;
}
