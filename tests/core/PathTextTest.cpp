/*
 * Checks CollapseBackslashes and FileNameOf against fixed cases. Each collapse case runs twice:
 * once with backslash as separator, and once on the same text with every backslash turned into a
 * slash.
 */
#include "core/PathText.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* path;
    const char* windows; // with "\" as separator
    const char* posix;   // the same path with "/" as separator
};

std::string withSlashes(std::string text) {
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

TEST(CollapseBackslashes, FoldsDoubledSeparatorsForBothStyles) {
    // Inside a path, two separators fold to one, and three or four fold to two. A leading run,
    // even a single character, becomes two backslashes but only one slash. Empty text stays empty.
    const Case cases[] = {
        {"C:\\\\q1.xlsx", "C:\\q1.xlsx", "C:/q1.xlsx"},
        {"C:\\Data\\q1.xlsx", "C:\\Data\\q1.xlsx", "C:/Data/q1.xlsx"},
        {"C:\\a\\\\\\b", "C:\\a\\\\b", "C:/a//b"},   // three become two
        {"C:\\a\\\\\\\\b", "C:\\a\\\\b", "C:/a//b"}, // four become two
        {"\\\\\\\\server\\share\\\\x", "\\\\server\\share\\x", "/server/share/x"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x", "/server/share/x"},
        {"\\single", "\\\\single", "/single"},
        {"\\\\\\", "\\\\", "/"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::CollapseBackslashes(c.path, '\\'), c.windows) << c.path;
        EXPECT_EQ(core::CollapseBackslashes(withSlashes(c.path), '/'), c.posix) << c.path;
    }
}

TEST(FileNameOf, IsTheTextAfterTheLastSeparator) {
    EXPECT_EQ(core::FileNameOf("/data/q1.xlsx"), "q1.xlsx");
    EXPECT_EQ(core::FileNameOf("q1.xlsx"), "q1.xlsx");
    // A path that ends in a separator has an empty name.
    EXPECT_EQ(core::FileNameOf("/data/"), "");
    EXPECT_EQ(core::FileNameOf("C:\\Data\\q1.xlsx", '\\'), "q1.xlsx");
}

} // namespace
