/*
 * Tests the folder, file-deletion and running-program helpers of convert against real temporary
 * folders. TempFolder makes a fresh folder under the system temp directory and removes it, with
 * everything in it, when it goes out of scope. The folder's name holds the process id and a
 * per-process counter, so no two folders clash. The process test builds a fake proc tree: a self
 * folder and one numeric process folder holding comm and cmdline.
 */
#include "convert/Main.h"
#include "convert/RunningPrograms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class TempFolder {
  public:
    TempFolder()
        : m_path(fs::temp_directory_path() /
                 ("veltaro-main-" + std::to_string(::getpid()) + "-" + std::to_string(counter++))) {
        fs::create_directories(m_path);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    fs::path operator/(const std::string& name) const { return m_path / name; }

  private:
    static inline int counter = 0;
    fs::path m_path;
};

TEST(IsFolder, TrueOnlyForAnExistingFolder) {
    TempFolder temp;
    std::ofstream(temp / "file.xlsx") << "x";
    // Appending an empty name gives the folder path with a trailing separator, which must still
    // count as a folder.
    EXPECT_TRUE(convert::IsFolder((temp / "").string()));
    EXPECT_TRUE(convert::IsFolder("/"));
    EXPECT_FALSE(convert::IsFolder((temp / "file.xlsx").string()));
    EXPECT_FALSE(convert::IsFolder((temp / "missing").string()));
    EXPECT_FALSE(convert::IsFolder(""));
}

TEST(DeleteFileQuietly, RemovesReadOnlyFilesAndNeverReports) {
    TempFolder temp;
    const fs::path file = temp / "locked.xlsx";
    std::ofstream(file) << "x";
    // Leaves the file read-only, which must not stop the deletion.
    fs::permissions(file, fs::perms::owner_read);
    int yields = 0;
    convert::DeleteFileQuietly(file.string(), [&] { ++yields; });
    EXPECT_FALSE(fs::exists(file));
    // The yield callback runs once for the one deletion. A missing file is ignored quietly, while
    // ForceDeleteFile throws for it.
    EXPECT_EQ(yields, 1);
    EXPECT_NO_THROW(convert::DeleteFileQuietly((temp / "missing").string(), [] {}));
    EXPECT_THROW(convert::ForceDeleteFile((temp / "missing").string()), std::exception);
}

TEST(DesktopSpreadsheetProgramRunning, FindsCalcGnumericAndExcelButNotHeadlessOffice) {
    const struct {
        const char* name;
        std::string commandLine;
        bool running;
    } cases[] = {
        {"soffice.bin", std::string("/usr/lib/libreoffice/program/soffice.bin\0--calc\0", 47), true},
        {"soffice.bin", std::string("soffice.bin\0/home/a/Q1.XLSX\0", 28), true},
        {"soffice.bin", std::string("soffice.bin\0--writer\0", 21), false},
        {"soffice.bin", std::string("soffice.bin\0--headless\0--calc\0x.xlsx\0", 37), false},
        {"gnumeric", "gnumeric", true},
        {"EXCEL.EXE", "", true},
        {"wine-preloader", std::string("C:\\Program Files\\Microsoft Office\\EXCEL.EXE\0", 44), true},
        {"bash", "bash", false},
    };
    for (const auto& c : cases) {
        TempFolder proc;
        fs::create_directories(proc / "self");
        fs::create_directories(proc / "4242");
        std::ofstream(proc / "4242/comm") << c.name << '\n';
        std::ofstream(proc / "4242/cmdline") << c.commandLine;
        EXPECT_EQ(convert::desktopSpreadsheetProgramRunning((proc / "").string()), c.running) << c.name;
    }
    // A folder that does not exist gives false rather than throwing.
    EXPECT_FALSE(convert::desktopSpreadsheetProgramRunning("/no/such/folder"));
}

} // namespace
