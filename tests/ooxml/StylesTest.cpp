// How the styles part is read: entries in markup-compatibility blocks count where the block stands, from
// the branch a consumer that understands SpreadsheetML alone takes.
#include "TestPackage.h"

#include "ooxml/Styles.h"

#include <gtest/gtest.h>

namespace ooxml::test {
namespace {

// Cell format "a" shows its text after an "a", and so on: the formats read, in order, spell the entries
// that counted.
std::string xf(char letter) {
    // Format ids start at 164, so 'a' maps to 164 and 'f' to 169, which are the ids the test's
    // numFmts define.
    return "<xf numFmtId=\"" + std::to_string(164 + (letter - 'a')) + "\"/>";
}

// An empty requirement stands for the Fallback branch. Any other value gives a Choice with that
// Requires value, in the order given.
std::string block(const std::vector<std::pair<std::string, std::string>>& branches) {
    std::string markup = "<mc:AlternateContent>";
    for (const auto& [required, content] : branches)
        markup += required.empty() ? "<mc:Fallback>" + content + "</mc:Fallback>"
                                   : "<mc:Choice Requires=\"" + required + "\">" + content + "</mc:Choice>";
    return markup + "</mc:AlternateContent>";
}

// Each counted format's text for an empty string is its letter alone, so the letters come out in
// cellXfs order.
std::string spelled(const Styles& styles) {
    std::string letters;
    for (std::uint32_t i = 0; i < styles.cellFormats().size(); ++i)
        styles.numberFormatOf(i)->appendText("", letters);
    return letters;
}

TEST(Styles, MarkupCompatibilityBlocksCountTheBranchThatIsTaken) {
    // Once the entities are resolved, each formatCode reads "a"@ and so on: the letter, then the
    // cell's text.
    std::string numberFormats = "<numFmts count=\"6\">";
    for (char letter = 'a'; letter <= 'f'; ++letter)
        numberFormats += "<numFmt numFmtId=\"" + std::to_string(164 + (letter - 'a')) +
                         "\" formatCode=\"&quot;" + letter + "&quot;@\"/>";
    numberFormats += "</numFmts>";
    struct Case {
        const char* label;
        std::string cellFormats;
        const char* counted;
    };
    // In the first case the Choice needs x14ac, so the Fallback's d stands between a and e,
    // spelling ade.
    const Case cases[] = {
        {"a Choice that requires an extension gives way to the Fallback",
         xf('a') + block({{"x14ac", xf('b') + xf('c')}, {"", xf('d')}}) + xf('e'), "ade"},
        {"a Choice that requires SpreadsheetML alone is taken",
         xf('a') + block({{"s", xf('b') + xf('c')}, {"", xf('d')}}) + xf('e'), "abce"},
        {"the first Choice that can be read is taken",
         block({{"x14ac", xf('a')}, {"s", xf('b')}, {"", xf('c')}}), "b"},
        {"a Choice that requires both is not", block({{"s x14ac", xf('a')}, {"", xf('b')}}), "b"},
        {"a prefix that is not declared is not understood", block({{"zz", xf('a')}, {"", xf('b')}}), "b"},
        {"a block without a branch to take counts as absent", xf('a') + block({{"x14ac", xf('b')}}) + xf('c'),
         "ac"},
        {"a block inside the branch taken",
         block({{"x14ac", xf('a')}, {"", xf('b') + block({{"x14ac", xf('c')}, {"", xf('d')}})}}), "bd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The s prefix is bound to the SpreadsheetML namespace itself, so Requires="s" is
        // understood. x14ac is declared but counts as an extension, and zz is left undeclared.
        const Styles styles(
            std::string("<styleSheet xmlns=\"") + kMainNs + "\" xmlns:s=\"" + kMainNs +
                "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">" +
                numberFormats + "<cellXfs>" + c.cellFormats + "</cellXfs></styleSheet>",
            "xl/styles.xml");
        EXPECT_EQ(spelled(styles), c.counted);
        // The count must agree with the entries read, for example three for ade.
        EXPECT_EQ(styles.cellXfs().count, std::string(c.counted).size());
    }
}

} // namespace
} // namespace ooxml::test
