#include "convert/Email.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <vector>

namespace {

TEST(IsEmail, EdgeCases) {
    const struct {
        const char* text;
        bool email;
    } cases[] = {
        {"jane.doe@example.com", true},
        {"jane1@mail.example.org", true},
        {"jane.@example.com", true},  // a local part may end in "."
        {".jane@example.com", false}, // but not begin with one
        {"jane+news@example.com", false},
        {"jane@example.c", false}, // single-letter last label
        {" jane@example.com", false},
        {"jane@example.com ", false},
        {"jane@example.com\n", false}, // "$" does not match before a trailing line break
        {"jane@example.com\r\n", false},
        {"mailto:jane@example.com", false},
        {"jane@[192.168.0.1]", true},
        {"jane@[255.255.255.255]", true},
        {"jane@[192.168.0.01]", false}, // leading zero
        {"jane@[256.1.1.1]", false},
        {"jane@192.168.0.1", false}, // four numbers without brackets
        {"jane@[1.2.3.com", true},   // the pattern's bracket branch may end in letters
        {"jane@example.1]", true},
        {"JANE@EXAMPLE.COM", true},
        {"jane@exam_ple.com", false},
        {"jane@", false},
        {"@example.com", false},
        {"", false},
        {"jane@ex\xc3\xa4mple.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert::IsEmail(c.text), c.email) << c.text;
}

// The program's pattern under the ECMAScript grammar is the reference; the matcher must agree on
// every text, including the odd ones a random walk over the pattern's alphabet produces.
TEST(IsEmail, AgreesWithTheEcmaScriptPattern) {
    const std::regex reference(
        R"(^([a-zA-Z0-9_\-])([a-zA-Z0-9_\-\.]*)@(\[((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\.){3}|((([a-zA-Z0-9\-]+)\.)+))([a-zA-Z]{2,}|(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\])$)",
        std::regex::ECMAScript);
    const std::vector<std::string> local = {"a", "b1", "_", "-", ".", "x.y", "+", " ", "@"};
    const std::vector<std::string> domain = {"ab.", "1.",  "[", "]",  "0", "25", "255", "256", "01",     "9",
                                             ".",   "com", "x", "\n", " ", "-",  "_",   "@",   "[1.2.3."};
    std::mt19937 random(20261213);
    auto some = [&](const std::vector<std::string>& pieces, int most) {
        std::string text;
        for (int n = 1 + static_cast<int>(random() % most); n > 0; --n)
            text += pieces[random() % pieces.size()];
        return text;
    };
    int emails = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::string text = some(local, 3) + (random() % 10 ? "@" : "") + some(domain, 5);
        const bool expected = std::regex_match(text, reference);
        emails += expected;
        ASSERT_EQ(convert::IsEmail(text), expected) << '"' << text << '"';
    }
    EXPECT_GT(emails, 100); // the walk must reach real addresses, or it proves little
}

TEST(IsEmail, ALongCellTextIsJudgedWithoutExhaustingTheStack) {
    EXPECT_TRUE(convert::IsEmail(std::string(32767 - 12, 'a') + "@example.com"));
    EXPECT_FALSE(convert::IsEmail(std::string(32767, '.') + "@x"));
}

} // namespace
