/*
 * Drives the conversion run behind the second button against a fake spreadsheet and a window that
 * records messages, questions, progress and error reports. Each test fills in the window's entries
 * and output folder and the fake's workbooks, presses the button once, then checks what the window
 * recorded and which files the output folder holds. The fixture gives each test its own temporary
 * root, named after the random seed and the test, and clears it before and after. The tests fix
 * the order of refusals, the progress values, the error reports for each step, what a second press
 * during a run does, and which temporary files a run removes.
 */
#include "FakeSpreadsheet.h"
#include "RecordingWindow.h"

#include "convert/ConversionRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::FakeSpreadsheet;
using testing_support::RecordingWindow;
using Report = RecordingWindow::Report;

class ConversionRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Seed and test name keep concurrent tests apart, and remove_all clears anything left by
        // an earlier run that crashed.
        root = fs::temp_directory_path() /
               ("veltaro-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "out");
        window.folder = (root / "out").string();
    }
    void TearDown() override { fs::remove_all(root); }

    std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root;
    FakeSpreadsheet spreadsheet;
    RecordingWindow window;
    // run is built from spreadsheet, and members are initialised in declaration order, so
    // spreadsheet must stay declared above run.
    convert::ConversionRun run{spreadsheet};
};

// An empty entry list is refused first, even though the folder is also missing, so the list check
// comes before the folder check.
TEST_F(ConversionRunTest, RefusalsComeInTheOrderListFolderRunningProgram) {
    window.folder = (root / "missing").string();
    run.PushButton2_Click(window);
    EXPECT_EQ(window.messages, std::vector<std::string>{"No files added."});
    EXPECT_FALSE(run.RunInProgress());

    window.entries = {"/in/a.xlsx"};
    // An empty folder, a missing one and a path that is a regular file all get the same refusal,
    // and none of them starts a spreadsheet instance.
    for (const std::string& folder : {std::string(), (root / "missing").string(), (root / "file").string()}) {
        std::ofstream(root / "file") << "x";
        window.messages.clear();
        window.folder = folder;
        run.PushButton2_Click(window);
        EXPECT_EQ(window.messages,
                  std::vector<std::string>{"Folder does not exist. Please select another folder."});
    }
    EXPECT_EQ(spreadsheet.instances, 0);

    window.folder = (root / "out").string();
    window.messages.clear();
    // Declining the question ends the run with no message, no instance and no run left in
    // progress.
    spreadsheet.desktopRunning = true;
    window.answerYes = false;
    run.PushButton2_Click(window);
    EXPECT_TRUE(window.messages.empty());
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_EQ(window.questions[0],
              "Excel may be open. It is recommended that you close Excel first.\rUse "
              "Ctrl+Alt+Del > Task Manager > EXCEL.EXE if necessary.\r\n\r\nWould you like to "
              "proceed anyway?");
    EXPECT_EQ(spreadsheet.instances, 0);
    EXPECT_FALSE(run.RunInProgress());

    // With the question answered yes, the same press converts the entry and ends with "Done.".
    window.answerYes = true;
    spreadsheet.workbooks["/in/a.xlsx"] = {{"www.a.com"}};
    run.PushButton2_Click(window);
    EXPECT_EQ(window.messages, std::vector<std::string>{"Done."});
}

TEST_F(ConversionRunTest, ConvertsEveryEntryWithProgressAndEndsWithDone) {
    window.entries = {"/in/a.xlsx", "/in/sub/b.xlsm", "/in/c.xlsx"};
    for (const auto& entry : window.entries)
        spreadsheet.workbooks[entry] = {{"http://a.com"}};
    window.folder += "/"; // a trailing separator must not double up
    run.PushButton2_Click(window);

    EXPECT_EQ(window.messages, std::vector<std::string>{"Done."});
    EXPECT_TRUE(window.reports.empty());
    // After each of the three entries the progress is 100 × done / 3, so 33.33, 66.67 and 100;
    // then a reset to 0 with the "Progress Bar" caption follows.
    ASSERT_EQ(window.progressValues.size(), 4u);
    EXPECT_NEAR(window.progressValues[0], 33.33, 0.01);
    EXPECT_NEAR(window.progressValues[1], 66.67, 0.01);
    EXPECT_DOUBLE_EQ(window.progressValues[2], 100);
    EXPECT_DOUBLE_EQ(window.progressValues[3], 0);
    EXPECT_EQ(window.progressTexts, (std::vector<std::string>{"Processing: a.xlsx", "Processing: b.xlsm",
                                                              "Processing: c.xlsx", "Progress Bar"}));
    EXPECT_EQ(window.pointer, 0);
    // Only the file name is kept, so /in/sub/b.xlsm is saved as out/b.xlsm.
    EXPECT_EQ(read(root / "out" / "b.xlsm"), "converted from /in/sub/b.xlsm");
    // One instance is started and quit per entry.
    EXPECT_EQ(spreadsheet.instances, 3);
    EXPECT_EQ(spreadsheet.quits, 3);
    EXPECT_EQ(spreadsheet.links.size(), 3u);
}

TEST_F(ConversionRunTest, AWorkbookThatCannotBeOpenedIsReportedPerStepAndTheRunGoesOn) {
    window.entries = {"/in/broken.xlsx", "/in/good.xlsx"};
    spreadsheet.workbooks["/in/good.xlsx"] = {{"www.a.com"}};
    std::ofstream(root / "out" / "broken.xlsx") << "earlier result";
    run.PushButton2_Click(window);

    std::vector<int> lines;
    for (const auto& [description, location, line] : window.reports) {
        EXPECT_EQ(location, "in Quorvane2021/08/31.Form1.PushButton2_Click ");
        lines.push_back(line);
    }
    // The broken entry gives five reports, all at the same location with these line numbers, the
    // first carrying the open error; the run still converts the good entry and leaves the earlier
    // broken.xlsx untouched.
    EXPECT_EQ(lines, (std::vector<int>{124, 126, 128, 138, 140}));
    EXPECT_EQ(std::get<0>(window.reports[0]), "No such file or directory");
    EXPECT_EQ(read(root / "out" / "broken.xlsx"), "earlier result");
    EXPECT_EQ(read(root / "out" / "good.xlsx"), "converted from /in/good.xlsx");
    EXPECT_EQ(window.messages, std::vector<std::string>{"Done."});
}

TEST_F(ConversionRunTest, AFailedSaveKeepsTheEarlierResultAndStillQuits) {
    window.entries = {"/in/a.xlsx"};
    spreadsheet.workbooks["/in/a.xlsx"] = {{"x"}};
    spreadsheet.unsaveable.insert(window.folder + "/a.xlsx");
    std::ofstream(root / "out" / "a.xlsx") << "earlier result";
    run.PushButton2_Click(window);
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_EQ(window.reports[0],
              Report("No space left on device", "in Quorvane2021/08/31.Form1.PushButton2_Click ", 138));
    EXPECT_EQ(read(root / "out" / "a.xlsx"), "earlier result");
    EXPECT_EQ(spreadsheet.quits, 1);
}

TEST_F(ConversionRunTest, TwoEntriesWithOneNameLeaveTheLatersResult) {
    window.entries = {"/in/one/q1.xlsx", "/in/two/q1.xlsx"};
    spreadsheet.workbooks["/in/one/q1.xlsx"] = {{}};
    spreadsheet.workbooks["/in/two/q1.xlsx"] = {{}};
    run.PushButton2_Click(window);
    // Both entries save to out/q1.xlsx, so the later entry's result is the one left.
    EXPECT_EQ(read(root / "out" / "q1.xlsx"), "converted from /in/two/q1.xlsx");
}

TEST_F(ConversionRunTest, ASecondPressDuringARunDoesNothing) {
    window.entries = {"/in/a.xlsx"};
    spreadsheet.workbooks["/in/a.xlsx"] = {{"a", "b"}};
    int pressesDuringRun = 0;
    spreadsheet.beforeCell = [&] {
        EXPECT_TRUE(run.RunInProgress());
        // beforeCell fires once per cell, so the two cells give two presses inside the run; each
        // is ignored, leaving one instance and one "Done.".
        run.PushButton2_Click(window);
        ++pressesDuringRun;
    };
    run.PushButton2_Click(window);
    EXPECT_EQ(pressesDuringRun, 2);
    EXPECT_EQ(spreadsheet.instances, 1);
    EXPECT_EQ(window.messages, std::vector<std::string>{"Done."});
    EXPECT_FALSE(run.RunInProgress());
}

TEST_F(ConversionRunTest, TemporariesNoSaveStillWritesAreRemoved) {
    window.entries = {"/in/a.xlsx"};
    spreadsheet.workbooks["/in/a.xlsx"] = {{}};
    const fs::path out = root / "out";
    auto temporary = [&](const char* name, std::chrono::seconds age) {
        std::ofstream(out / name) << "part of a workbook";
        fs::last_write_time(out / name, fs::file_time_type::clock::now() - age);
        return out / name;
    };
    // Left by saves whose process ended: however recent, no writer holds their lock.
    const fs::path crashed = temporary(".~veltaro-a1b2c3.tmp", std::chrono::minutes(1));
    const fs::path old = temporary(".~veltaro-g7h8i9.tmp", std::chrono::hours(2));
    // Making the file read-only does not keep it from being removed.
    fs::permissions(old, fs::perms::owner_read);
    // Still written: by a save that holds the lock however long it takes, or one just created.
    const fs::path writing = temporary(".~veltaro-d4e5f6.tmp", std::chrono::hours(2));
    // The lock is held on this descriptor until it is closed after the run, so the run sees the
    // file as still being written.
    const int writer = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    const fs::path created = temporary(".~veltaro-j1k2l3.tmp", std::chrono::seconds(0));
    // Not of our naming: someone else's.
    const fs::path foreign = temporary(".~lock.a.xlsx#", std::chrono::hours(2));
    run.PushButton2_Click(window);
    ::close(writer);
    // Unlocked files of our naming go however recent they are, while the locked one, the one just
    // created and the foreign-named one stay.
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(writing));
    EXPECT_TRUE(fs::exists(created));
    EXPECT_TRUE(fs::exists(foreign));
}

} // namespace
