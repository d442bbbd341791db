/*
 * Checks how numbers and text are rendered through formats. appendGeneral writes a number in
 * General form. NumberFormat picks the section that applies to a number or to text. NumberFormats
 * maps each cell-format index to a format: one defined by id, or the built-in text format. Every
 * check appends into a string and compares the result, and shownNumber with a null format still
 * gives General text.
 */
#include "workbook/NumberFormat.h"

#include <gtest/gtest.h>

namespace workbook {
namespace {

// The limit is eleven significant digits. 12345678901 has 11 digits and prints in full, while
// 123456789012 has 12 and switches to exponent form with six significant digits, giving
// "1.23457E+11". 1/3 keeps 11 digits after "0.", and 1e-10 drops the zeros of its mantissa.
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

TEST(NumberFormat, TextSectionShowsTheTextWhereItSaysGeneralOrAt) {
    struct Case {
        const char* code;
        const char* text;
        double number;
        const char* shownText;
        const char* shownNumber;
    };
    // Text uses the fourth section, where "General" in any letter case or "@" is replaced by the
    // text. A quoted literal on its own, as in "fixed", shows the literal instead. A
    // single-section "General" code shows text unchanged, and numbers always take the first
    // section or General.
    const Case cases[] = {
        {"0;-0;0;General", "http://a.example/", -5, "http://a.example/", "-5"},
        {"0;-0;0;general", "www.a.example", 0, "www.a.example", "0"},
        {"0;-0;0;@", "x@a.example", 7, "x@a.example", "7"},
        {"0;-0;0;\"see \"General", "www.a.example", 7, "see www.a.example", "7"},
        {"General;General;General;General", "C:\\a", 2.5, "C:\\a", "2.5"},
        {"0;-0;0;\"fixed\"", "http://a.example/", 1, "fixed", "1"},
        {"General", "http://a.example/", 3, "http://a.example/", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const NumberFormat format(c.code);
        std::string text;
        format.appendText(c.text, text);
        EXPECT_EQ(text, c.shownText);
        std::string number;
        format.appendNumber(c.number, number);
        EXPECT_EQ(number, c.shownNumber);
    }
}

TEST(NumberFormats, CellFormatsFindTheirFormatByIdWithTheTextFormatBuiltIn) {
    NumberFormats formats;
    formats.define(164, "0;-0;0;\"first \"@");
    formats.define(164, "0;-0;0;\"link: \"@"); // a later definition replaces the earlier one
    // Cell-format indices follow the order of addCellFormat, so these become indices 0 to 4 and
    // ofCellFormat(5) lies past the end.
    formats.addCellFormat(std::nullopt);
    formats.addCellFormat(164);
    formats.addCellFormat(49);  // "@", which no workbook defines
    formats.addCellFormat(14);  // a built-in date: shown as General here
    formats.addCellFormat(200); // defined nowhere

    std::string buffer;
    EXPECT_EQ(shownText(formats.ofCellFormat(0), "www.a.example", buffer), "www.a.example");
    EXPECT_EQ(shownText(formats.ofCellFormat(1), "www.a.example", buffer), "link: www.a.example");
    EXPECT_EQ(shownText(formats.ofCellFormat(2), "www.a.example", buffer), "www.a.example");
    EXPECT_NE(formats.ofCellFormat(2), nullptr);
    // Both the built-in date id 14 and the undefined id 200 give a null format, which shownNumber
    // then renders as General: 0.5 becomes "0.5".
    EXPECT_EQ(formats.ofCellFormat(3), nullptr);
    EXPECT_EQ(formats.ofCellFormat(4), nullptr);
    EXPECT_EQ(formats.ofCellFormat(5), nullptr); // no such cell format
    EXPECT_EQ(shownNumber(formats.ofCellFormat(3), 0.5, buffer), "0.5");

    // The text may already lie in the buffer the shown text goes to.
    buffer = "x@a.example";
    // Source and destination are the same string here, so shownText must read the text before it
    // writes the prefix into the buffer.
    EXPECT_EQ(shownText(formats.ofCellFormat(1), buffer, buffer), "link: x@a.example");
}

} // namespace
} // namespace workbook
