#include "workbook/AtomicFile.h"
#include "workbook/Workbook.h"

#include "ScratchFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace workbook {
namespace {

using testing_support::readFile;
using testing_support::TempDir;

std::size_t filesIn(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

// Commits made one after the other replace their targets in that order, however their flushes end:
// of two results for one file, the later one stays.
TEST(AtomicFile, PendingCommitsReplaceTheirTargetsInTheOrderTheyWereMade) {
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        std::vector<PendingCommit> commits;
        for (int i = 0; i < 6; ++i)
            commits.push_back(
                writeFileAtomicallyLater(dir.file("shared.xlsx"), std::string(100000 * (6 - i), 'a' + i)));
        commits.push_back(writeFileAtomicallyLater(dir.file("own.xlsx"), "own"));
        for (auto it = commits.rbegin(); it != commits.rend(); ++it)
            it->wait();
        ASSERT_EQ(readFile(dir.file("shared.xlsx")), std::string(100000, 'f'));
        ASSERT_EQ(readFile(dir.file("own.xlsx")), "own");
    }
    EXPECT_EQ(filesIn(dir.path()), 2u); // no temporary file left behind
}

// A commit whose rename fails reports the system's reason where it is awaited, and leaves the target and
// no temporary file behind.
TEST(AtomicFile, AFailedCommitIsReportedWhenAwaitedAndLeavesTheTargetAsItWas) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "taken");
    testing_support::writeFile(dir.file("taken/inside"), "kept");
    PendingCommit commit = writeFileAtomicallyLater(dir.file("taken"), "new");
    try {
        commit.wait();
        FAIL() << "the rename over a folder succeeded";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), std::strerror(EISDIR)); // rename(2) over a folder
    }
    EXPECT_EQ(readFile(dir.file("taken/inside")), "kept");
    EXPECT_EQ(filesIn(dir.path()), 1u);
    EXPECT_NO_THROW(commit.wait()); // reported once
}

// The rename happens in the folder the file was written in, even when that folder moved meanwhile (a
// save may still be flushing while the next workbook converts): nothing is lost or left in between.
TEST(AtomicFile, AFileIsCommittedIntoItsFolderAfterTheFolderMoved) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    AtomicFile file(dir.file("out/result.xlsx"));
    ASSERT_TRUE(file.writeAt(0, "done", 4));
    std::filesystem::rename(dir.path() / "out", dir.path() / "moved");
    file.commit();
    EXPECT_EQ(readFile(dir.file("moved/result.xlsx")), "done");
    EXPECT_EQ(filesIn(dir.path() / "moved"), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

} // namespace
} // namespace workbook
