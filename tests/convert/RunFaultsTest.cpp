// Faults of the file system during a run on the real engine: each entry that meets one is reported, the
// run goes on with the next, an earlier result is never lost, no temporary file is left, and the run
// ends usable: flag cleared, pointer reset, every engine instance released.
#include "CountingEngine.h"
#include "RecordingWindow.h"
#include "TestPackage.h"
#include "Unprivileged.h"

#include "convert/ConversionRun.h"
#include "convert/NativeSpreadsheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ooxml::test::readFile;
using ooxml::test::readPart;
using ooxml::test::writeFile;
using testing_support::CountingEngine;
using testing_support::RecordingWindow;
using Report = RecordingWindow::Report;

const std::string kRun = "in Quorvane2021/08/31.Form1.PushButton2_Click ";

// A workbook whose one cell links to address; padding adds that many incompressible bytes in a part of
// its own, which the save copies as it is.
std::string workbookLinkingTo(const std::string& address, std::size_t padding = 0) {
    ooxml::test::WorkbookFixture fixture;
    fixture.sharedStrings = ooxml::test::sharedStringsXml({address});
    fixture.sheets.push_back(
        {"S", ooxml::test::worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
    if (padding > 0) {
        std::mt19937 random(7);
        std::string noise(padding, '\0');
        for (char& c : noise)
            c = static_cast<char>(random());
        fixture.extraParts.push_back({"docProps/thumbnail.jpeg", noise});
    }
    return fixture.build();
}

// The target of the link the saved workbook carries, or empty text when it has none.
std::string linkTargetOf(const fs::path& workbook) {
    const auto relationships = readPart(workbook.string(), "xl/worksheets/_rels/sheet1.xml.rels");
    if (!relationships)
        return {};
    const auto begin = relationships->find("Target=\"");
    return relationships->substr(begin + 8, relationships->find('"', begin + 8) - begin - 8);
}

std::vector<std::string> temporariesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".~veltaro-"))
            names.push_back(entry.path().filename().string());
    return names;
}

class RunFaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(in);
        fs::create_directories(out);
        for (const char* name : {"a", "b", "c", "d"}) {
            const std::string file = std::string(name) + ".xlsx";
            writeFile((in / file).string(), workbookLinkingTo("http://" + std::string(name) + ".example/"));
            window.entries.push_back((in / file).string());
        }
        window.folder = out.string();
    }

    // Runs pressing Start Adding; during(entry, n) is called at the n-th yield while the entry is shown.
    void run(const std::function<void(const std::string& entry, int yields)>& during = {}) {
        std::map<std::string, int> yields;
        window.onYield = [&] {
            if (during && !window.progressTexts.empty())
                during(window.progressTexts.back(), ++yields[window.progressTexts.back()]);
        };
        conversion.PushButton2_Click(window);
        window.onYield = nullptr;
    }

    // What every run ends with, whatever failed on the way.
    void expectUsableAfterRun() {
        EXPECT_EQ(window.messages, std::vector<std::string>{"Done."});
        EXPECT_EQ(window.progressTexts.back(), "Progress Bar");
        EXPECT_EQ(window.pointer, 0);
        EXPECT_FALSE(conversion.RunInProgress());
        EXPECT_EQ(engine.alive, 0);
        EXPECT_EQ(engine.mostAlive, 1);
    }

    std::vector<Report> reportsDuring(const std::string& name) const {
        std::vector<Report> reports;
        for (std::size_t i = 0; i < window.reports.size(); ++i)
            if (window.reportedDuring[i] == "Processing: " + name)
                reports.push_back(window.reports[i]);
        return reports;
    }

    ooxml::test::TempDir dir;
    fs::path in = dir.path() / "in";
    fs::path out = dir.path() / "out";
    RecordingWindow window;
    CountingEngine engine;
    convert::ConversionRun conversion{engine};
};

TEST_F(RunFaultsTest, OutputFolderThatDisappearsMidRun) {
    const fs::path moved = dir.path() / "moved";
    run([&](const std::string& entry, int) {
        if (entry == "Processing: b.xlsx" && fs::exists(out))
            fs::rename(out, moved); // unplugged, or moved away in the file manager
    });
    for (const char* name : {"b.xlsx", "c.xlsx", "d.xlsx"})
        EXPECT_EQ(reportsDuring(name), (std::vector<Report>{{"No such file or directory", kRun, 138}}))
            << name;
    EXPECT_EQ(linkTargetOf(moved / "a.xlsx"), "http://a.example/");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(temporariesIn(moved), std::vector<std::string>{});
    expectUsableAfterRun();
}

TEST_F(RunFaultsTest, OutputFolderThatBecomesReadOnlyMidRun) {
    if (rerunAsUnprivilegedWhenRoot())
        return;
    writeFile((out / "c.xlsx").string(), "earlier result");
    run([&](const std::string& entry, int) {
        if (entry == "Processing: b.xlsx")
            fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    });
    fs::permissions(out, fs::perms::owner_all);
    for (const char* name : {"b.xlsx", "c.xlsx", "d.xlsx"})
        EXPECT_EQ(reportsDuring(name), (std::vector<Report>{{"Permission denied", kRun, 138}})) << name;
    EXPECT_EQ(linkTargetOf(out / "a.xlsx"), "http://a.example/");
    EXPECT_EQ(readFile((out / "c.xlsx").string()), "earlier result");
    EXPECT_FALSE(fs::exists(out / "b.xlsx"));
    EXPECT_EQ(temporariesIn(out), std::vector<std::string>{});
    expectUsableAfterRun();
}

TEST_F(RunFaultsTest, SourcesDeletedOrReplacedAfterListing) {
    writeFile((out / "a.xlsx").string(), "earlier result");
    writeFile((out / "b.xlsx").string(), "earlier result");
    run([&](const std::string& entry, int yields) {
        if (entry == "Processing: a.xlsx" && yields == 1) { // before a is opened
            fs::remove(in / "a.xlsx");
            writeFile((in / "b.xlsx").string(), "no longer a workbook");
            writeFile((in / "c.xlsx").string(), workbookLinkingTo("http://replacement.example/"));
        }
        // After d was opened: the engine holds what it read and never reads the file again.
        if (entry == "Processing: d.xlsx" && yields == 2)
            writeFile((in / "d.xlsx").string(), "overwritten while converted");
    });
    ASSERT_FALSE(reportsDuring("a.xlsx").empty());
    EXPECT_EQ(reportsDuring("a.xlsx").front(), Report("No such file or directory", kRun, 124));
    ASSERT_FALSE(reportsDuring("b.xlsx").empty());
    EXPECT_EQ(reportsDuring("b.xlsx").front(), Report("Unsupported file format: the file is not an Excel "
                                                      "workbook; Veltaro converts .xlsx, .xlsm, .xltx, "
                                                      ".xltm, .xlsb and .xls workbooks",
                                                      kRun, 124));
    EXPECT_EQ(readFile((out / "a.xlsx").string()), "earlier result");
    EXPECT_EQ(readFile((out / "b.xlsx").string()), "earlier result");
    EXPECT_EQ(reportsDuring("c.xlsx"), std::vector<Report>{});
    EXPECT_EQ(linkTargetOf(out / "c.xlsx"), "http://replacement.example/");
    EXPECT_EQ(reportsDuring("d.xlsx"), std::vector<Report>{});
    EXPECT_EQ(linkTargetOf(out / "d.xlsx"), "http://d.example/");
    EXPECT_EQ(temporariesIn(out), std::vector<std::string>{});
    expectUsableAfterRun();
}

// The file system refuses to let the save grow past a size, as a full disk does: a child process runs
// with a file size limit (and SIGXFSZ ignored, so writes fail instead of killing it).
TEST_F(RunFaultsTest, DiskThatFillsWhileSaving) {
    constexpr rlim_t limit = 256 * 1024;
    writeFile((in / "big.xlsx").string(), workbookLinkingTo("http://big.example/", 512 * 1024));
    writeFile((out / "big.xlsx").string(), "earlier result");
    window.entries = {(in / "big.xlsx").string(), (in / "a.xlsx").string()};

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
        run();
        std::ostringstream lines;
        for (std::size_t i = 0; i < window.reports.size(); ++i)
            lines << window.reportedDuring[i] << '|' << std::get<2>(window.reports[i]) << '|'
                  << std::get<0>(window.reports[i]) << '\n';
        lines << "messages " << window.messages.size() << " pointer " << window.pointer << " alive "
              << engine.alive << '\n';
        const std::string text = lines.str();
        (void)!::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(received, "Processing: big.xlsx|138|File too large\nmessages 1 pointer 0 alive 0\n");
    EXPECT_EQ(readFile((out / "big.xlsx").string()), "earlier result");
    EXPECT_EQ(linkTargetOf(out / "a.xlsx"), "http://a.example/");
    EXPECT_EQ(temporariesIn(out), std::vector<std::string>{});
}

} // namespace
