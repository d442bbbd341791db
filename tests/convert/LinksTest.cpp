/*
 * Tests the link rules of convert::Links::AddHyperlinks and the cell walk of
 * convert::ProcessWorkbook. They run against the in-memory FakeSpreadsheet and against
 * FlakyCellBook, whose single cell throws on its first reads. Walk stores the given sheets as one
 * workbook, opens it, and runs ProcessWorkbook with callbacks that count busy and yield calls and
 * collect reports. The tests then compare the added addresses, their sheet and cell positions, and
 * the reported description, location and step number.
 */
#include "FakeSpreadsheet.h"

#include "convert/Links.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using testing_support::FakeSpreadsheet;
using Report = std::tuple<std::string, std::string, int>;

// Holds one fake spreadsheet plus the counters and reports of the walks run on it.
struct Walk {
    FakeSpreadsheet spreadsheet;
    std::vector<Report> reports;
    int busy = 0;
    int yields = 0;

    // Each call makes a new application and adds to the same counters and link list, so a second
    // run on one Walk accumulates onto the first.
    void run(const std::vector<FakeSpreadsheet::Sheet>& sheets) {
        spreadsheet.workbooks["/in/book.xlsx"] = sheets;
        auto instance = spreadsheet.createApplication();
        instance->Workbooks().Open("/in/book.xlsx");
        const core::Reporter report = [&](const std::string& d, const std::string& l, int n) {
            reports.emplace_back(d, l, n);
        };
        // The braced list fills ProcessWorkbook's callbacks in order: the first counts busy calls,
        // the second counts yields, and the third collects reports. ProcessWorkbook is given the
        // only open workbook, item 1.
        convert::ProcessWorkbook(instance->Workbooks().item(1), {[&] { ++busy; }, [&] { ++yields; }, report});
    }
    // Keeps only the address of each recorded link, in the order the links were added.
    std::vector<std::string> addresses() const {
        std::vector<std::string> result;
        for (const auto& link : spreadsheet.links)
            result.push_back(link.address);
        return result;
    }
};

TEST(AddHyperlinks, EachRuleThatHoldsAddsOneLinkWithTheWholeText) {
    const struct {
        const char* text;
        std::vector<std::string> addresses;
    } cases[] = {
        {"", {}},
        {"plain words", {}},
        {"http://example.com/a", {"http://example.com/a"}},
        {"https://example.com/a", {"https://example.com/a"}},
        {"https://www.example.com/a", {"https://www.example.com/a", "https://www.example.com/a"}},
        {"http://www.example.com", {"http://www.example.com", "http://www.example.com"}},
        {"HTTP://EXAMPLE.COM WWW.X", {}},
        {"HTTPS://EXAMPLE.COM", {}},
        {"see http://example.com today", {"see http://example.com today"}},
        {"see https://example.com today", {"see https://example.com today"}},
        {"jane@example.com", {"mailto:jane@example.com"}},
        {"mailto:jane@example.com", {"mailto:jane@example.com"}},
        {"mailto:jane@example", {}},
        {"mailto: jane@example.com", {}},
        {"mailto:", {}},
        {"Mailto:jane@example.com", {}},
        {"mailto:mailto:jane@example.com", {}},
        {"mailto:info@www.example.com", {"mailto:info@www.example.com", "mailto:info@www.example.com"}},
        {"mailto:www.example.com", {"mailto:www.example.com"}},
        {"www.example.com", {"http://www.example.com"}},
        {"see www.example.com", {"see www.example.com"}},
        {"www.info@example.com", {"mailto:www.info@example.com", "http://www.info@example.com"}},
        {"C:\\Reports\\q1.xlsx", {"C:\\Reports\\q1.xlsx"}},
        {"\\\\server\\share\\q1.xlsx", {}},
    };
    for (const auto& c : cases) {
        Walk walk;
        walk.run({{c.text}});
        EXPECT_EQ(walk.addresses(), c.addresses) << c.text;
        // A cell yields at most once, even when two links are added to it, and not at all when
        // none is.
        EXPECT_EQ(walk.yields, c.addresses.empty() ? 0 : 1) << c.text; // the screen agrees with the rules
        // The fake accepts every add here, so no rule reports anything.
        EXPECT_TRUE(walk.reports.empty());
    }
}

TEST(ProcessWorkbook, VisitsTheCellsThatMayLinkOnEverySheetAndShowsBusyPerSheet) {
    Walk walk;
    walk.run({{"www.a.com", "", "x"}, {"b@c.de"}, {}});
    EXPECT_EQ(walk.busy, 3);
    EXPECT_EQ(walk.yields, 2); // one per visited cell
    // Positions start at 1: the second sheet's only cell is sheet 2, cell 1.
    const std::vector<FakeSpreadsheet::Link> expected = {{"/in/book.xlsx", 1, 1, "http://www.a.com"},
                                                         {"/in/book.xlsx", 2, 1, "mailto:b@c.de"}};
    EXPECT_EQ(walk.spreadsheet.links, expected);
}

TEST(AddHyperlinks, ARefusedLinkIsReportedPerPassingTestAndTheWalkGoesOn) {
    Walk walk;
    // Every add now throws core::Failure.
    walk.spreadsheet.refuseLinks = true;
    walk.run({{"http://www.a.com", "plain", "C:\\x"}});
    const std::string location = "in Quorvane2021/08/31.Links.AddHyperlinks ";
    const std::string why = "Hyperlinks cannot be added to this worksheet";
    EXPECT_EQ(walk.reports,
              (std::vector<Report>{{why, location, 102}, {why, location, 110}, {why, location, 114}}));
}

// One worksheet of one cell whose text cannot be read the first few times it is asked for.
class FlakyCellBook : public convert::Workbook,
                      convert::WorksheetCollection,
                      convert::Worksheet,
                      convert::HyperlinkCollection,
                      public convert::Range {
  public:
    // How many more reads of the text will throw; each failing read lowers it by one.
    int failingReads = 0;
    std::vector<std::string> added;

    // Throws std::runtime_error rather than core::Failure, then always returns "plain" once
    // failingReads reaches 0.
    std::string_view Text() override {
        if (failingReads > 0) {
            --failingReads;
            throw std::runtime_error("Type mismatch");
        }
        return "plain";
    }
    // Records the address only; the anchor is always this object.
    void add(convert::Range&, std::string_view address) override { added.emplace_back(address); }
    convert::WorksheetCollection& Worksheets() override { return *this; }
    convert::Worksheet& ActiveSheet() override { return *this; }
    void SaveAs(const std::string&) override {}
    convert::LinkSummary linkSummary() override { return {}; }
    int count() override { return 1; }
    // Every index gives the same single worksheet, which is this object.
    convert::Worksheet& item(int) override { return *this; }
    // The object is its own only cell.
    void UsedRange(const std::function<void(convert::Range&)>& visit) override { visit(*this); }
    convert::HyperlinkCollection& Hyperlinks() override { return *this; }
};

TEST(AddHyperlinks, AFailingTestIsReportedAndItsHyperlinkStepRunsAnyway) {
    FlakyCellBook book;
    // Only the test of step 100 fails. The add of step 102 still runs, its own read succeeds, and
    // it links "plain".
    book.failingReads = 1; // the "http://" test of step 100
    std::vector<Report> reports;
    const core::Reporter report = [&](const std::string& d, const std::string& l, int n) {
        reports.emplace_back(d, l, n);
    };
    convert::Links::AddHyperlinks(book, book, report);
    EXPECT_EQ(reports,
              (std::vector<Report>{{"Type mismatch", "in Quorvane2021/08/31.Links.AddHyperlinks ", 100}}));
    EXPECT_EQ(book.added, std::vector<std::string>{"plain"});

    reports.clear();
    book.added.clear();
    // Both reads fail, so both steps report and nothing is added. The later rules read "plain" and
    // none of them holds.
    book.failingReads = 2; // step 100 and its hyperlink step 102
    convert::Links::AddHyperlinks(book, book, report);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(std::get<2>(reports[0]), 100);
    EXPECT_EQ(std::get<2>(reports[1]), 102);
    EXPECT_TRUE(book.added.empty());
}

TEST(ProcessWorkbook, ACellWhoseTextCannotBeReadIsVisitedSoItsFailureIsReported) {
    FlakyCellBook book;
    // The walk's own read fails without a report, yet the cell is still visited. The second
    // failure therefore lands on step 100, giving exactly one report, and the add still links
    // "plain".
    book.failingReads = 2; // the walk's own look at the text, then the test of step 100
    std::vector<Report> reports;
    const core::Reporter report = [&](const std::string& d, const std::string& l, int n) {
        reports.emplace_back(d, l, n);
    };
    convert::ProcessWorkbook(book, {[] {}, [] {}, report});
    EXPECT_EQ(reports,
              (std::vector<Report>{{"Type mismatch", "in Quorvane2021/08/31.Links.AddHyperlinks ", 100}}));
    EXPECT_EQ(book.added, std::vector<std::string>{"plain"});
}

} // namespace
