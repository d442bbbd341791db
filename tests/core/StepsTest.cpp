/*
 * Checks the error-reporting helpers. Steps runs numbered statements and catches whatever they
 * throw. It passes the description, its location text and the statement's number to a Reporter,
 * then lets the caller go on. The tests fix how a loop, a guarded test, a non-standard exception
 * and a number left to a handler behave, and that a Failure's number survives a catch-all.
 */
#include "core/Steps.h"
#include "core/Failure.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Report = std::tuple<std::string, std::string, int>;

// Keeps every report as a tuple. The lambda captures this, so the recorder must outlive the
// reporter it hands out.
struct Recorder {
    std::vector<Report> reports;
    core::Reporter reporter() {
        return [this](const std::string& d, const std::string& l, int n) { reports.emplace_back(d, l, n); };
    }
};

TEST(ErrorLocation, NamesProjectDateModuleProcedureAndEndsInASpace) {
    EXPECT_EQ(core::errorLocation("Form1", "Form_Load"), "in Quorvane2021/08/31.Form1.Form_Load ");
    EXPECT_EQ(core::errorLocation("Tindrel", "AddFolder", "GetSubDirectories2016"),
              "in Tindrel2021/08/31.AddFolder.GetSubDirectories2016 ");
}

TEST(Steps, AFailingStatementInALoopIsReportedOncePerPassAndTheLoopGoesOn) {
    Recorder rec;
    const core::Reporter reporter = rec.reporter();
    core::Steps steps(reporter, "in X ");
    std::vector<int> done;
    for (int i = 1; i <= 3; ++i) {
        steps.run(102, [&] {
            if (i != 2)
                throw core::Failure("Permission denied", 70);
        });
        steps.run(104, [&] { done.push_back(i); });
    }
    // Passes 1 and 3 throw at 102 yet still reach 104, so all three are done and exactly two
    // reports come.
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(rec.reports.size(), 2u);
    EXPECT_EQ(rec.reports[0], Report("Permission denied", "in X ", 102));
    // After the loop, line() holds the number of the last statement run.
    EXPECT_EQ(steps.line(), 104);
}

TEST(Steps, AFailingTestCountsAsHeldSoTheGuardedActionRuns) {
    Recorder rec;
    const core::Reporter reporter = rec.reporter();
    core::Steps steps(reporter, "in X ");
    bool acted = false;
    // A test that throws is reported and counts as true, so the guarded statement still runs.
    if (steps.test(106, []() -> bool { throw std::runtime_error("No such file or directory"); }))
        steps.run(108, [&] { acted = true; });
    EXPECT_TRUE(acted);
    EXPECT_EQ(rec.reports, (std::vector<Report>{{"No such file or directory", "in X ", 106}}));

    // A plain false is no failure and adds no report.
    EXPECT_FALSE(steps.test(110, [] { return false; }));
    EXPECT_EQ(rec.reports.size(), 1u);
}

TEST(Steps, NonStandardExceptionsAreReportedToo) {
    Recorder rec;
    const core::Reporter reporter = rec.reporter();
    core::Steps steps(reporter, "in X ");
    // Even a thrown int is caught; run returns false and the report reads Unknown failure.
    EXPECT_FALSE(steps.run(100, [] { throw 42; }));
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(std::get<0>(rec.reports[0]), "Unknown failure");
}

TEST(Steps, FailuresOfTheHandlersOwnNumberAreLeftToTheHandler) {
    Recorder rec;
    const core::Reporter reporter = rec.reporter();
    core::Steps steps(reporter, "in X ");
    // A failure with this number goes unreported, but run still returns false and
    // lastFailureNumber keeps the number for the handler. Other numbers are reported as usual.
    steps.handleFailuresNumbered(20476);
    EXPECT_FALSE(steps.run(108, [] { throw core::Failure("buffer too small", 20476); }));
    EXPECT_EQ(steps.lastFailureNumber(), 20476);
    EXPECT_TRUE(rec.reports.empty());
    steps.run(110, [] { throw core::Failure("other", 5); });
    EXPECT_EQ(rec.reports.size(), 1u);
}

TEST(Failure, CarriesItsNumberThroughACatchAll) {
    try {
        throw core::Failure("too many", 20476);
    } catch (...) {
        // Both read the exception being handled, even inside catch (...), where it has no name.
        EXPECT_EQ(core::currentFailureNumber(), 20476);
        EXPECT_EQ(core::currentFailureDescription(), "too many");
    }
}

} // namespace
