#include "workbook/NumberFormat.h"

#include <gtest/gtest.h>

namespace workbook {
namespace {

TEST(NumberFormat, GeneralFormatShowsElevenSignificantDigits) {
    const std::pair<double, const char*> cases[] = {{0, "0"},
                                                    {1, "1"},
                                                    {-2.5, "-2.5"},
                                                    {12345678901.0, "12345678901"},
                                                    {123456789012.0, "1.23457E+11"},
                                                    {1.0 / 3, "0.33333333333"},
                                                    {1e-10, "1E-10"},
                                                    {100, "100"}};
    for (const auto& [value, expected] : cases) {
        std::string text;
        appendGeneral(value, text);
        EXPECT_EQ(text, expected) << value;
    }
}

} // namespace
} // namespace workbook
