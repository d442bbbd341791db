#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

bool rerunAsUnprivilegedWhenRoot() {
    if (::geteuid() != 0)
        return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string command = std::string("setpriv --reuid=65534 --regid=65534 --clear-groups -- /proc/") +
                                std::to_string(::getpid()) + "/exe --gtest_filter='" +
                                test->test_suite_name() + "." + test->name() + "' 2>&1";
    FILE* child = ::popen(command.c_str(), "r");
    EXPECT_NE(child, nullptr);
    if (!child)
        return true;
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), child))
        output += buffer.data();
    const int status = ::pclose(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    return true;
}
